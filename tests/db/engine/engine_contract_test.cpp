// The connection contract both engines keep, run on each: typed values,
// Jet's case-blind text (Cyrillic included) in comparisons, sorting, unique
// indexes and prefix LIKE, sized text with its message, identity seeds,
// columns re-declared without loss, per-table index names, the catalogue,
// transactions, and the schema check of an up-to-date database.
#include "common/errors.h"
#include "common/message_box_presenter.h"
#include "db/db_test_support.h"
#include "db/engine/jet_statement.h"
#include "db/engine_fixture.h"
#include "db/postgres/postgres_engine.h"
#include "db/schema/check_database.h"
#include "db/sqlite/sqlite_engine.h"
#include "support/temp_workspace.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

// Runs each case once per engine given by BothEngines(). SetUp can skip the case through
// ORMENA_SKIP_WITHOUT_SERVER before any database is made; otherwise it creates a TestDatabase on
// engine.mdb in the workspace and connects to it.
class EngineContractTest : public ::testing::TestWithParam<TestEngine> {
protected:
    void SetUp() override
    {
        ORMENA_SKIP_WITHOUT_SERVER(GetParam());
        db = std::make_unique<TestDatabase>(GetParam(), ws.File(QStringLiteral("engine.mdb")));
        con = db->Connect();
    }
    // The connection is released at TearDown, before the database object and the workspace go.
    void TearDown() override { con.reset(); }

    // Returns the message of an OrmenaError thrown by the action, or "<no failure>" when nothing
    // is thrown; exceptions of any other type pass through.
    QString FailureOf(const std::function<void()> &action)
    {
        try {
            action();
        } catch (const OrmenaError &error) {
            return error.Message();
        }
        return QStringLiteral("<no failure>");
    }

    // Reads every row's first column as text, with positional parameters bound in list order.
    QStringList Column(const QString &sql, const QVariantList &values = {})
    {
        QStringList result;
        auto query = con->Prepare(sql);
        for (int i = 0; i < values.size(); ++i)
            query->BindValue(i, values.at(i));
        while (query->Next())
            result.append(query->Value(0).toString());
        return result;
    }

    // Both counters are read from whichever of the two connection classes con is; the schema-check
    // test compares them before and after a second check.
    int Rebuilds() const
    {
        if (auto *sqlite = dynamic_cast<SqliteConnection *>(con.get()))
            return sqlite->RebuildCount();
        return dynamic_cast<PostgresConnection *>(con.get())->RebuildCount();
    }
    int IndexBuilds() const
    {
        if (auto *sqlite = dynamic_cast<SqliteConnection *>(con.get()))
            return sqlite->IndexBuildCount();
        return dynamic_cast<PostgresConnection *>(con.get())->IndexBuildCount();
    }

    TempWorkspace ws;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<DbConnection> con;
};

} // namespace

