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
        ws.MakeTemplateFolder();
        ResetTerminationRequest();
    }
    void TearDown() override { ResetTerminationRequest(); }

    QString DbPath() const { return ws.File(QStringLiteral("Ormena.mdb")); }

    // A current database with enough rows to span many pages.
    void MakeDatabase()
    {
        ScriptedMessageBoxes quiet;
        CheckDatabase();
        auto connection = ConnectionOn(DbPath());
        DbTransaction transaction(*connection);
        Exec(*connection, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'd.rtf')"));
        for (int i = 1; i <= 3000; ++i)
            Exec(*connection,
                 QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_) VALUES (1, ?, 1, 1, ?)"),
                 {i, QStringLiteral("Значение номер %1 некоторой длины").arg(i)});
        transaction.Commit();
    }
    // The schema check must then write (it adds the reserved field again).
    void RemoveReservedField()
    {
        auto connection = ConnectionOn(DbPath());
        Exec(*connection, QStringLiteral("DELETE FROM SprField WHERE Name = 'НД'"));
    }
    // A leaf page of the value rows from the middle of the table: only a
    // whole-file read meets it, never the schema check of an up-to-date file.
    int MiddleValuePage()
    {
        auto connection = ConnectionOn(DbPath(), QStringLiteral("Read"));
        QList<int> pages;
        auto query = connection->Prepare(
            QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'FioValue' AND pagetype = 'leaf' ORDER BY pageno"));
        while (query->Next())
            pages.append(query->Value(0).toInt());
        return pages.isEmpty() ? 0 : pages.at(pages.size() / 2);
    }
    int PageCount() { return static_cast<int>(QFile(DbPath()).size() / PageSize()); }
    int PageSize()
    {
        const QByteArray header = FileBytes(DbPath()).left(18);
        const int size = (static_cast<unsigned char>(header[16]) << 8) | static_cast<unsigned char>(header[17]);
        return size == 1 ? 65536 : size;
    }
    // Overwrites one page (1-based) with random bytes.
    void OverwritePage(int page)
    {
        const int size = PageSize();
        QByteArray noise(size, '\0');
        QRandomGenerator random(page * 7919);
        for (char &byte : noise)
            byte = static_cast<char>(random.bounded(256));
        QFile file(DbPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(static_cast<qint64>(page - 1) * size));
        ASSERT_EQ(file.write(noise), size);
    }

    TempWorkspace ws;
    ScopedSettingsFolder settings{ws.File(QStringLiteral("config"))};
};

struct Damage {
    const char *name;
    std::function<void(DamagedFileTest &)> make;
};

} // namespace

TEST_F(DamagedFileTest, OneMessageNothingWrittenAndTheEnd)
{
    const std::vector<Damage> damages = {
        {"second page overwritten", [](DamagedFileTest &t) { t.MakeDatabase(); t.OverwritePage(2); }},
        {"a page in the middle overwritten",
         [](DamagedFileTest &t) { t.MakeDatabase(); t.OverwritePage(t.PageCount() / 2); }},
        {"the last page overwritten", [](DamagedFileTest &t) { t.MakeDatabase(); t.OverwritePage(t.PageCount()); }},
        {"a page in the middle overwritten, a reserved field to add",
         [](DamagedFileTest &t) {
             t.MakeDatabase();
             t.RemoveReservedField();
             t.OverwritePage(t.MiddleValuePage());
         }},
        {"not a database", [](DamagedFileTest &t) {
             QFile file(t.DbPath());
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
        QFile::remove(DbPath());
        damage.make(*this);
        const QByteArray before = FileBytes(DbPath());
        ASSERT_FALSE(before.isEmpty());

        ScriptedMessageBoxes boxes;
        {
            TfData data;
            data.DataModuleCreate();
            // The integrity check runs beside the start: the program's message
            // loop reports it as soon as it ends; here the test waits for it.
            data.AwaitIntegrityCheck();
        }
        ASSERT_EQ(boxes.Shown().size(), 1);
        const QString text = boxes.Shown().first().text;
        EXPECT_TRUE(text.contains(DbPath())) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("повреждён")) || text.contains(QStringLiteral("не является базой")))
            << text.toStdString();
        EXPECT_TRUE(TerminationRequested());
        EXPECT_EQ(FileBytes(DbPath()), before);
        EXPECT_FALSE(QFile::exists(DbPath() + QStringLiteral("-journal")));
        ResetTerminationRequest();
    }
}

