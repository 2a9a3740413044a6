// Sorting the document list by number puts the rows already read into the
// order the database gives, without reading them again.
#include "data_module_fixture.h"

TEST_F(DataModuleFixture, SortByNumberGivesTheDatabaseOrder)
{
    Open();
    Sql(QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'dog.rtf')"));
    Sql(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, 3, 'бета'), (1, NULL, 'Без номера'), "
                       "(1, 3, 'Альфа'), (1, -1, 'минус'), (1, 2, 'ёж'), (1, 3, 'АЛЬФА'), (1, NULL, 'а'), "
                       "(1, 10, 'десять'), (1, 2, 'Ёлка'), (2, 1, 'чужой')"));
    data->ReloadTemplates();
    data->LoadDocuments(0);
    data->Fio->Locate(QStringLiteral("Name"), QStringLiteral("ёж"));
    data->SortDocuments(1);

    QStringList expected;
    {
        auto query = data->Con->Prepare(QStringLiteral("SELECT Name FROM Fio WHERE Shablon_Id=1 ORDER BY Npp"));
        while (query->Next())
            expected.append(query->Value(0).toString());
    }
    QStringList shown;
    for (int row = 0; row < data->Fio->RecordCount(); ++row)
        shown.append(data->Fio->ValueAt(row, QStringLiteral("Name")).toString());
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(data->Fio->AsInteger(QStringLiteral("NPP")), 2); // the document's number stays current
    EXPECT_EQ(data->DocumentOrder, 1);

    // Back by name: the list is read again in the database's order.
    data->SortDocuments(0);
    EXPECT_EQ(data->Fio->RecordCount(), 9);
    EXPECT_EQ(data->Fio->ValueAt(0, QStringLiteral("Name")).toString(), QStringLiteral("а"));
    {
        QStringList byName;
        auto query = data->Con->Prepare(QStringLiteral("SELECT Name FROM Fio WHERE Shablon_Id=1 ORDER BY Name"));
        while (query->Next())
            byName.append(query->Value(0).toString());
        QStringList shownByName;
        for (int row = 0; row < data->Fio->RecordCount(); ++row)
            shownByName.append(data->Fio->ValueAt(row, QStringLiteral("Name")).toString());
        EXPECT_EQ(shownByName, byName);
    }
    // A re-read after sorting by number keeps that order (the statement changed too).
    data->SortDocuments(1);
    data->Fio->Requery();
    EXPECT_EQ(data->Fio->ValueAt(0, QStringLiteral("Name")).toString(), expected.first());
    EXPECT_EQ(data->Fio->ValueAt(8, QStringLiteral("Name")).toString(), expected.last());
}
