// TDBEdit: a one-line edit bound to one field of a dataset's current row. It
// shows the field's text, and typing puts the row into edit state (unless it
// is already being edited or inserted) and writes the text into the field at
// once, so the dataset always holds what the operator sees. A whole-number
// field admits digits only (and, where asked, one leading minus); an empty box
// writes a null. A text longer than the field's limit is refused as a whole,
// typed or pasted, with a message that names the limit: nothing is cut.
#pragma once

#include <QLineEdit>
#include <QPointer>

class TDataSet;

class TDBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDBEdit(QWidget *parent = nullptr);

    void SetDataField(TDataSet *dataSet, const QString &fieldName);
    TDataSet *DataSet() const;
    QString FieldName() const { return m_fieldName; }

    // Whole numbers of up to nine digits, so every text the box admits converts;
    // with negative, one leading minus too.
    void SetIntegerField(bool integer, bool negative = false);
    bool IntegerField() const { return m_integer; }
    // The most characters the field holds (0: no limit).
    void SetFieldLimit(int length);
    int FieldLimit() const { return m_limit; }
    static QString TooLongMessage(int limit);

    // Shows the field's present text again.
    void Refresh();

private:
    void WriteField(const QString &text);
    void InstallValidator();

    QPointer<TDataSet> m_dataSet;
    QString m_fieldName;
    bool m_integer = false;
    bool m_negative = false;
    int m_limit = 0;
    bool m_tooLong = false;
    bool m_writing = false;
};
