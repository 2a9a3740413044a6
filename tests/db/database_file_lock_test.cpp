// A database file held open by another process, idle for as long as the
// window program keeps it: a restore of that file is refused and leaves it as
// it was, a restore of another file goes ahead, and the file is free again
// once the holder ends, however it ends. A connection of the restoring process
// itself (the window's own restore) does not refuse it, and that connection
// then says its file was replaced rather than "read-only".
#include "common/errors.h"
#include "common/message_box_presenter.h"
#include "db/database_backup.h"
#include "db/db_test_support.h"
#include "db/engine/database_errors.h"
#include "db/engine/database_file_lock.h"
#include "db/schema/check_database.h"
#include "db/sqlite/sqlite_engine.h"
#include "support/second_user.h"
#include "support/sql_helpers.h"
#include "support/temp_workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A database the program has checked, in a folder of its own, with one document.
QString CheckedFile(const TempWorkspace &ws, const QString &folder, const QString &document)
{
    QDir(ws.path()).mkpath(folder);
    {
        SqliteConnection connection;
        CheckDatabaseAt(ws.File(folder), connection);
    }
    const QString path = ws.File(folder + QStringLiteral("/Ormena.mdb"));
    auto connection = ConnectionOn(path);
    Exec(*connection, QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, 1, ?)"), {document});
    return path;
}

QString DocumentOf(const QString &path)
{
    auto connection = ConnectionOn(path, QStringLiteral("Read"));
    return QueryScalar(*connection, QStringLiteral("SELECT Name FROM Fio")).toString();
}

// Another process with the file open through an idle connection, as the
// window program keeps its database between two actions.
class OtherProgram {
public:
    explicit OtherProgram(const QString &path, const QString &mode = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORMENA_HOLD_FILE"), path);
        environment.insert(QStringLiteral("ORMENA_HOLD_MODE"), mode);
        m_process.setProcessEnvironment(environment);
        m_process.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_also_run_disabled_tests"),
                         QStringLiteral("--gtest_filter=DatabaseFileHolder.DISABLED_HoldOpen")});
        m_process.waitForStarted();
        QElapsedTimer waited; // an opening that hangs fails the test instead of stopping it
        waited.start();
        while (m_process.state() == QProcess::Running && !m_output.contains("OPEN\n") && waited.elapsed() < 20000) {
            m_process.waitForReadyRead(100);
            m_output += m_process.readAllStandardOutput();
        }
    }
    ~OtherProgram() { Kill(); }

    bool Holds() const { return m_output.contains("OPEN\n") && m_process.state() == QProcess::Running; }
    QByteArray Output() const { return m_output; }
    void Kill()
    {
        m_process.kill(); // SIGKILL: nothing of its own runs at the end
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

QString FailureOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const OrmenaError &error) {
        return error.Message();
    }
    return QStringLiteral("<no failure>");
}

} // namespace

// The other process of the tests below: opens the file, says so, and waits to be killed.
TEST(DatabaseFileHolder, DISABLED_HoldOpen)
{
    auto connection = ConnectionOn(qEnvironmentVariable("ORMENA_HOLD_FILE"), qEnvironmentVariable("ORMENA_HOLD_MODE"));
    connection->Open();
    std::printf("OPEN\n");
    std::fflush(stdout);
    std::getchar(); // blocks until killed
}