TEST_P(EngineContractTest, ValuesComeBackTypedByTheColumnKind)
{
    // The table is declared in Jet syntax (IDENTITY, TEXT(n), BIT, MONEY, IMAGE), which both
    // engines must accept.
    con->Execute(QStringLiteral("CREATE TABLE [Всё] ([Id] INT IDENTITY(1,1), [I] INT, [T] TEXT(20), [L] TEXT, [B] BIT, "
                                "[F] FLOAT, [M] MONEY, [D] DATETIME, [P] IMAGE)"));
    const QDateTime when(QDate(2024, 2, 29), QTime(13, 45, 7, 250));
    // The bytes include a zero and 0xff, so the IMAGE column has to keep raw bytes rather than
    // text.
    const QByteArray bytes("\x00\x01\xffРТФ", 8);
    Exec(*con, QStringLiteral("INSERT INTO [Всё] (I, T, L, B, F, M, D, P) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
         {-7, QStringLiteral("Ёлка"), QStringLiteral("длинный текст"), true, 2.5, 12.34, when, bytes});
    // The first insert gets key 1 from IDENTITY(1,1), and it changed one row.
    EXPECT_EQ(con->LastInsertId(), 1);
    EXPECT_EQ(con->Changes(), 1);
    Exec(*con, QStringLiteral("INSERT INTO [Всё] (I, B) VALUES (?, ?)"), {QVariant(), QVariant()});

    auto query = con->Prepare(QStringLiteral("SELECT Id, I, T, L, B, F, M, D, P FROM [Всё] ORDER BY Id"));
    ASSERT_EQ(query->ColumnCount(), 9);
    EXPECT_EQ(query->ColumnName(2), QStringLiteral("T"));
    EXPECT_EQ(query->ColumnKind(2), DbColumnKind::Text);
    EXPECT_EQ(query->ColumnKind(8), DbColumnKind::Image);
    EXPECT_EQ(query->ColumnOrigin(2), QStringLiteral("T"));
    ASSERT_TRUE(query->Next());
    EXPECT_EQ(query->Value(0), QVariant(1));
    EXPECT_EQ(query->Value(1), QVariant(-7));
    // Columns can be read by name, and the name is matched without regard to case: "t" finds T.
    EXPECT_EQ(query->Value(QStringLiteral("t")), QVariant(QStringLiteral("Ёлка")));
    EXPECT_EQ(query->Value(3), QVariant(QStringLiteral("длинный текст")));
    EXPECT_EQ(query->Value(4), QVariant(true));
    EXPECT_DOUBLE_EQ(query->Value(5).toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(query->Value(6).toDouble(), 12.34);
    EXPECT_EQ(query->Value(7).toDateTime(), when);
    EXPECT_EQ(query->Value(8).toByteArray(), bytes);
    ASSERT_TRUE(query->Next());
    EXPECT_TRUE(query->IsNull(1));
    EXPECT_EQ(query->Value(4), QVariant(false)) << "a null written to a Yes/No column reads as false";
    EXPECT_FALSE(query->Next());

    // Named parameters bind with or without the leading colon. Only the first row has I = -7 and
    // no row has Id 99, so the count is 1.
    auto named = con->Prepare(QStringLiteral("SELECT count(*) FROM [Всё] WHERE I = :value OR Id = :other"));
    named->BindValue(QStringLiteral(":value"), -7);
    named->BindValue(QStringLiteral("other"), 99);
    ASSERT_TRUE(named->Next());
    EXPECT_EQ(named->Value(0).toInt(), 1);
}

TEST_P(EngineContractTest, TextComparesSortsAndIsUniqueWithoutRegardToCase)
{
    con->Execute(QStringLiteral("CREATE TABLE Fio ([Id] INT IDENTITY(1,1), [Name] TEXT(50))"));
    con->Execute(QStringLiteral("CREATE UNIQUE INDEX [Name] ON Fio ([Name])"));
    // The names mix upper- and lower-case first letters, so a case-sensitive order would put every
    // lower-case name after every upper-case one.
    for (const char *name : {"борисов", "Анна", "дубов", "Волков", "ЖУКОВ", "Ершов"})
        Exec(*con, QStringLiteral("INSERT INTO Fio (Name) VALUES (?)"), {QString::fromUtf8(name)});

    // The expected order ignores case: "борисов" sits between "Анна" and "Волков".
    EXPECT_EQ(Column(QStringLiteral("SELECT Name FROM Fio ORDER BY Name")),
              (QStringList{"Анна", "борисов", "Волков", "дубов", "Ершов", "ЖУКОВ"}));
    EXPECT_EQ(Column(QStringLiteral("SELECT Name FROM Fio WHERE Name = ?"), {QStringLiteral("ВОЛКОВ")}),
              QStringList{QStringLiteral("Волков")});
    EXPECT_EQ(Column(QStringLiteral("SELECT Name FROM Fio WHERE Name LIKE ? ORDER BY Name"), {QStringLiteral("Б%")}),
              QStringList{QStringLiteral("борисов")});
    EXPECT_EQ(Column(QStringLiteral("SELECT Name FROM Fio WHERE Name LIKE ? ORDER BY Name"), {QStringLiteral("жу%")}),
              QStringList{QStringLiteral("ЖУКОВ")});

    // "БОРИСОВ" differs from a stored name only in case, so the unique index refuses it. The
    // message names the index, and the table keeps its six rows.
    const QString refused = FailureOf(
        [&] { Exec(*con, QStringLiteral("INSERT INTO Fio (Name) VALUES (?)"), {QStringLiteral("БОРИСОВ")}); });
    EXPECT_TRUE(refused.startsWith(QStringLiteral("Нарушена уникальность"))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("\"Name\""))) << refused.toStdString();
    EXPECT_EQ(Column(QStringLiteral("SELECT count(*) FROM Fio")), QStringList{QStringLiteral("6")});
}

TEST_P(EngineContractTest, SizedTextRefusesLongerValuesWithItsMessage)
{
    // TEXT(5) counts characters, not bytes: "ПЯТЬ!" is five characters and fits, though it takes
    // more than five bytes in UTF-8, while the six-character "ШЕСТЬ!" is refused.
    con->Execute(QStringLiteral("CREATE TABLE SprField ([Id] INT IDENTITY(1,1), [Name] TEXT(5))"));
    Exec(*con, QStringLiteral("INSERT INTO SprField (Name) VALUES (?)"), {QStringLiteral("ПЯТЬ!")});
    const QString message = FailureOf(
        [&] { Exec(*con, QStringLiteral("INSERT INTO SprField (Name) VALUES (?)"), {QStringLiteral("ШЕСТЬ!")}); });
    // The refusal message is TextTooLongMessage for this table, column and size, followed by a
    // full stop.
    EXPECT_EQ(message, TextTooLongMessage(QStringLiteral("SprField"), QStringLiteral("Name"), 5) + QLatin1Char('.'));
    EXPECT_EQ(Scalar(*con, QStringLiteral("SELECT count(*) FROM SprField")).toInt(), 1);
}

TEST_P(EngineContractTest, IdentitySeedsGiveTheNextKey)
{
    // IDENTITY(42,1) makes the first key 42.
    con->Execute(QStringLiteral("CREATE TABLE Shablon ([Id] INT IDENTITY(42,1), [Name] TEXT(20))"));
    Exec(*con, QStringLiteral("INSERT INTO Shablon (Name) VALUES ('a')"));
    EXPECT_EQ(con->LastInsertId(), 42);
    // Re-declared with a higher seed: the next key follows it.
    con->Execute(QStringLiteral("ALTER TABLE Shablon ALTER COLUMN [Id] INT IDENTITY(100,1)"));
    Exec(*con, QStringLiteral("INSERT INTO Shablon (Name) VALUES ('b')"));
    EXPECT_EQ(con->LastInsertId(), 100);
    EXPECT_EQ(Column(QStringLiteral("SELECT Id FROM Shablon ORDER BY Id")), (QStringList{"42", "100"}));
    // Columns() finds the table from a lower-case name and reports the identity column as AutoInc
    // and the text column with its declared size.
    const QList<DbColumnInfo> columns = con->Columns(QStringLiteral("shablon"));
    ASSERT_EQ(columns.size(), 2);
    EXPECT_EQ(columns[0].name, QStringLiteral("Id"));
    EXPECT_EQ(columns[0].kind, DbColumnKind::AutoInc);
    EXPECT_EQ(columns[1].kind, DbColumnKind::Text);
    EXPECT_EQ(columns[1].size, 20);
}

TEST_P(EngineContractTest, ColumnsChangeWithoutLossOrAreRefusedWithNothingChanged)
{
    con->Execute(QStringLiteral("CREATE TABLE Fio ([Id] INT IDENTITY(1,1), [Npp] TEXT(10), [Name] TEXT(15))"));
    con->Execute(QStringLiteral("CREATE INDEX [Name] ON Fio ([Name])"));
    // Npp holds '7' and '12' as text, so ordering by it at this point would put '12' first.
    Exec(*con, QStringLiteral("INSERT INTO Fio (Npp, Name) VALUES ('7', 'Иванов'), ('12', 'Петров-Водкин')"));

    con->Execute(QStringLiteral("ALTER TABLE Fio ALTER COLUMN [Name] TEXT(20)"));
    // Widening Name and turning Npp into INT must keep every row. Npp now sorts as numbers (7
    // before 12), and sum(Npp) is 7 + 12 = 19.
    con->Execute(QStringLiteral("ALTER TABLE Fio ALTER COLUMN [Npp] INT"));
    EXPECT_EQ(Column(QStringLiteral("SELECT Name FROM Fio ORDER BY Npp")), (QStringList{"Иванов", "Петров-Водкин"}));
    EXPECT_EQ(Scalar(*con, QStringLiteral("SELECT sum(Npp) FROM Fio")).toInt(), 19);
    // The index on Name survives both column changes under its own name.
    EXPECT_EQ(IndexNames(*con, QStringLiteral("Fio")), QStringList{QStringLiteral("Name")});

    // "Петров-Водкин" is 13 characters, so shrinking Name to 8 is refused. The message names that
    // value, the column keeps size 20, and the rows are unchanged.
    const QString refused = FailureOf([&] { con->Execute(QStringLiteral("ALTER TABLE Fio ALTER COLUMN [Name] TEXT(8)")); });
    EXPECT_TRUE(refused.contains(QStringLiteral("Изменение отменено, данные не изменены"))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("Петров-Водкин"))) << refused.toStdString();
    EXPECT_EQ(con->Columns(QStringLiteral("Fio"))[2].size, 20);
    EXPECT_EQ(Column(QStringLiteral("SELECT Name FROM Fio ORDER BY Npp")), (QStringList{"Иванов", "Петров-Водкин"}));
    // 21 characters against the kept size of 20 are refused with the standard message, which shows
    // the width really is still 20.
    const QString tooLong = FailureOf(
        [&] { Exec(*con, QStringLiteral("INSERT INTO Fio (Name) VALUES (?)"), {QString(21, QLatin1Char('x'))}); });
    EXPECT_EQ(tooLong, TextTooLongMessage(QStringLiteral("Fio"), QStringLiteral("Name"), 20) + QLatin1Char('.'));
}

