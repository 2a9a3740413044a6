// A connection that hands every call to a real connection (SQLite unless
// another engine's is given) and writes down the statement texts it was asked
// to execute, so tests can compare the exact texts the schema toolkit composes.
#pragma once

#include "db/postgres/postgres_engine.h"
#include "db/sqlite/sqlite_engine.h"

#include <QStringList>

#include <memory>

class RecordingConnection : public DbConnection {
public:
    explicit RecordingConnection(std::unique_ptr<DbConnection> inner = std::make_unique<SqliteConnection>())
        : m_inner(std::move(inner)), real(*m_inner)
    {
        QObject::connect(&real, &DbConnection::aboutToClose, this, &DbConnection::aboutToClose);
    }

private:
    std::unique_ptr<DbConnection> m_inner;

public:
    DbConnection &real;
    QStringList statements;

    // How many tables were rebuilt and indexes built through the real connection.
    int rebuildCount() const
    {
        if (auto *sqlite = dynamic_cast<const SqliteConnection *>(&real))
            return sqlite->rebuildCount();
        return dynamic_cast<const PostgresConnection &>(real).rebuildCount();
    }
    int indexBuildCount() const
    {
        if (auto *sqlite = dynamic_cast<const SqliteConnection *>(&real))
            return sqlite->indexBuildCount();
        return dynamic_cast<const PostgresConnection &>(real).indexBuildCount();
    }

    QString connectionString() const override { return real.connectionString(); }
    void setConnectionString(const QString &text) override { real.setConnectionString(text); }
    QString databasePath() const override { return real.databasePath(); }
    void open() override { real.open(); }
    void close() override { real.close(); }
    bool isConnected() const override { return real.isConnected(); }
    void execute(const QString &statement) override
    {
        statements.append(statement);
        real.execute(statement);
    }
    std::unique_ptr<DbQuery> prepare(const QString &sql) override { return real.prepare(sql); }
    qint64 lastInsertId() const override { return real.lastInsertId(); }
    qint64 changes() const override { return real.changes(); }
    void beginTransaction() override { real.beginTransaction(); }
    void commit() override { real.commit(); }
    void rollback() override { real.rollback(); }
    void beginReadSnapshot() override { real.beginReadSnapshot(); }
    QString exactMatchCondition(const QString &column, DbColumnKind kind) const override
    {
        return real.exactMatchCondition(column, kind);
    }
    int transactionDepth() const override { return real.transactionDepth(); }
    QStringList tableNames() override { return real.tableNames(); }
    QString findTable(const QString &name) override { return real.findTable(name); }
    QList<DbColumnInfo> columns(const QString &table) override { return real.columns(table); }
    QList<DbIndexInfo> indexes(const QString &table) override { return real.indexes(table); }

    // The statements that name a table (after "ON", "TABLE" or "INDEX ... ON").
    QStringList statementsFor(const QString &table) const
    {
        QStringList result;
        for (const QString &statement : statements) {
            const QStringList words = statement.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            for (qsizetype i = 0; i + 1 < words.size(); ++i)
                if ((words[i] == QLatin1String("TABLE") || words[i] == QLatin1String("ON"))
                    && words[i + 1].compare(table, Qt::CaseInsensitive) == 0) {
                    result.append(statement);
                    break;
                }
        }
        return result;
    }
};
