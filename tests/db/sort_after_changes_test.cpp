// The document list sorted after another connection changed the documents, on
// the file and on the server: a sort shows the rows the database holds now,
// never rows that are gone, and a refused save reads the list again.
#include "common/application_control.h"
#include "common/message_box_presenter.h"
#include "common/settings_store.h"
#include "db/data_module.h"
#include "db/engine_fixture.h"
#include "db/schema/check_database.h"
#include "support/sql_helpers.h"
#include "support/temp_workspace.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

class SortAfterChangesTest : public ::testing::TestWithParam<TestEngine> {
protected:
    void SetUp() override
    {
        ORMENA_SKIP_WITHOUT_SERVER(GetParam());
        ws.MakeTemplateFolder();
        ResetTerminationRequest();
        db = std::make_unique<TestDatabase>(GetParam(), ws.File(QStringLiteral("Ormena.mdb")));
        if (GetParam() == TestEngine::Postgres)
            server = std::make_unique<ScopedEnvironment>("ORMENA_DATABASE", db->ConnectionString());
        CheckDatabase();
        other = db->Connect();
        RunSql(*other, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'dog.rtf')"));
        data = std::make_unique<TfData>();
        data->ProgramDir = ws.path();
        ScriptedMessageBoxes quiet;
        data->OpenDatabase(false);
        ASSERT_TRUE(quiet.Shown().isEmpty()) << quiet.Shown().first().text.toStdString();
    }
    void TearDown() override
    {
        data.reset();
        other.reset();
        ResetTerminationRequest();
    }

    // The documents of the template as another connection leaves them: the
    // list is read (by name) before the change is made. Numbers and names are
    // distinct, so that both engines give one order (ties: sort_in_memory_test).
    void Reset()
    {
        RunSql(*other, QStringLiteral("DELETE FROM Fio"));
        RunSql(*other, QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, 3, 'бета'), (1, 1, 'Альфа'), "
                                      "(1, 2, 'гамма'), (1, 5, 'Дельта'), (1, 4, 'ёж'), (1, 6, 'Аз')"));
        data->Shablon->Requery();
        data->LoadDocuments(0);
    }
    QStringList Shown() const
    {
        QStringList names;
        for (int row = 0; row < data->Fio->RecordCount(); ++row)
            names.append(data->Fio->ValueAt(row, QStringLiteral("Name")).toString());
        return names;
    }
    QStringList Database(const QString &order) const
    {
        return QueryRows(*other, QStringLiteral("SELECT Name FROM Fio WHERE Shablon_Id=1 ORDER BY ") + order);
    }

    TempWorkspace ws;
    ScopedSettingsFolder settings{ws.File(QStringLiteral("config"))};
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<ScopedEnvironment> server;
    std::unique_ptr<DbConnection> other;
    std::unique_ptr<TfData> data;
};

struct Change {
    const char *name;
    QString statement;
};

TEST_P(SortAfterChangesTest, ASortShowsTheRowsTheDatabaseHoldsNow)
{
    const std::vector<Change> changes = {
        {"another connection deleted documents", QStringLiteral("DELETE FROM Fio WHERE Npp IN (2, 4)")},
        {"another connection deleted every document", QStringLiteral("DELETE FROM Fio")},
        {"another connection added a document",
         QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, 0, 'Яков')")},
        {"another connection renamed and renumbered a document",
         QStringLiteral("UPDATE Fio SET Name = 'Аарон', Npp = 9 WHERE Name = 'гамма'")},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        // By number after a change made while the list was shown by name.
        Reset();
        RunSql(*other, change.statement);
        data->SortDocuments(1);
        EXPECT_EQ(Shown(), Database(QStringLiteral("Npp, Name, Id")));
        // And by name after a change made while it was shown by number.
        Reset();
        data->SortDocuments(1);
        RunSql(*other, change.statement);
        data->SortDocuments(0);
        EXPECT_EQ(Shown(), Database(QStringLiteral("Name, Npp, Id")));
    }
}

TEST_P(SortAfterChangesTest, AnUnchangedListIsSortedInTheDatabasesOrder)
{
    Reset();
    data->SortDocuments(1);
    EXPECT_EQ(Shown(), Database(QStringLiteral("Npp, Name, Id")));
    data->SortDocuments(0);
    EXPECT_EQ(Shown(), Database(QStringLiteral("Name, Npp, Id")));
}

TEST_P(SortAfterChangesTest, EveryOrderOfAnUnchangedListIsTheDatabasesWhicheverWayItWasRead)
{
    Reset();
    // Read by number (the same order asked again reads the list again): a
    // sort by name must not take that read order for the name order.
    data->SortDocuments(1);
    data->SortDocuments(1);
    for (const int order : {0, 1, 0, 1, 0}) {
        SCOPED_TRACE(order == 1 ? "by number" : "by name");
        data->SortDocuments(order);
        EXPECT_EQ(Shown(), Database(order == 1 ? QStringLiteral("Npp, Name, Id") : QStringLiteral("Name, Npp, Id")));
    }
    // A document added through the list itself, then the order switched.
    data->SortDocuments(1);
    data->Fio->Append();
    data->Fio->SetValue(QStringLiteral("Shablon_Id"), 1);
    data->Fio->SetValue(QStringLiteral("Npp"), 8);
    data->Fio->SetValue(QStringLiteral("Name"), QStringLiteral("Байкал"));
    data->Fio->Post();
    data->SortDocuments(0);
    EXPECT_EQ(Shown(), Database(QStringLiteral("Name, Npp, Id")));
    data->SortDocuments(1);
    EXPECT_EQ(Shown(), Database(QStringLiteral("Npp, Name, Id")));
}