TEST_P(EngineContractTest, IndexNamesBelongToTheirTable)
{
    con->Execute(QStringLiteral("CREATE TABLE Shablon ([Id] INT IDENTITY(1,1), [Name] TEXT(20))"));
    con->Execute(QStringLiteral("CREATE TABLE SprField ([Id] INT IDENTITY(1,1), [Name] TEXT(20), [Npp] INT)"));
    con->Execute(QStringLiteral("CREATE UNIQUE INDEX [Name] ON Shablon ([Name])"));
    // Both tables get an index named "Name"; the SprField one covers two columns in order, is not
    // unique, and ignores nulls.
    con->Execute(QStringLiteral("CREATE INDEX [Name] ON SprField ([Npp],[Name]) WITH IGNORE NULL"));
    const QList<DbIndexInfo> spr = con->Indexes(QStringLiteral("SPRFIELD"));
    ASSERT_EQ(spr.size(), 1);
    EXPECT_EQ(spr[0].name, QStringLiteral("Name"));
    EXPECT_EQ(spr[0].columns, (QStringList{"Npp", "Name"}));
    EXPECT_FALSE(spr[0].unique);
    EXPECT_EQ(spr[0].nullMode, DbIndexNullMode::IgnoreNull);

    // Dropping "name" on SprField, in lower case, removes only that table's index; Shablon's
    // unique index of the same name stays.
    con->Execute(QStringLiteral("DROP INDEX [name] ON SprField"));
    EXPECT_TRUE(con->Indexes(QStringLiteral("SprField")).isEmpty());
    ASSERT_EQ(con->Indexes(QStringLiteral("Shablon")).size(), 1);
    EXPECT_TRUE(con->Indexes(QStringLiteral("Shablon"))[0].unique);
    EXPECT_EQ(con->TableNames(), (QStringList{"Shablon", "SprField"}));
    // FindTable trims blanks and ignores case, and returns the name as the catalogue stores it.
    EXPECT_EQ(con->FindTable(QStringLiteral(" sprfield ")), QStringLiteral("SprField"));
    // Asking for the columns of a table that does not exist fails with this exact message.
    EXPECT_EQ(FailureOf([&] { con->Columns(QStringLiteral("Нет")); }),
              QStringLiteral("Нет таблицы \"Нет\" в базе данных."));
}

