// The start-up schema check on real files: the statements it sends for a new
// and for an existing file, seeds, column re-declarations, indexes, reserved
// rows, the failures it absorbs and those it passes on, foreign files, and a
// kill -9 in the middle of a check.
#include "common/errors.h"
#include "common/message_box_presenter.h"
#include "common/wait_form.h"
#include "db/db_test_support.h"
#include "db/engine_fixture.h"
#include "db/recording_connection.h"
#include "db/schema/ado_dao_tools.h"
#include "db/schema/check_database.h"
#include "db/schema/database_schema.h"
#include "db/sqlite/sqlite_engine.h"
#include "support/temp_workspace.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <iostream>

namespace {

// Runs once on the working folder's file and once on the PostgreSQL test
// server (the working database named by ORMENA_DATABASE).
class CheckDatabaseTest : public ::testing::TestWithParam<TestEngine> {
protected:
    // ORMENA_DATABASE carries the server's connection string, or an empty string on SQLite. It is
    // held in `server` for the whole test so CheckDatabase() finds the same database as Check().
    void SetUp() override
    {
        ORMENA_SKIP_WITHOUT_SERVER(GetParam());
        if (OnServer())
            db = std::make_unique<TestDatabase>(GetParam(), QString());
        server = std::make_unique<ScopedEnvironment>("ORMENA_DATABASE", db ? db->ConnectionString() : QString());
    }

    bool OnServer() const { return GetParam() == TestEngine::Postgres; }
    // Only the SQLite side uses this path; on the server ConnectionOn ignores it.
    QString DbPath() const { return ws.File(QStringLiteral("Ormena.mdb")); }

    // A connection on the checked database: the file at the path, or the server's.
    std::unique_ptr<DbConnection> ConnectionOn(const QString &path)
    {
        // A new connection each call, separate from the one the check used.
        if (OnServer())
            return db->Connect();
        return ::ConnectionOn(path);
    }
    // Starts again from no database at all.
    void FreshDatabase()
    {
        if (!OnServer()) {
            QFile::remove(DbPath());
            return;
        }
        server.reset();
        db.reset();
        db = std::make_unique<TestDatabase>(GetParam(), QString());
        server = std::make_unique<ScopedEnvironment>("ORMENA_DATABASE", db->ConnectionString());
    }

    // Runs the check through a recording connection and returns it.
    std::unique_ptr<RecordingConnection> Check()
    {
        // The server check runs on a connection it is given. The file check is told the folder and
        // opens its file through the recording connection. Either way the caller gets the
        // connection back to read its statements and counters.
        if (OnServer()) {
            auto connection = std::make_unique<RecordingConnection>(db->Connect());
            CheckDatabaseOn(*connection);
            return connection;
        }
        auto connection = std::make_unique<RecordingConnection>();
        CheckDatabaseAt(ws.path(), *connection);
        return connection;
    }

    // Reads every row of the query on a fresh connection, keeping values in column order.
    QList<QVariantList> Rows(const QString &sql)
    {
        auto connection = ConnectionOn(DbPath());
        auto query = connection->Prepare(sql);
        QList<QVariantList> result;
        while (query->Next()) {
            QVariantList row;
            for (int i = 0; i < query->ColumnCount(); ++i)
                row.append(query->Value(i));
            result.append(row);
        }
        return result;
    }

    TempWorkspace ws;
    ScriptedMessageBoxes boxes;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<ScopedEnvironment> server;
};

// Joins all box texts with a visible separator so a failed assertion prints them together.
QString BoxTexts(const ScriptedMessageBoxes &boxes)
{
    QStringList texts;
    for (const MessageBoxRequest &request : boxes.Shown())
        texts.append(request.text);
    return texts.join(QStringLiteral("\n---\n"));
}

} // namespace

