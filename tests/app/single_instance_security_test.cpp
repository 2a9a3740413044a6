// The single-instance lock and socket against another local user and against
// a copy started with another temporary folder or killed outright.
#include "app/single_instance.h"
#include "common/file_utils.h"
#include "support/second_user.h"
#include "support/temp_workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QString UniqueTitle()
{
    return QStringLiteral("OrmenaTest-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
}

// Starts this test program as a child running SingleInstanceSecurityChild.Acquire.
void StartChild(QProcess &child, const QString &title, bool hold, const QByteArray &tmpdir = QByteArray(),
                const QList<QPair<QString, QString>> &variables = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &variable : variables)
        env.insert(variable.first, variable.second);
    env.insert(QStringLiteral("ORMENA_TEST_TITLE"), title);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (hold)
        env.insert(QStringLiteral("ORMENA_TEST_HOLD"), QStringLiteral("1"));
    if (!tmpdir.isNull())
        env.insert(QStringLiteral("TMPDIR"), QString::fromLocal8Bit(tmpdir));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SingleInstanceSecurityChild.Acquire")});
    ASSERT_TRUE(child.waitForStarted(10000));
}

// Reads the child's output until it contains the text or 30 s have passed.
QString WaitForOutput(QProcess &child, const QString &text)
{
    QString output;
    QElapsedTimer timer;
    timer.start();
    while (!output.contains(text) && timer.elapsed() < 30000) {
        child.waitForReadyRead(100);
        output += QString::fromUtf8(child.readAllStandardOutput());
        if (child.state() == QProcess::NotRunning) {
            output += QString::fromUtf8(child.readAllStandardOutput());
            break;
        }
    }
    return output;
}

// Connects to a local socket; 0 when the connection was accepted, errno otherwise.
int ConnectTo(const QByteArray &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    const int result = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

} // namespace

// The second process of the tests below: takes the lock for ORMENA_TEST_TITLE,
// prints whether it got it and, with ORMENA_TEST_HOLD, keeps it until killed.
TEST(SingleInstanceSecurityChild, Acquire)
{
    const QString title = qEnvironmentVariable("ORMENA_TEST_TITLE");
    if (title.isEmpty())
        GTEST_SKIP() << "only run as the second process of the single-instance tests";
    TOneProgram program;
    const bool acquired = program.Acquire(title);
    printf("ACQUIRED:%d\n", acquired ? 1 : 0);
    fflush(stdout);
    if (acquired && qEnvironmentVariableIsSet("ORMENA_TEST_HOLD"))
        QThread::sleep(120);
}

