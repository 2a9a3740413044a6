// The SQLite engine on real files: opening (and refusing) files, bound values
// and typed reads, Jet's text rules (case-blind for Cyrillic, sized text),
// identity seeds, column changes with and without a rebuild, the catalogue,
// transactions and queries outliving their connection.
#include "common/errors.h"
#include "db/db_test_support.h"
#include "db/engine/jet_statement.h"
#include "db/sqlite/sqlite_engine.h"
#include "support/temp_workspace.h"

#include <QDateTime>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Gives each test a new SQLite file in a temporary workspace and one connection on it; every test
// below except the parser test starts from that empty database.
class SqliteEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = ws.File(QStringLiteral("engine.mdb"));
        // The file exists before the connection is made, so the tests work on an existing database
        // and not on a path still to be created.
        CreateSqliteDatabaseFile(path);
        con = ConnectionOn(path);
    }

    // Runs the action and returns the message of the OrmenaError it throws, so the tests can
    // compare the engine's wording; any other exception is not caught here and fails the test.
    QString FailureOf(const std::function<void()> &action)
    {
        try {
            action();
        } catch (const OrmenaError &error) {
            return error.Message();
        }
        // A marker that tests compare against to prove an action went through without error.
        return QStringLiteral("<no failure>");
    }

    // Steps the statement to its end and collects the first column of each row as text, in the
    // order the statement returns them.
    QStringList Column(const QString &sql)
    {
        QStringList values;
        auto query = con->Prepare(sql);
        while (query->Next())
            values.append(query->Value(0).toString());
        return values;
    }

    // Members are destroyed in reverse order of declaration, so con goes before the workspace that
    // holds its file.
    TempWorkspace ws;
    QString path;
    std::unique_ptr<SqliteConnection> con;
};

} // namespace

// Jet statements are parsed into a type, a table, column definitions and index settings, and
// malformed ones are refused with the statement quoted.
TEST(JetStatementTranslatorTest, ReadsTheToolkitStatements)
{
    // CREATE TABLE with no column list is valid and yields no columns.
    JetStatement s = ParseJetStatement(QStringLiteral("CREATE TABLE Fio"));
    EXPECT_EQ(s.type, JetStatementType::CreateTable);
    EXPECT_EQ(s.table, QStringLiteral("Fio"));
    EXPECT_TRUE(s.columns.isEmpty());

    // IDENTITY(42,1) makes the column a counter whose seed is read as 42.
    s = ParseJetStatement(QStringLiteral("ALTER TABLE Fio ALTER COLUMN [Id] INT IDENTITY(42,1)"));
    EXPECT_EQ(s.type, JetStatementType::AlterColumn);
    ASSERT_EQ(s.columns.size(), 1);
    EXPECT_EQ(s.columns[0].kind, DbColumnKind::AutoInc);
    EXPECT_EQ(s.columns[0].seed, 42);

    // Lower-case keywords, bracketed Cyrillic names with spaces and a trailing semicolon are
    // accepted; the brackets are stripped, TEXT(20) gives size 20 and WITH COMPRESSION is taken
    // without error.
    s = ParseJetStatement(QStringLiteral("create table [Мои данные] ([Имя поля] TEXT(20) WITH COMPRESSION, [B] BIT);"));
    EXPECT_EQ(s.table, QStringLiteral("Мои данные"));
    ASSERT_EQ(s.columns.size(), 2);
    EXPECT_EQ(s.columns[0].name, QStringLiteral("Имя поля"));
    EXPECT_EQ(s.columns[0].size, 20);
    EXPECT_EQ(s.columns[1].kind, DbColumnKind::Bit);

    // Index columns keep the order they are listed in, and WITH IGNORE NULL sets the null mode.
    s = ParseJetStatement(QStringLiteral("CREATE UNIQUE INDEX [Key_] ON FioValue ([Shablon_Id],[Fio_Id]) WITH IGNORE NULL"));
    EXPECT_EQ(s.type, JetStatementType::CreateIndex);
    EXPECT_TRUE(s.unique);
    EXPECT_EQ(s.indexColumns, (QStringList{"Shablon_Id", "Fio_Id"}));
    EXPECT_EQ(s.nullMode, DbIndexNullMode::IgnoreNull);

    s = ParseJetStatement(QStringLiteral("DROP INDEX [Name] ON SPRFIELD"));
    EXPECT_EQ(s.type, JetStatementType::DropIndex);
    EXPECT_EQ(s.index, QStringLiteral("Name"));
    EXPECT_EQ(s.table, QStringLiteral("SPRFIELD"));

    // Statements of no kind the parser knows come back as Other instead of failing.
    EXPECT_EQ(ParseJetStatement(QStringLiteral("INSERT INTO T VALUES (1)")).type, JetStatementType::Other);

    // Each text is broken in one way: no column, an unknown type, an unclosed bracket, an empty
    // index column, NOT NULL on an added column, a non-numeric size.
    for (const char *bad : {"ALTER TABLE Fio ADD COLUMN ", "ALTER TABLE Fio ADD COLUMN [X] WIDGET",
                            "CREATE TABLE T ([A] INT", "CREATE INDEX [I] ON T ([a],[],[b])",
                            "ALTER TABLE T ADD COLUMN [A] INT NOT NULL", "CREATE TABLE T ([A] TEXT(x))"}) {
        try {
            ParseJetStatement(QString::fromUtf8(bad));
            // Reached only when parsing did not throw.
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const OrmenaError &error) {
            EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Синтаксическая ошибка в инструкции")))
                << error.Message().toStdString();
            // The first text ends in a space, so the message is checked for the trimmed statement.
            EXPECT_TRUE(error.Message().contains(QString::fromUtf8(bad).trimmed())) << error.Message().toStdString();
        }
    }
}

