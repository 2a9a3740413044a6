// "ormena backup" and "ormena restore" as separate processes: their exit
// codes, the copy they write (of a file or of a server database), the refusal
// while another program has the file open, and a
// process killed with SIGKILL at a random moment of a backup or a restore,
// which leaves the old file or the new one in place, whole.
#include "app/single_instance.h"
#include "common/message_box_presenter.h"
#include "db/database_backup.h"
#include "db/postgres/postgres_engine.h"
#include "db/schema/check_database.h"
#include "db/schema/database_migration.h"
#include "db/sqlite/sqlite_engine.h"
#include "support/sql_helpers.h"
#include "support/temp_workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>
#include <iostream>
#include <signal.h>
#include <sys/stat.h>

namespace {

struct ProgramRun {
    int code = -1;
    QString out;
    QString err;
};

std::unique_ptr<SqliteConnection> Open(const QString &path, const QString &mode = QStringLiteral("ReadWrite"))
{
    auto connection = std::make_unique<SqliteConnection>();
    connection->SetConnectionString(QStringLiteral("Data Source=") + path + QStringLiteral(";Mode=") + mode);
    return connection;
}

class BackupCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScriptedMessageBoxes quiet;
        CheckDatabase();
        QDir().mkpath(ws.File(QStringLiteral("run")));
    }

    QString Db() const { return ws.File(QStringLiteral("Ormena.mdb")); }

    // The program's environment: the workspace's settings and runtime folder, no server.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("ORMENA_DATABASE"));
        env.insert(QStringLiteral("ORMENA_CONFIG_DIR"), ws.File(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), ws.File(QStringLiteral("run")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), ws.File(QStringLiteral("data")));
        return env;
    }

    void Start(QProcess &process, const QStringList &arguments) const
    {
        process.setProcessEnvironment(Environment());
        process.setWorkingDirectory(ws.path());
        process.start(QStringLiteral(ORMENA_PROGRAM), arguments);
        ASSERT_TRUE(process.waitForStarted());
    }

    ProgramRun Run(const QStringList &arguments) const
    {
        QProcess process;
        Start(process, arguments);
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    // Fills the file with documents carrying `tag`, stored files included, so
    // that a copy of it takes long enough to be killed half-way.
    void Fill(const QString &path, const QString &tag, int documents, int bytesPerDocument)
    {
        auto connection = Open(path);
        DbTransaction transaction(*connection);
        RunSql(*connection, QStringLiteral("DELETE FROM Fio"));
        QByteArray stored(bytesPerDocument, '\0');
        QRandomGenerator random(documents);
        for (char &byte : stored)
            byte = static_cast<char>(random.bounded(256));
        for (int i = 1; i <= documents; ++i)
            RunSql(*connection, QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name, Doc) VALUES (1, ?, ?, ?)"),
                   {i, tag, stored});
        transaction.Commit();
    }

    // The tag of the documents the file holds, after checking the file is whole.
    static QString WholeTag(const QString &path)
    {
        const QStringList problems = QuickCheckProblems(path);
        if (!problems.isEmpty())
            return QStringLiteral("damaged: ") + problems.join(QLatin1Char(' '));
        auto connection = Open(path, QStringLiteral("Read"));
        const QStringList tags = QueryRows(*connection, QStringLiteral("SELECT DISTINCT Name FROM Fio"));
        const int count = QueryScalar(*connection, QStringLiteral("SELECT count(*) FROM Fio")).toInt();
        return tags.size() == 1 ? tags.first() + QStringLiteral("/%1").arg(count) : tags.join(QLatin1Char(','));
    }

    TempWorkspace ws;
};

mode_t Mode(const QString &path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

} // namespace

