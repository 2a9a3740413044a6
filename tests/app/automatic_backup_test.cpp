// The automatic copies: one at the first start of each day, taken before the
// schema check writes anything, and one at an end after the file changed;
// none of the demonstration file nor of a server database; a failed copy is
// reported once and a damaged file is left to the schema check's own message;
// an empty file is not copied; a "Backup" folder another user made first in a
// shared folder neither stops the copies nor has its file offered; and what a
// killed restore left beside the file goes at the next start.
#include "app/automatic_backup.h"
#include "common/message_box_presenter.h"
#include "common/settings_store.h"
#include "db/database_backup.h"
#include "db/schema/check_database.h"
#include "db/sqlite/sqlite_engine.h"
#include "support/second_user.h"
#include "support/sql_helpers.h"
#include "support/temp_workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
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
        // The user's data folder, where copies go when "Backup" cannot be used.
        qputenv("XDG_DATA_HOME", QFile::encodeName(ws.File(QStringLiteral("data"))));
    }
    void TearDown() override { qunsetenv("XDG_DATA_HOME"); }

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
    // The Backup name taken by a file, and the user's data folder too: the copy cannot be made.
    for (const QString &name : {QStringLiteral("Backup"), QStringLiteral("data")}) {
        QFile blocker(ws.File(name));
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

TEST_F(AutomaticBackupTest, AnEmptyFileIsNotCopiedAndTheGoodOlderCopyStaysTheOneOffered)
{
    ScriptedMessageBoxes boxes;
    BackupDatabaseAtStart(ws.path(), At(QStringLiteral("2026-12-12 09:00")));
    const QStringList yesterday = CopyNames();
    ASSERT_EQ(yesterday.size(), 1);
    ASSERT_TRUE(QFile::resize(Db(), 0));

    BackupDatabaseAtStart(ws.path(), At(QStringLiteral("2026-12-13 09:00")));
    EXPECT_EQ(CopyNames(), yesterday) << "a copy of the empty file was made";
    const std::optional<BackupCopy> offered = TDatabaseBackup(Db(), At(QStringLiteral("2026-12-13 09:01"))).NewestGoodCopy();
    ASSERT_TRUE(offered);
    EXPECT_EQ(QFileInfo(offered->path).fileName(), yesterday.first());
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

TEST_F(AutomaticBackupTest, ABackupFolderAnotherUserMadeFirstNeitherStopsTheCopiesNorIsOffered)
{
    SecondUser other;
    SKIP_WITHOUT_SECOND_USER(other);
    SharedFolder shared;
    const QString db = shared.File(QStringLiteral("Ormena.mdb"));
    ASSERT_TRUE(QFile::copy(Db(), db));
    // The other user's planted copy: a real Ormena file, named as today's first.
    const QByteArray planted = [this] {
        QFile file(Db());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const QByteArray folder = QFile::encodeName(shared.File(QStringLiteral("Backup")));
    const QByteArray plantedPath = folder + "/Ormena_2026-12-13_08-00-00.mdb";
    ASSERT_EQ(other.Run([&] {
                  if (::mkdir(folder.constData(), 0777) != 0 || ::chmod(folder.constData(), 0777) != 0)
                      return 1;
                  const int fd = ::open(plantedPath.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                  if (fd < 0 || ::write(fd, planted.constData(), size_t(planted.size())) != planted.size())
                      return 2;
                  ::close(fd);
                  return 0;
              }),
              0);

    ScriptedMessageBoxes boxes;
    BackupDatabaseAtStart(shared.path(), At(QStringLiteral("2026-12-13 09:00")));
    const TDatabaseBackup backup(db, At(QStringLiteral("2026-12-13 09:00")));
    const QList<BackupCopy> copies = backup.Copies();
    ASSERT_EQ(copies.size(), 1) << "the day's copy was not made";
    EXPECT_TRUE(copies.first().path.startsWith(ws.File(QStringLiteral("data/ormena/backup/"))))
        << copies.first().path.toStdString();
    ASSERT_TRUE(backup.NewestGoodCopy());
    EXPECT_EQ(backup.NewestGoodCopy()->path, copies.first().path) << "the other user's file is offered";
    EXPECT_TRUE(QFile::exists(QFile::decodeName(plantedPath)));
    // The operator is told, not left to find the copies gone.
    ASSERT_EQ(boxes.Shown().size(), 1);
    const QString text = boxes.Shown().first().text;
    EXPECT_TRUE(text.contains(QStringLiteral("другой пользователь (uid %1)").arg(other.Uid()))) << text.toStdString();
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators(QFileInfo(copies.first().path).absolutePath()))) << text.toStdString();
}

TEST_F(AutomaticBackupTest, TheNextStartRemovesWhatAKilledRestoreLeftBesideTheFile)
{
    // A file of some megabytes, so that the restore is killed half-way.
    {
        auto connection = Open(Db());
        DbTransaction transaction(*connection);
        RunSql(*connection, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'd.rtf')"));
        const QByteArray stored(512 * 1024, '\x42');
        for (int i = 1; i <= 60; ++i)
            RunSql(*connection, QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name, Doc) VALUES (1, ?, 'д', ?)"),
                   {i, stored});
        transaction.Commit();
    }
    const QString copy = ws.File(QStringLiteral("copy.mdb"));
    WriteCheckedCopy(Db(), copy);
    QDir().mkpath(ws.File(QStringLiteral("run")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("ORMENA_DATABASE"));
    env.insert(QStringLiteral("ORMENA_CONFIG_DIR"), ws.File(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), ws.File(QStringLiteral("run")));
    const auto leftovers = [this] {
        return QDir(ws.path()).entryList({QStringLiteral(".tmp-*")}, QDir::Files | QDir::Hidden | QDir::System);
    };
    QProcess restore;
    restore.setProcessEnvironment(env);
    restore.setWorkingDirectory(ws.path());
    restore.start(QStringLiteral(ORMENA_PROGRAM), {QStringLiteral("restore"), copy});
    ASSERT_TRUE(restore.waitForStarted());
    for (int i = 0; i < 2000 && leftovers().isEmpty() && restore.state() == QProcess::Running; ++i)
        QThread::usleep(500);
    ::kill(pid_t(restore.processId()), SIGKILL);
    restore.waitForFinished();
    if (leftovers().isEmpty())
        GTEST_SKIP() << "the restore ended before it could be killed half-way";

    // A restore that still runs (this very process) keeps its temporary.
    const QString running = ws.File(QStringLiteral(".tmp-restore-%1-abcdef").arg(::getpid()));
    {
        QFile file(running);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ScriptedMessageBoxes boxes;
    BackupDatabaseAtStart(ws.path(), At(QStringLiteral("2026-12-13 09:00")));
    EXPECT_EQ(leftovers(), QStringList{QFileInfo(running).fileName()});
}
