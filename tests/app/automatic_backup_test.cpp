// The automatic copies: one at the first start of each day, taken before the
// schema check writes anything, and one at an end after the file changed;
// none of the demonstration file nor of a server database; a failed copy is
// reported once and a damaged file is left to the schema check's own message.
#include "app/automatic_backup.h"
#include "common/message_box_presenter.h"
#include "common/settings_store.h"
#include "db/database_backup.h"
#include "db/schema/check_database.h"
#include "db/sqlite/sqlite_engine.h"
#include "support/sql_helpers.h"
#include "support/temp_workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

std::unique_ptr<SqliteConnection> Open(const QString &path)
{
    auto connection = std::make_unique<SqliteConnection>();
    connection->SetConnectionString(QStringLiteral("Data Source=") + path + QStringLiteral(";Mode=ReadWrite"));
    return connection;
}

class AutomaticBackupTest : public ::testing::Test {
public:
    void SetUp() override
    {
        ScriptedMessageBoxes quiet;
        CheckDatabase();
    }

    QString Db() const { return ws.File(QStringLiteral("Ormena.mdb")); }
    static BackupClock At(const QString &when)
    {
        const QDateTime time = QDateTime::fromString(when, QStringLiteral("yyyy-MM-dd HH:mm"));
        return [time] { return time; };
    }
    QStringList CopyNames() const
    {
        QStringList names;
        for (const BackupCopy &copy : TDatabaseBackup(Db()).Copies())
            names.prepend(QFileInfo(copy.path).fileName()); // oldest first
        return names;
    }

    TempWorkspace ws;
};

} // namespace

TEST_F(AutomaticBackupTest, CopiesAtTheDaysFirstStartAndAtAnEndAfterChanges)
{
    struct Step {
        const char *name;
        std::function<void(AutomaticBackupTest &)> run;
        QStringList copies; // oldest first, after the step
    };
    auto start = [](const QString &when) {
        return [when](AutomaticBackupTest &t) { BackupDatabaseAtStart(t.ws.path(), At(when)); };
    };
    auto end = [](const QString &when) { return [when](AutomaticBackupTest &) { BackupDatabaseAtExit(At(when)); }; };
    auto change = [](AutomaticBackupTest &t) {
        auto connection = Open(t.Db());
        RunSql(*connection, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'd.rtf')"));
    };
    const QString first = QStringLiteral("Ormena_2026-12-13_09-00-00.mdb");
    const QString afterChange = QStringLiteral("Ormena_2026-12-13_10-30-00.mdb");
    const QString nextDay = QStringLiteral("Ormena_2026-12-14_08-00-00.mdb");
    const QList<Step> steps = {
        {"the day's first start", start(QStringLiteral("2026-12-13 09:00")), {first}},
        {"an end without changes", end(QStringLiteral("2026-12-13 09:30")), {first}},
        {"a second start the same day", start(QStringLiteral("2026-12-13 10:00")), {first}},
        {"a change", change, {first}},
        // The newest copy of a day is the one kept for it.
        {"the end after the change", end(QStringLiteral("2026-12-13 10:30")), {afterChange}},
        {"an end without a start", end(QStringLiteral("2026-12-13 11:00")), {afterChange}},
        {"the next day's first start", start(QStringLiteral("2026-12-14 08:00")), {afterChange, nextDay}},
        {"its end without changes", end(QStringLiteral("2026-12-14 18:00")), {afterChange, nextDay}},
    };
    ScriptedMessageBoxes boxes;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.run(*this);
        EXPECT_EQ(CopyNames(), step.copies);
    }
    EXPECT_TRUE(boxes.Shown().isEmpty());
    EXPECT_FALSE(AutomaticBackupNote().isEmpty());
}

