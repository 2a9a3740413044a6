// The data module's operations on the document list of the current template:
// the next free number, sorting, renumbering with a swap, deleting, and the
// data side of the document edit and search boxes.
#include "db/data_module.h"

#include "common/errors.h"
#include "common/message_boxes.h"
#include "db/engine/database_errors.h"

namespace {
// The length of a document's name in the database.
constexpr int kDocumentNameLength = 250;
} // namespace

int TfData::NextFreeNumber()
{
    // A document without a number (its number box cleared) must not take part:
    // "x not in (..., NULL)" is never true, which made every proposal 0.
    const QString id = QString::number(CurrentTemplateId());
    const QString statement = QStringLiteral("SELECT Min(T.Npp+1) AS NewNpp FROM Fio AS T WHERE (T.Shablon_Id=") + id
        + QStringLiteral(") and ") + QStringLiteral("((T.Npp+1) not in (Select T1.Npp from Fio as T1 ")
        + QStringLiteral("Where (T1.Shablon_Id=") + id + QStringLiteral(") and (T1.Npp is not null)))");
    Command->Close();
    Command->SetSqlShablon({statement});
    Command->Open();
    const QVariant value = Command->Value(QStringLiteral("NewNpp"));
    Command->Close();
    return value.isNull() ? 0 : value.toInt();
}

void TfData::SortDocuments(int order)
{
    if (!Fio->Active())
        return;
    Fio->CheckBrowseMode(); // reopening the list must not drop a typed document or value
    const QVariant number = Fio->IsEmpty() ? QVariant() : Fio->Value(QStringLiteral("NPP"));
    const int n = number.isNull() ? 0 : number.toInt();
    SetDocumentOrder(order);
    const QString params = QString::number(CurrentTemplateId()) + QLatin1Char(';') + OrderField;
    if (params == Fio->SqlParams()) {
        // The same order asked again (also after a save): read the list again.
        Fio->SetSqlParams(params);
        Fio->Open();
    } else if (order == 0) {
        // By name: the rows go back to the order they were read in when that
        // read was by name and the database has not changed since; otherwise
        // the list is read again (the database's name order costs less to read
        // than to sort 100,000 names that share long beginnings).
        Fio->SetSqlParamsSorted(params, {});
    } else {
        // The rows in memory are those of the template: when the database has
        // not changed since they were read, put them in the order it gives by
        // number (its index goes on by name, then by Id) instead of reading
        // 100,000 rows again; otherwise they are read again.
        Fio->SetSqlParamsSorted(params, {QStringLiteral("Npp"), QStringLiteral("Name"), QStringLiteral("Id")});
    }
    Fio->Locate(QStringLiteral("NPP"), n);
}

static void AssignNumber(TDataSet *fio, int number)
{
    fio->Edit();
    fio->SetValue(QStringLiteral("NPP"), number);
    fio->Post();
}

void TfData::ChangeDocumentNumber(int newNumber)
{
    const QVariant templateId = Fio->Value(QStringLiteral("Shablon_Id"));
    const QVariant a = Fio->Value(QStringLiteral("Id"));
    const int oldNumber = Fio->AsInteger(QStringLiteral("NPP"));
    const QString name = Fio->AsString(QStringLiteral("Name"));

    // The holder of the number is looked up without moving to it: the list and
    // the values stay on the operator's document while the question is asked.
    int holder = -1;
    for (int row = 0; row < Fio->RecordCount() && holder < 0; ++row) {
        const QVariant number = Fio->ValueAt(row, QStringLiteral("NPP"));
        if (Fio->ValueAt(row, QStringLiteral("Shablon_Id")).toLongLong() == templateId.toLongLong() && !number.isNull()
            && number.toInt() == newNumber)
            holder = row;
    }
    if (holder < 0) {
        if (Fio->Locate(QStringLiteral("Id"), a)) {
            AssignNumber(Fio, newNumber);
            RefreshReservedValues(a);
        }
        return;
    }

    const QString holderName = Fio->ValueAt(holder, QStringLiteral("Name")).toString();
    const QString question =
        QStringLiteral("Номер %1, который Вы хотите присвоить для %2\rуже присвоен для %3.\r\r"
                       "Желаете поменять эти номера местами ?\r%4 <-> %5")
            .arg(QString::number(newNumber), name, holderName, QString::number(oldNumber), QString::number(newNumber));
    if (!AskYesNo(question, QStringLiteral("Предупреждение!")))
        return;

    // The swap is one transaction: a failure or an interruption part-way leaves
    // both documents with their old numbers, never the transient -1.
    const QVariant b = Fio->ValueAt(holder, QStringLiteral("Id"));
    try {
        DbTransaction transaction(*Con);
        if (Fio->Locate(QStringLiteral("Id"), b))
            AssignNumber(Fio, -1);
        if (Fio->Locate(QStringLiteral("Id"), a))
            AssignNumber(Fio, newNumber);
        if (Fio->Locate(QStringLiteral("Id"), b))
            AssignNumber(Fio, oldNumber);
        RefreshReservedValues(a);
        RefreshReservedValues(b);
        transaction.Commit();
    } catch (...) {
        // The rows in memory may show numbers the database rolled back: read them again.
        Fio->Cancel();
        Fio->Requery();
        Fio->Locate(QStringLiteral("Id"), a);
        throw;
    }
    Fio->Locate(QStringLiteral("Id"), a);
}

