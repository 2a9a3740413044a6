/*
 * Supplies each parameterised test with an empty database of one engine: a new SQLite file, or a
 * schema of its own on the PostgreSQL server named by ORMENA_TEST_PG. The schema is created in the
 * constructor and dropped with CASCADE in the destructor, each time through a short-lived admin
 * connection. Connect hands back an unopened connection whose string points at that file or puts
 * that schema first on the search path. ScopedEnvironment records a variable's presence and value
 * before overriding it, and restores both on destruction.
 */
#include "db/engine_fixture.h"

#include "db/postgres/postgres_engine.h"
#include "db/sqlite/sqlite_engine.h"

#include <QCoreApplication>
#include <QRandomGenerator>

std::string EngineName(const ::testing::TestParamInfo<TestEngine> &info)
{
    return info.param == TestEngine::Sqlite ? "Sqlite" : "Postgres";
}

QString TestServer()
{
    return qEnvironmentVariable("ORMENA_TEST_PG").trimmed();
}

namespace {

void RunOnServer(const QString &sql)
{
    PostgresConnection admin;
    admin.SetConnectionString(TestServer());
    admin.ExecuteNative(sql);
    admin.Close();
}

} // namespace

TestDatabase::TestDatabase(TestEngine engine, const QString &filePath) : m_engine(engine), m_path(filePath)
{
    if (engine == TestEngine::Sqlite) {
        CreateSqliteDatabaseFile(filePath);
        return;
    }
    // Without a server m_schema stays empty, so the destructor has nothing to drop.
    if (TestServer().isEmpty())
        return;
    // Process id plus 24 random bits as six zero-padded hex digits, e.g. pid 4321 and 0x0a3f1c
    // give "ormena_t_4321_0a3f1c", keeping parallel processes and successive tests apart.
    m_schema = QStringLiteral("ormena_t_%1_%2")
                   .arg(QCoreApplication::applicationPid())
                   .arg(QRandomGenerator::global()->generate() & 0xFFFFFF, 6, 16, QLatin1Char('0'));
    RunOnServer(QStringLiteral("CREATE SCHEMA \"%1\"").arg(m_schema));
}

TestDatabase::~TestDatabase()
{
    if (m_schema.isEmpty())
        return;
    try {
        // The lock timeout stops the drop from waiting forever on a lock that a still-open test
        // connection holds.
        RunOnServer(QStringLiteral("SET lock_timeout = '10s'; DROP SCHEMA \"%1\" CASCADE").arg(m_schema));
    } catch (...) {
        // Left behind on the private test cluster, which is thrown away at the end.
    }
}

QString TestDatabase::ConnectionString(const QString &mode) const
{
    if (m_engine == TestEngine::Sqlite)
        return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + m_path + QStringLiteral(";Mode=") + mode
            + QStringLiteral(";Persist Security Info=False");
    // With the test schema first and public second, unqualified table names resolve inside the
    // test's own schema.
    return TestServer() + QStringLiteral(" options='-c search_path=%1,public'").arg(m_schema);
}

std::unique_ptr<DbConnection> TestDatabase::Connect(const QString &mode) const
{
    std::unique_ptr<DbConnection> connection;
    if (m_engine == TestEngine::Sqlite)
        connection = std::make_unique<SqliteConnection>();
    else
        connection = std::make_unique<PostgresConnection>();
    connection->SetConnectionString(ConnectionString(mode));
    return connection;
}

ScopedEnvironment::ScopedEnvironment(const char *name, const QString &value)
    : m_name(name), m_previous(qgetenv(name)), m_hadValue(qEnvironmentVariableIsSet(name))
{
    // m_previous and m_hadValue were captured in the initialiser list, before this change, so the
    // destructor can restore a variable that was set but empty as set.
    if (value.isEmpty())
        qunsetenv(name);
    else
        qputenv(name, value.toUtf8());
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (m_hadValue)
        qputenv(m_name, m_previous);
    else
        qunsetenv(m_name);
}