TEST_P(EngineContractTest, TransactionsNestAndAFailedStatementUndoesOnlyItself)
{
    con->Execute(QStringLiteral("CREATE TABLE Fio ([Id] INT IDENTITY(1,1), [Npp] INT)"));
    con->Execute(QStringLiteral("CREATE UNIQUE INDEX [Npp] ON Fio ([Npp])"));
    {
        // The inner transaction ends without Commit, so only its row 2 is rolled back. The
        // duplicate 1 fails alone and the outer transaction carries on. After the commit the table
        // holds 1 and 3.
        DbTransaction outer(*con);
        Exec(*con, QStringLiteral("INSERT INTO Fio (Npp) VALUES (1)"));
        {
            DbTransaction inner(*con);
            Exec(*con, QStringLiteral("INSERT INTO Fio (Npp) VALUES (2)"));
        } // rolled back
        EXPECT_NE(FailureOf([&] { Exec(*con, QStringLiteral("INSERT INTO Fio (Npp) VALUES (1)")); }),
                  QStringLiteral("<no failure>"));
        Exec(*con, QStringLiteral("INSERT INTO Fio (Npp) VALUES (3)"));
        outer.Commit();
    }
    EXPECT_EQ(Column(QStringLiteral("SELECT Npp FROM Fio ORDER BY Npp")), (QStringList{"1", "3"}));
    {
        // Leaving scope without Commit rolls back the DELETE, so both rows remain.
        DbTransaction dropped(*con);
        Exec(*con, QStringLiteral("DELETE FROM Fio"));
    }
    EXPECT_EQ(Scalar(*con, QStringLiteral("SELECT count(*) FROM Fio")).toInt(), 2);
}

