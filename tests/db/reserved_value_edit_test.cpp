// The values of the reserved fields "НОМДОК", "НД" and "НШ" are the program's:
// they follow the document's number and names, so the data module refuses an
// edit of such a row from any path, with the reason and what to change
// instead, and the row keeps its value; every other row stays editable.
#include "data_module_fixture.h"

#include "common/errors.h"
#include "db/dataset/dataset.h"

namespace {

// The row of the current document's values that holds the field; -1 if none.
int RowOf(const TDataSet &values, const QString &field)
{
    for (int row = 0; row < values.RecordCount(); ++row)
        if (values.ValueAt(row, QStringLiteral("Name")).toString().trimmed() == field)
            return row;
    return -1;
}

} // namespace

TEST_F(DataModuleFixture, AnEditOfAReservedValueIsRefusedWithItsReason)
{
    Seed();
    // The contract's field list takes the three reserved fields; "Бета" gets
    // its rows for them as "Добавить (обновить)" makes them.
    Sql(QStringLiteral("INSERT INTO ShablonFld (Shablon_Id, SprField_Id, Npp) "
                       "SELECT 1, Id, Npp + 100 FROM SprField WHERE Name IN ('НОМДОК', 'НД', 'НШ')"));
    data->LoadDocuments(2);
    ASSERT_EQ(data->Fio->AsString(QStringLiteral("Name")), QStringLiteral("Бета"));
    {
        ScriptedMessageBoxes boxes;
        boxes.SetNextAnswer(QMessageBox::Yes);
        data->AddDocumentFields();
    }
    TDataSet *values = data->FioValue;
    ASSERT_EQ(values->RecordCount(), 5);

    const struct {
        const char *field;
        const char *value;   // what the program keeps there
        const char *instead; // what the message sends the operator to
    } cases[] = {
        {"НОМДОК", "2", "смените номер документа (F6)"},
        {"НД", "Бета", "измените документ (F4)"},
        {"НШ", "Договор", "в списке шаблонов (F2)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        const QString field = QString::fromUtf8(c.field);
        const int row = RowOf(*values, field);
        ASSERT_GE(row, 0);
        values->SetRecNo(row + 1);
        QString refusal;
        try {
            values->Edit();
            values->SetValue(QStringLiteral("Value_"), QStringLiteral("набрано оператором"));
            values->Post();
        } catch (const OrmenaError &error) {
            refusal = error.Message();
        }
        EXPECT_TRUE(refusal.contains(QStringLiteral("\"%1\" зарезервировано и изменению не подлежит").arg(field)))
            << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.instead))) << refusal.toStdString();
        EXPECT_EQ(values->State(), dsBrowse);
        EXPECT_EQ(values->ValueAt(row, QStringLiteral("Value_")).toString(), QString::fromUtf8(c.value));
        EXPECT_EQ(Value(QStringLiteral("SELECT V.Value_ FROM FioValue AS V JOIN SprField AS S ON S.Id = V.SprField_Id "
                                       "WHERE V.Fio_Id = 2 AND S.Name = '%1'")
                            .arg(field))
                      .toString(),
                  QString::fromUtf8(c.value));
    }

    // A plain field's value is the operator's.
    values->SetRecNo(RowOf(*values, QStringLiteral("ФИО")) + 1);
    values->Edit();
    values->SetValue(QStringLiteral("Value_"), QStringLiteral("Петров П.П."));
    values->Post();
    EXPECT_EQ(Value(QStringLiteral("SELECT Value_ FROM FioValue WHERE Fio_Id = 2 AND SprField_Id = "
                                   "(SELECT Id FROM SprField WHERE Name = 'ФИО')"))
                  .toString(),
              QStringLiteral("Петров П.П."));
}
