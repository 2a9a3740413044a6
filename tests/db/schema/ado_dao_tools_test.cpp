// The schema toolkit: the statement texts it composes, its results, the
// messages it raises or shows, and the connection strings it writes.
#include "common/errors.h"
#include "common/message_box_presenter.h"
#include "db/db_test_support.h"
#include "db/engine_fixture.h"
#include "db/recording_connection.h"
#include "db/schema/ado_dao_tools.h"
#include "db/sqlite/sqlite_engine.h"
#include "support/temp_workspace.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Runs once on an SQLite file and once on the PostgreSQL test server.
class AdoDaoToolsTest : public ::testing::TestWithParam<TestEngine> {
protected:
    // Skips when the server is unavailable. On SQLite it creates an empty database file in the
    // workspace and points the connection at it in read-write mode; the `true` argument makes a
    // missing file an error, as ConnectionStringsAndOpenModes shows.
    void SetUp() override
    {
        ORMENA_SKIP_WITHOUT_SERVER(GetParam());
        if (OnServer())
            return; // the connection names its database already
        path = ws.File(QStringLiteral("tools.mdb"));
        ASSERT_TRUE(CreateAccessDatabase(path));
        ASSERT_TRUE(SetDatabasePath(con, QStringLiteral("tools.mdb"), ws.path(), true, omReadWrite));
    }

    // Turns a thrown OrmenaError into its message so a test can compare texts with EXPECT_EQ. When
    // nothing is thrown it returns a marker that no expected message can equal. Any other
    // exception type passes through.
    QString FailureOf(const std::function<void()> &action)
    {
        try {
            action();
        } catch (const OrmenaError &error) {
            return error.Message();
        }
        return QStringLiteral("<no failure>");
    }

    bool OnServer() const { return GetParam() == TestEngine::Postgres; }

    // Temporary folder holding the database files that the tests create.
    TempWorkspace ws;
    // Records every message box instead of showing it. Tests read Shown() to tell whether a
    // failure was displayed or thrown.
    ScriptedMessageBoxes boxes;
    // Built in member initialisation, so it exists before SetUp runs. It is null on SQLite.
    std::unique_ptr<TestDatabase> db =
        GetParam() == TestEngine::Postgres ? std::make_unique<TestDatabase>(TestEngine::Postgres, QString()) : nullptr;
    // Must be declared after db, since members are initialised in declaration order and this line
    // reads db. RecordingConnection keeps each statement's text in `statements`, which the tests
    // compare word for word.
    RecordingConnection con{db ? db->Connect() : std::make_unique<SqliteConnection>()};
    // Set only on SQLite; stays empty on the server.
    QString path;
};

} // namespace