TEST(DatabaseFileLock, ARestoreIsRefusedWhileAnotherProgramHasTheFileOpenAndOnlyThen)
{
    TempWorkspace ws;
    ScriptedMessageBoxes boxes;
    const QString first = CheckedFile(ws, QStringLiteral("first"), QStringLiteral("первая база"));
    const QString second = CheckedFile(ws, QStringLiteral("second"), QStringLiteral("вторая база"));
    const QString firstCopy = ws.File(QStringLiteral("first-copy.mdb"));
    const QString secondCopy = ws.File(QStringLiteral("second-copy.mdb"));
    WriteCheckedCopy(first, firstCopy);
    WriteCheckedCopy(second, secondCopy);
    for (const QString &path : {first, second}) {
        auto connection = ConnectionOn(path);
        Exec(*connection, QStringLiteral("UPDATE Fio SET Name = 'изменена'"));
    }
    const QByteArray before = FileBytes(first);

    OtherProgram other(first);
    ASSERT_TRUE(other.Holds()) << other.Output().toStdString();
    // Idle: the other program holds no SQLite lock, only its announcement.
    const QString refused = FailureOf([&] { TDatabaseBackup(first).Restore(firstCopy); });
    EXPECT_TRUE(refused.contains(QStringLiteral("открыта в другой запущенной программе Ormena"))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("База данных не изменена"))) << refused.toStdString();
    EXPECT_EQ(FileBytes(first), before);
    EXPECT_FALSE(QFileInfo::exists(BackupFolderOf(first))) << "nothing is written for a refused restore";

    // Another database of the same user is not held by it.
    EXPECT_EQ(FailureOf([&] { TDatabaseBackup(second).Restore(secondCopy); }), QStringLiteral("<no failure>"));
    EXPECT_EQ(DocumentOf(second), QStringLiteral("вторая база"));

    // Killed, the holder leaves nothing that refuses the next restore.
    other.Kill();
    EXPECT_EQ(FailureOf([&] { TDatabaseBackup(first).Restore(firstCopy); }), QStringLiteral("<no failure>"));
    EXPECT_EQ(DocumentOf(first), QStringLiteral("первая база"));
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

// The window restores through its own process: its connections there do not
// refuse it. One left open afterwards holds the replaced file and says so.
TEST(DatabaseFileLock, TheProgramsOwnConnectionDoesNotRefuseItsRestoreAndThenSaysTheFileWasReplaced)
{
    TempWorkspace ws;
    ScriptedMessageBoxes boxes;
    const QString path = CheckedFile(ws, QStringLiteral("office"), QStringLiteral("до копии"));
    const QString copy = ws.File(QStringLiteral("copy.mdb"));
    WriteCheckedCopy(path, copy);
    auto open = ConnectionOn(path);
    Exec(*open, QStringLiteral("UPDATE Fio SET Name = 'после копии'"));

    EXPECT_EQ(FailureOf([&] { TDatabaseBackup(path).Restore(copy); }), QStringLiteral("<no failure>"));
    EXPECT_EQ(DocumentOf(path), QStringLiteral("до копии"));

    bool readOnlyClass = false;
    QString message;
    try {
        Exec(*open, QStringLiteral("UPDATE Fio SET Name = 'в заменённый файл'"));
    } catch (const ReadOnlyDatabase &error) {
        readOnlyClass = true;
        message = error.Message();
    } catch (const OrmenaError &error) {
        message = error.Message();
    }
    EXPECT_FALSE(readOnlyClass) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("заменён"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("только для чтения"))) << message.toStdString();
    EXPECT_EQ(DocumentOf(path), QStringLiteral("до копии"));

    // Another process beside this one's open connection refuses the next restore here.
    OtherProgram other(path);
    ASSERT_TRUE(other.Holds()) << other.Output().toStdString();
    const QString refused = FailureOf([&] { TDatabaseBackup(path).Restore(copy); });
    EXPECT_TRUE(refused.contains(QStringLiteral("открыта в другой запущенной программе Ormena"))) << refused.toStdString();
}