TEST_F(AutomaticBackupTest, TheStartCopyIsTakenBeforeTheSchemaCheckWrites)
{
    {
        auto connection = Open(Db());
        RunSql(*connection, QStringLiteral("DELETE FROM SprField WHERE Name = 'НД'"));
    }
    ScriptedMessageBoxes boxes;
    // The order of the program's start: the copy, then the schema check.
    BackupDatabaseAtStart(ws.path(), At(QStringLiteral("2026-12-13 09:00")));
    CheckDatabase();
    const QString copy = ws.File(QStringLiteral("Backup/Ormena_2026-12-13_09-00-00.mdb"));
    const QString count = QStringLiteral("SELECT count(*) FROM SprField WHERE Name = 'НД'");
    EXPECT_EQ(QueryScalar(*Open(copy), count).toInt(), 0) << "the copy holds the file as it was found";
    EXPECT_EQ(QueryScalar(*Open(Db()), count).toInt(), 1);
    // What the check wrote is a change: the end copies it.
    BackupDatabaseAtExit(At(QStringLiteral("2026-12-13 17:00")));
    EXPECT_EQ(QueryScalar(*Open(ws.File(QStringLiteral("Backup/Ormena_2026-12-13_17-00-00.mdb"))), count).toInt(), 1);
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

TEST_F(AutomaticBackupTest, NeitherTheDemonstrationFileNorAServerDatabaseIsCopied)
{
    ScriptedMessageBoxes boxes;
    // A folder holding only the demonstration database.
    const QString demoFolder = ws.File(QStringLiteral("demo"));
    ASSERT_TRUE(QDir().mkpath(demoFolder));
    ASSERT_TRUE(QFile::copy(Db(), demoFolder + QStringLiteral("/OrmenaDemo.mdb")));
    BackupDatabaseAtStart(demoFolder, At(QStringLiteral("2026-12-13 09:00")));
    BackupDatabaseAtExit(At(QStringLiteral("2026-12-13 10:00")));
    EXPECT_FALSE(QFileInfo::exists(demoFolder + QStringLiteral("/Backup")));

    // The working database on a server: nothing automatic beside the file.
    qputenv("ORMENA_DATABASE", "postgresql://127.0.0.1:1/ormena");
    BackupDatabaseAtStart(ws.path(), At(QStringLiteral("2026-12-13 09:00")));
    qunsetenv("ORMENA_DATABASE");
    EXPECT_FALSE(QFileInfo::exists(ws.File(QStringLiteral("Backup"))));
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

TEST_F(AutomaticBackupTest, AFailedCopyIsShownOnceAndADamagedFileIsLeftToTheCheck)
{
    ScriptedMessageBoxes boxes;
    // The Backup name taken by a file: the copy cannot be made.
    {
        QFile blocker(ws.File(QStringLiteral("Backup")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const QByteArray before = [this] {
        QFile file(Db());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    BackupDatabaseAtStart(ws.path(), At(QStringLiteral("2026-12-13 09:00")));
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_TRUE(boxes.Shown().first().text.startsWith(QStringLiteral("Резервная копия базы данных не создана.")))
        << boxes.Shown().first().text.toStdString();
    QFile file(Db());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();
    QFile::remove(ws.File(QStringLiteral("Backup")));

    // A damaged file: no copy, no message of the copy's own.
    boxes.Clear();
    {
        auto connection = Open(Db());
        DbTransaction transaction(*connection);
        for (int i = 0; i < 2000; ++i)
            RunSql(*connection, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES (?, 'd.rtf')"),
                   {QStringLiteral("Шаблон %1").arg(i)});
        transaction.Commit();
    }
    {
        QFile damaged(Db());
        ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
        ASSERT_TRUE(damaged.seek(damaged.size() / 2 / 4096 * 4096));
        damaged.write(QByteArray(4096, '\x33'));
    }
    BackupDatabaseAtStart(ws.path(), At(QStringLiteral("2026-12-14 09:00")));
    EXPECT_TRUE(boxes.Shown().isEmpty());
    EXPECT_TRUE(TDatabaseBackup(Db()).Copies().isEmpty());
    EXPECT_TRUE(QDir(ws.File(QStringLiteral("Backup"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
}