TEST_P(EngineContractTest, QueriesDieWithTheirConnectionAndTheNextOperationOpensIt)
{
    con->Execute(QStringLiteral("CREATE TABLE T ([Id] INT IDENTITY(1,1))"));
    // A query prepared before Close becomes invalid and fails on Next. The next statement on the
    // connection opens it again.
    auto query = con->Prepare(QStringLiteral("SELECT Id FROM T"));
    con->Close();
    EXPECT_FALSE(query->IsValid());
    EXPECT_NE(FailureOf([&] { query->Next(); }), QStringLiteral("<no failure>"));
    EXPECT_EQ(Scalar(*con, QStringLiteral("SELECT count(*) FROM T")).toInt(), 0);
    EXPECT_TRUE(con->IsConnected());
}

// The start-up check of a database that is already up to date changes nothing:
// no table is rebuilt and no index built again.
TEST_P(EngineContractTest, SchemaCheckOfAnUpToDateDatabaseRebuildsNothing)
{
    ScriptedMessageBoxes boxes;
    // The SQLite check is given the workspace folder and the connection; the other engine is
    // checked on the connection alone.
    auto run = [&] {
        if (GetParam() == TestEngine::Sqlite)
            CheckDatabaseAt(ws.path(), *con);
        else
            CheckDatabaseOn(*con);
    };
    // For SQLite the file is removed and a fresh SqliteConnection is handed over, so the first
    // check starts with no database file at all.
    con = db->Connect();
    if (GetParam() == TestEngine::Sqlite) {
        con.reset();
        QFile::remove(ws.File(QStringLiteral("engine.mdb")));
        con = std::make_unique<SqliteConnection>();
    }
    run();
    // The first check has to build indexes, which shows the counters really count.
    EXPECT_GT(IndexBuilds(), 0);
    // A row is added so that the second check runs on a database that holds data.
    Exec(*con, QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, 1, 'Ёж')"));
    const int indexesBefore = IndexBuilds();
    const int rebuildsBefore = Rebuilds();
    run();
    // Neither counter moves on the second check: an up-to-date database is left as it is.
    EXPECT_EQ(IndexBuilds(), indexesBefore);
    EXPECT_EQ(Rebuilds(), rebuildsBefore);
    EXPECT_EQ(IndexNames(*con, QStringLiteral("Fio")), (QStringList{"Id", "Name", "Npp"}));
    // The check leaves exactly three SprField rows.
    EXPECT_EQ(Scalar(*con, QStringLiteral("SELECT count(*) FROM SprField")).toInt(), 3);
    // Equality ignores case for Ё too: 'ЁЖ' finds the stored 'Ёж'.
    EXPECT_EQ(Scalar(*con, QStringLiteral("SELECT Name FROM Fio WHERE Name = 'ЁЖ'")).toString(), QStringLiteral("Ёж"));
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

// Runs every test of the suite on both engines, with EngineName naming each instance.
INSTANTIATE_TEST_SUITE_P(Engines, EngineContractTest, BothEngines(), EngineName);
