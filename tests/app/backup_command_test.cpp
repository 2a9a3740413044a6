// "ormena backup" and "ormena restore" as separate processes: their exit
// codes, the copy they write, the refusal while the program runs, and a
// process killed with SIGKILL at a random moment of a backup or a restore,
// which leaves the old file or the new one in place, whole.
#include "app/single_instance.h"
#include "common/message_box_presenter.h"
#include "db/database_backup.h"
#include "db/schema/check_database.h"
#include "db/sqlite/sqlite_engine.h"
#include "support/sql_helpers.h"
#include "support/temp_workspace.h"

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
    connection->setConnectionString(QStringLiteral("Data Source=") + path + QStringLiteral(";Mode=") + mode);
    return connection;
}

class BackupCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScriptedMessageBoxes quiet;
        CheckDatabase();
        QDir().mkpath(ws.file(QStringLiteral("run")));
    }

    QString db() const { return ws.file(QStringLiteral("Ormena.mdb")); }

    // The program's environment: the workspace's settings and runtime folder, no server.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("ORMENA_DATABASE"));
        env.insert(QStringLiteral("ORMENA_CONFIG_DIR"), ws.file(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), ws.file(QStringLiteral("run")));
        return env;
    }

    void start(QProcess &process, const QStringList &arguments) const
    {
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(ws.path());
        process.start(QStringLiteral(ORMENA_PROGRAM), arguments);
        ASSERT_TRUE(process.waitForStarted());
    }

    ProgramRun run(const QStringList &arguments) const
    {
        QProcess process;
        start(process, arguments);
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
    void fill(const QString &path, const QString &tag, int documents, int bytesPerDocument)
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
        transaction.commit();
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
    fill(db(), QStringLiteral("А"), 20, 100);
    const ProgramRun made = run({QStringLiteral("backup")});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    const QList<BackupCopy> copies = TDatabaseBackup(db()).copies();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(made.out.contains(QDir::toNativeSeparators(copies.first().path))) << made.out.toStdString();
    EXPECT_TRUE(made.out.contains(QStringLiteral("документов: 20"))) << made.out.toStdString();
    EXPECT_EQ(WholeTag(copies.first().path), QStringLiteral("А/20"));

    const QString out = ws.file(QStringLiteral("выгрузка/копия.mdb"));
    QDir().mkpath(QFileInfo(out).absolutePath());
    const ProgramRun named = run({QStringLiteral("backup"), QStringLiteral("--database"), db(), QStringLiteral("--out"), out});
    ASSERT_EQ(named.code, 0) << named.err.toStdString();
    EXPECT_EQ(WholeTag(out), QStringLiteral("А/20"));
    EXPECT_EQ(Mode(out), 0600u);
    const ProgramRun again = run({QStringLiteral("backup"), QStringLiteral("--out=") + out});
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("уже существует"))) << again.err.toStdString();
}