TEST_F(DamagedFileTest, AnIntactFileIsVerifiedWithoutAnyChange)
{
    MakeDatabase();
    const QByteArray before = FileBytes(DbPath());
    EXPECT_NO_THROW(VerifyDatabaseFile(DbPath()));
    EXPECT_EQ(FileBytes(DbPath()), before);
}

// The whole-file check runs beside the schema check, on another connection in
// another thread. An up-to-date file needs no write, so the schema check does
// not wait for it; a file that needs a change is checked before it is changed.
TEST_F(DamagedFileTest, AnUpToDateDamagedFileIsLeftAsItIsAndReportedByTheCheck)
{
    MakeDatabase();
    OverwritePage(MiddleValuePage());
    const QByteArray before = FileBytes(DbPath());
    ScriptedMessageBoxes boxes;
    std::shared_ptr<BackgroundIntegrityCheck> check;
    {
        SqliteConnection connection;
        // No write is needed, so none is refused: the schema check ends normally.
        ASSERT_NO_THROW(check = CheckDatabaseAt(ws.path(), connection));
    }
    ASSERT_TRUE(check);
    EXPECT_THROW(check->Wait(), UnusableDatabaseFile);
    EXPECT_TRUE(check->Damage().contains(DbPath())) << check->Damage().toStdString();
    // Any later write to the file is refused while the check is held.
    auto other = ConnectionOn(DbPath());
    EXPECT_THROW(Exec(*other, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('x', 'x.rtf')")),
                 UnusableDatabaseFile);
    EXPECT_THROW(Exec(*other, QStringLiteral("CREATE TABLE Extra (Id INTEGER)")), UnusableDatabaseFile);
    other->Close();
    EXPECT_EQ(FileBytes(DbPath()), before);
    EXPECT_FALSE(QFile::exists(DbPath() + QStringLiteral("-journal")));
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

TEST_F(DamagedFileTest, AFileThatNeedsAChangeIsCheckedBeforeItIsChanged)
{
    // Damaged: the change waits for the check, which refuses it; nothing is written.
    MakeDatabase();
    RemoveReservedField();
    OverwritePage(MiddleValuePage());
    const QByteArray before = FileBytes(DbPath());
    {
        ScriptedMessageBoxes boxes;
        SqliteConnection connection;
        EXPECT_THROW(CheckDatabaseAt(ws.path(), connection), UnusableDatabaseFile);
        EXPECT_TRUE(boxes.Shown().isEmpty());
    }
    EXPECT_EQ(FileBytes(DbPath()), before);
    EXPECT_FALSE(QFile::exists(DbPath() + QStringLiteral("-journal")));

    // Sound: the change is made, after the check had passed.
    QFile::remove(DbPath());
    MakeDatabase();
    RemoveReservedField();
    std::shared_ptr<BackgroundIntegrityCheck> check;
    {
        SqliteConnection connection;
        check = CheckDatabaseAt(ws.path(), connection);
    }
    ASSERT_TRUE(check);
    EXPECT_TRUE(check->Ended());
    EXPECT_TRUE(check->Passed());
    auto connection = ConnectionOn(DbPath());
    EXPECT_EQ(Scalar(*connection, QStringLiteral("SELECT count(*) FROM SprField WHERE Name = 'НД'")).toInt(), 1);
}

TEST_F(DamagedFileTest, TheStartReadsAnUpToDateDamagedFileButWritesNothing)
{
    MakeDatabase();
    OverwritePage(MiddleValuePage());
    const QByteArray before = FileBytes(DbPath());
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
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_TRUE(boxes.Shown().first().text.startsWith(QStringLiteral("Работа с базой данных невозможна.")));
    EXPECT_TRUE(boxes.Shown().first().text.contains(QStringLiteral("повреждён")));
    EXPECT_TRUE(TerminationRequested());
    EXPECT_EQ(FileBytes(DbPath()), before);
}
