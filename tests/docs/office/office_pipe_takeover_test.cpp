// The office's pipe against another user of the machine who listens first on
// the name the program would use: the program must start and reach its own
// office, and the other user must receive no connection.
#include "office_fixture.h"

#include "common/errors.h"
#include "support/second_user.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Listens on the path as the attacker until the parent closes its end of the
// pipe; the child's status is 1 when anyone connected, 0 when no one did, more
// when it could not listen.
int ListenAsAttacker(const QByteArray &path, int stopFd, int readyFd)
{
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    if (server < 0)
        return 3;
    if (::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return 10 + errno;
    if (::listen(server, 8) != 0)
        return 4;
    const char ready = 'r';
    if (::write(readyFd, &ready, 1) != 1)
        return 5;
    int status = 0;
    for (;;) {
        pollfd watched[2] = {{server, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0)
            return 2;
        if (watched[0].revents & POLLIN) {
            // Kept open and never answered, as a listener that takes the
            // connection over would do; it closes when the child ends.
            ::accept(server, nullptr, nullptr);
            status = 1;
        }
        if (watched[1].revents)
            return status;
    }
}

} // namespace

TEST(OfficePipeTakeover, AnotherUserListeningOnTheUsualPipeGetsNoConnection)
{
    SecondUser attacker;
    SKIP_WITHOUT_SECOND_USER(attacker);
    LibreOfficeSettings settings = TestOfficeSettings();
    settings.pipeName = QStringLiteral("ormena-takeover-%1").arg(::getpid());
    settings.startTimeoutMs = 20000;
    QTemporaryDir profile(QDir::tempPath() + QStringLiteral("/ormena-takeover-XXXXXX"));
    ASSERT_TRUE(profile.isValid());
    settings.profileDir = profile.path() + QStringLiteral("/profile");
    const QByteArray socketPath =
        QFile::encodeName(QStringLiteral("/tmp/OSL_PIPE_%1_%2").arg(::getuid()).arg(settings.pipeName));
    ::unlink(socketPath.constData());

    int stop[2];
    int ready[2];
    ASSERT_EQ(::pipe(stop), 0);
    ASSERT_EQ(::pipe(ready), 0);
    int attackerStatus = -1;
    std::thread listener([&] {
        attackerStatus = attacker.Run([&] {
            ::close(stop[1]);
            ::close(ready[0]);
            return ListenAsAttacker(socketPath, stop[0], ready[1]);
        });
    });
    // The parent keeps its end of "ready" open until the child has forked: a
    // child that cannot listen is noticed by the wait running out.
    pollfd readyWait{ready[0], POLLIN, 0};
    char signal = 0;
    const bool listening = ::poll(&readyWait, 1, 20000) == 1 && ::read(ready[0], &signal, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);

    QString failure;
    bool connected = false;
    bool started = false;
    QString pipeRecord;
    if (listening) {
        LibreOfficeClient client(settings);
        try {
            client.Connect();
            connected = client.IsConnected();
            started = client.StartedOffice();
            client.CloseDocument(client.CreateDocument());
        } catch (const OrmenaError &e) {
            failure = e.Message();
        }
        pipeRecord = settings.profileDir + QStringLiteral("/ormena-pipe");
        if (QFile record(pipeRecord); record.open(QIODevice::ReadOnly)) {
            const QString name = QString::fromLatin1(record.readAll());
            EXPECT_NE(name, settings.pipeName);
            EXPECT_TRUE(name.startsWith(settings.pipeName + QLatin1Char('-'))) << name.toStdString();
            EXPECT_GE(name.size(), settings.pipeName.size() + 17) << "the random part is too short to be unguessable";
            EXPECT_EQ(QFileInfo(pipeRecord).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
        } else {
            ADD_FAILURE() << "the pipe's name is not kept in the private profile folder";
        }
        client.Quit();
    }
    ::close(stop[1]);
    listener.join();
    ::close(stop[0]);
    ::unlink(socketPath.constData());

    ASSERT_TRUE(listening) << "the second user could not listen on the pipe: " << attackerStatus;
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_TRUE(connected);
    EXPECT_TRUE(started);
    EXPECT_EQ(attackerStatus, 0) << "the other user's listener received the program's connection";
    EXPECT_FALSE(QFileInfo::exists(pipeRecord)) << "the record outlives the office it names";
}