TEST_F(SqliteEngineTest, RefusesFilesItCannotOpenWithoutTouchingThem)
{
    // A missing path and a folder each fail on Open with a message that names the path.
    const QString missing = ws.File(QStringLiteral("missing.mdb"));
    EXPECT_EQ(FailureOf([&] { ConnectionOn(missing)->Open(); }),
              QStringLiteral("Не найден файл базы данных \"%1\".").arg(missing));
    EXPECT_EQ(FailureOf([&] { ConnectionOn(ws.path())->Open(); }),
              QStringLiteral("\"%1\" — папка, а не файл базы данных.").arg(ws.path()));

    // An empty file is an empty database.
    const QString empty = ws.File(QStringLiteral("empty.mdb"));
    // The temporary QFile creates a zero-length file and closes it at the end of the statement;
    // such a file opens as a database with no tables.
    QFile(empty).open(QIODevice::WriteOnly);
    auto emptyConnection = ConnectionOn(empty);
    EXPECT_TRUE(emptyConnection->TableNames().isEmpty());

    // A file with SQLite's header but broken pages fails when read, and stays as it was.
    QByteArray broken = FileBytes(path);
    broken.append(QByteArray(4096, '\x7f'));
    broken.replace(100, 100, QByteArray(100, '\xee'));
    const QString brokenPath = ws.File(QStringLiteral("broken.mdb"));
    {
        QFile file(brokenPath);
        file.open(QIODevice::WriteOnly);
        file.write(broken);
    }
    // The failure comes when the catalogue is read, its message names the file, and the unchanged
    // bytes show the engine wrote nothing into it.
    const QString failure = FailureOf([&] { ConnectionOn(brokenPath)->TableNames(); });
    EXPECT_TRUE(failure.contains(brokenPath)) << failure.toStdString();
    EXPECT_EQ(FileBytes(brokenPath), broken);
}

