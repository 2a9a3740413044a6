// The dataset layer on a real database of each engine: reading, navigation, locate,
// editing and posting, lookup fields, master/detail and the two components.
#include "common/errors.h"
#include "db/dataset/ado_query.h"
#include "db/dataset/ado_table_avto_inc.h"
#include "db/dataset/dynamic_ado_query.h"
#include "db/engine/db_connection.h"
#include "db/engine_fixture.h"
#include "support/temp_workspace.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Runs once on an SQLite file and once on the PostgreSQL test server.
class DatasetTest : public ::testing::TestWithParam<TestEngine> {
protected:
    // Skips the whole case when the parameter's engine has no test server. The bracketed names and
    // IDENTITY columns are written in the Jet dialect, and both engines are expected to accept
    // them as they stand.
    void SetUp() override
    {
        ORMENA_SKIP_WITHOUT_SERVER(GetParam());
        con.Open();
        con.Execute(QStringLiteral(
            "CREATE TABLE Fio ([Id] INT IDENTITY(1,1), [Shablon_Id] INT, [Npp] INT, [Name] TEXT, [Doc] IMAGE)"));
        con.Execute(QStringLiteral(
            "CREATE TABLE FioValue ([Id] INT IDENTITY(1,1), [Fio_Id] INT, [SprField_Id] INT, [Npp] INT, [Value_] TEXT)"));
        con.Execute(QStringLiteral("CREATE TABLE SprField ([Id] INT IDENTITY(1,1), [Npp] INT, [Name] TEXT, [isSecure] INT)"));
        // Each row is {Shablon_Id, Npp, Name}. With identity starting at 1, Id 1 is Волков (Npp
        // 3), Id 2 антонов (Npp 1), Id 3 Борисов (Npp 2), and Id 4 is the only Shablon_Id 2 row.
        // The lowercase name tests case-blind ordering.
        const char *docs[][3] = {{"1", "3", "Волков"}, {"1", "1", "антонов"}, {"1", "2", "Борисов"}, {"2", "1", "Чужой"}};
        for (const auto &d : docs)
            con.Execute(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (%1, %2, '%3')")
                            .arg(QString::fromUtf8(d[0]), QString::fromUtf8(d[1]), QString::fromUtf8(d[2])));
        con.Execute(QStringLiteral("INSERT INTO SprField (Npp, Name, isSecure) VALUES (1,'ФИО',0),(2,'ПАСПОРТ',1)"));
        // Fio 1 gets two values, the second pointing at the secure field 2; Fio 2 gets one and Fio
        // 3 none. The master/detail test walks these counts of 2, 1 and 0.
        con.Execute(QStringLiteral(
            "INSERT INTO FioValue (Fio_Id, SprField_Id, Npp, Value_) VALUES (1,1,1,'Волков В.'),(1,2,2,'4500'),"
            "(2,1,1,'Антонов А.')"));
    }

    // Members are built in declaration order: db needs ws for its path, connection needs db, and
    // con is only a reference to connection, so this order must be kept.
    TempWorkspace ws;
    TestDatabase db{GetParam(), ws.File(QStringLiteral("data.db"))};
    std::unique_ptr<DbConnection> connection = db.Connect();
    DbConnection &con = *connection;
};

} // namespace

