// TDBText: a label that shows one field of a dataset's current row and follows
// the row as it moves or changes; empty when there is no row.
#pragma once

#include <QLabel>
#include <QPointer>

class TDataSet;

class TDBText : public QLabel {
    Q_OBJECT
public:
    explicit TDBText(QWidget *parent = nullptr);

    void SetDataField(TDataSet *dataSet, const QString &fieldName);
    void Refresh();
    // A grey line shown while the field is empty (text() stays empty).
    void SetPlaceholder(const QString &text);
    QString Placeholder() const { return m_placeholder; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_placeholder;
    QPointer<TDataSet> m_dataSet;
    QString m_fieldName;
};
