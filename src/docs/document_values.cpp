// The data module's operations on a document's value rows: creating them from
// the template's field list (reserved fields filled in), deleting them, the
// change-date stamp and the mask of secret values.
#include "db/data_module.h"

#include "common/message_boxes.h"
#include "common/wait_form.h"

#include <QDateTime>

namespace {

// Null becomes an empty string, so a null value and an empty one compare equal in the change-date
// check.
QString ValueText(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}
} // namespace

// Asks the operator, loads the template's field list, then adds a value row for each field the
// current document lacks, all inside one transaction.
void TfData::AddDocumentFields()
{
    if (!Fio->Active() || Fio->IsEmpty())
        return;
    if (!AskYesNo(QStringLiteral("Добавить поля для данных для\r") + Fio->AsString(QStringLiteral("Name")),
                  QStringLiteral("Добавление.")))
        return;
    // ShablonFld must hold the template's fields before appendMissingValueRows walks it.
    LoadTemplateFields(0);
    if (ShablonFld->IsEmpty()) {
        ShowMessageBox(QStringLiteral("Добавление полей для данных не возможно\r"
                                      "Нет списка полей для выбранного докумнта"),
                       QStringLiteral("Предупреждение!"), mkPlain);
        return;
    }

    ScopedWaitForm wait(QStringLiteral("Добавляю..."), QStringLiteral("Минутку!"), wsAnimation);
    TControlsSuspended suspended(FioValue);
    const QVariant documentId = Fio->Value(QStringLiteral("Id"));
    // All rows of the document or none: a failure or a kill part-way leaves the
    // document as it was, never with some of its value rows.
    try {
        DbTransaction transaction(*Con);
        appendMissingValueRows(documentId);
        transaction.commit();
    } catch (...) {
        // The rows in memory may hold rows the database rolled back: read them again.
        FioValue->Cancel();
        FioValue->Requery();
        // The error still reaches the caller after the rows are read again.
        throw;
    }
    FioValue->First();
}

// A field that already has a row for this document (same template, document and field) is skipped,
// so running this again adds only the fields that are new.
void TfData::appendMissingValueRows(const QVariant &documentId)
{
    for (int row = 0; row < ShablonFld->RecordCount(); ++row) {
        const QVariant fieldTemplate = ShablonFld->ValueAt(row, QStringLiteral("Shablon_Id"));
        const QVariant fieldId = ShablonFld->ValueAt(row, QStringLiteral("SprField_Id"));
        if (FioValue->Locate({QStringLiteral("Shablon_Id"), QStringLiteral("Fio_Id"), QStringLiteral("SprField_Id")},
                             {fieldTemplate, documentId, fieldId}))
            continue;
        FioValue->Append();
        FioValue->SetValue(QStringLiteral("Fio_Id"), documentId);
        // The new row takes the current template's Id, not the field row's Shablon_Id used in the
        // lookup above.
        FioValue->SetValue(QStringLiteral("Shablon_Id"), CurrentTemplateId());
        FioValue->SetValue(QStringLiteral("SprField_Id"), fieldId);
        FioValue->SetValue(QStringLiteral("Npp"), ShablonFld->ValueAt(row, QStringLiteral("Npp")));
        // Names are matched trimmed and upper-cased: НОМДОК takes the document's number (empty
        // when it has none), НД the document's name, НШ the template's name; other fields get no
        // value here.
        const QString name = ShablonFld->ValueAt(row, QStringLiteral("Name")).toString().trimmed().toUpper();
        if (name == QStringLiteral("НОМДОК")) {
            const QVariant number = Fio->Value(QStringLiteral("NPP"));
            FioValue->SetValue(QStringLiteral("Value_"), number.isNull() ? QString() : number.toString());
        } else if (name == QStringLiteral("НД")) {
            FioValue->SetValue(QStringLiteral("Value_"), Fio->AsString(QStringLiteral("Name")).trimmed());
        } else if (name == QStringLiteral("НШ")) {
            FioValue->SetValue(QStringLiteral("Value_"), Shablon->AsString(QStringLiteral("Name")).trimmed());
        }
        FioValue->Post();
    }
}

void TfData::DeleteDocumentFields()
{
    // Nothing to do without a current document or without value rows.
    if (!Fio->Active() || Fio->IsEmpty() || !FioValue->Active() || FioValue->IsEmpty())
        return;
    if (!AskYesNo(QStringLiteral("Удалить поля для данных вместе с их значениями для\r")
                      + Fio->AsString(QStringLiteral("Name")),
                  QStringLiteral("Добавление.")))
        return;
    // Deletes from the first row until the list is empty, then reads it again from the database.
    FioValue->First();
    while (!FioValue->IsEmpty())
        FioValue->Delete();
    FioValue->Requery();
}

void TfData::FioValueBeforeEdit(TDataSet &dataSet)
{
    // Keeps the value as it was before editing, so BeforePost can tell whether it changed.
    OldValue = ValueText(dataSet.Value(QStringLiteral("Value_")));
}

void TfData::FioValueBeforePost(TDataSet &dataSet)
{
    // Only a changed value stamps DateIzm, with today's date at midnight; posting an unchanged
    // value keeps the old date.
    if (ValueText(dataSet.Value(QStringLiteral("Value_"))) != OldValue)
        dataSet.SetValue(QStringLiteral("DateIzm"), QDateTime(QDate::currentDate(), QTime(0, 0)));
}

QString TfData::FioValueValue_GetText(const TDataSet &dataSet, int row, const QVariant &value)
{
    const QString text = ValueText(value);
    // A secret row shows as "* * *" unless its value is blank or only spaces, so an empty secret
    // field still looks empty.
    if (dataSet.ValueAt(row, QStringLiteral("isSecure")).toBool() && !text.trimmed().isEmpty())
        return QStringLiteral("* * *");
    return text;
}

void TfData::AttachValueGetText(bool attach)
{
    // With attach false an empty handler is set, which removes the mask.
    FioValue->SetGetText(QStringLiteral("Value_"), attach ? TDataSet::GetTextHandler(&TfData::FioValueValue_GetText)
                                                          : TDataSet::GetTextHandler());
}
