// TValueEditor: the in-place editor of a field value, laid over the value cell
// of the current row and bound to the value of that row. It holds several
// lines: Enter saves, Ctrl+Enter and Shift+Enter break the line (an address
// needs several), Esc cancels. Text that would make the value longer than its
// column holds is refused as a whole, with a message that names the limit, so
// nothing is ever cut behind the operator's back. A focus that goes to another
// window (a message box, a dialog) is not a leave: the editor stays as it is.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>

class TDataSet;

class TValueEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TValueEditor(QWidget *parent = nullptr);

    void SetDataField(TDataSet *dataSet, const QString &fieldName);
    // Shows the field's present text again.
    void Refresh();
    QString Text() const { return toPlainText(); }
    void SetMaxLength(int length) { m_maxLength = length; }
    int MaxLength() const { return m_maxLength; }

    // The message shown when an entry or a paste would pass the limit.
    static QString TooLongMessage(int limit, int wanted);

Q_SIGNALS:
    void EnterPressed();
    void EscapePressed();
    void Left();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    // True when inserting the text over the present selection stays within the limit;
    // otherwise the operator is told and nothing is inserted.
    bool Fits(const QString &inserted);
    void WriteField();

    QPointer<TDataSet> m_dataSet;
    QString m_fieldName;
    int m_maxLength = 255;
    bool m_refreshing = false;
};