TEST_F(SqliteEngineTest, BoundValuesComeBackTypedByTheColumnKind)
{
    // One column per kind, including a memo without a size and a MONEY column.
    con->Execute(QStringLiteral("CREATE TABLE T ([Id] INT IDENTITY(1,1), [I] INT, [S] TEXT(255) WITH COMPRESSION, "
                                "[M] TEXT, [F] FLOAT, [B] BIT, [D] DATETIME, [P] IMAGE, [Big] MONEY)"));
    // A leap day with milliseconds checks that a date and time round-trip to the millisecond.
    const QDateTime moment(QDate(2024, 2, 29), QTime(23, 59, 58, 125));
    // The length is given because the bytes start with a zero, which would otherwise end the array
    // at once.
    const QByteArray bytes("\x00\x01\xff'\";--", 9);
    // Text full of quotes and semicolons is bound, not spliced into the statement; the row count
    // read afterwards shows table T was not dropped.
    const QString text = QStringLiteral("O'Brien \"Ёж\"; DROP TABLE T; --");
    // Named and positional placeholders mix; positions count every placeholder from zero, so :i,
    // :s and :m are 0 to 2 and the first ? is 3, which binds F.
    auto insert = con->Prepare(QStringLiteral("INSERT INTO T (I, S, M, F, B, D, P, Big) VALUES (:i, :s, :m, ?, ?, ?, ?, ?)"));
    EXPECT_EQ(insert->ParameterCount(), 8);
    insert->BindValue(QStringLiteral("i"), -7);
    // A parameter name is found with or without its leading colon.
    insert->BindValue(QStringLiteral(":s"), text);
    // 3000 characters in the column declared without a size, longer than the 255 of S.
    insert->BindValue(QStringLiteral("m"), QString(3000, QLatin1Char('m')));
    insert->BindValue(3, 2.5);
    insert->BindValue(4, true);
    insert->BindValue(5, moment);
    insert->BindValue(6, bytes);
    insert->BindValue(7, 1234.5);
    insert->Exec();
    // The counter's seed is 1, so the first row's key is 1, and one row was changed.
    EXPECT_EQ(con->LastInsertId(), 1);
    EXPECT_EQ(con->Changes(), 1);
    // The same statement again with other values; unset ones become null (a bit reads false).
    insert->ClearBindings();
    insert->BindValue(QStringLiteral("i"), 8);
    insert->Exec();
    EXPECT_EQ(con->LastInsertId(), 2);

    auto query = con->Prepare(QStringLiteral("SELECT * FROM T ORDER BY Id"));
    // Nine columns, Id included; the kind and declared type come from the column's definition, and
    // the declared type drops WITH COMPRESSION.
    ASSERT_EQ(query->ColumnCount(), 9);
    EXPECT_EQ(query->ColumnKind(0), DbColumnKind::AutoInc);
    EXPECT_EQ(query->ColumnKind(2), DbColumnKind::Text);
    EXPECT_EQ(query->ColumnDeclaredType(2), QStringLiteral("TEXT(255)"));
    EXPECT_EQ(query->ColumnTable(6), QStringLiteral("T"));
    // Column lookup by name trims spaces and ignores case; an unknown name gives -1 here, while
    // Value by an unknown name throws (below).
    EXPECT_EQ(query->ColumnIndex(QStringLiteral(" big ")), 8);
    EXPECT_EQ(query->ColumnIndex(QStringLiteral("nope")), -1);
    ASSERT_TRUE(query->Next());
    EXPECT_EQ(query->Value(0), QVariant(1));
    // Value by name ignores case as well: "i" finds column I.
    EXPECT_EQ(query->Value(QStringLiteral("i")), QVariant(-7));
    EXPECT_EQ(query->Value(QStringLiteral("S")), QVariant(text));
    EXPECT_EQ(query->Value(QStringLiteral("M")).toString().size(), 3000);
    EXPECT_EQ(query->Value(QStringLiteral("F")), QVariant(2.5));
    EXPECT_EQ(query->Value(QStringLiteral("B")), QVariant(true));
    EXPECT_EQ(query->Value(QStringLiteral("D")), QVariant(moment));
    EXPECT_EQ(query->Value(QStringLiteral("P")), QVariant(bytes));
    EXPECT_EQ(query->Value(QStringLiteral("Big")), QVariant(1234.5));
    ASSERT_TRUE(query->Next());
    EXPECT_EQ(query->Value(1), QVariant(8));
    // A null text reads as an invalid QVariant, while the null bit at index 5 reads as false.
    EXPECT_FALSE(query->Value(2).isValid());
    EXPECT_TRUE(query->IsNull(2));
    EXPECT_EQ(query->Value(5), QVariant(false));
    // Next keeps returning false once the rows are used up.
    EXPECT_FALSE(query->Next());
    EXPECT_FALSE(query->Next());
    EXPECT_EQ(Scalar(*con, QStringLiteral("SELECT count(*) FROM T")).toInt(), 2); // the text stayed text

    // Each misuse fails with its own message: an unknown field on read, an unknown parameter name
    // (reported with its colon), position 8 when only 0 to 7 exist, two statements in one text,
    // and a missing table, the last two already at Prepare.
    EXPECT_TRUE(FailureOf([&] { query->Value(QStringLiteral("nope")); }).startsWith(QStringLiteral("В результате запроса нет поля \"nope\"")));
    EXPECT_TRUE(FailureOf([&] { insert->BindValue(QStringLiteral("zz"), 1); }).startsWith(QStringLiteral("В запросе нет параметра \":zz\"")));
    EXPECT_TRUE(FailureOf([&] { insert->BindValue(8, 1); }).startsWith(QStringLiteral("В запросе нет параметра с номером 8")));
    EXPECT_TRUE(FailureOf([&] { con->Prepare(QStringLiteral("SELECT 1; DELETE FROM T")); })
                    .startsWith(QStringLiteral("В тексте запроса больше одной инструкции")));
    EXPECT_TRUE(FailureOf([&] { con->Prepare(QStringLiteral("SELECT * FROM Nowhere")); })
                    .startsWith(QStringLiteral("Нет таблицы \"Nowhere\"")));
}

