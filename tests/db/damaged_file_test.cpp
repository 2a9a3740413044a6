// A working database that is damaged (one page overwritten with random bytes)
// or is not a database at all: the start-up shows exactly one message naming
// the file, writes nothing to it, and asks the program to end.
#include "common/application_control.h"
#include "common/message_box_presenter.h"
#include "db/check_database.h"
#include "db/data_module.h"
#include "db/database_errors.h"
#include "db/db_test_support.h"
#include "app/settings_store.h"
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
            EXPECT_FALSE(data.Con->isConnected());
            EXPECT_FALSE(data.Shablon->Active());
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

TEST_F(DamagedFileTest, TheCheckStopsAtOnceWithTheDamagedFileError)
{
    makeDatabase();
    overwritePage(pageCount() / 2);
    ScriptedMessageBoxes boxes;
    SqliteConnection connection;
    EXPECT_THROW(CheckDatabaseAt(ws.path(), connection), UnusableDatabaseFile);
    EXPECT_TRUE(boxes.shown().isEmpty());
}

TEST_F(DamagedFileTest, AnIntactFileIsVerifiedWithoutAnyChange)
{
    makeDatabase();
    const QByteArray before = FileBytes(dbPath());
    EXPECT_NO_THROW(VerifyDatabaseFile(dbPath()));
    EXPECT_EQ(FileBytes(dbPath()), before);
}
