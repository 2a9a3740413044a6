// The shared database engine: the same connection contract as the SQLite one,
// on a PostgreSQL server through libpq's C API, for an office where several
// operators work on one database. The Jet schema statements are carried out on
// the server; names and text values compare case-blind, Cyrillic included.
//
// Names are kept in lower case on the server (so that the program's unquoted
// names reach them) and as written in the catalogue's comments, which the
// catalogue questions answer with. A lost connection throws a clear message and
// leaves nothing half-saved; the next operation connects again.
#pragma once

#include "db/engine/db_connection.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct pg_conn;
struct pg_result;

class PostgresQuery;

// What the engine knows of one column of one table on the server.
struct PgColumnMeta {
    QString table;      // the table's name as written
    DbColumnInfo info;  // name as written, Jet kind, size, declared type
    int attnum = 0;
    QString sequence;   // the sequence that numbers the column, quoted; empty when none
};

class PostgresConnection final : public DbConnection {
    Q_OBJECT
public:
    explicit PostgresConnection(QObject *parent = nullptr);
    ~PostgresConnection() override;

    QString ConnectionString() const override { return m_connectionString; }
    void SetConnectionString(const QString &text) override;
    // The server and database the connection string names (never a password).
    QString DatabasePath() const override;
    QString ReadOnlyReason() const override;

    void Open() override;
    void Close() override;
    bool IsConnected() const override { return m_conn != nullptr; }

    void Execute(const QString &statement) override;
    std::unique_ptr<DbQuery> Prepare(const QString &sql) override;
    qint64 LastInsertId() const override { return m_lastInsertId; }
    qint64 Changes() const override { return m_changes; }

    void BeginTransaction() override;
    void Commit() override;
    void Rollback() override;
    int TransactionDepth() const override { return m_transactionDepth; }
    void BeginReadSnapshot() override;
    QString ExactMatchCondition(const QString &column, DbColumnKind kind) const override;
    // The server's snapshot for the next statement and this connection's count
    // of statements that may have written; nothing while closed or while a
    // result is still being received.
    std::optional<QByteArray> ChangeMarker() override;
    // A session opened after this call only reads: every transaction of it is
    // read-only on the server, and opening it adds nothing to the database
    // (not even the citext extension). Set while closed.
    void SetReadOnlySession(bool readOnly);
    bool ReadOnlySession() const { return m_readOnlySession; }

    QStringList TableNames() override;
    QString FindTable(const QString &name) override;
    QList<DbColumnInfo> Columns(const QString &table) override;
    QList<DbIndexInfo> Indexes(const QString &table) override;

    // For the engine's own parts (schema editing, tools, tests).
    // Runs SQL of PostgreSQL's dialect as written (several statements allowed).
    void ExecuteNative(const QString &sql);
    // BEGIN, SAVEPOINT, RELEASE, ROLLBACK: run as they are, never inside a statement's savepoint.
    void TransactionControl(const QString &sql);
    // One value of a native query with text parameters; an invalid QVariant when no row.
    QString NativeScalar(const QString &sql, const QStringList &parameters = {});
    // The first row of a native statement's result (several statements may be
    // sent at once: the last one's result), nulls as empty texts.
    QStringList NativeRow(const QString &sql);
    // The collation clause every text column is declared with.
    QString TextType() const;
    // Catalogue of the current schema, read once and again after each schema change.
    struct TableMeta {
        QString name;      // as written
        QString pgName;    // as stored (lower case)
        unsigned oid = 0;
        QList<PgColumnMeta> columns;
        QString identityColumn; // stored name; empty when the table has none
    };
    const QList<TableMeta> &Catalogue();
    const TableMeta *tableMeta(const QString &name);
    const PgColumnMeta *ColumnMeta(unsigned tableOid, int attnum);
    // The indexes of every table of the current schema, read in one question
    // with the catalogue and again after each schema change.
    struct IndexMeta {
        QString serverName;  // as stored
        QString comment;     // the name given, the signature and the order stamp, one a line
        bool unique = false;
        bool partial = false; // made WITH IGNORE NULL
        QList<int> attnums;
    };
    const QList<IndexMeta> &IndexMetaOf(unsigned tableOid);
    // The comment of the index of the current schema with that server name;
    // nullopt when there is no such index.
    std::optional<QString> IndexComment(const QString &serverName);
    void ForgetCatalogue() { m_catalogueRead = false; }

    // Index drops accepted but not yet carried out (the schema check drops and
    // creates every index at each start; an index created again as it was is kept).
    QSet<QString> &PendingIndexDrops() { return m_pendingDrops; }
    void ApplyPendingIndexDrops();
    int RebuildCount() const { return m_rebuildCount; }
    void NoteRebuild() { ++m_rebuildCount; }
    int IndexBuildCount() const { return m_indexBuildCount; }
    void NoteIndexBuild() { ++m_indexBuildCount; }

    // Runs a prepared statement (or a plain one with no name) and returns its
    // result, turning a failure into an OrmenaError with a Russian message.
    pg_result *Run(const QByteArray &statementName, const QByteArray &sql, int count, const char *const *values,
                   const int *lengths, const int *formats);
    // Runs one call to the server the same way (savepoint inside a transaction,
    // lost connection detected, failure turned into a Russian message).
    pg_result *Call(const std::function<pg_result *(pg_conn *)> &operation, bool guarded = true);
    pg_conn *Handle();
    QByteArray NextStatementName();
    unsigned CitextOid() const { return m_citextOid; }

private:
    friend class PostgresQuery;
    void EnsureOpen();
    void FinishIdle();
    void Forget(PostgresQuery *query);
    [[noreturn]] void FailConnectionLost(const QString &reason);
    QString DescribeFailure(pg_result *result);
    void ReadCatalogue();

    QString m_connectionString;
    pg_conn *m_conn = nullptr;
    pg_conn *m_idle = nullptr; // the session of a closed connection, taken again by Open()
    QElapsedTimer m_idleSince;  // since when m_idle is kept
    quint64 m_deallocatedAt = 0; // m_statementCounter when the session last had no prepared statements
    int m_transactionDepth = 0;
    qint64 m_lastInsertId = 0;
    qint64 m_changes = 0;
    quint64 m_ownWrites = 0; // statements of this connection that may have written rows
    quint64 m_statementCounter = 0;
    unsigned m_citextOid = 0;
    QString m_collation;
    QString m_citextSchema;
    QList<QByteArray> m_unusedStatements;
    QSet<PostgresQuery *> m_queries;
    QSet<QString> m_pendingDrops;
    QList<TableMeta> m_catalogue;
    QHash<unsigned, QList<IndexMeta>> m_indexCatalogue; // by the table's oid
    bool m_catalogueRead = false;
    bool m_readOnlySession = false;
    int m_rebuildCount = 0;
    int m_indexBuildCount = 0;
};

// How long a connection waits for a server that does not answer, unless the
// connection string or PGCONNECT_TIMEOUT says otherwise.
inline constexpr int kDefaultConnectTimeoutSeconds = 10;

// True when a connection setting names a database server (a libpq connection
// string "key=value ..." or a postgres:// URI) rather than a database file.
bool IsServerConnectionString(const QString &text);

// The SQL the program writes (Jet-like: "?" and ":name" parameters, [names],
// names in any case) in PostgreSQL's dialect: every name outside quotes in
// lower case, parameters numbered $1.., text literals untouched. The names of
// ":name" parameters in order of their numbers are returned through names.
QString TranslateToPostgres(const QString &sql, QStringList *names = nullptr);

// The lower-case name a table, column or index has on the server.
QString PgName(const QString &name);