TEST_F(BackupCommandTest, ABackupWritesACheckedCopyAndSaysWhere)
{
    Fill(Db(), QStringLiteral("А"), 20, 100);
    const ProgramRun made = Run({QStringLiteral("backup")});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    const QList<BackupCopy> copies = TDatabaseBackup(Db()).Copies();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(made.out.contains(QDir::toNativeSeparators(copies.first().path))) << made.out.toStdString();
    EXPECT_TRUE(made.out.contains(QStringLiteral("документов: 20"))) << made.out.toStdString();
    EXPECT_EQ(WholeTag(copies.first().path), QStringLiteral("А/20"));

    const QString out = ws.File(QStringLiteral("выгрузка/копия.mdb"));
    QDir().mkpath(QFileInfo(out).absolutePath());
    const ProgramRun named = Run({QStringLiteral("backup"), QStringLiteral("--database"), Db(), QStringLiteral("--out"), out});
    ASSERT_EQ(named.code, 0) << named.err.toStdString();
    EXPECT_EQ(WholeTag(out), QStringLiteral("А/20"));
    EXPECT_EQ(Mode(out), 0600u);
    const ProgramRun again = Run({QStringLiteral("backup"), QStringLiteral("--out=") + out});
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("уже существует"))) << again.err.toStdString();

    // "Backup" beside the file cannot take copies: the copy goes to the
    // private folder, and the command says why.
    QDir(ws.File(QStringLiteral("Backup"))).removeRecursively();
    {
        QFile blocker(ws.File(QStringLiteral("Backup")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const ProgramRun moved = Run({QStringLiteral("backup")});
    ASSERT_EQ(moved.code, 0) << moved.err.toStdString();
    EXPECT_TRUE(moved.out.contains(QStringLiteral("это файл, а не папка"))) << moved.out.toStdString();
    EXPECT_TRUE(moved.out.contains(QDir::toNativeSeparators(ws.File(QStringLiteral("data/ormena/backup")))))
        << moved.out.toStdString();
}

// A damaged file is named as damaged by the integrity check every command runs
// before it reads, with exit code 1: no copy, no Backup folder, the file as it was.
TEST_F(BackupCommandTest, ADamagedFileIsRefusedBeforeAnythingIsWritten)
{
    Fill(Db(), QStringLiteral("А"), 40, 3000);
    {
        QFile file(Db());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray noise(4096, '\0');
        QRandomGenerator random(5);
        for (char &byte : noise)
            byte = static_cast<char>(random.bounded(256));
        ASSERT_TRUE(file.seek((file.size() / 4096 / 2) * 4096));
        ASSERT_EQ(file.write(noise), 4096);
    }
    const QByteArray before = [&] {
        QFile file(Db());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const QString out = ws.File(QStringLiteral("копия.mdb"));
    for (const QStringList &arguments : {QStringList{QStringLiteral("backup")},
                                         QStringList{QStringLiteral("backup"), QStringLiteral("--database"), Db(),
                                                     QStringLiteral("--out"), out}}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun refused = Run(arguments);
        EXPECT_EQ(refused.code, 1) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(QStringLiteral("повреждён"))) << refused.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out));
        EXPECT_FALSE(QFileInfo::exists(ws.File(QStringLiteral("Backup"))));
    }
    QFile file(Db());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(BackupCommandTest, WrongCommandLinesEndWithTwoAndAReason)
{
    ASSERT_TRUE(QFile::copy(Db(), ws.File(QStringLiteral("OrmenaDemo.mdb"))));
    struct Case {
        QStringList arguments;
        QString reason;
    };
    const QList<Case> cases = {
        {{QStringLiteral("backup"), QStringLiteral("--bogus")}, QStringLiteral("Неизвестный параметр")},
        {{QStringLiteral("backup"), QStringLiteral("лишнее")}, QStringLiteral("Лишние аргументы")},
        {{QStringLiteral("backup"), QStringLiteral("--out")}, QStringLiteral("нужно указать файл")},
        {{QStringLiteral("backup"), QStringLiteral("--out"), ws.path()}, QStringLiteral("это папка, а не файл")},
        {{QStringLiteral("backup"), QStringLiteral("--database"), ws.File(QStringLiteral("нет.mdb"))},
         QStringLiteral("Нет файла базы данных")},
        {{QStringLiteral("backup"), QStringLiteral("--database"), ws.File(QStringLiteral("OrmenaDemo.mdb"))},
         QStringLiteral("Демонстрационная база данных не копируется")},
        {{QStringLiteral("restore")}, QStringLiteral("Укажите один файл копии")},
        {{QStringLiteral("restore"), ws.File(QStringLiteral("нет.mdb"))}, QStringLiteral("Нет файла копии")},
        {{QStringLiteral("restore"), Db(), QStringLiteral("--database"), ws.File(QStringLiteral("OrmenaDemo.mdb"))},
         QStringLiteral("Демонстрационная база данных")},
    };
    const QByteArray before = [this] {
        QFile file(Db());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun result = Run(c.arguments);
        EXPECT_EQ(result.code, 2);
        EXPECT_TRUE(result.err.contains(c.reason)) << result.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(ws.File(QStringLiteral("Backup"))));
    QFile file(Db());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(BackupCommandTest, ARestorePutsTheCopyInPlaceUnlessTheProgramRuns)
{
    Fill(Db(), QStringLiteral("старые"), 10, 100);
    const QString copy = ws.File(QStringLiteral("старая.mdb"));
    ASSERT_EQ(Run({QStringLiteral("backup"), QStringLiteral("--out"), copy}).code, 0);
    Fill(Db(), QStringLiteral("новые"), 15, 100);

    {
        // Another program has the file open, its connection idle.
        auto running = Open(Db());
        running->Open();
        const ProgramRun refused = Run({QStringLiteral("restore"), copy});
        EXPECT_EQ(refused.code, 1);
        EXPECT_TRUE(refused.err.contains(QStringLiteral("открыта в другой запущенной программе Ormena")))
            << refused.err.toStdString();
        EXPECT_EQ(WholeTag(Db()), QStringLiteral("новые/15"));
    }

    // The user's window program on another database (its lock held here, or
    // by the user's own running copy) does not refuse a restore of this file.
    QLockFile windowProgram(TOneProgram::LockPath(QStringLiteral("Ormena")));
    windowProgram.setStaleLockTime(0);
    if (!windowProgram.tryLock(0))
        std::cout << "the user's own Ormena runs: its lock is held\n";
    const ProgramRun restored = Run({QStringLiteral("restore"), copy});
    ASSERT_EQ(restored.code, 0) << restored.err.toStdString();
    EXPECT_EQ(WholeTag(Db()), QStringLiteral("старые/10"));
    const QList<BackupCopy> copies = TDatabaseBackup(Db()).Copies();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(WholeTag(copies.first().path), QStringLiteral("новые/15")) << "the replaced file is kept as a copy";
    EXPECT_TRUE(restored.out.contains(QDir::toNativeSeparators(copies.first().path))) << restored.out.toStdString();
}

TEST_F(BackupCommandTest, AKillDuringABackupLosesNothing)
{
    Fill(Db(), QStringLiteral("данные"), 60, 400 * 1024); // about 24 MB
    const QString expected = WholeTag(Db());
    const QByteArray before = [this] {
        QFile file(Db());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // How long one whole backup takes here: the kills fall inside it.
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(Run({QStringLiteral("backup")}).code, 0);
    const int whole = std::max<int>(50, int(timer.elapsed()));
    QRandomGenerator random(27);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        QProcess process;
        Start(process, {QStringLiteral("backup")});
        QThread::msleep(random.bounded(whole));
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished();
        QFile file(Db());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == before) << "the database was written to";
        for (const BackupCopy &copy : TDatabaseBackup(Db()).Copies())
            EXPECT_EQ(WholeTag(copy.path), expected) << copy.path.toStdString();
    }
    // The next backup works beside what the killed ones left.
    EXPECT_EQ(Run({QStringLiteral("backup")}).code, 0);
}

TEST_F(BackupCommandTest, AKillDuringARestoreLeavesTheOldOrTheNewFileWhole)
{
    const QString first = ws.File(QStringLiteral("первая.mdb"));
    const QString second = ws.File(QStringLiteral("вторая.mdb"));
    Fill(Db(), QStringLiteral("первая"), 40, 400 * 1024);
    ASSERT_EQ(Run({QStringLiteral("backup"), QStringLiteral("--out"), first}).code, 0);
    Fill(Db(), QStringLiteral("вторая"), 30, 400 * 1024);
    ASSERT_EQ(Run({QStringLiteral("backup"), QStringLiteral("--out"), second}).code, 0);
    QString state = QStringLiteral("вторая/30");
    ASSERT_EQ(WholeTag(Db()), state);

    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(Run({QStringLiteral("restore"), first}).code, 0);
    state = QStringLiteral("первая/40");
    const int whole = std::max<int>(50, int(timer.elapsed()));
    QRandomGenerator random(72);
    int replaced = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const bool toSecond = state.startsWith(QStringLiteral("первая"));
        const QString target = toSecond ? QStringLiteral("вторая/30") : QStringLiteral("первая/40");
        QProcess process;
        Start(process, {QStringLiteral("restore"), toSecond ? second : first});
        // Some kills fall after the rename, near the end or past it.
        QThread::msleep(random.bounded(whole * 3 / 2));
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished();
        const QString now = WholeTag(Db());
        EXPECT_TRUE(now == state || now == target) << now.toStdString();
        if (now == target)
            ++replaced;
        state = now;
        EXPECT_FALSE(QFileInfo::exists(Db() + QStringLiteral("-journal")));
    }
    // Whatever the kills left, the next restore completes.
    ASSERT_EQ(Run({QStringLiteral("restore"), first}).code, 0);
    EXPECT_EQ(WholeTag(Db()), QStringLiteral("первая/40"));
    std::cout << "restores completed before the kill: " << replaced << " of 10\n";
}