TEST_P(DatasetTest, DynamicQueryReadsNavigatesAndLocates)
{
    TDynamicADOQuery fio;
    fio.SetConnection(&con);
    fio.SetUpdateTable(QStringLiteral("Fio"));
    // Each %S is filled in turn from the semicolon-separated parameters, so "1;Name" gives
    // Shablon_Id=1 and Order By Name, as the row count and order below show.
    fio.SetSqlShablon({QStringLiteral("Select"), QStringLiteral("  *"), QStringLiteral("From"), QStringLiteral("  Fio"),
                       QStringLiteral("Where"), QStringLiteral("  Shablon_Id=%S"), QStringLiteral("Order By"),
                       QStringLiteral("  %S")});
    fio.SetSqlParams(QStringLiteral("1;Name"));
    EXPECT_FALSE(fio.Active()); // a rebuild never opens
    fio.Open();
    ASSERT_EQ(fio.RecordCount(), 3);
    EXPECT_EQ(fio.AsString(QStringLiteral("Name")), QStringLiteral("антонов")); // case-blind order
    fio.Next();
    EXPECT_EQ(fio.AsString(QStringLiteral("NAME")), QStringLiteral("Борисов"));
    EXPECT_EQ(fio.RecNo(), 2);
    fio.Last();
    // After Last the dataset reports Eof, and a further Next leaves it on record 3 instead of
    // moving past the end.
    EXPECT_TRUE(fio.Eof());
    fio.Next();
    EXPECT_EQ(fio.RecNo(), 3);

    EXPECT_TRUE(fio.Locate(QStringLiteral("Npp"), 2));
    EXPECT_EQ(fio.AsString(QStringLiteral("Name")), QStringLiteral("Борисов"));
    // With the first option set, the lowercase "вол" matches Волков. Without it, the same search
    // fails on case.
    EXPECT_TRUE(fio.Locate(QStringLiteral("Name"), QStringLiteral("вол"), {true, true}));
    EXPECT_EQ(fio.AsInteger(QStringLiteral("Npp")), 3);
    EXPECT_FALSE(fio.Locate(QStringLiteral("Name"), QStringLiteral("вол"), {false, true}));
    EXPECT_EQ(fio.AsInteger(QStringLiteral("Npp")), 3); // a failed locate does not move
    // Several fields are matched at once, value by value in list order; only Id 2 has Shablon_Id 1
    // and Npp 1.
    EXPECT_TRUE(fio.Locate({QStringLiteral("Shablon_Id"), QStringLiteral("Npp")}, {1, 1}));
    EXPECT_EQ(fio.AsString(QStringLiteral("Name")), QStringLiteral("антонов"));

    // A template of blanks changes nothing, not even the open state.
    TDynamicADOQuery blank;
    blank.SetConnection(&con);
    blank.SetSqlShablon({QStringLiteral("select * from Fio")});
    blank.Open();
    // A template made only of blanks is ignored, so the previous SQL and the open state both
    // survive.
    blank.SetSqlShablon({QStringLiteral("   ")});
    EXPECT_TRUE(blank.Active());
    blank.SetSqlParams(QStringLiteral("1"));
    EXPECT_TRUE(blank.Active());
    // Writing parameters on an open query closes it.
    fio.SetSqlParams(QStringLiteral("1;Npp"));
    EXPECT_FALSE(fio.Active());
}

