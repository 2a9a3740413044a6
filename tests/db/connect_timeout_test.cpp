// A server that never answers does not hold up a start: every form of
// connection string (key=value and postgresql:// URI) gives up after the
// default wait or the one the string or the environment gives. The server is
// a local socket that takes connections and never says a word.
#include "common/errors.h"
#include "db/engine_fixture.h"
#include "db/postgres/postgres_engine.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A listening socket on the loopback that never accepts: the kernel completes
// each connection, and nothing is ever sent on it.
class SilentServer {
public:
    SilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_fd, 16) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            Stop();
        else
            m_port = ntohs(address.sin_port);
    }
    ~SilentServer() { Stop(); }
    int Port() const { return m_port; }
    // Closing the socket resets the connections it held: a client still waiting returns.
    void Stop()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace

TEST(ConnectTimeoutTest, AServerThatNeverAnswersIsGivenUpOn)
{
    SilentServer server;
    ASSERT_GT(server.Port(), 0);
    const QString port = QString::number(server.Port());
    bool stopped = false;
    const struct {
        QString connection;
        QString environment; // PGCONNECT_TIMEOUT
    } cases[] = {
        // The default wait, which a URI used not to get at all.
        {QStringLiteral("postgresql://ormena@127.0.0.1:%1/ormena").arg(port), QString()},
        // The string's own wait and the environment's are kept.
        {QStringLiteral("postgresql://ormena@127.0.0.1:%1/ormena?connect_timeout=2").arg(port), QString()},
        {QStringLiteral("host=127.0.0.1 port=%1 dbname=ormena connect_timeout=2").arg(port), QString()},
        {QStringLiteral("postgresql://ormena@127.0.0.1:%1/ormena").arg(port), QStringLiteral("2")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.connection.toStdString() + " PGCONNECT_TIMEOUT=" + c.environment.toStdString());
        ScopedEnvironment timeout("PGCONNECT_TIMEOUT", c.environment);
        std::future<QString> attempt = std::async(std::launch::async, [&c] {
            PostgresConnection connection;
            connection.SetConnectionString(c.connection);
            try {
                connection.Open();
            } catch (const OrmenaError &error) {
                return error.Message();
            }
            return QStringLiteral("<connected>");
        });
        // Far beyond any wait the program sets: only a connection without one gets here.
        if (attempt.wait_for(std::chrono::seconds(5 * kDefaultConnectTimeoutSeconds)) != std::future_status::ready) {
            ADD_FAILURE() << "the connection waits for the silent server without end";
            server.Stop();
            stopped = true;
        }
        const QString message = attempt.get();
        EXPECT_TRUE(message.startsWith(QStringLiteral("Не удалось подключиться к серверу базы данных")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("timeout"))) << message.toStdString();
        if (stopped)
            break;
    }
}
