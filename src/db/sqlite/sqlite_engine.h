// The file engine of Ormena: the engine contract (db/engine/db_connection.h)
// kept on one SQLite database file, opened from a connection string; the Jet
// statements the schema toolkit composes are translated for SQLite.
//
// Every failure throws OrmenaError with a Russian message that names what went
// wrong; nothing fails silently. A file that is not an SQLite database is never
// written to. Single-threaded: a connection and its queries belong to one thread.
#pragma once

#include "db/engine/db_connection.h"

#include <QSet>

struct sqlite3;
struct sqlite3_stmt;
class BackgroundIntegrityCheck;
class DatabaseFileUse;

// Creates an empty SQLite database file (the engine's own header values set).
// Throws with a Russian message when the file cannot be created; an existing
// file is an error here (the caller decides whether to create).
void CreateSqliteDatabaseFile(const QString &path);

// Why a file at the path cannot be opened as a database of this engine, or an
// empty text when it can (an SQLite file, or an empty file). Reads the header only.
QString ForeignFileReason(const QString &path);

// Why changes to the database file at the path cannot be saved (the file or
// its folder cannot be written), or an empty text when they can.
QString ReadOnlyReason(const QString &path);

// Reads the whole file once, read-only, and throws UnusableDatabaseFile (see
// db/database_errors.h) naming the file when it is damaged or is not a
// database of this engine. Nothing is written to the file.
void VerifyDatabaseFile(const QString &path);

// SQLite's full integrity check of the file, read-only, with the engine's
// collation registered: the problems found (at most 100), empty when the file
// is sound. A file that is not a database throws UnusableDatabaseFile, one that
// cannot be read OrmenaError.
QStringList DatabaseIntegrityProblems(const QString &path);


class SqliteQuery;

// The real connection, on the SQLite C API.
class SqliteConnection final : public DbConnection {
    Q_OBJECT
public:
    explicit SqliteConnection(QObject *parent = nullptr);
    ~SqliteConnection() override;

    QString ConnectionString() const override { return m_connectionString; }
    void SetConnectionString(const QString &text) override;
    QString DatabasePath() const override;

    void Open() override;
    void Close() override;
    bool IsConnected() const override { return m_db != nullptr; }

    void Execute(const QString &statement) override;
    std::unique_ptr<DbQuery> Prepare(const QString &sql) override;
    qint64 LastInsertId() const override;
    qint64 Changes() const override;

    void BeginTransaction() override;
    void Commit() override;
    void Rollback() override;
    int TransactionDepth() const override { return m_transactionDepth; }
    void BeginReadSnapshot() override;
    QString ExactMatchCondition(const QString &column, DbColumnKind kind) const override;

    QStringList TableNames() override;
    QString FindTable(const QString &name) override;
    QList<DbColumnInfo> Columns(const QString &table) override;
    QList<DbIndexInfo> Indexes(const QString &table) override;
    // SQLite's data version (commits by other connections) and this
    // connection's own count of changed rows; nothing while the file is closed.
    std::optional<QByteArray> ChangeMarker() override;
    // The case-blind collation of every text column folds case and compares codes.
    bool OrdersTextsByFoldedCodes() const override { return true; }
    QString ReadOnlyReason() const override;

    // For the engine's own parts (schema editing, tests): the raw handle,
    // opened on demand.
    sqlite3 *Handle();
    // Runs SQL of SQLite's dialect directly (no Jet translation, several
    // statements allowed), throwing on failure.
    void ExecuteNative(const QString &sql);
    // The Russian message for the connection's last failure (see SqliteErrorText);
    // a broken unique index is named by table, columns and index.
    QString DescribeFailure(int resultCode);
    // Throws the error class of a failure (see db/database_errors.h) with the message.
    [[noreturn]] void ThrowFailure(int resultCode, const QString &message);
    // Names (SQLite's) of indexes whose DROP INDEX has been accepted but not yet
    // carried out: a CREATE INDEX that restores the same definition keeps them.
    QSet<QString> &PendingIndexDrops() { return m_pendingDrops; }
    // Carries out the pending index drops now.
    void ApplyPendingIndexDrops();
    // How many tables were rebuilt through this connection (for tests and the benchmark).
    int RebuildCount() const { return m_rebuildCount; }
    void NoteRebuild() { ++m_rebuildCount; }
    // How many indexes were built through this connection (a CREATE INDEX that
    // took back a pending drop builds none).
    int IndexBuildCount() const { return m_indexBuildCount; }
    void NoteIndexBuild() { ++m_indexBuildCount; }

private:
    friend class SqliteQuery;
    void EnsureOpen();
    void Forget(SqliteQuery *query);

    QString m_connectionString;
    QString m_openPath; // the path the handle (or pending drops) belong to
    sqlite3 *m_db = nullptr;
    int m_transactionDepth = 0;
    QSet<SqliteQuery *> m_queries;
    QSet<QString> m_pendingDrops;
    int m_rebuildCount = 0;
    int m_indexBuildCount = 0;
    // The whole-file check running beside the start for this file: writes wait
    // for it, and after damage they are refused (see background_integrity_check.h).
    std::shared_ptr<BackgroundIntegrityCheck> m_integrity;
    // Tells other Ormena processes that this one has the file open, so that
    // none of them puts another file in its place meanwhile.
    std::unique_ptr<DatabaseFileUse> m_fileUse;
    static int AuthorizeWrite(void *self, int action, const char *, const char *, const char *, const char *);
};

// The Russian text for an SQLite failure on a connection: what happened, then
// SQLite's own words in parentheses.
QString SqliteErrorText(sqlite3 *db, int resultCode);
