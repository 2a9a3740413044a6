// The two engines for the data layer's tests: each parameterised suite runs
// once on an SQLite file and once on the PostgreSQL test server (the server
// named by ORMENA_TEST_PG; without it the server runs are skipped with a reason).
#pragma once

#include "db/engine/db_connection.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

#include <memory>
#include <string>

enum class TestEngine { Sqlite, Postgres };

// "Sqlite" / "Postgres", for the names of the parameterised tests.
std::string EngineName(const ::testing::TestParamInfo<TestEngine> &info);
// Both engines, for INSTANTIATE_TEST_SUITE_P.
inline auto BothEngines() { return ::testing::Values(TestEngine::Sqlite, TestEngine::Postgres); }

// The test server's connection string (ORMENA_TEST_PG), empty when not set.
QString TestServer();

// One empty database of an engine for one test: a new file at the path given,
// or a schema of its own on the test server, dropped again at the end.
class TestDatabase {
public:
    TestDatabase(TestEngine engine, const QString &filePath);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    TestEngine Engine() const { return m_engine; }
    // The string a connection of the engine is opened with (for a file, with
    // the open mode word, as the program writes it).
    QString ConnectionString(const QString &mode = QStringLiteral("ReadWrite")) const;
    // A closed connection of the engine on this database.
    std::unique_ptr<DbConnection> Connect(const QString &mode = QStringLiteral("ReadWrite")) const;
    // The schema of a server database (empty for a file).
    QString Schema() const { return m_schema; }

private:
    TestEngine m_engine;
    QString m_path;
    QString m_schema;
};

// Sets an environment variable for a scope (unset when the value is empty)
// and puts the previous value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const QString &value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *m_name;
    QByteArray m_previous;
    bool m_hadValue;
};

// Skips a test of the server engine when there is no test server.
#define ORMENA_SKIP_WITHOUT_SERVER(engine)                                                                           \
    if ((engine) == TestEngine::Postgres && TestServer().isEmpty())                                                  \
    GTEST_SKIP() << "ORMENA_TEST_PG is not set: no PostgreSQL test server (scripts/run-tests.sh starts one)"