TEST_F(SqliteEngineTest, TextIsCaseBlindForCyrillicAndSizedTextRefusesLongerValues)
{
    // A five-character text field under a unique index, so both the size rule and case-blind
    // uniqueness can be tried.
    con->Execute(QStringLiteral("CREATE TABLE SprField ([Id] INT IDENTITY(1,1), [Name] TEXT(5) WITH COMPRESSION)"));
    con->Execute(QStringLiteral("CREATE UNIQUE INDEX [Name] ON SprField ([Name])"));
    // Each name is cut to five characters so that it fits the field.
    for (const char *name : {"Волков", "антонов", "Борисов", "ёжик", "Ясень", "abc", "ABD"})
        Exec(*con, QStringLiteral("INSERT INTO SprField (Name) VALUES (?)"), {QString::fromUtf8(name).left(5)});
    // Case is ignored in the order (abc before ABD), Latin comes before Cyrillic, and the expected
    // list puts ёжик after Ясень.
    EXPECT_EQ(Column(QStringLiteral("SELECT Name FROM SprField ORDER BY Name")),
              (QStringList{"abc", "ABD", "антон", "Борис", "Волко", "Ясень", "ёжик"}));
    // Equality and LIKE ignore the case of Cyrillic letters, Ё and ё included.
    EXPECT_EQ(Column(QStringLiteral("SELECT Name FROM SprField WHERE Name = 'БОРИС'")), QStringList{"Борис"});
    EXPECT_EQ(Column(QStringLiteral("SELECT Name FROM SprField WHERE Name LIKE 'ЁЖ%'")), QStringList{"ёжик"});
    // upper() turns Cyrillic text to capitals.
    EXPECT_EQ(Column(QStringLiteral("SELECT upper(Name) FROM SprField WHERE Name = 'ясень'")), QStringList{"ЯСЕНЬ"});
    // With '!' as the escape, _ stands for one character and % for any run, the pattern must match
    // the whole text (so ЛК% fails on Ёлка), !% is a literal percent, and % matches even an empty
    // text.
    const struct {
        const char *text, *pattern;
        bool matches;
    } likes[] = {{"Ёлка", "ёл_а", true},  {"Ёлка", "%ЛК%", true}, {"Ёлка", "ЛК%", false}, {"50%", "50!%", true},
                 {"500", "50!%", false}, {"", "%", true},          {"abc", "a%c%", true},  {"abd", "a%c", false}};
    for (const auto &like : likes)
        EXPECT_EQ(Scalar(*con, QStringLiteral("SELECT ? LIKE ? ESCAPE '!'"),
                         {QString::fromUtf8(like.text), QString::fromUtf8(like.pattern)})
                      .toInt(),
                  like.matches ? 1 : 0)
            << like.text << " LIKE " << like.pattern;

    // ЁЖИК differs from the stored ёжик only in case, so the case-blind unique index refuses it;
    // the message names table, field and index.
    const QString duplicate = FailureOf([&] { Exec(*con, QStringLiteral("INSERT INTO SprField (Name) VALUES ('ЁЖИК')")); });
    EXPECT_TRUE(duplicate.startsWith(QStringLiteral(
        "Нарушена уникальность: в таблице SprField повторяется значение поля Name (уникальный индекс \"Name\")")))
        << duplicate.toStdString();

    // Five Cyrillic letters fit TEXT(5) (characters, not bytes); six do not, on insert or update.
    Exec(*con, QStringLiteral("INSERT INTO SprField (Name) VALUES ('ЖЖЖЖЖ')"));
    // The length is counted in characters: abc plus x makes four and fits, while six Щ and abcdef
    // get the same refusal on insert and on update.
    const QString expected = QStringLiteral("Текст длиннее 5 символов не помещается в поле Name таблицы SprField.");
    EXPECT_EQ(FailureOf([&] { Exec(*con, QStringLiteral("INSERT INTO SprField (Name) VALUES ('ЩЩЩЩЩЩ')")); }), expected);
    EXPECT_EQ(FailureOf([&] { Exec(*con, QStringLiteral("UPDATE SprField SET Name = Name || 'x' WHERE Name = 'abc'")); }),
              QStringLiteral("<no failure>"));
    EXPECT_EQ(FailureOf([&] { Exec(*con, QStringLiteral("UPDATE SprField SET Name = 'abcdef' WHERE Name = 'ABD'")); }), expected);
    // Seven names plus ЖЖЖЖЖ; the refused writes added nothing.
    EXPECT_EQ(Scalar(*con, QStringLiteral("SELECT count(*) FROM SprField")).toInt(), 8);
}

