// A working database that is damaged (one page overwritten with random bytes)
// or is not a database at all: the start-up shows exactly one message naming
// the file, writes nothing to it, and asks the program to end.
#include "common/application_control.h"
#include "common/message_box_presenter.h"
#include "common/settings_store.h"
#include "db/data_module.h"
#include "db/db_test_support.h"
#include "db/engine/database_errors.h"
#include "db/schema/check_database.h"
#include "db/sqlite/background_integrity_check.h"
#include "db/sqlite/sqlite_engine.h"
#include "support/temp_workspace.h"

#include <QFile>
#include <QRandomGenerator>
#include <functional>
#include <gtest/gtest.h>

namespace {

class DamagedFileTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ws.makeTemplateFolder();
        ResetTerminationRequest();
    }
    void TearDown() override { ResetTerminationRequest(); }

    QString dbPath() const { return ws.file(QStringLiteral("Ormena.mdb")); }

    // A current database with enough rows to span many pages.
    void makeDatabase()
    {
        ScriptedMessageBoxes quiet;
        CheckDatabase();
        auto connection = ConnectionOn(dbPath());
        DbTransaction transaction(*connection);
        Exec(*connection, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'd.rtf')"));
        for (int i = 1; i <= 3000; ++i)
            Exec(*connection,
                 QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_) VALUES (1, ?, 1, 1, ?)"),
                 {i, QStringLiteral("Значение номер %1 некоторой длины").arg(i)});
        transaction.commit();
    }
    // The schema check must then write (it adds the reserved field again).
    void removeReservedField()
    {
        auto connection = ConnectionOn(dbPath());
        Exec(*connection, QStringLiteral("DELETE FROM SprField WHERE Name = 'НД'"));
    }
    // A leaf page of the value rows from the middle of the table: only a
    // whole-file read meets it, never the schema check of an up-to-date file.
    int middleValuePage()
    {
        auto connection = ConnectionOn(dbPath(), QStringLiteral("Read"));
        QList<int> pages;
        auto query = connection->prepare(
            QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'FioValue' AND pagetype = 'leaf' ORDER BY pageno"));
        while (query->next())
            pages.append(query->value(0).toInt());
        return pages.isEmpty() ? 0 : pages.at(pages.size() / 2);
    }
    int pageCount() { return static_cast<int>(QFile(dbPath()).size() / pageSize()); }
    int pageSize()
    {
        const QByteArray header = FileBytes(dbPath()).left(18);
        const int size = (static_cast<unsigned char>(header[16]) << 8) | static_cast<unsigned char>(header[17]);
        return size == 1 ? 65536 : size;
    }
    // Overwrites one page (1-based) with random bytes.
    void overwritePage(int page)
    {
        const int size = pageSize();
        QByteArray noise(size, '\0');
        QRandomGenerator random(page * 7919);
        for (char &byte : noise)
            byte = static_cast<char>(random.bounded(256));
        QFile file(dbPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(static_cast<qint64>(page - 1) * size));
        ASSERT_EQ(file.write(noise), size);
    }

    TempWorkspace ws;
    ScopedSettingsFolder settings{ws.file(QStringLiteral("config"))};
};

struct Damage {
    const char *name;
    std::function<void(DamagedFileTest &)> make;
};

} // namespace

TEST_F(DamagedFileTest, OneMessageNothingWrittenAndTheEnd)
{
    const std::vector<Damage> damages = {
        {"second page overwritten", [](DamagedFileTest &t) { t.makeDatabase(); t.overwritePage(2); }},
        {"a page in the middle overwritten",
         [](DamagedFileTest &t) { t.makeDatabase(); t.overwritePage(t.pageCount() / 2); }},
        {"the last page overwritten", [](DamagedFileTest &t) { t.makeDatabase(); t.overwritePage(t.pageCount()); }},
        {"a page in the middle overwritten, a reserved field to add",
         [](DamagedFileTest &t) {
             t.makeDatabase();
             t.removeReservedField();
             t.overwritePage(t.middleValuePage());
         }},
        {"not a database", [](DamagedFileTest &t) {
             QFile file(t.dbPath());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             QByteArray noise(8192, '\0');
             QRandomGenerator random(42);
             for (char &byte : noise)
                 byte = static_cast<char>(random.bounded(256));
             file.write(noise);
         }},
    };
    for (const Damage &damage : damages) {
        SCOPED_TRACE(damage.name);
        QFile::remove(dbPath());
        damage.make(*this);
        const QByteArray before = FileBytes(dbPath());
        ASSERT_FALSE(before.isEmpty());

        ScriptedMessageBoxes boxes;
        {
            TfData data;
            data.DataModuleCreate();
            // The integrity check runs beside the start: the program's message
            // loop reports it as soon as it ends; here the test waits for it.
            data.AwaitIntegrityCheck();
        }
        ASSERT_EQ(boxes.shown().size(), 1);
        const QString text = boxes.shown().first().text;
        EXPECT_TRUE(text.contains(dbPath())) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("повреждён")) || text.contains(QStringLiteral("не является базой")))
            << text.toStdString();
        EXPECT_TRUE(TerminationRequested());
        EXPECT_EQ(FileBytes(dbPath()), before);
        EXPECT_FALSE(QFile::exists(dbPath() + QStringLiteral("-journal")));
        ResetTerminationRequest();
    }
}