// On an empty database each table is created bare, then given its columns one ALTER at a time. The
// unique Id index comes first, then the schema's indexes.
TEST_P(CheckDatabaseTest, NewFileIsBuiltColumnByColumnWithTheQuotedStatements)
{
    auto connection = Check();

    EXPECT_EQ(connection->StatementsFor(QStringLiteral("Fio")),
              (QStringList{
                  QStringLiteral("CREATE TABLE Fio"),
                  QStringLiteral("ALTER TABLE Fio ADD COLUMN [Id] INT IDENTITY(1,1)"),
                  QStringLiteral("ALTER TABLE Fio ADD COLUMN [Shablon_Id] INT"),
                  QStringLiteral("ALTER TABLE Fio ADD COLUMN [Npp] INT"),
                  QStringLiteral("ALTER TABLE Fio ADD COLUMN [Name] TEXT(250) WITH COMPRESSION"),
                  QStringLiteral("ALTER TABLE Fio ADD COLUMN [Doc] IMAGE"),
                  QStringLiteral("CREATE UNIQUE INDEX [Id] ON Fio ([Id])"),
                  QStringLiteral("CREATE INDEX [Name] ON Fio ([Shablon_Id],[Name],[Npp])"),
                  QStringLiteral("CREATE INDEX [Npp] ON Fio ([Shablon_Id],[Npp],[Name])"),
              }));
    EXPECT_TRUE(connection->StatementsFor(QStringLiteral("SprField"))
                    .contains(QStringLiteral("ALTER TABLE SprField ADD COLUMN [isEdit] BIT")));
    EXPECT_TRUE(boxes.Shown().isEmpty()) << BoxTexts(boxes).toStdString();

    // The file holds the schema: tables, columns in order with kinds and sizes, indexes.
    auto file = ConnectionOn(DbPath());
    // Exactly the five schema tables, no more.
    EXPECT_EQ(file->TableNames(),
              (QStringList{"Fio", "FioValue", "Shablon", "ShablonFld", "SprField"}));
    // Columns must match the schema in order, name and size. The first column of every table is
    // the identity.
    for (const SchemaTable &table : DatabaseSchema()) {
        const QList<DbColumnInfo> columns = file->Columns(table.name);
        ASSERT_EQ(columns.size(), table.columns.size()) << table.name.toStdString();
        for (int i = 0; i < columns.size(); ++i) {
            EXPECT_EQ(columns[i].name, table.columns[i].name);
            EXPECT_EQ(columns[i].size, table.columns[i].size) << columns[i].name.toStdString();
        }
        EXPECT_TRUE(columns[0].identity);
        const QList<DbIndexInfo> indexes = file->Indexes(table.name);
        // One more index than the schema lists: the unique Id index is made for every table and
        // comes first.
        ASSERT_EQ(indexes.size(), table.indexes.size() + 1) << table.name.toStdString();
        EXPECT_EQ(indexes[0].name, QStringLiteral("Id"));
        EXPECT_TRUE(indexes[0].unique);
        for (int i = 0; i < table.indexes.size(); ++i) {
            EXPECT_EQ(indexes[i + 1].name, table.indexes[i].name);
            EXPECT_EQ(indexes[i + 1].unique, table.indexes[i].unique);
            // The schema keeps index columns as one comma-joined text, so the read-back list is
            // joined the same way.
            EXPECT_EQ(indexes[i + 1].columns.join(QLatin1Char(',')), table.indexes[i].columns);
        }
    }
    // Kinds are checked by position in the table's column order.
    EXPECT_EQ(file->Columns(QStringLiteral("FioValue"))[6].kind, DbColumnKind::DateTime);
    EXPECT_EQ(file->Columns(QStringLiteral("SprField"))[4].kind, DbColumnKind::Bit);

    // Exactly the three reserved rows; isSecure was not set and reads false.
    const QList<QVariantList> reserved =
        Rows(QStringLiteral("SELECT Id, Npp, Name, Skript, isEdit, isSecure FROM SprField ORDER BY Npp"));
    ASSERT_EQ(reserved.size(), 3);
    // Reserved names in Npp order 1, 2, 3.
    const QStringList names = {"НОМДОК", "НШ", "НД"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reserved[i][0].toInt(), i + 1); // seeds were 1
        EXPECT_EQ(reserved[i][1].toInt(), i + 1);
        EXPECT_EQ(reserved[i][2].toString(), names[i]);
        EXPECT_EQ(reserved[i][4], QVariant(true));
        EXPECT_EQ(reserved[i][5], QVariant(false));
    }
    // Only the middle row's script is checked by text.
    EXPECT_EQ(reserved[1][3].toString(), QStringLiteral("Наименование шаблона документа"));
}