TEST_F(SqliteEngineTest, IdentitySeedIsTheNextKey)
{
    // With seed 5 the first key is 5; the ten rows after it take 6 to 15, and the delete leaves
    // keys 5 to 9.
    con->Execute(QStringLiteral("CREATE TABLE T ([Id] INT IDENTITY(5,1), [V] INT)"));
    Exec(*con, QStringLiteral("INSERT INTO T (V) VALUES (1)"));
    EXPECT_EQ(con->LastInsertId(), 5);
    for (int i = 0; i < 10; ++i)
        Exec(*con, QStringLiteral("INSERT INTO T (V) VALUES (1)"));
    Exec(*con, QStringLiteral("DELETE FROM T WHERE Id > 9"));
    Exec(*con, QStringLiteral("INSERT INTO T (V) VALUES (2)"));
    EXPECT_EQ(con->LastInsertId(), 16); // deleted keys are not handed out again
    // Seed 17 lies above every key; once 16 is deleted the highest key is 9, so seed 10 is
    // accepted and the next row gets 10, with no rebuild for either change.
    con->Execute(QStringLiteral("ALTER TABLE T ALTER COLUMN [Id] INT IDENTITY(17,1)"));
    con->Execute(QStringLiteral("DELETE FROM T WHERE Id = 16"));
    con->Execute(QStringLiteral("ALTER TABLE T ALTER COLUMN [Id] INT IDENTITY(10,1)"));
    Exec(*con, QStringLiteral("INSERT INTO T (V) VALUES (3)"));
    EXPECT_EQ(con->LastInsertId(), 10);
    EXPECT_EQ(con->RebuildCount(), 0);

    // A step other than 1, and a second counter in a table that has one, are refused.
    EXPECT_TRUE(FailureOf([&] { con->Execute(QStringLiteral("ALTER TABLE T ALTER COLUMN [Id] INT IDENTITY(1,2)")); })
                    .startsWith(QStringLiteral("Шаг счётчика поля \"Id\" может быть только 1")));
    EXPECT_TRUE(FailureOf([&] { con->Execute(QStringLiteral("ALTER TABLE T ADD COLUMN [N] INT IDENTITY(1,1)")); })
                    .contains(QStringLiteral("уже есть поле-счётчик")));

    // A key column added to a table with rows numbers them from its seed, in their order.
    con->Execute(QStringLiteral("CREATE TABLE U"));
    // A table made without columns can get columns added one at a time.
    con->Execute(QStringLiteral("ALTER TABLE U ADD COLUMN [Name] TEXT(10)"));
    for (const char *name : {"первый", "второй", "третий"})
        Exec(*con, QStringLiteral("INSERT INTO U (Name) VALUES (?)"), {QString::fromUtf8(name)});
    // The three stored rows get 100, 101 and 102 in the order they were inserted.
    con->Execute(QStringLiteral("ALTER TABLE U ADD COLUMN [Id] INT IDENTITY(100,1)"));
    EXPECT_EQ(Column(QStringLiteral("SELECT Id || ':' || Name FROM U ORDER BY Id")),
              (QStringList{"100:первый", "101:второй", "102:третий"}));
    // Table names are looked up case-blind, and the added counter is listed last.
    EXPECT_EQ(con->Columns(QStringLiteral("u")).last().kind, DbColumnKind::AutoInc);

    // A plain integer column becomes the key when its values are distinct and present.
    con->Execute(QStringLiteral("CREATE TABLE V ([Key] INT, [Name] TEXT(10))"));
    Exec(*con, QStringLiteral("INSERT INTO V (Key, Name) VALUES (3, 'три'), (7, 'семь')"));
    // The stored keys 3 and 7 stay, and the next key is the seed 8.
    con->Execute(QStringLiteral("ALTER TABLE V ALTER COLUMN [Key] INT IDENTITY(8,1)"));
    Exec(*con, QStringLiteral("INSERT INTO V (Name) VALUES ('восемь')"));
    EXPECT_EQ(con->LastInsertId(), 8);
    EXPECT_EQ(Column(QStringLiteral("SELECT Key FROM V ORDER BY Key")), (QStringList{"3", "7", "8"}));
    con->Execute(QStringLiteral("CREATE TABLE W ([Key] INT)"));
    Exec(*con, QStringLiteral("INSERT INTO W (Key) VALUES (1), (1)"));
    // Two rows share key 1, so the column cannot become the key; both rows stay as they were.
    EXPECT_TRUE(FailureOf([&] { con->Execute(QStringLiteral("ALTER TABLE W ALTER COLUMN [Key] INT IDENTITY(2,1)")); })
                    .contains(QStringLiteral("повторяются значения")));
    EXPECT_EQ(Scalar(*con, QStringLiteral("SELECT count(*) FROM W")).toInt(), 2);
}