// Exercises the pure text builders, which need no open database.
TEST(AdoDaoToolsText, BuildFieldListAndIndexColumnList)
{
    RecordingConnection none; // never opened: no auto-increment column below asks it anything
    const struct {
        TAccessFields fields;
        QString expected;
    } lists[] = {
        {{}, QString()},
        {{MakeAccessField(none, "T", "Name", afText, 20), MakeAccessField(none, "T", "Npp", afInteger, 0)},
         QStringLiteral("[Name] TEXT(20) WITH COMPRESSION, [Npp] INT")},
        {{MakeAccessField(none, "T", "Npp", afInteger, 0)}, QStringLiteral("[Npp] INT")},
        {{MakeAccessField(none, "T", "A", afText2, 255)}, QStringLiteral("[A] TEXT(255) WITH COMPRESSION")},
        {{MakeAccessField(none, "T", "A", afText, 0)}, QStringLiteral("[A] TEXT(0) WITH COMPRESSION")},
        {{MakeAccessField(none, "T", "A", afImage, 0), MakeAccessField(none, "T", "B", afLongText, 0),
          MakeAccessField(none, "T", "C", afFloat, 0), MakeAccessField(none, "T", "D", afBit, 0),
          MakeAccessField(none, "T", "E", afMoney, 0), MakeAccessField(none, "T", "F", afDateTime, 0),
          MakeAccessField(none, "T", "G", afBinary, 0)},
         QStringLiteral("[A] IMAGE, [B] TEXT, [C] FLOAT, [D] BIT, [E] MONEY, [F] DATETIME, [G] BINARY")},
        {{MakeAccessField(none, "T", "X", TAccessFieldKind(11), 0)}, QString()},
        {{MakeAccessField(none, "T", "A", afInteger, 0), MakeAccessField(none, "T", "X", TAccessFieldKind(200), 0)},
         QStringLiteral("[A] INT")},
    };
    // Each row is one case. Text kinds gain WITH COMPRESSION, and a size of 0 passes through as
    // TEXT(0). Kinds outside the type table (11, 200) add nothing, and they add no separator
    // either: the last case gives just "[A] INT".
    for (const auto &c : lists)
        EXPECT_EQ(BuildFieldList(c.fields), c.expected);

    // The inner try checks the message, then rethrows so EXPECT_THROW still sees the type. A size
    // of 256 is one past the 255-character limit.
    EXPECT_THROW(
        {
            try {
                BuildFieldList({MakeAccessField(none, "T", "A", afText, 256)});
            } catch (const OrmenaError &e) {
                EXPECT_EQ(e.Message(), QStringLiteral("Размер текстового поля превысил 255 символов"));
                throw;
            }
        },
        OrmenaError);

    // An empty column text means the index covers a column of its own name. Otherwise the text is
    // split on commas, and each part is trimmed, bracketed and joined with no spaces. Empty parts
    // in the middle or at the start stay as [], but a trailing empty part is dropped, so "a,b,"
    // gives "[a],[b]".
    const struct {
        const char *index;
        const char *columns;
        const char *expected;
    } indexLists[] = {
        {"Id", "", "[Id]"},
        {"Key_", "Shablon_Id, Fio_Id, SprField_Id", "[Shablon_Id],[Fio_Id],[SprField_Id]"},
        {"X", "a,,b", "[a],[],[b]"},
        {"X", ",a", "[],[a]"},
        {"X", "a,b,", "[a],[b]"},
        {"X", " Name ", "[Name]"},
    };
    // Streaming c.columns labels any failing case.
    for (const auto &c : indexLists)
        EXPECT_EQ(IndexColumnList(QString::fromUtf8(c.index), QString::fromUtf8(c.columns)), QString::fromUtf8(c.expected))
            << c.columns;

    // FormatS fills %S placeholders in order. Inserted text is not scanned again: the first
    // argument, itself "%S", stays literal, and the second %S becomes "T".
    EXPECT_EQ(FormatS(QStringLiteral("поле \"%S\" в \"%S\" !"), {QStringLiteral("%S"), QStringLiteral("T")}),
              QStringLiteral("поле \"%S\" в \"T\" !"));
}