TEST_P(SortAfterChangesTest, TheRowsCountAsUnchangedOnlyWhileNothingWasWritten)
{
    Reset();
    EXPECT_TRUE(data->Fio->RowsUnchangedSinceRead());
    EXPECT_TRUE(data->Fio->RowsUnchangedSinceRead()) << "asking does not count as a change";
    RunSql(*other, QStringLiteral("UPDATE Shablon SET Name = Name"));
    EXPECT_FALSE(data->Fio->RowsUnchangedSinceRead()) << "a commit by another connection";
    data->LoadDocuments(0);
    EXPECT_TRUE(data->Fio->RowsUnchangedSinceRead());
    RunSql(*data->Con, QStringLiteral("UPDATE Fio SET Npp = Npp WHERE Name = 'ёж'"));
    EXPECT_FALSE(data->Fio->RowsUnchangedSinceRead()) << "a write through the list's own connection";

    // A write inside the connection's own open transaction, which no other
    // session sees yet; and another session's transaction still open.
    data->LoadDocuments(0);
    {
        DbTransaction transaction(*data->Con);
        EXPECT_TRUE(data->Fio->RowsUnchangedSinceRead());
        RunSql(*data->Con, QStringLiteral("DELETE FROM Fio WHERE Name = 'ёж'"));
        EXPECT_FALSE(data->Fio->RowsUnchangedSinceRead()) << "an uncommitted write of its own";
    }
    data->LoadDocuments(0);
    {
        DbTransaction transaction(*other);
        RunSql(*other, QStringLiteral("DELETE FROM Fio WHERE Name = 'ёж'"));
        EXPECT_TRUE(data->Fio->RowsUnchangedSinceRead()) << "another session's write not yet committed";
        transaction.Commit();
    }
    EXPECT_FALSE(data->Fio->RowsUnchangedSinceRead()) << "another session's commit";
}

TEST_P(SortAfterChangesTest, TiedOrMissingNumbersAndTiedNamesComeInTheDatabasesOrder)
{
    // Names whose order differs between code points and a language's
    // collation (ё, either case, a space), under equal numbers, documents
    // without a number, and names equal but for case. The statements order by
    // one field: rows it leaves equal may come in any order, so the keys are
    // compared, and the names as the engine's case-blind comparison sees them.
    RunSql(*other, QStringLiteral("DELETE FROM Fio"));
    RunSql(*other, QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, 2, 'ёж'), (1, 2, 'яма'), "
                                  "(1, 2, 'Ель'), (1, NULL, 'а б'), (1, NULL, 'аб'), (1, 1, 'Ёлка'), (1, 1, 'ель'), "
                                  "(1, 3, 'ЯМА')"));
    data->LoadDocuments(0);
    auto shown = [&](const QString &field) {
        QStringList values;
        for (int row = 0; row < data->Fio->RecordCount(); ++row) {
            const QVariant value = data->Fio->ValueAt(row, field);
            values.append(value.isNull() ? QStringLiteral("<null>") : value.toString().toLower()); // as QueryRows writes it
        }
        return values;
    };
    auto database = [&](const QString &field) {
        QStringList values;
        for (const QString &value : QueryRows(*other, QStringLiteral("SELECT %1 FROM Fio WHERE Shablon_Id=1 ORDER BY %1").arg(field)))
            values.append(value.toLower());
        return values;
    };
    for (const int order : {1, 0, 1, 0}) {
        SCOPED_TRACE(order == 1 ? "by number" : "by name");
        data->SortDocuments(order);
        const QString field = order == 1 ? QStringLiteral("Npp") : QStringLiteral("Name");
        EXPECT_EQ(shown(field), database(field));
        QStringList names = shown(QStringLiteral("Name"));
        names.sort();
        QStringList expected = database(QStringLiteral("Name"));
        expected.sort();
        EXPECT_EQ(names, expected);
    }
    // A sort in memory by a text would follow code points, which only the
    // file engine's collation does.
    EXPECT_TRUE(data->Fio->SortsAsTheEngine({QStringLiteral("Npp"), QStringLiteral("Name")}));
    EXPECT_EQ(data->Fio->SortsAsTheEngine({QStringLiteral("Name")}), GetParam() == TestEngine::Sqlite);
}

TEST_P(SortAfterChangesTest, ARefusedSaveReadsTheListAgain)
{
    const std::vector<Change> changes = {
        {"the edited document was deleted", QStringLiteral("DELETE FROM Fio WHERE Name = 'ёж'")},
        {"the edited document was renamed",
         QStringLiteral("UPDATE Fio SET Name = 'Ёжик' WHERE Name = 'ёж'")},
    };
    for (const int order : {0, 1}) {
        for (const Change &change : changes) {
            SCOPED_TRACE(std::string(change.name) + (order == 1 ? ", by number" : ", by name"));
            Reset();
            data->SortDocuments(order);
            ASSERT_TRUE(data->Fio->Locate(QStringLiteral("Name"), QStringLiteral("ёж")));
            data->EditDocument();
            data->Fio->SetValue(QStringLiteral("Name"), QStringLiteral("ёж новый"));
            RunSql(*other, change.statement);
            RunSql(*other, QStringLiteral("DELETE FROM Fio WHERE Name = 'бета'"));
            RunSql(*other, QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, 7, 'Новый')"));
            ScriptedMessageBoxes boxes;
            EXPECT_FALSE(data->SaveDocument());
            EXPECT_EQ(boxes.Shown().size(), 1);
            EXPECT_EQ(Shown(), Database(order == 1 ? QStringLiteral("Npp, Name, Id") : QStringLiteral("Name, Npp, Id")));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothEngines, SortAfterChangesTest, BothEngines(), EngineName);

} // namespace