TEST_P(CheckDatabaseTest, SecondRunReDeclaresEveryColumnSetsSeedsAndRecreatesIndexesWithoutRebuilding)
{
    Check();
    {
        auto file = ConnectionOn(DbPath());
        // Fifty rows, then deleting above 41, leave 41 as the highest Id. FioValue gets ten rows,
        // then is emptied.
        for (int i = 1; i <= 50; ++i)
            Exec(*file, QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, ?, ?)"),
                 {i, QStringLiteral("Документ %1").arg(i)});
        Exec(*file, QStringLiteral("DELETE FROM Fio WHERE Id > 41"));
        for (int i = 1; i <= 10; ++i)
            Exec(*file, QStringLiteral("INSERT INTO FioValue (Fio_Id, Npp) VALUES (1, ?)"), {i});
        Exec(*file, QStringLiteral("DELETE FROM FioValue"));
    }
    // Only boxes from the second run count.
    boxes.Clear();
    auto connection = Check();

    // On an existing file every column is re-declared with ALTER, and the identity is seeded one
    // past the highest stored Id: 41 + 1 = 42. The drop statements name the table FIO, and all
    // indexes are dropped before any is created again.
    EXPECT_EQ(connection->StatementsFor(QStringLiteral("Fio")),
              (QStringList{
                  QStringLiteral("ALTER TABLE Fio ALTER COLUMN [Id] INT IDENTITY(42,1)"),
                  QStringLiteral("ALTER TABLE Fio ALTER COLUMN [Shablon_Id] INT"),
                  QStringLiteral("ALTER TABLE Fio ALTER COLUMN [Npp] INT"),
                  QStringLiteral("ALTER TABLE Fio ALTER COLUMN [Name] TEXT(250) WITH COMPRESSION"),
                  QStringLiteral("ALTER TABLE Fio ALTER COLUMN [Doc] IMAGE"),
                  QStringLiteral("DROP INDEX [Id] ON FIO"),
                  QStringLiteral("DROP INDEX [Name] ON FIO"),
                  QStringLiteral("DROP INDEX [Npp] ON FIO"),
                  QStringLiteral("CREATE UNIQUE INDEX [Id] ON Fio ([Id])"),
                  QStringLiteral("CREATE INDEX [Name] ON Fio ([Shablon_Id],[Name],[Npp])"),
                  QStringLiteral("CREATE INDEX [Npp] ON Fio ([Shablon_Id],[Npp],[Name])"),
              }));
    // An emptied table is seeded at 1, whatever it handed out before.
    EXPECT_TRUE(connection->StatementsFor(QStringLiteral("FioValue"))
                    .contains(QStringLiteral("ALTER TABLE FioValue ALTER COLUMN [Id] INT IDENTITY(1,1)")));
    // A second run never creates a table or adds a column.
    for (const QString &statement : connection->statements) {
        EXPECT_FALSE(statement.startsWith(QStringLiteral("CREATE TABLE"))) << statement.toStdString();
        EXPECT_FALSE(statement.contains(QStringLiteral("ADD COLUMN"))) << statement.toStdString();
    }
    // Sizes already match the schema, so no table is rebuilt.
    EXPECT_EQ(connection->RebuildCount(), 0);
    EXPECT_EQ(connection->IndexBuildCount(), 0); // every index dropped and created again is kept as it was
    EXPECT_TRUE(boxes.Shown().isEmpty()) << BoxTexts(boxes).toStdString();
    // Reserved rows are not added again.
    EXPECT_EQ(Rows(QStringLiteral("SELECT count(*) FROM SprField"))[0][0].toInt(), 3);

    // The next keys follow the seeds: 42 although 50 was handed out before; 1 in the emptied table.
    auto file = ConnectionOn(DbPath());
    // Confirms the seed of 42, although 50 had been handed out.
    Exec(*file, QStringLiteral("INSERT INTO Fio (Name) VALUES ('новый')"));
    EXPECT_EQ(file->LastInsertId(), 42);
    Exec(*file, QStringLiteral("INSERT INTO FioValue (Fio_Id, Npp) VALUES (1, 1)"));
    EXPECT_EQ(file->LastInsertId(), 1);
    // Index names are looked up without case.
    EXPECT_EQ(IndexNames(*file, QStringLiteral("fio")), (QStringList{"Id", "Name", "Npp"}));
}