TEST_F(DamagedFileTest, AnIntactFileIsVerifiedWithoutAnyChange)
{
    makeDatabase();
    const QByteArray before = FileBytes(dbPath());
    EXPECT_NO_THROW(VerifyDatabaseFile(dbPath()));
    EXPECT_EQ(FileBytes(dbPath()), before);
}

// The whole-file check runs beside the schema check, on another connection in
// another thread. An up-to-date file needs no write, so the schema check does
// not wait for it; a file that needs a change is checked before it is changed.
TEST_F(DamagedFileTest, AnUpToDateDamagedFileIsLeftAsItIsAndReportedByTheCheck)
{
    makeDatabase();
    overwritePage(middleValuePage());
    const QByteArray before = FileBytes(dbPath());
    ScriptedMessageBoxes boxes;
    std::shared_ptr<BackgroundIntegrityCheck> check;
    {
        SqliteConnection connection;
        // No write is needed, so none is refused: the schema check ends normally.
        ASSERT_NO_THROW(check = CheckDatabaseAt(ws.path(), connection));
    }
    ASSERT_TRUE(check);
    EXPECT_THROW(check->wait(), UnusableDatabaseFile);
    EXPECT_TRUE(check->damage().contains(dbPath())) << check->damage().toStdString();
    // Any later write to the file is refused while the check is held.
    auto other = ConnectionOn(dbPath());
    EXPECT_THROW(Exec(*other, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('x', 'x.rtf')")),
                 UnusableDatabaseFile);
    EXPECT_THROW(Exec(*other, QStringLiteral("CREATE TABLE Extra (Id INTEGER)")), UnusableDatabaseFile);
    other->close();
    EXPECT_EQ(FileBytes(dbPath()), before);
    EXPECT_FALSE(QFile::exists(dbPath() + QStringLiteral("-journal")));
    EXPECT_TRUE(boxes.shown().isEmpty());
}

TEST_F(DamagedFileTest, AFileThatNeedsAChangeIsCheckedBeforeItIsChanged)
{
    // Damaged: the change waits for the check, which refuses it; nothing is written.
    makeDatabase();
    removeReservedField();
    overwritePage(middleValuePage());
    const QByteArray before = FileBytes(dbPath());
    {
        ScriptedMessageBoxes boxes;
        SqliteConnection connection;
        EXPECT_THROW(CheckDatabaseAt(ws.path(), connection), UnusableDatabaseFile);
        EXPECT_TRUE(boxes.shown().isEmpty());
    }
    EXPECT_EQ(FileBytes(dbPath()), before);
    EXPECT_FALSE(QFile::exists(dbPath() + QStringLiteral("-journal")));

    // Sound: the change is made, after the check had passed.
    QFile::remove(dbPath());
    makeDatabase();
    removeReservedField();
    std::shared_ptr<BackgroundIntegrityCheck> check;
    {
        SqliteConnection connection;
        check = CheckDatabaseAt(ws.path(), connection);
    }
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->ended());
    EXPECT_TRUE(check->passed());
    auto connection = ConnectionOn(dbPath());
    EXPECT_EQ(Scalar(*connection, QStringLiteral("SELECT count(*) FROM SprField WHERE Name = 'НД'")).toInt(), 1);
}

TEST_F(DamagedFileTest, TheStartReadsAnUpToDateDamagedFileButWritesNothing)
{
    makeDatabase();
    overwritePage(middleValuePage());
    const QByteArray before = FileBytes(dbPath());
    ScriptedMessageBoxes boxes;
    {
        TfData data;
        data.DataModuleCreate();
        // A save typed before the check ended waits for it and is refused.
        EXPECT_THROW(Exec(*data.Con, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('x', 'x.rtf')")),
                     UnusableDatabaseFile);
        data.AwaitIntegrityCheck();
        data.AwaitIntegrityCheck(); // reported once
    }
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_TRUE(boxes.shown().first().text.startsWith(QStringLiteral("Работа с базой данных невозможна.")));
    EXPECT_TRUE(boxes.shown().first().text.contains(QStringLiteral("повреждён")));
    EXPECT_TRUE(TerminationRequested());
    EXPECT_EQ(FileBytes(dbPath()), before);
}