TEST_P(DatasetTest, PostWritesOnlyTheRowAndCancelDiscards)
{
    TADOQuery fio;
    fio.SetConnection(&con);
    fio.SetUpdateTable(QStringLiteral("Fio"));
    fio.SetSQL(QStringLiteral("select * from Fio where Shablon_Id=1 order by Npp"));
    fio.Open();
    fio.Edit();
    fio.SetValue(QStringLiteral("Name"), QStringLiteral("Антонов-Новый"));
    EXPECT_EQ(fio.State(), dsEdit);
    fio.Post();
    EXPECT_EQ(fio.State(), dsBrowse);

    // Reads through the connection and not the dataset, to prove that Post reached the database.
    std::unique_ptr<DbQuery> check = con.Prepare(QStringLiteral("select Name from Fio where Npp=1 and Shablon_Id=1"));
    ASSERT_TRUE(check->Next());
    EXPECT_EQ(check->Value(0).toString(), QStringLiteral("Антонов-Новый"));

    fio.Edit();
    fio.SetValue(QStringLiteral("Name"), QStringLiteral("отменено"));
    fio.Cancel();
    EXPECT_EQ(fio.AsString(QStringLiteral("Name")), QStringLiteral("Антонов-Новый"));

    // Append then post: the database's key is in the row, which stays where it was added.
    fio.Append();
    fio.SetValue(QStringLiteral("Shablon_Id"), 1);
    fio.SetValue(QStringLiteral("Npp"), 9);
    fio.SetValue(QStringLiteral("Name"), QStringLiteral("Новый"));
    fio.Post();
    EXPECT_EQ(fio.RecNo(), 4);
    EXPECT_GT(fio.AsInteger(QStringLiteral("Id")), 4);
    // Insert then cancel: the row disappears.
    fio.First();
    // Insert counts the blank row at once, 4 + 1 = 5; Cancel takes it away again.
    fio.Insert();
    EXPECT_EQ(fio.RecordCount(), 5);
    fio.Cancel();
    EXPECT_EQ(fio.RecordCount(), 4);

    // Delete moves to the following row, or the preceding one at the end.
    fio.Locate(QStringLiteral("Npp"), 2);
    fio.Delete();
    EXPECT_EQ(fio.AsInteger(QStringLiteral("Npp")), 3);
    fio.Last();
    fio.Delete();
    EXPECT_EQ(fio.AsInteger(QStringLiteral("Npp")), 3);
    EXPECT_EQ(fio.RecordCount(), 2);
}

TEST_P(DatasetTest, RowEventsRunInOrder)
{
    TADOQuery fio;
    fio.SetConnection(&con);
    fio.SetUpdateTable(QStringLiteral("Fio"));
    fio.SetSQL(QStringLiteral("select * from Fio order by Id"));
    QStringList events;
    // Open fires AfterScroll once for the first row. BeforeEdit still sees the stored name, Волков
    // (Id 1), and BeforePost sees the edited one.
    fio.BeforeEdit = [&](TDataSet &d) { events << QStringLiteral("beforeEdit:") + d.AsString(QStringLiteral("Name")); };
    fio.BeforePost = [&](TDataSet &d) {
        events << QStringLiteral("beforePost:") + d.AsString(QStringLiteral("Name"));
        d.SetValue(QStringLiteral("Npp"), 77); // a before-post handler may still change the row
    };
    fio.AfterPost = [&](TDataSet &) { events << QStringLiteral("afterPost"); };
    fio.AfterScroll = [&](TDataSet &) { events << QStringLiteral("scroll"); };
    fio.Open();
    fio.Edit();
    fio.SetValue(QStringLiteral("Name"), QStringLiteral("X"));
    fio.Post();
    EXPECT_EQ(events, (QStringList{QStringLiteral("scroll"), QStringLiteral("beforeEdit:Волков"),
                                   QStringLiteral("beforePost:X"), QStringLiteral("afterPost")}));
    EXPECT_EQ(fio.AsInteger(QStringLiteral("Npp")), 77);
}