TEST_P(AdoDaoToolsTest, TablesColumnsAndIndexesWithTheirStatementTexts)
{
    // With no fields the statement has no column list at all.
    EXPECT_TRUE(CreateTable(con, QStringLiteral("Doc"), {}));
    // Table names are trimmed and compared without case, so " doc " finds Doc. The call returns
    // false and sends nothing.
    EXPECT_FALSE(CreateTable(con, QStringLiteral(" doc "), {}));
    EXPECT_TRUE(CreateTable(con, QStringLiteral("Справка"),
                            {MakeAccessField(con, "Справка", "Id", afAutoInc, 0),
                             MakeAccessField(con, "Справка", "Имя", afText, 20)}));
    // The lookup also ignores case and surrounding spaces for Cyrillic names.
    EXPECT_TRUE(TableExists(con, QStringLiteral("  СПРАВКА ")));
    EXPECT_FALSE(TableExists(con, QStringLiteral("Справки")));

    // A missing column is added. The statement keeps the table name exactly as passed, hence "DOC"
    // on the next line.
    EXPECT_TRUE(AddOrAlterField(MakeAccessField(con, "Doc", "Id", afAutoInc, 0)));
    EXPECT_TRUE(AddOrAlterField(MakeAccessField(con, "DOC", "Name", afText, 40)));
    EXPECT_TRUE(FieldExists(con, QStringLiteral("doc"), QStringLiteral(" NAME ")));
    EXPECT_TRUE(FieldExists(con, QStringLiteral("справка"), QStringLiteral("ИМЯ")));
    EXPECT_FALSE(FieldExists(con, QStringLiteral("Doc"), QStringLiteral("Npp")));
    // Nine rows take identities 1 to 9.
    for (int i = 1; i <= 9; ++i)
        Exec(con, QStringLiteral("INSERT INTO Doc (Name) VALUES (?)"), {QStringLiteral("d%1").arg(i)});
    // The column now exists, so the call sends ALTER COLUMN instead of ADD. The identity is
    // re-seeded one past the highest stored value: 9 + 1.
    EXPECT_TRUE(AddOrAlterField(MakeAccessField(con, "Doc", "Id", afAutoInc, 0))); // seed 10

    // An empty column text indexes the column named like the index. inNone adds no WITH clause.
    EXPECT_TRUE(CreateIndex(con, QStringLiteral("Doc"), QStringLiteral("Id"), QString(), true, inNone));
    EXPECT_TRUE(CreateIndex(con, QStringLiteral("Doc"), QStringLiteral("ByName"), QStringLiteral("Name, Id"), false,
                            inIgnoreNull));
    EXPECT_TRUE(CreateIndex(con, QStringLiteral("Doc"), QStringLiteral("Strict"), QStringLiteral("Name"), false,
                            inDisallowNull));
    // An existing name is left alone, whatever it covers.
    EXPECT_TRUE(CreateIndex(con, QStringLiteral("Doc"), QStringLiteral(" byname "), QStringLiteral("Id"), true, inNone));
    // Index names are matched without case.
    EXPECT_TRUE(IndexExists(con, QStringLiteral("DOC"), QStringLiteral("BYNAME")));
    // Dropping an index that exists returns true. Dropping it again returns false and sends no
    // statement.
    EXPECT_TRUE(DropIndex(con, QStringLiteral("Doc"), QStringLiteral("Strict")));
    EXPECT_FALSE(DropIndex(con, QStringLiteral("Doc"), QStringLiteral("Strict")));
    // The drop statements name the table "DOC", not the argument's spelling, and run in the order
    // Id, then ByName.
    EXPECT_TRUE(DropAllIndexes(con, QStringLiteral(" doc")));
    EXPECT_FALSE(IndexExists(con, QStringLiteral("Doc"), QStringLiteral("Id")));

    // The existence checks and the " byname " CreateIndex add nothing to this list: only
    // statements that change the schema appear.
    EXPECT_EQ(con.statements,
              (QStringList{
                  QStringLiteral("CREATE TABLE Doc"),
                  QStringLiteral("CREATE TABLE Справка ([Id] INT IDENTITY(1,1), [Имя] TEXT(20) WITH COMPRESSION)"),
                  QStringLiteral("ALTER TABLE Doc ADD COLUMN [Id] INT IDENTITY(1,1)"),
                  QStringLiteral("ALTER TABLE DOC ADD COLUMN [Name] TEXT(40) WITH COMPRESSION"),
                  QStringLiteral("ALTER TABLE Doc ALTER COLUMN [Id] INT IDENTITY(10,1)"),
                  QStringLiteral("CREATE UNIQUE INDEX [Id] ON Doc ([Id])"),
                  QStringLiteral("CREATE INDEX [ByName] ON Doc ([Name],[Id]) WITH IGNORE NULL"),
                  QStringLiteral("CREATE INDEX [Strict] ON Doc ([Name]) WITH DISALLOW NULL"),
                  QStringLiteral("DROP INDEX [Strict] ON Doc"),
                  QStringLiteral("DROP INDEX [Id] ON DOC"),
                  QStringLiteral("DROP INDEX [ByName] ON DOC"),
              }));
    EXPECT_TRUE(boxes.Shown().isEmpty());
    // The seed set by ALTER COLUMN survives the index drops, so the next row gets 10.
    Exec(con, QStringLiteral("INSERT INTO Doc (Name) VALUES ('d10')"));
    EXPECT_EQ(con.LastInsertId(), 10);
}