TEST_F(SqliteEngineTest, ColumnChangesRebuildOnlyWhenTheDefinitionDiffers)
{
    // Five rows with keys 1 to 5 and codes 11 to 55; deleting key 5 leaves four rows while the
    // next key stays 6.
    con->Execute(QStringLiteral("CREATE TABLE Fio ([Id] INT IDENTITY(1,1), [Npp] INT, [Name] TEXT(100), [Code] TEXT(10))"));
    con->Execute(QStringLiteral("CREATE INDEX [Ордер] ON Fio ([Npp],[Name])"));
    con->Execute(QStringLiteral("CREATE UNIQUE INDEX [Code] ON Fio ([Code]) WITH DISALLOW NULL"));
    for (int i = 1; i <= 5; ++i)
        Exec(*con, QStringLiteral("INSERT INTO Fio (Npp, Name, Code) VALUES (?, ?, ?)"),
             {i, QStringLiteral("Имя %1").arg(i), QStringLiteral("%1").arg(i * 11)});
    Exec(*con, QStringLiteral("DELETE FROM Fio WHERE Id = 5"));

    // The same definitions again, in any letter case: nothing is rebuilt.
    for (const char *same : {"ALTER TABLE fio ALTER COLUMN [NPP] INT", "ALTER TABLE FIO ALTER COLUMN [name] TEXT(100) WITH COMPRESSION",
                             "ALTER TABLE Fio ALTER COLUMN [Id] INT IDENTITY(6,1)"})
        con->Execute(QString::fromUtf8(same));
    EXPECT_EQ(con->RebuildCount(), 0);

    // Real changes keep rows, indexes (with their null rules) and the seed.
    con->Execute(QStringLiteral("ALTER TABLE Fio ALTER COLUMN [Name] TEXT(250)"));
    con->Execute(QStringLiteral("ALTER TABLE Fio ALTER COLUMN [Code] INT"));
    con->Execute(QStringLiteral("ALTER TABLE Fio ALTER COLUMN [Npp] TEXT(3)"));
    EXPECT_EQ(con->RebuildCount(), 3);
    const QList<DbColumnInfo> columns = con->Columns(QStringLiteral("Fio"));
    EXPECT_EQ(columns[2].size, 250);
    EXPECT_EQ(columns[3].kind, DbColumnKind::Integer);
    EXPECT_EQ(columns[1].kind, DbColumnKind::Text);
    // Npp now holds the texts 1 to 4 and Code holds integers, while keys, names and the gap left
    // by key 5 stay.
    EXPECT_EQ(Column(QStringLiteral("SELECT Id || '|' || Npp || '|' || Name || '|' || typeof(Code) FROM Fio ORDER BY Id")),
              (QStringList{"1|1|Имя 1|integer", "2|2|Имя 2|integer", "3|3|Имя 3|integer", "4|4|Имя 4|integer"}));
    // Both indexes come back with their names, column order, uniqueness and null mode.
    const QList<DbIndexInfo> indexes = con->Indexes(QStringLiteral("Fio"));
    ASSERT_EQ(indexes.size(), 2);
    EXPECT_EQ(indexes[0].name, QStringLiteral("Ордер"));
    EXPECT_EQ(indexes[0].columns, (QStringList{"Npp", "Name"}));
    EXPECT_FALSE(indexes[0].unique);
    EXPECT_EQ(indexes[1].name, QStringLiteral("Code"));
    EXPECT_TRUE(indexes[1].unique);
    EXPECT_EQ(indexes[1].nullMode, DbIndexNullMode::DisallowNull);
    // The DISALLOW NULL index still refuses a row with no code.
    EXPECT_EQ(FailureOf([&] { Exec(*con, QStringLiteral("INSERT INTO Fio (Name) VALUES ('без кода')")); }),
              QStringLiteral("Поля индекса Code таблицы Fio не могут быть пустыми."));
    Exec(*con, QStringLiteral("INSERT INTO Fio (Name, Code) VALUES ('новый', 99)"));
    // The key 5 is not handed out again after the rebuilds: the next key is 6.
    EXPECT_EQ(con->LastInsertId(), 6);

    // Changes that stored values do not fit are refused and leave everything as it was.
    const QByteArray before = FileBytes(path);
    const struct {
        const char *statement;
        const char *expected;
    } refused[] = {
        {"ALTER TABLE Fio ALTER COLUMN [Name] TEXT(4)", "Поле Name таблицы Fio нельзя сделать TEXT(4)"},
        {"ALTER TABLE Fio ALTER COLUMN [Name] INT", "Поле Name таблицы Fio нельзя сделать INT"},
        {"ALTER TABLE Fio ALTER COLUMN [Name] DATETIME", "нельзя сделать DATETIME"},
        {"ALTER TABLE Fio ALTER COLUMN [Nope] INT", "Нет поля \"Nope\" в таблице \"Fio\"."},
        {"ALTER TABLE Fio ADD COLUMN [name] INT", "Поле \"name\" уже есть в таблице \"Fio\"."},
        {"ALTER TABLE Nowhere ADD COLUMN [A] INT", "Нет таблицы \"Nowhere\" в базе данных."},
        {"CREATE TABLE FIO ([A] INT)", "Таблица \"FIO\" уже есть в базе данных."},
        {"CREATE INDEX [ордер] ON Fio ([Id])", "Индекс \"ордер\" уже есть в таблице \"Fio\"."},
        {"CREATE INDEX [X] ON Fio ([Nope])", "Нет поля \"Nope\" в таблице \"Fio\"."},
        {"DROP INDEX [Nope] ON Fio", "Нет индекса \"Nope\" в таблице \"Fio\"."},
    };
    for (const auto &c : refused) {
        const QString failure = FailureOf([&] { con->Execute(QString::fromUtf8(c.statement)); });
        // Only part of each message is given, so it is checked with contains.
        EXPECT_TRUE(failure.contains(QString::fromUtf8(c.expected))) << c.statement << " -> " << failure.toStdString();
    }
    EXPECT_EQ(FileBytes(path), before);
    EXPECT_EQ(con->RebuildCount(), 3);
}