TEST_P(DatasetTest, MasterDetailAndLookupFollowTheCurrentRow)
{
    TADOQuery fio;
    fio.SetConnection(&con);
    fio.SetUpdateTable(QStringLiteral("Fio"));
    fio.SetSQL(QStringLiteral("select * from Fio where Shablon_Id=1 order by Id"));
    TADOTableAvtoInc spr;
    spr.SetConnection(&con);
    spr.SetTableName(QStringLiteral("SprField"));
    spr.SetIndexFieldNames(QStringLiteral("Npp"));
    TADOTableAvtoInc values;
    values.SetConnection(&con);
    values.SetTableName(QStringLiteral("FioValue"));
    values.SetIndexFieldNames(QStringLiteral("Fio_Id;Npp"));
    // The detail is filtered on Fio_Id equal to the master's current Id. Both lookups resolve
    // SprField_Id against spr's Id.
    values.SetMasterSource(&fio, {QStringLiteral("Id")}, {QStringLiteral("Fio_Id")});
    values.AddLookupField(QStringLiteral("Name"), QStringLiteral("SprField_Id"), &spr, QStringLiteral("Id"),
                          QStringLiteral("Name"));
    values.AddLookupField(QStringLiteral("isSecure"), QStringLiteral("SprField_Id"), &spr, QStringLiteral("Id"),
                          QStringLiteral("isSecure"));
    // The dictionary and the master are opened before the detail, so its first read has a current
    // master row and lookup data.
    spr.Open();
    fio.Open();
    values.Open();

    // The master is on Id 1, whose two values come in Npp order; the second points at field 2,
    // which has isSecure set.
    ASSERT_EQ(values.RecordCount(), 2);
    EXPECT_EQ(values.AsString(QStringLiteral("Name")), QStringLiteral("ФИО"));
    values.Next();
    EXPECT_EQ(values.AsString(QStringLiteral("Value_")), QStringLiteral("4500"));
    EXPECT_TRUE(values.Value(QStringLiteral("isSecure")).toBool());

    // Id 2 has one value and Id 3 none, matching the counts seeded in SetUp.
    fio.Next(); // the detail follows without any call
    ASSERT_EQ(values.RecordCount(), 1);
    EXPECT_EQ(values.AsString(QStringLiteral("Value_")), QStringLiteral("Антонов А."));
    fio.Next();
    EXPECT_TRUE(values.IsEmpty());

    fio.Append(); // a new, unsaved master row has no details
    EXPECT_TRUE(values.IsEmpty());
    fio.Cancel();

    // A detail row appended takes the master's key; the table re-reads itself after the post.
    fio.First();
    // The master is back on Id 1, so the appended detail takes Fio_Id 1. Npp 3 sorts after 1 and
    // 2, making it record 3.
    values.Append();
    values.SetValue(QStringLiteral("SprField_Id"), 99);
    values.SetValue(QStringLiteral("Npp"), 3);
    values.Post();
    EXPECT_EQ(values.RecordCount(), 3);
    EXPECT_EQ(values.RecNo(), 3);
    EXPECT_EQ(values.AsInteger(QStringLiteral("Fio_Id")), 1);
    // SprField_Id 99 has no dictionary row, so both lookups yield null rather than an error.
    EXPECT_TRUE(values.IsNull(QStringLiteral("Name"))); // no dictionary row: empty lookup
}

TEST_P(DatasetTest, AutoIncTableReturnsToTheRecordNumberAfterPost)
{
    TADOTableAvtoInc spr;
    spr.SetConnection(&con);
    spr.SetTableName(QStringLiteral("SprField"));
    spr.SetIndexFieldNames(QStringLiteral("Npp"));
    spr.Open();
    // Unchanged sort key: the same row stays current.
    spr.First();
    spr.Edit();
    spr.SetValue(QStringLiteral("Name"), QStringLiteral("ФИО2"));
    spr.Post();
    EXPECT_EQ(spr.RecNo(), 1);
    EXPECT_EQ(spr.AsString(QStringLiteral("Name")), QStringLiteral("ФИО2"));
    // The sort key moved: the row now at the old position is current.
    spr.Edit();
    // With Npp 10 the order becomes ПАСПОРТ, ФИО2. Record number 1 is kept, so ПАСПОРТ becomes
    // current.
    spr.SetValue(QStringLiteral("Npp"), 10);
    spr.Post();
    EXPECT_EQ(spr.RecNo(), 1);
    EXPECT_EQ(spr.AsString(QStringLiteral("Name")), QStringLiteral("ПАСПОРТ"));
}

