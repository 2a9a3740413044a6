// A connection that hands every call to a real connection (SQLite unless
// another engine's is given) and writes down the statement texts it was asked
// to execute, so tests can compare the exact texts the schema toolkit composes.
#pragma once

#include "db/postgres/postgres_engine.h"
#include "db/sqlite/sqlite_engine.h"

#include <QStringList>

#include <memory>

// Wraps a connection it owns, forwards every call to it, and records only the texts passed to
// Execute.
class RecordingConnection : public DbConnection {
public:
    // The wrapper takes ownership of the inner connection. When none is given, it defaults to a
    // new SQLite connection.
    explicit RecordingConnection(std::unique_ptr<DbConnection> inner = std::make_unique<SqliteConnection>())
        : m_inner(std::move(inner)), real(*m_inner)
    {
        // The real connection's AboutToClose is re-emitted, so code connected to the wrapper hears
        // the real connection closing.
        QObject::connect(&real, &DbConnection::AboutToClose, this, &DbConnection::AboutToClose);
    }

private:
    // m_inner must stay declared before real. Members initialise in declaration order, so real
    // binds to the object m_inner already holds.
    std::unique_ptr<DbConnection> m_inner;

public:
    DbConnection &real;
    QStringList statements;

    // How many tables were rebuilt and indexes built through the real connection.
    int RebuildCount() const
    {
        if (auto *sqlite = dynamic_cast<const SqliteConnection *>(&real))
            return sqlite->RebuildCount();
        // Anything that is not SQLite is cast by reference to the PostgreSQL connection. For any
        // other engine this throws std::bad_cast.
        return dynamic_cast<const PostgresConnection &>(real).RebuildCount();
    }
    int IndexBuildCount() const
    {
        if (auto *sqlite = dynamic_cast<const SqliteConnection *>(&real))
            return sqlite->IndexBuildCount();
        return dynamic_cast<const PostgresConnection &>(real).IndexBuildCount();
    }

    QString ConnectionString() const override { return real.ConnectionString(); }
    void SetConnectionString(const QString &text) override { real.SetConnectionString(text); }
    QString DatabasePath() const override { return real.DatabasePath(); }
    void Open() override { real.Open(); }
    void Close() override { real.Close(); }
    bool IsConnected() const override { return real.IsConnected(); }
    void Execute(const QString &statement) override
    {
        // The text is recorded before it runs, so a statement that fails is still in the list.
        statements.append(statement);
        real.Execute(statement);
    }
    // Prepared statements go straight through and are not recorded.
    std::unique_ptr<DbQuery> Prepare(const QString &sql) override { return real.Prepare(sql); }
    qint64 LastInsertId() const override { return real.LastInsertId(); }
    qint64 Changes() const override { return real.Changes(); }
    void BeginTransaction() override { real.BeginTransaction(); }
    void Commit() override { real.Commit(); }
    void Rollback() override { real.Rollback(); }
    void BeginReadSnapshot() override { real.BeginReadSnapshot(); }
    QString ExactMatchCondition(const QString &column, DbColumnKind kind) const override
    {
        return real.ExactMatchCondition(column, kind);
    }
    int TransactionDepth() const override { return real.TransactionDepth(); }
    QStringList TableNames() override { return real.TableNames(); }
    QString FindTable(const QString &name) override { return real.FindTable(name); }
    QList<DbColumnInfo> Columns(const QString &table) override { return real.Columns(table); }
    QList<DbIndexInfo> Indexes(const QString &table) override { return real.Indexes(table); }

    // The statements that name a table (after "ON", "TABLE" or "INDEX ... ON").
    QStringList StatementsFor(const QString &table) const
    {
        // Each recorded statement is split on spaces, and a statement is kept when the word after
        // "TABLE" or "ON" equals the table, ignoring case. For example, "CREATE INDEX ix ON Fio
        // (Name)" is kept for "fio".
        QStringList result;
        for (const QString &statement : statements) {
            const QStringList words = statement.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // The bound i + 1 < size ensures there is a word after the keyword being checked.
            for (qsizetype i = 0; i + 1 < words.size(); ++i)
                if ((words[i] == QLatin1String("TABLE") || words[i] == QLatin1String("ON"))
                    && words[i + 1].compare(table, Qt::CaseInsensitive) == 0) {
                    result.append(statement);
                    // The break keeps a statement that names the table twice from being listed
                    // twice.
                    break;
                }
        }
        return result;
    }
};