// Reading a file (a copy being checked, a file a command looks at) leaves no
// lock file beside it, while a reader of a database that has one still holds
// off a restore.
TEST(DatabaseFileLock, AReaderMakesNoLockFileYetHoldsOffARestoreOfAFileThatHasOne)
{
    TempWorkspace ws;
    ScriptedMessageBoxes boxes;
    const QString database = CheckedFile(ws, QStringLiteral("work"), QStringLiteral("рабочая"));
    const QString copy = ws.File(QStringLiteral("copy.mdb"));
    WriteCheckedCopy(database, copy);
    ASSERT_TRUE(QFile::exists(DatabaseLockFilePath(database)));
    ASSERT_TRUE(QFile::remove(DatabaseLockFilePath(copy)) || !QFile::exists(DatabaseLockFilePath(copy)));

    EXPECT_EQ(DocumentOf(copy), QStringLiteral("рабочая"));
    EXPECT_FALSE(QFile::exists(DatabaseLockFilePath(copy))) << "reading a copy left a lock file beside it";

    const QByteArray before = FileBytes(database);
    OtherProgram reader(database, QStringLiteral("Read"));
    ASSERT_TRUE(reader.Holds()) << reader.Output().toStdString();
    const QString refused = FailureOf([&] { TDatabaseBackup(database).Restore(copy); });
    EXPECT_TRUE(refused.contains(QStringLiteral("открыта в другой запущенной программе"))) << refused.toStdString();
    EXPECT_EQ(FileBytes(database), before);
}