TEST_P(DatasetTest, DisabledControlsHearNothingUntilResumed)
{
    TADOQuery fio;
    fio.SetConnection(&con);
    fio.SetSQL(QStringLiteral("select * from Fio order by Id"));
    fio.Open();
    QSignalSpy current(&fio, &TDataSet::CurrentChanged);
    QSignalSpy reset(&fio, &TDataSet::RowsReset);
    // Two moves while disabled emit no CurrentChanged. EnableControls then sends one
    // CurrentChanged and one RowsReset for the position as it now stands: record 3.
    fio.DisableControls();
    fio.Next();
    fio.Next();
    EXPECT_EQ(current.count(), 0);
    fio.EnableControls();
    EXPECT_EQ(current.count(), 1);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(fio.RecNo(), 3);
}

TEST_P(DatasetTest, ClosingTheConnectionClosesTheDatasets)
{
    TADOQuery fio;
    fio.SetConnection(&con);
    fio.SetSQL(QStringLiteral("select * from Fio"));
    fio.Open();
    // Closing the connection deactivates datasets bound to it, and editing a closed dataset
    // throws.
    con.Close();
    EXPECT_FALSE(fio.Active());
    EXPECT_THROW(fio.Edit(), OrmenaError);
}

// Operator A corrects only the letter case of a value that operator B shows
// too: B's save is refused like any other stale save, and A's value stays.
TEST_P(DatasetTest, ASaveOverAChangeOfLetterCaseOnlyIsRefused)
{
    // A second connection to the same database lets B hold its own copy of the row while A changes
    // it.
    std::unique_ptr<DbConnection> otherConnection = db.Connect();
    for (const char *column : {"Value_", "Name"}) {
        SCOPED_TRACE(column);
        const QString name = QString::fromLatin1(column);
        // Name covers Fio Id 2 (антонов) and Value_ covers its single FioValue row. For both,
        // toUpper changes only letter case.
        const QString table = name == QLatin1String("Name") ? QStringLiteral("Fio") : QStringLiteral("FioValue");
        const QString where = name == QLatin1String("Name") ? QStringLiteral("Id=2") : QStringLiteral("Fio_Id=2");
        TADOQuery a;
        a.SetConnection(&con);
        a.SetUpdateTable(table);
        a.SetSQL(QStringLiteral("select * from %1 where %2").arg(table, where));
        a.Open();
        TADOQuery b;
        b.SetConnection(otherConnection.get());
        b.SetUpdateTable(table);
        b.SetSQL(QStringLiteral("select * from %1 where %2").arg(table, where));
        b.Open();
        const QString read = b.AsString(name);
        ASSERT_FALSE(read.isEmpty());

        // A's post differs from B's copy only in case, so a stale check that compared without
        // regard to case would let B's save through.
        a.Edit();
        a.SetValue(name, read.toUpper());
        a.Post();

        b.Edit();
        b.SetValue(name, QStringLiteral("от оператора Б"));
        try {
            b.Post();
            ADD_FAILURE() << "B's older save overwrote A's correction";
        } catch (const OrmenaError &error) {
            EXPECT_TRUE(error.Message().contains(QStringLiteral("другой оператор изменил"))) << error.Message().toStdString();
        }
        // After the refused post and Cancel, B shows A's stored value, not its own older copy.
        b.Cancel();
        EXPECT_EQ(b.AsString(name), read.toUpper());
        // (A query still on a row would hold the file's read lock: each is let go at once.)
        auto stored = [&] {
            std::unique_ptr<DbQuery> check = con.Prepare(QStringLiteral("select %1 from %2 where %3").arg(name, table, where));
            // A missing row yields a marker text so that the comparison fails visibly instead of
            // matching an empty value.
            return check->Next() ? check->Value(0).toString() : QStringLiteral("<no row>");
        };
        EXPECT_EQ(stored(), read.toUpper());

        // Showing the stored value, B saves.
        b.Edit();
        b.SetValue(name, QStringLiteral("от оператора Б"));
        b.Post();
        EXPECT_EQ(stored(), QStringLiteral("от оператора Б"));
    }
}

// Each test runs once per engine, and EngineName supplies the engine's name for each run.
INSTANTIATE_TEST_SUITE_P(Engines, DatasetTest, BothEngines(), EngineName);