// Each schema operation on an absent table throws a message quoting the object and the table. None
// of them opens a box.
TEST_P(AdoDaoToolsTest, MissingTablesFailWithTheQuotedMessages)
{
    const QString t = QStringLiteral("Нет");
    EXPECT_EQ(FailureOf([&] { FieldExists(con, t, QStringLiteral("F")); }),
              QStringLiteral("Нельзя проверить наличие поля \"F\" в несуществующей таблице \"Нет\" !"));
    EXPECT_EQ(FailureOf([&] { IndexExists(con, t, QStringLiteral("I")); }),
              QStringLiteral("Нельзя проверить наличие индекса \"I\" в несуществующей таблице \"Нет\" !"));
    EXPECT_EQ(FailureOf([&] { AddOrAlterField(MakeAccessField(con, t, QStringLiteral("F"), afInteger, 0)); }),
              QStringLiteral("Попытка добавления поля \"F\" в несуществующую таблицу \"Нет\""));
    EXPECT_EQ(FailureOf([&] { CreateIndex(con, t, QStringLiteral("I"), QString(), false, inNone); }),
              QStringLiteral("Попытка добавления индекса \"I\" в несуществующую таблицу \"Нет\""));
    EXPECT_EQ(FailureOf([&] { DropIndex(con, t, QStringLiteral("I")); }),
              QStringLiteral("Попытка удаления индекса \"I\" из несуществующей таблицу \"Нет\""));
    EXPECT_EQ(FailureOf([&] { DropAllIndexes(con, t); }),
              QStringLiteral("Попытка удаления индексов в несуществующей таблице \"Нет\" !"));
    // T must exist, since auto-increment fields are built against the connection. That leaves the
    // second auto-increment column as the only reason for the failure.
    CreateTable(con, QStringLiteral("T"), {});
    EXPECT_EQ(FailureOf([&] {
                  BuildFieldList({MakeAccessField(con, "T", "A", afAutoInc, 0), MakeAccessField(con, "T", "B", afAutoInc, 0)});
              }),
              QStringLiteral("В таблицах MsAccess допускается только одно автоинкрементное поле"));
    // These failures are thrown, never shown.
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

TEST_P(AdoDaoToolsTest, RefusedStatementsAreReportedAsTheOperationSays)
{
    // T starts with an auto-increment Id.
    CreateTable(con, QStringLiteral("T"), {MakeAccessField(con, "T", "Id", afAutoInc, 0)});

    // A kind past the table gives an empty definition; the statement is refused and shown.
    EXPECT_TRUE(AddOrAlterField(MakeAccessField(con, "T", "X", TAccessFieldKind(11), 0)));
    // An empty definition is still sent, and the refused statement is shown rather than thrown, so
    // the call returns true.
    EXPECT_EQ(con.statements.last(), QStringLiteral("ALTER TABLE T ADD COLUMN "));
    // TEXT(0) is the database's to refuse.
    EXPECT_TRUE(AddOrAlterField(MakeAccessField(con, "T", "Z", afText, 0)));
    // One box per refused statement: kind 11, then TEXT(0).
    ASSERT_EQ(boxes.Shown().size(), 2);
    EXPECT_TRUE(boxes.Shown()[0].text.startsWith(QStringLiteral("Ошибка создания поля X\r в таблице T\r")));
    EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Ошибка!"));
    EXPECT_TRUE(boxes.Shown()[1].text.contains(QStringLiteral("от 1 до 255 символов"))) << boxes.Shown()[1].text.toStdString();
    // The refused column was not created.
    EXPECT_FALSE(FieldExists(con, QStringLiteral("T"), QStringLiteral("Z")));

    // An index over a,,b: the statement holds [a],[],[b] and the failure carries the index message.
    AddOrAlterField(MakeAccessField(con, "T", "a", afInteger, 0));
    AddOrAlterField(MakeAccessField(con, "T", "b", afInteger, 0));
    // Unlike field failures, an index failure is thrown, with the generated statement and the
    // index message.
    const QString failure = FailureOf([&] { CreateIndex(con, "T", "AB", "a,,b", false, inNone); });
    EXPECT_EQ(con.statements.last(), QStringLiteral("CREATE INDEX [AB] ON T ([a],[],[b])"));
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Ошибка создания индекса <[AB]> в таблице <T>\r\r"))) << failure.toStdString();

    // A failed query shows its context and gives 0; no row and a null value give 0 too.
    boxes.Clear();
    // On an empty table Max(Id) is null, and a null value gives 0. The last argument picks the
    // last row (true) or the first (false), as the 7 and 5 below show.
    EXPECT_EQ(Get_FieldValueBySql(con, QStringLiteral("Select Max(Id) as x From T"), "x", "", true), QVariant(0));
    // No rows at all also gives 0.
    EXPECT_EQ(Get_FieldValueBySql(con, QStringLiteral("Select Id as x From T"), "x", "", false), QVariant(0));
    EXPECT_TRUE(boxes.Shown().isEmpty());
    Exec(con, QStringLiteral("INSERT INTO T (a) VALUES (5), (6), (7)"));
    EXPECT_EQ(Get_FieldValueBySql(con, QStringLiteral("Select a as x From T order by a"), "x", "", true).toInt(), 7);
    // The column name is found without case: "X" reads x.
    EXPECT_EQ(Get_FieldValueBySql(con, QStringLiteral("Select a as x From T order by a"), "X", "", false).toInt(), 5);
    // A failing query returns 0 and shows one box. The box opens with the context argument, the
    // method name and the SQL, each separated by \r.
    EXPECT_EQ(Get_FieldValueBySql(con, QStringLiteral("Select Nope as x From T"), "x", "Загрузка", true), QVariant(0));
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_TRUE(boxes.Shown()[0].text.startsWith(
        QStringLiteral("Ошибка выполнения запроса (Загрузка -> Get_FieldValueBySql):\rSelect Nope as x From T\r")))
        << boxes.Shown()[0].text.toStdString();
}

TEST_P(AdoDaoToolsTest, ConnectionStringsAndOpenModes)
{
    if (OnServer())
        GTEST_SKIP() << "file connection strings and files";
    const QString folder = ws.path();
    // Closed first, because SetOpenMode throws on an open connection.
    con.Close();
    const struct {
        TOpenMode mode;
        const char *word;
    } modes[] = {{omNone, ""}, {omReadWrite, "ReadWrite"}, {omRead, "Read"}, {omWrite, "Write"},
                 {omShareDenyReadWrite, "Share Deny Read|Share Deny Write"}, {omShareDenyNone, "Share Deny None"},
                 {TOpenMode(6), ""}, {TOpenMode(255), ""}};
    // Each mode maps to its Mode= word. omShareDenyReadWrite writes both words joined by |. omNone
    // and values outside the table (6, 255) leave the word empty.
    for (const auto &m : modes) {
        SetOpenMode(con, m.mode);
        EXPECT_EQ(con.ConnectionString(),
                  QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + folder + QStringLiteral("/tools.mdb;Mode=")
                      + QString::fromUtf8(m.word) + QStringLiteral(";Persist Security Info=False"));
    }

    // Directory: empty = the current one; trailing separators go; a missing file may be allowed.
    const QString expectedPath = QDir::currentPath() + QStringLiteral("/other.mdb");
    // An empty directory means the current one. false lets a missing file pass.
    EXPECT_TRUE(SetDatabasePath(con, QStringLiteral("other.mdb"), QString(), false, omRead));
    EXPECT_EQ(con.DatabasePath(), expectedPath);
    // Trailing separators are removed, so "//" leaves a single "/" before the file name.
    EXPECT_TRUE(SetDatabasePath(con, QStringLiteral("other.mdb"), folder + QStringLiteral("//"), false, omRead));
    EXPECT_EQ(con.DatabasePath(), folder + QStringLiteral("/other.mdb"));
    // With true a missing file throws a message holding the full path. ADD_FAILURE marks the case
    // where nothing was thrown.
    try {
        SetDatabasePath(con, QStringLiteral("other.mdb"), folder, true, omRead);
        ADD_FAILURE() << "a missing file was accepted";
    } catch (const OrmenaError &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Нет файла базы данных\r") + folder + QStringLiteral("/other.mdb"));
    }

    // The mode cannot change on an open connection; SetDatabasePath closes it first.
    ASSERT_TRUE(SetDatabasePath(con, QStringLiteral("tools.mdb"), folder, true, omReadWrite));
    con.Open();
    // The mode change is refused on an open connection, and the connection stays open.
    EXPECT_EQ(FailureOf([&] { SetOpenMode(con, omRead); }),
              QStringLiteral("Не могу сменить режим открытия на уже открытой базе данных!"));
    EXPECT_TRUE(con.IsConnected());
    // SetDatabasePath closes an open connection before changing the mode.
    EXPECT_TRUE(SetDatabasePath(con, QStringLiteral("tools.mdb"), folder, true, omRead));
    EXPECT_FALSE(con.IsConnected());
    // Read mode really is read-only.
    const QString refused = FailureOf([&] { CreateTable(con, QStringLiteral("T"), {}); });
    EXPECT_TRUE(refused.contains(QStringLiteral("только для чтения"))) << refused.toStdString();
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

TEST_P(AdoDaoToolsTest, CreateAccessDatabaseLeavesAnExistingFileAlone)
{
    if (OnServer())
        GTEST_SKIP() << "file connection strings and files";
    const QString other = ws.File(QStringLiteral("new.mdb"));
    // A new file passes ForeignFileReason, which gives an empty reason for a file of the engine's
    // own format.
    EXPECT_TRUE(CreateAccessDatabase(other));
    EXPECT_TRUE(ForeignFileReason(other).isEmpty());
    const QString notes = ws.File(QStringLiteral("notes.mdb"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a database");
    }
    // An existing file, even one that is not a database, is left byte for byte and still counts as
    // success.
    EXPECT_TRUE(CreateAccessDatabase(notes));
    EXPECT_EQ(FileBytes(notes), QByteArray("not a database"));
    // A path under missing folders throws instead of returning false.
    const QString failure = FailureOf([&] { CreateAccessDatabase(ws.File(QStringLiteral("no/such/dir/x.mdb"))); });
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Не удалось создать файл базы данных"))) << failure.toStdString();
}

// Runs every TEST_P above once per engine, named by EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, AdoDaoToolsTest, BothEngines(), EngineName);