void TfData::DeleteDocument()
{
    DeleteDocumentFields();
    const QString name = Fio->Active() && !Fio->IsEmpty() ? Fio->AsString(QStringLiteral("Name")) : QString();
    if (!AskYesNo(QStringLiteral("Удалить документ\r") + name, QStringLiteral("Удаление!")))
        return;
    if (Fio->Active() && !Fio->IsEmpty())
        Fio->Delete();
}

void TfData::AppendDocument()
{
    const int number = NextFreeNumber();
    ProposedNumber = number;
    Fio->Append();
    Fio->SetValue(QStringLiteral("Shablon_Id"), CurrentTemplateId());
    Fio->SetValue(QStringLiteral("NPP"), number);
}

void TfData::EditDocument()
{
    Fio->Edit();
}

bool TfData::SaveDocument()
{
    if (Fio->State() != dsEdit && Fio->State() != dsInsert)
        return true;
    try {
        if (Fio->State() == dsInsert) {
            PostNewDocument();
        } else {
            const QVariant id = Fio->Value(QStringLiteral("Id"));
            Fio->Post();
            // A new number or name shows in the reserved value rows at once.
            RefreshReservedValues(id);
        }
        SortDocuments(DocumentOrder);
        return true;
    } catch (const ReadOnlyDatabase &error) {
        // Not a duplicate number: the database cannot be written. What was
        // typed stays in the edit box, to be copied or saved elsewhere.
        ShowMessageBox(QStringLiteral("Документ не сохранён: база данных доступна только для чтения.\r"
                                      "Введённые данные остались в окне, их можно скопировать.\r"
                                      "Текст ошибки:\r")
                           + error.Message(),
                       QStringLiteral("Ошибка ввода данных!"), mkPlain);
        return false;
    } catch (const OrmenaError &error) {
        ShowMessageBox(QStringLiteral("Возникла ошибка при редатировании записи.\r"
                                      "Возможно Вы ввели дублирующий номер документа\r"
                                      "Текст ошибки:\r")
                           + error.Message(),
                       QStringLiteral("Ошибка ввода данных!"), mkPlain);
        Fio->Cancel();
        // The list is read again: another operator may have changed or removed rows.
        SortDocuments(DocumentOrder);
        return false;
    }
}

void TfData::PostNewDocument()
{
    // Operators adding documents to one template at the same moment are taken
    // one after the other (the template's row is held until the end), and a
    // proposed number another operator saved in the meantime moves on to the
    // next free one instead of being given twice.
    DbTransaction transaction(*Con);
    auto hold = Con->Prepare(QStringLiteral("UPDATE Shablon SET Name = Name WHERE Id = ?"));
    hold->BindValue(0, CurrentTemplateId());
    hold->Exec();
    const QVariant number = Fio->Value(QStringLiteral("NPP"));
    if (!number.isNull() && number.toInt() == ProposedNumber) {
        auto taken = Con->Prepare(QStringLiteral("SELECT count(*) FROM Fio WHERE Shablon_Id = ? AND Npp = ?"));
        taken->BindValue(0, CurrentTemplateId());
        taken->BindValue(1, ProposedNumber);
        if (taken->Next() && taken->Value(0).toLongLong() > 0)
            Fio->SetValue(QStringLiteral("NPP"), NextFreeNumber());
    }
    Fio->Post();
    transaction.Commit();
}

void TfData::CopyDocument()
{
    if (!Fio->Active() || Fio->IsEmpty() || CurrentTemplateId() == 0)
        throw OrmenaError(QStringLiteral("Не выбран документ для копирования"));
    Fio->CheckBrowseMode();
    FioValue->CheckBrowseMode();
    const QVariant source = Fio->Value(QStringLiteral("Id"));
    const QString suffix = QStringLiteral(" (копия)");
    const QString name = Fio->AsString(QStringLiteral("Name")).trimmed().left(kDocumentNameLength - suffix.size()) + suffix;
    QVariant copy;
    {
        // As for a new document: operators adding to one template are taken one
        // after the other, so the number stays free until the copy is saved.
        DbTransaction transaction(*Con);
        auto hold = Con->Prepare(QStringLiteral("UPDATE Shablon SET Name = Name WHERE Id = ?"));
        hold->BindValue(0, CurrentTemplateId());
        hold->Exec();
        auto insert = Con->Prepare(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (?, ?, ?)"));
        insert->BindValue(0, CurrentTemplateId());
        insert->BindValue(1, NextFreeNumber());
        insert->BindValue(2, name);
        insert->Exec();
        copy = Con->LastInsertId();
        auto values = Con->Prepare(QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_, DateIzm) "
                                                  "SELECT Shablon_Id, ?, SprField_Id, Npp, Value_, DateIzm FROM FioValue "
                                                  "WHERE Fio_Id = ?"));
        values->BindValue(0, copy);
        values->BindValue(1, source);
        values->Exec();
        RefreshReservedValues(copy);
        transaction.Commit();
    }
    SortDocuments(DocumentOrder);
    Fio->Locate(QStringLiteral("Id"), copy);
}

void TfData::CancelDocument()
{
    Fio->Cancel();
}

bool TfData::FindDocumentByNumber(int number)
{
    return Fio->Active() && Fio->Locate(QStringLiteral("NPP"), number);
}

bool TfData::FindDocumentByName(const QString &prefix)
{
    return Fio->Active() && Fio->Locate(QStringLiteral("Name"), prefix, {true, true});
}