TEST_F(SqliteEngineTest, CatalogueListsTablesViewsColumnsAndIndexesByTheirOwnNames)
{
    // A counter, a date and a money column, an empty table, an index on that table written in
    // other letter case, and a view made by native SQL without Jet translation.
    con->Execute(QStringLiteral("CREATE TABLE Документы ([Id] INT IDENTITY(1,1), [Дата] DATETIME, [Сумма] MONEY)"));
    con->Execute(QStringLiteral("CREATE TABLE Пусто"));
    con->Execute(QStringLiteral("CREATE INDEX [ПоДате] ON ДОКУМЕНТЫ ([дата]) WITH IGNORE NULL"));
    con->ExecuteNative(QStringLiteral("CREATE VIEW Свод AS SELECT Id FROM Документы"));
    // The view is listed together with the tables.
    EXPECT_EQ(con->TableNames(), (QStringList{"Документы", "Пусто", "Свод"}));
    // FindTable trims and ignores case, returns the stored spelling, and does not find SQLite's
    // own sqlite_sequence table.
    EXPECT_EQ(con->FindTable(QStringLiteral("  документы ")), QStringLiteral("Документы"));
    EXPECT_TRUE(con->FindTable(QStringLiteral("sqlite_sequence")).isEmpty());
    EXPECT_TRUE(con->Columns(QStringLiteral("пусто")).isEmpty());
    const QList<DbColumnInfo> columns = con->Columns(QStringLiteral("ДОКУМЕНТЫ"));
    ASSERT_EQ(columns.size(), 3);
    EXPECT_TRUE(columns[0].identity);
    EXPECT_EQ(columns[1].kind, DbColumnKind::DateTime);
    EXPECT_EQ(columns[2].kind, DbColumnKind::Money);
    const QList<DbIndexInfo> indexes = con->Indexes(QStringLiteral("документы"));
    ASSERT_EQ(indexes.size(), 1);
    EXPECT_EQ(indexes[0].name, QStringLiteral("ПоДате"));
    // The index column is reported in the table's spelling Дата, although the index was created on
    // дата.
    EXPECT_EQ(indexes[0].columns, QStringList{"Дата"});
    EXPECT_EQ(indexes[0].nullMode, DbIndexNullMode::IgnoreNull);
    // A view over a rebuilt table keeps working.
    Exec(*con, QStringLiteral("INSERT INTO Документы (Сумма) VALUES (10.5)"));
    con->Execute(QStringLiteral("ALTER TABLE Документы ALTER COLUMN [Сумма] FLOAT"));
    EXPECT_EQ(con->RebuildCount(), 1);
    EXPECT_EQ(Scalar(*con, QStringLiteral("SELECT count(*) FROM Свод")).toInt(), 1);
    EXPECT_EQ(con->Indexes(QStringLiteral("Документы")).size(), 1);
    // Indexes of the same name on two tables are two indexes.
    con->Execute(QStringLiteral("ALTER TABLE Пусто ADD COLUMN [Дата] DATETIME"));
    // Index names are per table, so ПоДате on Пусто is a second index, not a clash.
    con->Execute(QStringLiteral("CREATE INDEX [ПоДате] ON Пусто ([Дата])"));
    EXPECT_EQ(IndexNames(*con, QStringLiteral("Пусто")), QStringList{"ПоДате"});
    // DROP TABLE finds the table case-blind; afterwards asking for its columns fails.
    con->Execute(QStringLiteral("DROP TABLE пусто"));
    EXPECT_EQ(con->TableNames(), (QStringList{"Документы", "Свод"}));
    EXPECT_EQ(FailureOf([&] { con->Columns(QStringLiteral("Пусто")); }), QStringLiteral("Нет таблицы \"Пусто\" в базе данных."));
}

