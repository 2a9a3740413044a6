// The contract every database engine of Ormena keeps (SQLite for the file,
// PostgreSQL for the server): a connection opened from a connection string that
// runs the Jet schema statements and parameterised queries, answers the
// catalogue questions and keeps Jet's rules (case-blind text, sized text that
// refuses longer values, identity seeds). The datasets, the schema tools and
// the data module see only this; each engine's own header adds what is its own.
//
// Every failure throws OrmenaError with a Russian message; nothing fails silently.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <utility>

// The column kinds of a Jet database, as the toolkit declares them.
enum class DbColumnKind {
    Unknown,  // a column declared by other means than this engine
    AutoInc,  // INT IDENTITY(seed,1): 32-bit key numbered by the engine
    Text,     // TEXT(n): at most n characters (1..255)
    Integer,  // INT: 32-bit signed integer
    Image,    // IMAGE: bytes of a whole file
    LongText, // TEXT: text without a length
    Float,    // FLOAT
    Bit,      // BIT: Boolean
    Money,    // MONEY
    DateTime, // DATETIME
    Binary,   // BINARY
};

struct DbColumnInfo {
    QString name;         // as stored
    DbColumnKind kind = DbColumnKind::Unknown;
    int size = 0;         // characters of sized text; 0 for every other kind
    bool identity = false;
    QString declaredType; // the type text the file holds, e.g. "TEXT(250)"
};

// How an index treats rows with an empty (null) indexed column.
enum class DbIndexNullMode { None, DisallowNull, IgnoreNull };

struct DbIndexInfo {
    QString name;        // the name the index was created with
    QStringList columns; // in index order, as stored in the table
    bool unique = false;
    DbIndexNullMode nullMode = DbIndexNullMode::None;
};

// One prepared statement with its result rows. Parameters are written "?" or
// ":name" in the statement text and bound by value; every value, text above
// all, reaches the database as a bound parameter, never as SQL text.
//
// Values read back are typed by the column's declared kind: Integer/AutoInc ->
// int (qlonglong when out of 32-bit range), Text/LongText -> QString, Bit ->
// bool, Float/Money -> double, DateTime -> QDateTime, Image/Binary ->
// QByteArray; a column without a declared kind (an expression) by its stored
// value. NULL reads as an invalid QVariant.
class DbQuery {
public:
    virtual ~DbQuery() = default;

    virtual QString Sql() const = 0;

    // Parameters: positions are 0-based (as in QSqlQuery); names include the
    // leading ":" or not, either way.
    virtual int ParameterCount() const = 0;
    virtual void BindValue(int position, const QVariant &value) = 0;
    virtual void BindValue(const QString &name, const QVariant &value) = 0;
    virtual void ClearBindings() = 0;

    // Runs the statement on the first call and moves to the next row; false
    // after the last row. A failing step throws and leaves the query reset.
    virtual bool Next() = 0;
    // Runs the statement to its end, discarding rows (for INSERT/UPDATE/DELETE).
    virtual void Exec() = 0;
    // Back to before the first row; bindings are kept.
    virtual void Reset() = 0;
    // False once the owning connection was closed; any use then throws.
    virtual bool IsValid() const = 0;

    // Result columns, known as soon as the query is prepared.
    virtual int ColumnCount() const = 0;
    virtual QString ColumnName(int column) const = 0;
    // Index of a result column by name (trimmed, case-blind, Cyrillic included); -1 when absent.
    virtual int ColumnIndex(const QString &name) const = 0;
    virtual DbColumnKind ColumnKind(int column) const = 0;
    virtual QString ColumnDeclaredType(int column) const = 0;
    // The table and column a result column reads, empty for an expression.
    virtual QString ColumnTable(int column) const = 0;
    virtual QString ColumnOrigin(int column) const = 0;

    // Values of the current row.
    virtual QVariant Value(int column) const = 0;
    // Throws when the query has no column of that name.
    virtual QVariant Value(const QString &name) const = 0;
    virtual bool IsNull(int column) const = 0;
};

// The connection every part of the program uses. It is closed until opened
// explicitly or on demand: every operation that needs the file opens it from
// the connection string ("Data Source=" path, "Mode=" word).
class DbConnection : public QObject {
    Q_OBJECT
public:
    explicit DbConnection(QObject *parent = nullptr) : QObject(parent) {}
    ~DbConnection() override = default;

    // The connection string, read and written while closed (writing it on an
    // open connection throws).
    virtual QString ConnectionString() const = 0;
    virtual void SetConnectionString(const QString &text) = 0;
    // The path after "Data Source=" in the connection string.
    virtual QString DatabasePath() const = 0;