// A damaged file is named as damaged by the integrity check every command runs
// before it reads, with exit code 1: no copy, no Backup folder, the file as it was.
TEST_F(BackupCommandTest, ADamagedFileIsRefusedBeforeAnythingIsWritten)
{
    fill(db(), QStringLiteral("А"), 40, 3000);
    {
        QFile file(db());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray noise(4096, '\0');
        QRandomGenerator random(5);
        for (char &byte : noise)
            byte = static_cast<char>(random.bounded(256));
        ASSERT_TRUE(file.seek((file.size() / 4096 / 2) * 4096));
        ASSERT_EQ(file.write(noise), 4096);
    }
    const QByteArray before = [&] {
        QFile file(db());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const QString out = ws.file(QStringLiteral("копия.mdb"));
    for (const QStringList &arguments : {QStringList{QStringLiteral("backup")},
                                         QStringList{QStringLiteral("backup"), QStringLiteral("--database"), db(),
                                                     QStringLiteral("--out"), out}}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun refused = run(arguments);
        EXPECT_EQ(refused.code, 1) << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(QStringLiteral("повреждён"))) << refused.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out));
        EXPECT_FALSE(QFileInfo::exists(ws.file(QStringLiteral("Backup"))));
    }
    QFile file(db());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(BackupCommandTest, WrongCommandLinesEndWithTwoAndAReason)
{
    ASSERT_TRUE(QFile::copy(db(), ws.file(QStringLiteral("OrmenaDemo.mdb"))));
    struct Case {
        QStringList arguments;
        QString reason;
    };
    const QList<Case> cases = {
        {{QStringLiteral("backup"), QStringLiteral("--bogus")}, QStringLiteral("Неизвестный параметр")},
        {{QStringLiteral("backup"), QStringLiteral("лишнее")}, QStringLiteral("Лишние аргументы")},
        {{QStringLiteral("backup"), QStringLiteral("--out")}, QStringLiteral("нужно указать файл")},
        {{QStringLiteral("backup"), QStringLiteral("--database"), ws.file(QStringLiteral("нет.mdb"))},
         QStringLiteral("Нет файла базы данных")},
        {{QStringLiteral("backup"), QStringLiteral("--database"), ws.file(QStringLiteral("OrmenaDemo.mdb"))},
         QStringLiteral("Демонстрационная база данных не копируется")},
        {{QStringLiteral("restore")}, QStringLiteral("Укажите один файл копии")},
        {{QStringLiteral("restore"), ws.file(QStringLiteral("нет.mdb"))}, QStringLiteral("Нет файла копии")},
        {{QStringLiteral("restore"), db(), QStringLiteral("--database"), ws.file(QStringLiteral("OrmenaDemo.mdb"))},
         QStringLiteral("Демонстрационная база данных")},
    };
    const QByteArray before = [this] {
        QFile file(db());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ProgramRun result = run(c.arguments);
        EXPECT_EQ(result.code, 2);
        EXPECT_TRUE(result.err.contains(c.reason)) << result.err.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(ws.file(QStringLiteral("Backup"))));
    QFile file(db());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(BackupCommandTest, ARestorePutsTheCopyInPlaceUnlessTheProgramRuns)
{
    fill(db(), QStringLiteral("старые"), 10, 100);
    const QString copy = ws.file(QStringLiteral("старая.mdb"));
    ASSERT_EQ(run({QStringLiteral("backup"), QStringLiteral("--out"), copy}).code, 0);
    fill(db(), QStringLiteral("новые"), 15, 100);

    {
        // The running program holds its lock in the runtime folder.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(ws.file(QStringLiteral("run"))));
        QLockFile programLock(TOneProgram::lockPath(QStringLiteral("Ormena")));
        qunsetenv("XDG_RUNTIME_DIR");
        ASSERT_TRUE(programLock.tryLock(0));
        const ProgramRun refused = run({QStringLiteral("restore"), copy});
        EXPECT_EQ(refused.code, 1);
        EXPECT_TRUE(refused.err.contains(QStringLiteral("запущена"))) << refused.err.toStdString();
        EXPECT_EQ(WholeTag(db()), QStringLiteral("новые/15"));
    }

    const ProgramRun restored = run({QStringLiteral("restore"), copy});
    ASSERT_EQ(restored.code, 0) << restored.err.toStdString();
    EXPECT_EQ(WholeTag(db()), QStringLiteral("старые/10"));
    const QList<BackupCopy> copies = TDatabaseBackup(db()).copies();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(WholeTag(copies.first().path), QStringLiteral("новые/15")) << "the replaced file is kept as a copy";
    EXPECT_TRUE(restored.out.contains(QDir::toNativeSeparators(copies.first().path))) << restored.out.toStdString();
}

TEST_F(BackupCommandTest, AKillDuringABackupLosesNothing)
{
    fill(db(), QStringLiteral("данные"), 60, 400 * 1024); // about 24 MB
    const QString expected = WholeTag(db());
    const QByteArray before = [this] {
        QFile file(db());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // How long one whole backup takes here: the kills fall inside it.
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(run({QStringLiteral("backup")}).code, 0);
    const int whole = std::max<int>(50, int(timer.elapsed()));
    QRandomGenerator random(27);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        QProcess process;
        start(process, {QStringLiteral("backup")});
        QThread::msleep(random.bounded(whole));
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished();
        QFile file(db());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll() == before) << "the database was written to";
        for (const BackupCopy &copy : TDatabaseBackup(db()).copies())
            EXPECT_EQ(WholeTag(copy.path), expected) << copy.path.toStdString();
    }
    // The next backup works beside what the killed ones left.
    EXPECT_EQ(run({QStringLiteral("backup")}).code, 0);
}

TEST_F(BackupCommandTest, AKillDuringARestoreLeavesTheOldOrTheNewFileWhole)
{
    const QString first = ws.file(QStringLiteral("первая.mdb"));
    const QString second = ws.file(QStringLiteral("вторая.mdb"));
    fill(db(), QStringLiteral("первая"), 40, 400 * 1024);
    ASSERT_EQ(run({QStringLiteral("backup"), QStringLiteral("--out"), first}).code, 0);
    fill(db(), QStringLiteral("вторая"), 30, 400 * 1024);
    ASSERT_EQ(run({QStringLiteral("backup"), QStringLiteral("--out"), second}).code, 0);
    QString state = QStringLiteral("вторая/30");
    ASSERT_EQ(WholeTag(db()), state);

    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(run({QStringLiteral("restore"), first}).code, 0);
    state = QStringLiteral("первая/40");
    const int whole = std::max<int>(50, int(timer.elapsed()));
    QRandomGenerator random(72);
    int replaced = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const bool toSecond = state.startsWith(QStringLiteral("первая"));
        const QString target = toSecond ? QStringLiteral("вторая/30") : QStringLiteral("первая/40");
        QProcess process;
        start(process, {QStringLiteral("restore"), toSecond ? second : first});
        // Some kills fall after the rename, near the end or past it.
        QThread::msleep(random.bounded(whole * 3 / 2));
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished();
        const QString now = WholeTag(db());
        EXPECT_TRUE(now == state || now == target) << now.toStdString();
        if (now == target)
            ++replaced;
        state = now;
        EXPECT_FALSE(QFileInfo::exists(db() + QStringLiteral("-journal")));
    }
    // Whatever the kills left, the next restore completes.
    ASSERT_EQ(run({QStringLiteral("restore"), first}).code, 0);
    EXPECT_EQ(WholeTag(db()), QStringLiteral("первая/40"));
    std::cout << "restores completed before the kill: " << replaced << " of 10\n";
}