TEST_F(SqliteEngineTest, TransactionsNestAndRollBackUnlessCommitted)
{
    con->Execute(QStringLiteral("CREATE TABLE T ([V] INT)"));
    {
        // An inner transaction that ends without Commit undoes only its own insert (2); one that
        // commits keeps 3 until the outer transaction commits.
        DbTransaction outer(*con);
        Exec(*con, QStringLiteral("INSERT INTO T (V) VALUES (1)"));
        {
            DbTransaction inner(*con);
            Exec(*con, QStringLiteral("INSERT INTO T (V) VALUES (2)"));
        } // rolled back
        {
            DbTransaction inner(*con);
            Exec(*con, QStringLiteral("INSERT INTO T (V) VALUES (3)"));
            inner.Commit();
        }
        // Once both inner transactions have ended, only the outer one is still open.
        EXPECT_EQ(con->TransactionDepth(), 1);
        outer.Commit();
    }
    EXPECT_EQ(Column(QStringLiteral("SELECT V FROM T ORDER BY V")), (QStringList{"1", "3"}));
    {
        // Ending without Commit at the outermost level undoes the delete, so both rows are back.
        DbTransaction dropped(*con);
        Exec(*con, QStringLiteral("DELETE FROM T"));
    }
    EXPECT_EQ(Scalar(*con, QStringLiteral("SELECT count(*) FROM T")).toInt(), 2);
    EXPECT_EQ(con->TransactionDepth(), 0);
    // Commit with no open transaction throws.
    EXPECT_THROW(con->Commit(), OrmenaError);
}

TEST_F(SqliteEngineTest, ClosingTheConnectionEndsItsQueries)
{
    con->Execute(QStringLiteral("CREATE TABLE T ([V] INT)"));
    Exec(*con, QStringLiteral("INSERT INTO T (V) VALUES (1), (2)"));
    // Counts the AboutToClose signals; Close sends exactly one.
    int closing = 0;
    QObject::connect(con.get(), &DbConnection::AboutToClose, [&] { ++closing; });
    // A query that has read a row, and an open transaction that deleted every row, are both left
    // open when the connection is closed.
    auto query = con->Prepare(QStringLiteral("SELECT V FROM T"));
    ASSERT_TRUE(query->Next());
    con->BeginTransaction();
    Exec(*con, QStringLiteral("DELETE FROM T"));
    con->Close();
    EXPECT_EQ(closing, 1);
    // The open query becomes invalid, and using it fails with the "query closed" message.
    EXPECT_FALSE(query->IsValid());
    EXPECT_TRUE(FailureOf([&] { query->Next(); }).startsWith(QStringLiteral("Запрос закрыт")));
    // The open transaction was rolled back; the connection reopens on demand.
    EXPECT_EQ(Scalar(*con, QStringLiteral("SELECT count(*) FROM T")).toInt(), 2);
    EXPECT_EQ(con->TransactionDepth(), 0);
    // An empty connection string is refused.
    EXPECT_THROW(con->SetConnectionString(QString()), OrmenaError);
    // A query may outlive its connection object.
    con.reset();
    EXPECT_FALSE(query->IsValid());
}