TEST(SingleInstanceSecurity, LockAndSocketLiveInAPrivateFolderFixedForTheUser)
{
    const QString title = UniqueTitle();
    const QString folder = TOneProgram::InstanceDir();
    EXPECT_EQ(TOneProgram::LockPath(title), folder + QLatin1Char('/') + title + QStringLiteral(".lock"));
    EXPECT_EQ(TOneProgram::ServerName(title), folder + QLatin1Char('/') + title + QStringLiteral(".socket"));
    EXPECT_FALSE(folder.startsWith(QDir::tempPath() + QLatin1Char('/') + title));
    struct stat status {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(status.st_uid, ::geteuid());

    // Whatever the environment names, the folder stays the same.
    TempWorkspace ws;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray home = qgetenv("HOME");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(ws.path()));
    qputenv("HOME", QFile::encodeName(ws.path()));
    const QString elsewhere = TOneProgram::InstanceDir();
    qputenv("HOME", home);
    if (runtime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(elsewhere, folder);
}

// Two processes of one user, each with a runtime folder of its own: the
// second is refused while the first runs.
TEST(SingleInstanceSecurity, ACopyWithAnotherRuntimeFolderIsStillRefused)
{
    TempWorkspace ws;
    const QString title = UniqueTitle();
    QDir(ws.path()).mkpath(QStringLiteral("first"));
    QDir(ws.path()).mkpath(QStringLiteral("second"));
    for (const QString &name : {QStringLiteral("first"), QStringLiteral("second")})
        QFile::setPermissions(ws.File(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcess first;
    StartChild(first, title, true, QByteArray(), {{QStringLiteral("XDG_RUNTIME_DIR"), ws.File(QStringLiteral("first"))}});
    const QString held = WaitForOutput(first, QStringLiteral("ACQUIRED:"));
    ASSERT_TRUE(held.contains(QStringLiteral("ACQUIRED:1"))) << held.toStdString();

    QProcess second;
    StartChild(second, title, false, QByteArray(),
               {{QStringLiteral("XDG_RUNTIME_DIR"), ws.File(QStringLiteral("second"))},
                {QStringLiteral("HOME"), ws.File(QStringLiteral("second"))}});
    const QString output = WaitForOutput(second, QStringLiteral("ACQUIRED:"));
    second.waitForFinished(30000);
    EXPECT_TRUE(output.contains(QStringLiteral("ACQUIRED:0"))) << output.toStdString();

    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    first.waitForFinished(10000);
}

// Another user squats every name the lock and the socket used to have in the
// shared /tmp, and tries the new ones: the operator still starts, and that
// user can neither create the names nor reach the operator's socket.
TEST(SingleInstanceSecurity, AnotherUserCannotBlockTheStartNorReachTheSocket)
{
    SecondUser attacker;
    SKIP_WITHOUT_SECOND_USER(attacker);
    const QString title = UniqueTitle();
    const QByteArray oldLock = QStringLiteral("/tmp/%1-%2.lock").arg(title).arg(::geteuid()).toLocal8Bit();
    const QByteArray oldSocket = QStringLiteral("/tmp/%1-%2-instance").arg(title).arg(::geteuid()).toLocal8Bit();
    const QByteArray newLock = QFile::encodeName(TOneProgram::LockPath(title));
    const QByteArray newSocket = QFile::encodeName(TOneProgram::ServerName(title));
    // 0: both old names squatted, neither new name could be made.
    ASSERT_EQ(attacker.Run([&] {
        const int lock = ::open(oldLock.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (lock < 0)
            return 1;
        ::write(lock, "1\nOrmena\nhost\n", 14);
        ::close(lock);
        if (::open(newLock.constData(), O_WRONLY | O_CREAT, 0644) >= 0)
            return 2;
        const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, newSocket.constData(), sizeof address.sun_path - 1);
        if (::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            return 3;
        std::strncpy(address.sun_path, oldSocket.constData(), sizeof address.sun_path - 1);
        if (::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(server, 4) != 0)
            return 4;
        return 0;
    }), 0);

    TOneProgram first;
    EXPECT_TRUE(first.Acquire(title));
    EXPECT_EQ(ConnectTo(newSocket), 0); // the operator's own copies reach it
    EXPECT_EQ(attacker.Run([&] { return ConnectTo(newSocket) == 0 ? 1 : 0; }), 0);

    ::unlink(oldLock.constData());
    ::unlink(oldSocket.constData());
}

TEST(SingleInstanceSecurity, ACopyWithAnotherTemporaryFolderIsStillRefused)
{
    TempWorkspace ws;
    const QString title = UniqueTitle();
    TOneProgram first;
    ASSERT_TRUE(first.Acquire(title));
    QProcess second;
    StartChild(second, title, false, QFile::encodeName(ws.path()));
    const QString output = WaitForOutput(second, QStringLiteral("ACQUIRED:"));
    second.waitForFinished(30000);
    EXPECT_TRUE(output.contains(QStringLiteral("ACQUIRED:0"))) << output.toStdString();
}

TEST(SingleInstanceSecurity, ALockLeftByAKilledCopyDoesNotBlockTheStart)
{
    const QString title = UniqueTitle();
    QProcess holder;
    StartChild(holder, title, true);
    const QString output = WaitForOutput(holder, QStringLiteral("ACQUIRED:"));
    ASSERT_TRUE(output.contains(QStringLiteral("ACQUIRED:1"))) << output.toStdString();
    {
        TOneProgram refused;
        EXPECT_FALSE(refused.Acquire(title));
    }
    ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_TRUE(QFile::exists(TOneProgram::LockPath(title))); // left behind
    TOneProgram next;
    EXPECT_TRUE(next.Acquire(title));
}