// In a folder every user may write, another user puts something else at the
// lock file's name. The window (another process) has the database open; a
// restore that cannot hold the lock is refused, names the file and what to do,
// and leaves the database as it was. The window's own opening went ahead
// without hanging (a FIFO) or waiting for the stranger.
TEST(DatabaseFileLock, ARestoreIsRefusedPastALockFileItCannotTrustWhileOpeningsGoAhead)
{
    SecondUser stranger;
    SKIP_WITHOUT_SECOND_USER(stranger);
    ScriptedMessageBoxes boxes;
    struct Case {
        const char *name;
        std::function<int(const QByteArray &)> plant; // run as the other user
        QString reason;
    };
    const std::vector<Case> cases = {
        {"symbolic link", [](const QByteArray &lock) { return ::symlink("/nonexistent", lock.constData()) == 0 ? 0 : 1; },
         QStringLiteral("символьная ссылка")},
        {"folder", [](const QByteArray &lock) { return ::mkdir(lock.constData(), 0755) == 0 ? 0 : 1; },
         QStringLiteral("папка")},
        {"FIFO", [](const QByteArray &lock) { return ::mkfifo(lock.constData(), 0666) == 0 ? 0 : 1; },
         QStringLiteral("не обычный файл")},
        {"private file",
         [](const QByteArray &lock) {
             const int fd = ::open(lock.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
             return fd >= 0 && ::close(fd) == 0 ? 0 : 1;
         },
         QStringLiteral("другому пользователю")},
        {"readable file",
         [](const QByteArray &lock) {
             const int fd = ::open(lock.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
             return fd >= 0 && ::fchmod(fd, 0644) == 0 && ::close(fd) == 0 ? 0 : 1;
         },
         QStringLiteral("другому пользователю")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SharedFolder shared;
        TempWorkspace ws;
        const QString database = CheckedFile(ws, QStringLiteral("made"), QStringLiteral("рабочая"));
        const QString copy = ws.File(QStringLiteral("copy.mdb"));
        WriteCheckedCopy(database, copy);
        const QString path = shared.File(QStringLiteral("Ormena.mdb"));
        ASSERT_TRUE(QFile::copy(database, path));
        const QString lock = DatabaseLockFilePath(path);
        const QByteArray native = QFile::encodeName(lock);
        ASSERT_EQ(stranger.Run([&] { return c.plant(native); }), 0);

        OtherProgram window(path);
        ASSERT_TRUE(window.Holds()) << "the opening hung or failed: " << window.Output().toStdString();
        const QByteArray before = FileBytes(path);
        const QString refused = FailureOf([&] { TDatabaseBackup(path).Restore(copy); });
        EXPECT_TRUE(refused.contains(QDir::toNativeSeparators(lock))) << refused.toStdString();
        EXPECT_TRUE(refused.contains(c.reason)) << refused.toStdString();
        EXPECT_TRUE(refused.contains(QStringLiteral("Удалите этот файл"))) << refused.toStdString();
        EXPECT_TRUE(refused.contains(QStringLiteral("База данных не изменена"))) << refused.toStdString();
        EXPECT_EQ(FileBytes(path), before);
    }
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

// Another user's lock file, locked by whoever may open it, neither holds up an
// opening of the owner's database (no wait, no false "being restored") nor
// passes for the lock of the programs that have it open.
TEST(DatabaseFileLock, AStrangersLockedLockFileNeitherBlocksAnOpeningNorPassesForTheLock)
{
    SecondUser stranger;
    SKIP_WITHOUT_SECOND_USER(stranger);
    ScriptedMessageBoxes boxes;
    SharedFolder shared;
    TempWorkspace ws;
    const QString database = CheckedFile(ws, QStringLiteral("made"), QStringLiteral("рабочая"));
    const QString copy = ws.File(QStringLiteral("copy.mdb"));
    WriteCheckedCopy(database, copy);
    const QString path = shared.File(QStringLiteral("Ormena.mdb"));
    ASSERT_TRUE(QFile::copy(database, path));
    const QByteArray native = QFile::encodeName(DatabaseLockFilePath(path));
    ASSERT_EQ(stranger.Run([&] {
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL, 0644);
        return fd >= 0 && ::fchmod(fd, 0644) == 0 && ::close(fd) == 0 ? 0 : 1;
    }),
              0);
    // Held exclusively through a description of its own, as the stranger's program would.
    const int held = ::open(native.constData(), O_RDWR);
    ASSERT_GE(held, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);

    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(FailureOf([&] { EXPECT_EQ(DocumentOf(path), QStringLiteral("рабочая")); }), QStringLiteral("<no failure>"));
    EXPECT_LT(waited.elapsed(), 5000) << "the opening waited for the stranger's lock";

    const QString refused = FailureOf([&] { TDatabaseBackup(path).Restore(copy); });
    EXPECT_TRUE(refused.contains(QStringLiteral("другому пользователю"))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QStringLiteral("База данных не изменена"))) << refused.toStdString();
    ::close(held);
}

// A database reached through a symbolic link (to the file or to its folder)
// has the lock file of the file the link leads to: a restore through any of
// the names is refused while another program has it open through another.
TEST(DatabaseFileLock, ARestoreThroughAnotherNameOfTheFileIsRefusedToo)
{
    TempWorkspace ws;
    ScriptedMessageBoxes boxes;
    const QString real = CheckedFile(ws, QStringLiteral("data"), QStringLiteral("рабочая"));
    const QString copy = ws.File(QStringLiteral("copy.mdb"));
    WriteCheckedCopy(real, copy);
    QDir(ws.path()).mkpath(QStringLiteral("work"));
    const QString fileLink = ws.File(QStringLiteral("work/Ormena.mdb"));
    ASSERT_TRUE(QFile::link(real, fileLink));
    const QString folderLink = ws.File(QStringLiteral("folder"));
    ASSERT_TRUE(QFile::link(ws.File(QStringLiteral("data")), folderLink));
    EXPECT_EQ(DatabaseLockFilePath(fileLink), DatabaseLockFilePath(real));

    struct Case {
        QString held;
        QString restored;
    };
    const std::vector<Case> cases = {
        {fileLink, real}, {real, fileLink}, {folderLink + QStringLiteral("/Ormena.mdb"), fileLink}};
    const QByteArray before = FileBytes(real);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.held.toStdString() + " / " + c.restored.toStdString());
        OtherProgram window(c.held);
        ASSERT_TRUE(window.Holds()) << window.Output().toStdString();
        const QString refused = FailureOf([&] { TDatabaseBackup(c.restored).Restore(copy); });
        EXPECT_TRUE(refused.contains(QStringLiteral("открыта в другой запущенной программе Ormena"))) << refused.toStdString();
        EXPECT_EQ(FileBytes(real), before);
    }
}