// A backup of a server database runs in the command line without any window
// (the schema check of its copy used to make one and end the command), and
// neither a copy made nor a refused one leaves a temporary file behind.
TEST_F(BackupCommandTest, AServerDatabaseIsCopiedWithoutAWindowAndLeavesNoTemporaryFile)
{
    const QString server = qEnvironmentVariable("ORMENA_TEST_PG").trimmed();
    if (server.isEmpty())
        GTEST_SKIP() << "ORMENA_TEST_PG is not set: no PostgreSQL test server (scripts/test-postgres.sh starts one)";
    const QString schema = QStringLiteral("ormena_b_%1_%2")
                               .arg(QCoreApplication::applicationPid())
                               .arg(QRandomGenerator::global()->generate() & 0xFFFFFF, 6, 16, QLatin1Char('0'));
    PostgresConnection admin;
    admin.SetConnectionString(server);
    admin.ExecuteNative(QStringLiteral("CREATE SCHEMA \"%1\"").arg(schema));
    struct DropSchema {
        PostgresConnection &admin;
        QString schema;
        ~DropSchema() { admin.ExecuteNative(QStringLiteral("DROP SCHEMA \"%1\" CASCADE").arg(schema)); }
    } drop{admin, schema};
    const QString office = server + QStringLiteral(" options='-c search_path=%1,public'").arg(schema);
    Fill(Db(), QStringLiteral("на сервере"), 12, 2000);
    ASSERT_NO_THROW(MigrateDatabase(Db(), office));
    const QString empty = server + QStringLiteral(" options='-c search_path=%1_empty'").arg(schema);

    // Every file of the folder whose name marks it as a temporary.
    const auto temporaries = [](const QString &folder) {
        QStringList found;
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (name.startsWith(QLatin1String(".tmp-")) || name.contains(QLatin1String("migrating")))
                found.append(name);
        return found;
    };
    const QString outFolder = ws.File(QStringLiteral("выгрузка"));
    QDir().mkpath(outFolder);
    const QString out = outFolder + QStringLiteral("/сервер.mdb");
    const ProgramRun made = Run({QStringLiteral("backup"), QStringLiteral("--database"), office, QStringLiteral("--out"), out});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    EXPECT_TRUE(made.out.contains(QStringLiteral("документов: 12"))) << made.out.toStdString();
    EXPECT_EQ(WholeTag(out), QStringLiteral("на сервере/12"));
    EXPECT_EQ(Mode(out), 0600u);
    EXPECT_TRUE(temporaries(outFolder).isEmpty()) << temporaries(outFolder).join(QLatin1Char(' ')).toStdString();

    const ProgramRun rotated = Run({QStringLiteral("backup"), QStringLiteral("--database"), office});
    ASSERT_EQ(rotated.code, 0) << rotated.err.toStdString();
    const QList<BackupCopy> copies = TDatabaseBackup(Db()).Copies();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(WholeTag(copies.first().path), QStringLiteral("на сервере/12"));
    EXPECT_TRUE(temporaries(TDatabaseBackup(Db()).Folder()).isEmpty());

    // A server database without Ormena's tables: refused, nothing left.
    const QString refusedOut = outFolder + QStringLiteral("/пустая.mdb");
    const ProgramRun refused =
        Run({QStringLiteral("backup"), QStringLiteral("--database"), empty, QStringLiteral("--out"), refusedOut});
    EXPECT_EQ(refused.code, 1) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(QStringLiteral("Резервная копия не создана"))) << refused.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(refusedOut));
    EXPECT_TRUE(temporaries(outFolder).isEmpty()) << temporaries(outFolder).join(QLatin1Char(' ')).toStdString();
}
