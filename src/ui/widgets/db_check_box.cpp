/*
 * Binds a check box to a dataset field. FollowCurrentRow calls Refresh whenever the dataset
 * reports a change, and an operator's click writes through WriteField. m_writing is set for the
 * length of a write, so the signals that the write itself causes do not reset the box while the
 * write is still running.
 */
#include "ui/widgets/db_check_box.h"

#include "common/message_boxes.h"
#include "db/dataset/dataset.h"
#include "ui/widgets/dataset_link.h"

#include <QScopedValueRollback>

TDBCheckBox::TDBCheckBox(const QString &text, QWidget *parent)
    : QCheckBox(text, parent)
{
    // clicked, not toggled: only the operator's changes are written, never a refresh.
    connect(this, &QCheckBox::clicked, this, [this](bool checked) {
        try {
            WriteField(checked);
        } catch (const std::exception &error) {
            // After a failed write, the box is set back to what the field still holds.
            ShowUnhandledError(error);
            Refresh();
        }
    });
}

void TDBCheckBox::SetDataField(TDataSet *dataSet, const QString &fieldName)
{
    if (m_dataSet)
        disconnect(m_dataSet, nullptr, this, nullptr);
    m_dataSet = dataSet;
    m_fieldName = fieldName;
    if (m_dataSet)
        FollowCurrentRow(m_dataSet, this, [this] { Refresh(); });
    Refresh();
}

void TDBCheckBox::Refresh()
{
    if (m_writing)
        return;
    bool checked = false;
    if (m_dataSet && m_dataSet->Active() && m_dataSet->CurrentIndex() >= 0)
        checked = m_dataSet->Value(m_fieldName).toBool();
    if (checked != isChecked())
        setChecked(checked);
}

void TDBCheckBox::WriteField(bool checked)
{
    if (!m_dataSet || m_fieldName.isEmpty())
        return;
    // m_writing is restored to false whether WriteField returns or throws.
    const QScopedValueRollback writing(m_writing, true);
    if (m_dataSet->State() != dsEdit && m_dataSet->State() != dsInsert)
        m_dataSet->Edit();
    m_dataSet->SetValue(m_fieldName, checked);
}