TEST_P(CheckDatabaseTest, ColumnSizesAreBroughtBackAndAShrinkThatDoesNotFitIsRefused)
{
    Check();
    const QString longDocument = QString(90, QChar(0x0416)); // 90 × "Ж"
    {
        auto file = ConnectionOn(DbPath());
        // Narrows both names below the schema sizes and stores values that fit the schema.
        file->Execute(QStringLiteral("ALTER TABLE Fio ALTER COLUMN [Name] TEXT(100)"));
        file->Execute(QStringLiteral("ALTER TABLE SprField ALTER COLUMN [Name] TEXT(50)"));
        Exec(*file, QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, 1, ?)"), {longDocument});
        Exec(*file, QStringLiteral("INSERT INTO SprField (Npp, Name) VALUES (10, ?)"), {QStringLiteral("АДРЕС")});
        // Makes sure the narrowing took effect before the check runs.
        ASSERT_EQ(file->Columns(QStringLiteral("Fio"))[3].size, 100);
    }
    auto connection = Check();
    // Both columns are declared at the schema sizes, 250 and 20. Each size change rebuilds its
    // table, hence a count of 2.
    EXPECT_TRUE(connection->statements.contains(QStringLiteral("ALTER TABLE Fio ALTER COLUMN [Name] TEXT(250) WITH COMPRESSION")));
    EXPECT_TRUE(connection->statements.contains(QStringLiteral("ALTER TABLE SprField ALTER COLUMN [Name] TEXT(20) WITH COMPRESSION")));
    EXPECT_EQ(connection->RebuildCount(), 2);
    EXPECT_TRUE(boxes.Shown().isEmpty()) << BoxTexts(boxes).toStdString();
    {
        auto file = ConnectionOn(DbPath());
        EXPECT_EQ(file->Columns(QStringLiteral("Fio"))[3].size, 250);
        EXPECT_EQ(file->Columns(QStringLiteral("SprField"))[2].size, 20);
        // The 90-character text fits 250 and survives the rebuild.
        EXPECT_EQ(Scalar(*file, QStringLiteral("SELECT Name FROM Fio")).toString(), longDocument);
        // The three reserved rows plus the one added above.
        EXPECT_EQ(Scalar(*file, QStringLiteral("SELECT count(*) FROM SprField")).toInt(), 4);
        // The rebuild leaves SprField with its three indexes.
        EXPECT_EQ(IndexNames(*file, QStringLiteral("SprField")), (QStringList{"Id", "Name", "Npp"}));

        // Now a stored name longer than 20 characters: the shrink is refused, nothing is cut.
        file->Execute(QStringLiteral("ALTER TABLE SprField ALTER COLUMN [Name] TEXT(50)"));
        Exec(*file, QStringLiteral("INSERT INTO SprField (Npp, Name) VALUES (11, ?)"),
             {QStringLiteral("ОЧЕНЬДЛИННОЕИМЯПОЛЯ_30_СИМВОЛОВ")});
    }
    boxes.Clear();
    // This time the check neither throws nor cuts data. It shows one critical box naming the
    // field, the table, the target size and the stored length.
    Check();
    ASSERT_EQ(boxes.Shown().size(), 1) << BoxTexts(boxes).toStdString();
    const MessageBoxRequest &box = boxes.Shown().first();
    EXPECT_EQ(box.caption, QStringLiteral("Ошибка!"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("Ошибка создания поля Name\r в таблице SprField\r"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("нельзя сделать TEXT(20)"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("31 символов"))) << box.text.toStdString();
    auto file = ConnectionOn(DbPath());
    // The refused column keeps its width, its value and its indexes.
    EXPECT_EQ(file->Columns(QStringLiteral("SprField"))[2].size, 50);
    EXPECT_EQ(Scalar(*file, QStringLiteral("SELECT Name FROM SprField WHERE Npp = 11")).toString(),
              QStringLiteral("ОЧЕНЬДЛИННОЕИМЯПОЛЯ_30_СИМВОЛОВ"));
    EXPECT_EQ(IndexNames(*file, QStringLiteral("SprField")), (QStringList{"Id", "Name", "Npp"}));
}

TEST_P(CheckDatabaseTest, UnknownTablesAndColumnsSurviveUnknownIndexesAreDropped)
{
    Check();
    {
        auto file = ConnectionOn(DbPath());
        // A table, a column and indexes that the schema does not know.
        file->Execute(QStringLiteral("CREATE TABLE Extra ([Id] INT IDENTITY(1,1), [Note] TEXT(30))"));
        file->Execute(QStringLiteral("CREATE INDEX [ByNote] ON Extra ([Note])"));
        Exec(*file, QStringLiteral("INSERT INTO Extra (Note) VALUES ('сохранить')"));
        file->Execute(QStringLiteral("ALTER TABLE Fio ADD COLUMN [Remark] TEXT(40) WITH COMPRESSION"));
        file->Execute(QStringLiteral("CREATE INDEX [ByRemark] ON Fio ([Remark])"));
        Exec(*file, QStringLiteral("INSERT INTO Fio (Name, Remark) VALUES ('a', 'примечание')"));
    }
    // The check touches only schema tables: Extra keeps its row and its index.
    Check();
    auto file = ConnectionOn(DbPath());
    EXPECT_TRUE(file->TableNames().contains(QStringLiteral("Extra")));
    EXPECT_EQ(Scalar(*file, QStringLiteral("SELECT Note FROM Extra")).toString(), QStringLiteral("сохранить"));
    EXPECT_EQ(IndexNames(*file, QStringLiteral("Extra")), QStringList{"ByNote"});
    // The extra column stays last in Fio with its data.
    EXPECT_EQ(file->Columns(QStringLiteral("Fio")).last().name, QStringLiteral("Remark"));
    EXPECT_EQ(Scalar(*file, QStringLiteral("SELECT Remark FROM Fio")).toString(), QStringLiteral("примечание"));
    // Fio's indexes are rebuilt to the schema set, so ByRemark is gone.
    EXPECT_EQ(IndexNames(*file, QStringLiteral("Fio")), (QStringList{"Id", "Name", "Npp"}));
    if (!OnServer()) {
        // On the file engine there must also be no sqlite_master entry under that name.
        EXPECT_EQ(Scalar(*file, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE 'Fio.ByRemark'")).toInt(), 0);
    }
}

TEST_P(CheckDatabaseTest, ReservedRowsAreAddedOnlyWhenMissing)
{
    Check();
    {
        auto file = ConnectionOn(DbPath());
        // Leaves only a row named НШ, at a different Npp with its own script and isEdit false.
        Exec(*file, QStringLiteral("DELETE FROM SprField"));
        Exec(*file, QStringLiteral("INSERT INTO SprField (Npp, Name, Skript, isEdit) VALUES (7, 'НШ', 'своё', 0)"));
    }
    // Reserved rows are judged by name. The missing ones return at their own Npp (1 and 3), while
    // НШ keeps its Npp 7, script and flag, and Npp 2 stays free.
    Check();
    EXPECT_TRUE(boxes.Shown().isEmpty()) << BoxTexts(boxes).toStdString();
    const QList<QVariantList> reserved = Rows(QStringLiteral("SELECT Npp, Name, Skript, isEdit FROM SprField ORDER BY Npp"));
    ASSERT_EQ(reserved.size(), 3);
    EXPECT_EQ(reserved[0], (QVariantList{1, "НОМДОК", "Номер документа", true}));
    EXPECT_EQ(reserved[1], (QVariantList{3, "НД", "Наименование документа", true}));
    EXPECT_EQ(reserved[2], (QVariantList{7, "НШ", "своё", false}));
}

TEST_P(CheckDatabaseTest, FailuresThatEndTheCheckReachTheCaller)
{
    // Each case spoils a freshly checked database, and the next check must throw with text naming
    // the problem.
    struct Case {
        const char *name;
        const char *spoil;    // executed on a checked file
        const char *expected; // part of the failure's message
    };
    const Case cases[] = {
        {"a taken Npp 1 stops the reserved row",
         "INSERT INTO SprField (Npp, Name) VALUES (1, 'ФИО')", "SprField"},
        // "Договор" and "ДОГОВОР" are one name to the unique index.
        {"duplicate template names fail the index",
         "INSERT INTO Shablon (Name) VALUES ('Договор'), ('ДОГОВОР')",
         "Ошибка создания индекса <[Name]> в таблице <Shablon>\r\r"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts every case from no database so the cases cannot affect each other.
        FreshDatabase();
        Check();
        {
            auto file = ConnectionOn(DbPath());
            // Frees Npp 1 and drops Shablon's Name index so the spoiling insert can go in.
            Exec(*file, QStringLiteral("DELETE FROM SprField WHERE Npp = 1"));
            file->Execute(QStringLiteral("DROP INDEX [Name] ON Shablon"));
            Exec(*file, QString::fromUtf8(c.spoil));
        }
        try {
            // Uses the database named by the environment, which is the one Check() used.
            CheckDatabase();
            ADD_FAILURE() << "the check passed";
        } catch (const OrmenaError &error) {
            EXPECT_TRUE(error.Message().contains(QString::fromUtf8(c.expected))) << error.Message().toStdString();
        }
    }
}

TEST_P(CheckDatabaseTest, UniqueNppMessageNamesTheIndex)
{
    // Npp 1 now holds another name, so the reserved row at 1 cannot be inserted.
    Check();
    {
        auto file = ConnectionOn(DbPath());
        Exec(*file, QStringLiteral("DELETE FROM SprField WHERE Npp = 1"));
        Exec(*file, QStringLiteral("INSERT INTO SprField (Npp, Name) VALUES (1, 'ФИО')"));
    }
    try {
        // The failure must read as a uniqueness breach naming the table, the column and the unique
        // index.
        CheckDatabase();
        FAIL() << "the check passed";
    } catch (const OrmenaError &error) {
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral(
            "Нарушена уникальность: в таблице SprField повторяется значение поля Npp (уникальный индекс \"Npp\")")))
            << error.Message().toStdString();
    }
}

TEST_P(CheckDatabaseTest, AForeignFileIsNeverWrittenTo)
{
    if (OnServer())
        GTEST_SKIP() << "a foreign file is a matter of the file engine";
    // A 4096-byte buffer starting with the header that the file engine reports as a Microsoft
    // Access file.
    QByteArray jet(4096, '\0');
    jet.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
    struct Case {
        const char *name;
        QByteArray content;
        const char *expected;
    };
    // An Access file, a text file, and a file holding only the text "SQLite format 3", too short
    // to be a database.
    const Case cases[] = {
        {"a Microsoft Access file", jet, "Microsoft Access"},
        {"a text file", QByteArray("Ormena demo notes\n").repeated(20), "не является базой данных SQLite"},
        {"a short file", QByteArray("SQLite format 3"), "не является базой данных SQLite"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile file(DbPath());
            // Truncate replaces the previous case's content.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.content);
        }
        // A stray journal beside the file must not be replayed into it either.
        {
            QFile journal(DbPath() + QStringLiteral("-journal"));
            ASSERT_TRUE(journal.open(QIODevice::WriteOnly | QIODevice::Truncate));
            journal.write(QByteArray(1024, 'j'));
        }
        // Kept to prove below that the file was not even opened for writing.
        const QDateTime modified = QFileInfo(DbPath()).lastModified();
        try {
            CheckDatabase();
            ADD_FAILURE() << "the check passed";
        } catch (const OrmenaError &error) {
            EXPECT_TRUE(error.Message().contains(DbPath())) << error.Message().toStdString();
            EXPECT_TRUE(error.Message().contains(QString::fromUtf8(c.expected))) << error.Message().toStdString();
        }
        // The file, its modification time and the journal beside it are all left exactly as they
        // were.
        EXPECT_EQ(FileBytes(DbPath()), c.content);
        EXPECT_EQ(QFileInfo(DbPath()).lastModified(), modified);
        EXPECT_EQ(FileBytes(DbPath() + QStringLiteral("-journal")), QByteArray(1024, 'j'));
        // Removed so the next case starts without a journal it did not write.
        QFile::remove(DbPath() + QStringLiteral("-journal"));
    }
}

TEST_P(CheckDatabaseTest, RunsUnderAWaitWindowAndUsesTheWorkingFolder)
{
    if (OnServer())
        GTEST_SKIP() << "checks the working folder's file";
    // The check lets window messages run once, right after the message is set.
    QString title, message;
    bool visible = false;
    // A zero timer fires only when events are processed. The test runs no event loop of its own,
    // so the lambda can run only inside CheckDatabase and sees whichever wait form is visible at
    // that moment.
    QTimer::singleShot(0, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *form = qobject_cast<TWaitForm *>(widget); form && form->isVisible()) {
                visible = true;
                title = form->windowTitle();
                message = form->Message();
            }
    });
    CheckDatabase();
    EXPECT_TRUE(visible);
    EXPECT_EQ(title, QStringLiteral("Ожидайте!"));
    EXPECT_EQ(message, QStringLiteral("Производится проверка базы..."));
    // After the check no wait form is left visible.
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<TWaitForm *>(widget) && widget->isVisible());
    // With no server configured, the check creates the file in the working folder.
    EXPECT_TRUE(QFileInfo::exists(DbPath()));
    EXPECT_TRUE(boxes.Shown().isEmpty()) << BoxTexts(boxes).toStdString();
    auto file = ConnectionOn(DbPath());
    EXPECT_EQ(Scalar(*file, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

// The child side of the kill test: checks and re-shapes the file until killed.
TEST(CheckDatabaseChild, DISABLED_LoopUntilKilled)
{
    // Set only by the parent test; the assertion stops a direct run.
    const QString folder = qEnvironmentVariable("ORMENA_KILL_TEST_DIR");
    ASSERT_FALSE(folder.isEmpty());
    ScriptedMessageBoxes boxes;
    // Each round narrows one of two columns in turn, drops Key_ and adds a Shablon row, then runs
    // the full check. Every check therefore has rebuild work to do, and the Shablon count tells
    // how many rounds reached the file. The process id and round keep each name distinct under
    // Shablon's unique Name index.
    for (int round = 0;; ++round) {
        {
            auto file = ConnectionOn(folder + QStringLiteral("/Ormena.mdb"));
            file->Execute(round % 2 ? QStringLiteral("ALTER TABLE FioValue ALTER COLUMN [Value_] TEXT(200)")
                                    : QStringLiteral("ALTER TABLE Fio ALTER COLUMN [Name] TEXT(100)"));
            file->Execute(QStringLiteral("DROP INDEX [Key_] ON FioValue"));
            Exec(*file, QStringLiteral("INSERT INTO Shablon (Name) VALUES (?)"), {QStringLiteral("Шаблон %1-%2").arg(QCoreApplication::applicationPid()).arg(round)});
        }
        // The parent kills only after a round's row is in the file.
        std::printf("round %d\n", round);
        std::fflush(stdout);
        SqliteConnection connection;
        CheckDatabaseAt(folder, connection);
    }
}

TEST_P(CheckDatabaseTest, KillNineAtAnyMomentLeavesAFileThatPassesTheNextCheck)
{
    if (OnServer())
        GTEST_SKIP() << "the server's kill test is in server_concurrency_test.cpp";
    // Five thousand Fio rows with four FioValue rows each, committed in one transaction. The
    // child's rebuilds copy this data, and the counts afterwards show none was lost.
    Check();
    {
        auto file = ConnectionOn(DbPath());
        DbTransaction transaction(*file);
        auto insertFio = file->Prepare(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, ?, ?)"));
        auto insertValue =
            file->Prepare(QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_) "
                                         "VALUES (1, ?, ?, ?, ?)"));
        for (int i = 1; i <= 5000; ++i) {
            insertFio->BindValue(0, i);
            insertFio->BindValue(1, QStringLiteral("Документ номер %1").arg(i));
            insertFio->Exec();
            for (int f = 1; f <= 4; ++f) {
                insertValue->BindValue(0, i);
                insertValue->BindValue(1, f);
                insertValue->BindValue(2, f);
                insertValue->BindValue(3, QStringLiteral("Значение %1-%2").arg(i).arg(f));
                insertValue->Exec();
            }
        }
        transaction.Commit();
    }

    // The child gets the folder, and the offscreen platform so the wait form needs no display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORMENA_KILL_TEST_DIR"), ws.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    int killedMidTransaction = 0;
    qint64 roundsSeen = 0;
    // Each attempt starts this same test binary, running only the disabled child test.
    for (int attempt = 0; attempt < 8; ++attempt) {
        SCOPED_TRACE(attempt);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=CheckDatabaseChild.DISABLED_LoopUntilKilled")});
        ASSERT_TRUE(child.waitForStarted());
        // The kill lands at a random moment after the child's first round, so
        // each attempt sees at least one more round however slow the machine.
        QDeadlineTimer firstRound(std::chrono::minutes(2));
        // Waits up to two minutes for the first round, then up to 1.5 s more at random before
        // killing.
        while (!child.readAllStandardOutput().contains("round") && !firstRound.hasExpired())
            child.waitForReadyRead(200);
        QThread::msleep(QRandomGenerator::global()->bounded(1500));
        // A child that already exited would show nothing about a kill, so its output is printed
        // instead.
        ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardOutput().toStdString();
        child.kill(); // SIGKILL
        child.waitForFinished();
        // A non-empty journal after the kill means a write was cut off, which the next check must
        // roll back.
        if (QFileInfo(DbPath() + QStringLiteral("-journal")).size() > 0)
            ++killedMidTransaction; // a hot journal: the kill interrupted a write

        // After any kill the next check must pass silently and restore sizes and indexes. No row
        // of the committed data may be lost.
        auto connection = Check();
        EXPECT_TRUE(boxes.Shown().isEmpty()) << BoxTexts(boxes).toStdString();
        auto file = ConnectionOn(DbPath());
        EXPECT_EQ(Scalar(*file, QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
        EXPECT_EQ(Scalar(*file, QStringLiteral("SELECT count(*) FROM Fio")).toInt(), 5000);
        EXPECT_EQ(Scalar(*file, QStringLiteral("SELECT count(*) FROM FioValue")).toInt(), 20000);
        EXPECT_EQ(Scalar(*file, QStringLiteral("SELECT Value_ FROM FioValue WHERE Fio_Id = 4321 AND Npp = 3")).toString(),
                  QStringLiteral("Значение 4321-3"));
        EXPECT_EQ(file->Columns(QStringLiteral("Fio"))[3].size, 250);
        EXPECT_EQ(file->Columns(QStringLiteral("FioValue"))[4].size, 255);
        EXPECT_EQ(IndexNames(*file, QStringLiteral("FioValue")), (QStringList{"Id", "Key_", "Npp"}));
        // Each round's row is inserted before its line is printed, and the kill follows a printed
        // line, so every attempt must add rows.
        const qint64 rounds = Scalar(*file, QStringLiteral("SELECT count(*) FROM Shablon")).toLongLong();
        EXPECT_GT(rounds, roundsSeen); // the child got through at least one more round
        roundsSeen = rounds;
    }
    // Reported only: a run may pass even if no kill interrupted a write.
    std::cout << "kills that interrupted a write: " << killedMidTransaction << " of 8\n";
}

// Runs every TEST_P once per engine; the child test is not parameterised.
INSTANTIATE_TEST_SUITE_P(Engines, CheckDatabaseTest, BothEngines(), EngineName);