    // Opens the file named by the connection string. A missing file, a file
    // that is not an SQLite database or an unreadable one throws, naming the
    // file; the file is left untouched. "Mode=Read" opens read-only.
    virtual void Open() = 0;
    // Emits AboutToClose, invalidates every query of the connection, rolls back
    // an open transaction and closes the file. Closing a closed connection does nothing.
    virtual void Close() = 0;
    virtual bool IsConnected() const = 0;

    // Runs one statement: the Jet schema statements (CREATE TABLE with or
    // without columns, ALTER TABLE ADD COLUMN / ALTER COLUMN, CREATE [UNIQUE]
    // INDEX ... [WITH DISALLOW NULL | WITH IGNORE NULL], DROP INDEX ... ON ...,
    // DROP TABLE) are carried out on SQLite; any other statement is passed to
    // SQLite as written. Rows it returns are discarded.
    virtual void Execute(const QString &statement) = 0;
    // Prepares one statement (SQLite's own dialect) for binding and stepping.
    virtual std::unique_ptr<DbQuery> Prepare(const QString &sql) = 0;

    virtual qint64 LastInsertId() const = 0;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    virtual qint64 Changes() const = 0;

    // Transactions nest: an inner begin is a savepoint of the outer one.
    virtual void BeginTransaction() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual int TransactionDepth() const = 0;
    // Begins an outermost transaction that only reads and sees one snapshot of
    // the database, the one of this call, whatever other connections commit
    // meanwhile (a copy of the whole database reads through it). It ends with
    // Commit() or Rollback(); inside another transaction it throws.
    virtual void BeginReadSnapshot() = 0;

    // The condition that a column (its name as written in SQL, quoted) holds
    // exactly the value bound to the next "?", empty equal to empty: text is
    // compared letter for letter, case included, unlike every other comparison
    // of the engine (the check that a row is still what an operator read).
    virtual QString ExactMatchCondition(const QString &column, DbColumnKind kind) const = 0;

    // Catalogue. Names are matched trimmed and case-blind, Cyrillic included.
    // Tables and views without the engine's and SQLite's own tables.
    virtual QStringList TableNames() = 0;
    // The stored name of a table or view, empty when there is none.
    virtual QString FindTable(const QString &name) = 0;
    // Columns in table order; throws when there is no such table.
    virtual QList<DbColumnInfo> Columns(const QString &table) = 0;
    // Indexes by the names they were created with; throws when there is no such table.
    virtual QList<DbIndexInfo> Indexes(const QString &table) = 0;

    // A marker that differs whenever the database may have changed since an
    // earlier marker of this connection was taken: a commit by any other
    // connection, or a row written through this one. Nothing (the default)
    // when the engine cannot tell: every list must then be read again.
    virtual std::optional<QByteArray> ChangeMarker() { return std::nullopt; }
    // Whether the engine's ORDER BY puts texts in the order of their
    // case-folded UTF-16 codes, nulls first, as a sort of rows in memory does
    // (TDataSet::SortRows). Where it does not, rows are sorted in memory only
    // when the first key decides every comparison.
    virtual bool OrdersTextsByFoldedCodes() const { return false; }

    // Why nothing can be written through this open connection (opened
    // read-only, a file or folder that cannot be written, a read-only server
    // session), in Russian; empty when writing is possible or the connection
    // is closed.
    virtual QString ReadOnlyReason() const { return QString(); }

signals:
    // Sent before the file is closed, so datasets can drop their rows and queries.
    void AboutToClose();
};

// Holds a transaction (or a savepoint inside one) for a scope: rolled back
// unless Commit() was called.
class DbTransaction {
public:
    explicit DbTransaction(DbConnection &connection);
    ~DbTransaction();
    DbTransaction(const DbTransaction &) = delete;
    DbTransaction &operator=(const DbTransaction &) = delete;
    void Commit();

private:
    DbConnection &m_connection;
    bool m_done = false;
};

// The value of one key ("Data Source=", "Mode=") of a connection string: it
// runs to the next ";" that starts another key (so a ";" inside a path does not
// cut it) or to the end; empty when the key is absent.
QString ConnectionStringValue(const QString &text, const QString &key);

// The order of text everywhere in Ormena (the engines' collation, sorting in
// memory): -1, 0 or 1, case-blind for every alphabet, Cyrillic included.
int CompareNoCase(const QString &a, const QString &b);
