// The data module's operations on a document's value rows: creating them from
// the template's field list (reserved fields filled in), deleting them, the
// change-date stamp and the mask of secret values.
#include "db/data_module.h"

#include "common/errors.h"
#include "common/message_boxes.h"
#include "common/wait_form.h"
#include "docs/generation/reserved_fields.h"

#include <QDateTime>

namespace {

QString ValueText(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

// A reserved field's value is written by the program from the document at
// every F10, F4, F6 and Ctrl+F5: what the operator typed there would be lost.
QString RefusalFor(const QString &fieldName)
{
    const QString name = fieldName.trimmed().toUpper();
    QString what;
    QString instead;
    if (name == QStringLiteral("НОМДОК")) {
        what = QStringLiteral("номер документа");
        instead = QStringLiteral("смените номер документа (F6)");
    } else if (name == QStringLiteral("НД")) {
        what = QStringLiteral("название документа");
        instead = QStringLiteral("измените документ (F4)");
    } else if (name == QStringLiteral("НШ")) {
        what = QStringLiteral("название шаблона");
        instead = QStringLiteral("измените название шаблона в списке шаблонов (F2)");
    } else {
        return QString();
    }
    return QStringLiteral("Значение поля \"") + name + QStringLiteral("\" зарезервировано и изменению не подлежит:\r")
        + QStringLiteral("это ") + what + QStringLiteral(", программа проставляет его сама.\rЧтобы изменить его, ")
        + instead + QLatin1Char('.');
}

} // namespace

void TfData::AddDocumentFields()
{
    if (!Fio->Active() || Fio->IsEmpty())
        return;
    if (!AskYesNo(QStringLiteral("Добавить поля для данных для\r") + Fio->AsString(QStringLiteral("Name")),
                  QStringLiteral("Добавление.")))
        return;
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
        AppendMissingValueRows(documentId);
        // "Добавить (обновить)": rows made earlier take the current number and names.
        RefreshReservedValues(documentId);
        transaction.Commit();
    } catch (...) {
        // The rows in memory may hold rows the database rolled back: read them again.
        FioValue->Cancel();
        FioValue->Requery();
        throw;
    }
    FioValue->First();
}

void TfData::AppendMissingValueRows(const QVariant &documentId)
{
    for (int row = 0; row < ShablonFld->RecordCount(); ++row) {
        const QVariant fieldTemplate = ShablonFld->ValueAt(row, QStringLiteral("Shablon_Id"));
        const QVariant fieldId = ShablonFld->ValueAt(row, QStringLiteral("SprField_Id"));
        if (FioValue->Locate({QStringLiteral("Shablon_Id"), QStringLiteral("Fio_Id"), QStringLiteral("SprField_Id")},
                             {fieldTemplate, documentId, fieldId}))
            continue;
        FioValue->Append();
        FioValue->SetValue(QStringLiteral("Fio_Id"), documentId);
        FioValue->SetValue(QStringLiteral("Shablon_Id"), CurrentTemplateId());
        FioValue->SetValue(QStringLiteral("SprField_Id"), fieldId);
        FioValue->SetValue(QStringLiteral("Npp"), ShablonFld->ValueAt(row, QStringLiteral("Npp")));
        const QString reserved = ReservedValue(ShablonFld->ValueAt(row, QStringLiteral("Name")).toString());
        if (!reserved.isNull())
            FioValue->SetValue(QStringLiteral("Value_"), reserved);
        FioValue->Post();
    }
}

QString TfData::ReservedValue(const QString &fieldName)
{
    return ReservedFieldValue(fieldName, {Fio->Value(QStringLiteral("NPP")), Fio->AsString(QStringLiteral("Name")),
                                          Shablon->AsString(QStringLiteral("Name"))});
}

void TfData::RefreshReservedValues(const QVariant &documentId)
{
    auto document = Con->Prepare(QStringLiteral("SELECT F.Npp, F.Name, S.Name FROM Fio AS F "
                                                "LEFT JOIN Shablon AS S ON S.Id = F.Shablon_Id WHERE F.Id = ?"));
    document->BindValue(0, documentId);
    if (!document->Next())
        return;
    const ReservedFieldSource source{document->Value(0), ValueText(document->Value(1)), ValueText(document->Value(2))};
    auto fields = Con->Prepare(QStringLiteral("SELECT Id, Name FROM SprField"));
    QList<QPair<QVariant, QString>> reserved;
    while (fields->Next()) {
        const QString value = ReservedFieldValue(ValueText(fields->Value(1)), source);
        if (!value.isNull())
            reserved.append({fields->Value(0), value});
    }
    for (const auto &[fieldId, value] : reserved) {
        auto update = Con->Prepare(QStringLiteral("UPDATE FioValue SET Value_ = ? WHERE Fio_Id = ? AND SprField_Id = ? "
                                                  "AND (Value_ IS NULL OR Value_ <> ?)"));
        update->BindValue(0, value);
        update->BindValue(1, documentId);
        update->BindValue(2, fieldId);
        update->BindValue(3, value);
        update->Exec();
    }
    // The value grid shows the rows as stored now.
    if (!reserved.isEmpty() && FioValue->Active() && FioValue->State() == dsBrowse)
        FioValue->Requery();
}

void TfData::DeleteDocumentFields()
{
    if (!Fio->Active() || Fio->IsEmpty() || !FioValue->Active() || FioValue->IsEmpty())
        return;
    if (!AskYesNo(QStringLiteral("Удалить поля для данных вместе с их значениями для\r")
                      + Fio->AsString(QStringLiteral("Name")),
                  QStringLiteral("Добавление.")))
        return;
    FioValue->First();
    while (!FioValue->IsEmpty())
        FioValue->Delete();
    FioValue->Requery();
}

QString TfData::ReservedValueRefusal(int row) const
{
    if (!FioValue->Active() || row < 0 || row >= FioValue->RecordCount())
        return QString();
    return RefusalFor(ValueText(FioValue->ValueAt(row, QStringLiteral("Name"))));
}

void TfData::FioValueBeforeEdit(TDataSet &dataSet)
{
    // Whatever asks for the edit (the grid's editor, a script), a reserved
    // value is never taken from the operator.
    if (const QString refusal = RefusalFor(ValueText(dataSet.Value(QStringLiteral("Name")))); !refusal.isEmpty())
        throw OrmenaError(refusal);
    OldValue = ValueText(dataSet.Value(QStringLiteral("Value_")));
}

void TfData::FioValueBeforePost(TDataSet &dataSet)
{
    if (ValueText(dataSet.Value(QStringLiteral("Value_"))) != OldValue)
        dataSet.SetValue(QStringLiteral("DateIzm"), QDateTime(QDate::currentDate(), QTime(0, 0)));
}

QString TfData::FioValueValue_GetText(const TDataSet &dataSet, int row, const QVariant &value)
{
    const QString text = ValueText(value);
    if (dataSet.ValueAt(row, QStringLiteral("isSecure")).toBool() && !text.trimmed().isEmpty())
        return QStringLiteral("* * *");
    return text;
}

void TfData::AttachValueGetText(bool attach)
{
    FioValue->SetGetText(QStringLiteral("Value_"), attach ? TDataSet::GetTextHandler(&TfData::FioValueValue_GetText)
                                                          : TDataSet::GetTextHandler());
}
