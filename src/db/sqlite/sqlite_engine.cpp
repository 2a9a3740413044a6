/*
 * Implements the engine interface on SQLite. SqliteConnection checks a file's header before SQLite
 * opens it, registers the engine's functions, and hands out SqliteQuery objects. These wrap
 * prepared statements and convert values by each column's declared type. The connection tracks
 * every live query so Close can finalize their statements, and nests transactions with numbered
 * savepoints. While a background integrity check of the file runs, an authorizer makes writes wait
 * for it. Free functions map SQLite result codes to Russian messages and error classes, check
 * headers and integrity, and create owner-only files.
 */
#include "db/sqlite/sqlite_engine.h"

#include "common/errors.h"
#include "db/engine/database_errors.h"
#include "db/engine/database_file_lock.h"
#include "db/sqlite/background_integrity_check.h"
#include "db/sqlite/sqlite_functions.h"
#include "db/sqlite/sqlite_schema_editor.h"
#include "db/sqlite/sqlite_statement_text.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTime>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <limits>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// "ORMN": marks the files this engine creates (other SQLite files open too).
constexpr int kApplicationId = 0x4F524D4E;
// How long a connection here waits on another's lock before SQLite reports the database as busy.
constexpr int kBusyTimeoutMs = 5000;

// A null C string gives a null QString, so a missing name from SQLite reads as empty.
QString FromUtf8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Whether a statement part the authorizer names may write to the file. Reading
// actions (and pragmas that only read or set the connection) do not. `name` is
// the table of an INSERT, UPDATE or DELETE, the pragma of a PRAGMA; `argument`
// the pragma's value.
bool WritingAction(int action, const char *name, const char *argument)
{
    // The default answers true, so CREATE, DROP, ALTER, ATTACH and any action not listed are
    // treated as writes.
    switch (action) {
    case SQLITE_READ:
    case SQLITE_SELECT:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
        return false;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        // The catalogue's own rows: SQLite names them also when it declares
        // the table of a table-valued pragma (pragma_table_info) for reading.
        // A real schema change is named by its own CREATE, DROP or ALTER.
        return !name
            || (sqlite3_stricmp(name, "sqlite_master") != 0 && sqlite3_stricmp(name, "sqlite_schema") != 0
                && sqlite3_stricmp(name, "sqlite_temp_master") != 0);
    case SQLITE_PRAGMA: {
        if (!argument || !name)
            return false;
        static const char *const writing[] = {"application_id", "user_version",       "schema_version",
                                              "journal_mode",   "page_size",          "auto_vacuum",
                                              "incremental_vacuum", "wal_checkpoint", "optimize",
                                              "writable_schema"};
        for (const char *pragma : writing)
            if (sqlite3_stricmp(name, pragma) == 0)
                return true;
        return false;
    }
    default:
        return true;
    }
}

} // namespace

// SQLite calls this while preparing each statement, once per action. Blocking in WaitPassed
// therefore delays the prepare, not the step. Returning SQLITE_DENY makes the prepare fail with
// SQLITE_AUTH, which ThrowFailure turns into the check's UnusableDatabaseFile.
int SqliteConnection::AuthorizeWrite(void *self, int action, const char *third, const char *fourth, const char *,
                                     const char *)
{
    auto *connection = static_cast<SqliteConnection *>(self);
    const std::shared_ptr<BackgroundIntegrityCheck> &check = connection->m_integrity;
    if (!check || !WritingAction(action, third, fourth))
        return SQLITE_OK;
    // The first write waits for the check; after damage, every write is refused.
    return check->WaitPassed() ? SQLITE_OK : SQLITE_DENY;
}


namespace {

// Hides SQLite's internal tables and the engine's own ormena_ tables from TableNames.
bool IsSystemName(const QString &name)
{
    return name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive)
        || name.startsWith(QLatin1String("ormena_"), Qt::CaseInsensitive);
}

} // namespace

// ---------------------------------------------------------------------------
// Messages

// Throws the error class an SQLite result code calls for.
[[noreturn]] void ThrowSqliteFailure(int resultCode, const QString &message)
{
    // Chooses by the primary code in the low byte, so an extended code such as
    // SQLITE_CORRUPT_INDEX falls under SQLITE_CORRUPT.
    switch (resultCode & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        throw UnusableDatabaseFile(message);
    case SQLITE_READONLY:
        // A file put in place of the open one can be written; this connection
        // only holds the old one, and says so rather than "read-only".
        if (resultCode == SQLITE_READONLY_DBMOVED)
            throw OrmenaError(message);
        throw ReadOnlyDatabase(message);
    default:
        throw OrmenaError(message);
    }
}

// Tries the exact extended code first, then the primary code, then patterns in SQLite's own
// message; the text Russian users see usually ends with SQLite's words in parentheses. Without a
// connection, the generic text for the code stands in for that message.
QString SqliteErrorText(sqlite3 *db, int resultCode)
{
    const QString own = db ? FromUtf8(sqlite3_errmsg(db)) : FromUtf8(sqlite3_errstr(resultCode));
    const int primary = resultCode & 0xFF;
    auto withOwn = [&own](const QString &text) { return text + QStringLiteral(" (") + own + QLatin1Char(')'); };
    switch (resultCode) {
    case SQLITE_CONSTRAINT_CHECK: {
        const QString prefix = QStringLiteral("CHECK constraint failed: ");
        // A CHECK constraint whose name starts with the Russian "text longer" phrase already holds
        // the whole message, so only a period is added.
        if (own.startsWith(prefix)) {
            const QString name = own.mid(prefix.size());
            if (name.startsWith(QStringLiteral("Текст длиннее")))
                return name + QLatin1Char('.');
        }
        return withOwn(QStringLiteral("Значение не проходит проверку поля"));
    }
    case SQLITE_CONSTRAINT_TRIGGER:
        return own; // the engine's triggers raise Russian messages themselves
    case SQLITE_READONLY_DBMOVED:
        return QStringLiteral("Файл базы данных заменён другим файлом (например, восстановлен из копии) или перемещён, "
                              "пока программа держала его открытым; изменения в прежний файл не записываются. "
                              "Закройте программу и откройте базу данных снова.");
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_ROWID:
        return withOwn(QStringLiteral("Нарушена уникальность: такое значение в таблице уже есть"));
    case SQLITE_CONSTRAINT_NOTNULL:
        return withOwn(QStringLiteral("Поле не может быть пустым"));
    default:
        break;
    }
    switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return withOwn(QStringLiteral("База данных занята другим соединением или программой"));
    case SQLITE_READONLY:
        // SQLite's own words ("attempt to write a readonly database") add nothing the operator can use.
        return QStringLiteral("База данных открыта только для чтения, изменения невозможны.");
    case SQLITE_FULL:
        return withOwn(QStringLiteral("Нет места на диске для записи в базу данных"));
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return withOwn(QStringLiteral("Файл базы данных повреждён или не является базой данных SQLite"));
    case SQLITE_CANTOPEN:
        return withOwn(QStringLiteral("Не удаётся открыть файл базы данных"));
    case SQLITE_IOERR:
        return withOwn(QStringLiteral("Ошибка чтения или записи файла базы данных"));
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return withOwn(QStringLiteral("Нет прав на это действие с базой данных"));
    case SQLITE_TOOBIG:
        return withOwn(QStringLiteral("Значение слишком велико для базы данных"));
    case SQLITE_CONSTRAINT:
        return withOwn(QStringLiteral("Значение нарушает ограничение таблицы"));
    case SQLITE_MISMATCH:
        return withOwn(QStringLiteral("Значение не подходит по типу"));
    default:
        break;
    }
    // These patterns catch errors that carry only a generic code, where the message itself tells
    // what was missing.
    static const QRegularExpression noTable(QStringLiteral("^no such table: (.*)$"));
    static const QRegularExpression noColumn(QStringLiteral("^no such column: (.*)$"));
    QRegularExpressionMatch m = noTable.match(own);
    if (m.hasMatch())
        return withOwn(QStringLiteral("Нет таблицы \"%1\"").arg(m.captured(1)));
    m = noColumn.match(own);
    if (m.hasMatch())
        return withOwn(QStringLiteral("Нет поля \"%1\"").arg(m.captured(1)));
    if (own.contains(QLatin1String("syntax error")))
        return withOwn(QStringLiteral("Синтаксическая ошибка в тексте запроса"));
    return withOwn(QStringLiteral("Ошибка базы данных"));
}

// ---------------------------------------------------------------------------
// Files

QString ForeignFileReason(const QString &path)
{
    // Returns an empty string when the file is fit for SQLite: either empty or starting with the
    // full 100-byte SQLite header. A non-empty file shorter than 100 bytes is foreign even if it
    // starts with the SQLite text. Access files are recognised by the text at byte 4, and get a
    // message of their own.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Файл базы данных \"%1\" не открывается для чтения (%2).").arg(path, file.errorString());
    const QByteArray header = file.read(100);
    if (header.isEmpty())
        return QString(); // an empty file is an empty database
    static const QByteArray sqlite("SQLite format 3\0", 16);
    if (header.size() == 100 && header.startsWith(sqlite))
        return QString();
    if (header.mid(4, 15) == "Standard Jet DB" || header.mid(4, 15) == "Standard ACE DB")
        return QStringLiteral("Файл \"%1\" — база данных Microsoft Access (Jet), а программа работает с базами "
                              "SQLite. Файл не изменён; перенесите данные или уберите файл.")
            .arg(path);
    return QStringLiteral("Файл \"%1\" не является базой данных SQLite. Файл не изменён.").arg(path);
}

// Returns an empty string when writing is possible. An unwritable folder also counts, because
// SQLite creates its journal next to the file, and this applies too when the file does not exist
// yet.
QString ReadOnlyReason(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo file(path);
    if (file.exists() && !file.isWritable())
        return QStringLiteral("Файл базы данных \"%1\" доступен только для чтения: изменения в нём не сохраняются.")
            .arg(path);
    const QFileInfo folder(file.absolutePath());
    if (!folder.isWritable())
        return QStringLiteral("Папка \"%1\" с базой данных закрыта для записи: изменения в базе не сохраняются.")
            .arg(folder.filePath());
    return QString();
}

namespace {

// Runs SQLite's integrity check ("quick" reads every page without comparing
// indexes with their tables) on the file opened read-only, with the engine's
// collation and functions registered. The problems it lists, at most `limit`;
// a file SQLite cannot read as a database gives its reason as the one problem.
QStringList IntegrityCheck(const QString &path, bool quick, int limit)
{
    const QString foreign = ForeignFileReason(path);
    if (!foreign.isEmpty())
        throw UnusableDatabaseFile(foreign);
    // An empty file has no pages to check, so it reports no problems.
    if (QFileInfo(path).size() == 0)
        return {};
    // Read-only: the check itself never writes, not even to roll back a journal
    // that a killed process left (the program's own opening does that).
    sqlite3 *db = nullptr;
    // The path is percent-encoded, except for '/', so characters such as '?', '#' or '%' in a
    // folder name are not read as URI syntax.
    const QByteArray uri =
        QStringLiteral("file:%1?mode=ro").arg(QString::fromUtf8(QUrl::toPercentEncoding(path, "/"))).toUtf8();
    int rc = sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    QStringList problems;
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        try {
            RegisterEngineFunctions(db);
        } catch (const OrmenaError &) {
            sqlite3_close(db);
            throw;
        }
        sqlite3_stmt *statement = nullptr;
        // The number in parentheses caps how many problem rows SQLite returns.
        const QByteArray sql = QStringLiteral("PRAGMA %1(%2)")
                                   .arg(quick ? QStringLiteral("quick_check") : QStringLiteral("integrity_check"))
                                   .arg(limit)
                                   .toUtf8();
        rc = sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
        // Each row resets rc to SQLITE_OK, so the loop ends only on SQLITE_DONE or an error, and
        // DONE then counts as success.
        while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
            const QString line = FromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
            if (line != QLatin1String("ok"))
                problems.append(line);
            rc = SQLITE_OK;
        }
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
        sqlite3_finalize(statement);
    }
    const int primary = rc & 0xFF;
    QString failure;
    if (rc != SQLITE_OK)
        failure = SqliteErrorText(db, rc);
    sqlite3_close(db);
    // Damage found while opening or reading becomes one more problem in the list. Any other
    // failure, such as a busy file, throws instead.
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        problems.append(failure);
    else if (rc != SQLITE_OK)
        throw OrmenaError(QStringLiteral("Не удалось проверить файл базы данных \"%1\": %2").arg(path, failure));
    return problems;
}

} // namespace

// A quick check that stops at the first problem. Only damage throws: a busy or unreadable file
// returns quietly, because opening the file reports it anyway.
void VerifyDatabaseFile(const QString &path)
{
    QStringList problems;
    try {
        problems = IntegrityCheck(path, true, 1);
    } catch (const UnusableDatabaseFile &) {
        throw;
    } catch (const OrmenaError &) {
        return; // busy or unreadable: the check's own steps report it
    }
    if (!problems.isEmpty())
        throw UnusableDatabaseFile(QStringLiteral("Файл базы данных \"%1\" повреждён: %2\rФайл не изменён. "
                                                  "Восстановите его из резервной копии.")
                                       .arg(path, problems.first()));
}

// The full check, indexes against tables included, listing up to 100 problems.
QStringList DatabaseIntegrityProblems(const QString &path)
{
    return IntegrityCheck(path, false, 100);
}

// O_EXCL fails if the name appears between the check and the open, so an existing file is never
// taken over. Mode 0600 is still narrowed by the process umask. SQLite then writes the application
// id and user version 1 into the empty file. If that fails, the file is removed so no empty file
// is left behind.
void CreateSqliteDatabaseFile(const QString &path)
{
    if (QFileInfo::exists(path))
        throw OrmenaError(QStringLiteral("Файл базы данных \"%1\" уже существует.").arg(path));
    // The file holds every value and stored document: it is created for its
    // owner alone (SQLite gives its journal the same mode), and a link planted
    // at the name is never followed.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // The usual causes in the operator's words; any other as the system says it.
        const int error = errno;
        QString cause;
        switch (error) {
        case EACCES:
        case EPERM:
            cause = QStringLiteral("нет права записи в папку \"%1\"").arg(QFileInfo(path).absolutePath());
            break;
        case EROFS:
            cause = QStringLiteral("папка \"%1\" на диске, доступном только для чтения").arg(QFileInfo(path).absolutePath());
            break;
        case ENOSPC:
        case EDQUOT:
            cause = QStringLiteral("на диске нет места");
            break;
        case ENOENT:
        case ENOTDIR:
            cause = QStringLiteral("нет папки \"%1\"").arg(QFileInfo(path).absolutePath());
            break;
        default:
            cause = QString::fromLocal8Bit(strerror(error));
        }
        throw DatabaseUnavailable(QStringLiteral("Не удалось создать файл базы данных \"%1\": %2.").arg(path, cause));
    }
    ::close(fd);
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db,
                          QStringLiteral("PRAGMA application_id=%1; PRAGMA user_version=1;")
                              .arg(kApplicationId)
                              .toUtf8()
                              .constData(),
                          nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const QString reason = SqliteErrorText(db, rc);
        sqlite3_close(db);
        QFile::remove(path); // the empty file made above
        throw OrmenaError(QStringLiteral("Не удалось создать файл базы данных \"%1\": %2").arg(path, reason));
    }
    sqlite3_close(db);
}

// ---------------------------------------------------------------------------
// Queries

class SqliteQuery final : public DbQuery {
public:
    // Takes over the prepared statement and describes its columns once, so the column methods
    // never touch SQLite again.
    SqliteQuery(SqliteConnection *connection, sqlite3_stmt *statement, QString sql)
        : m_connection(connection), m_statement(statement), m_sql(std::move(sql))
    {
        DescribeColumns();
    }
    // Unregisters before finalizing. After Detach, m_connection is null and the statement has
    // already been finalized, so finalizing null does nothing.
    ~SqliteQuery() override
    {
        if (m_connection)
            m_connection->Forget(this);
        sqlite3_finalize(m_statement);
    }

    // Called by the connection when it closes.
    void Detach()
    {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
        m_connection = nullptr;
        m_hasRow = false;
    }

    QString Sql() const override { return m_sql; }
    bool IsValid() const override { return m_statement != nullptr; }

    int ParameterCount() const override
    {
        RequireValid();
        return sqlite3_bind_parameter_count(m_statement);
    }

    // Positions count from 0 here and from 1 in SQLite. Rewinding first is needed because SQLite
    // refuses to bind to a statement in the middle of running. It also clears m_done, so the next
    // Next runs the statement again.
    void BindValue(int position, const QVariant &value) override
    {
        RequireValid();
        if (position < 0 || position >= sqlite3_bind_parameter_count(m_statement))
            throw OrmenaError(QStringLiteral("В запросе нет параметра с номером %1 (параметров %2).\r%3")
                                  .arg(position)
                                  .arg(sqlite3_bind_parameter_count(m_statement))
                                  .arg(m_sql));
        Rewind();
        Bind(position + 1, value);
    }

    // A bare name gets ':' in front, so "id" binds ":id", while "@id" and "$id" are used as
    // written.
    void BindValue(const QString &name, const QVariant &value) override
    {
        RequireValid();
        QString key = name.trimmed();
        if (!key.startsWith(QLatin1Char(':')) && !key.startsWith(QLatin1Char('@'))
            && !key.startsWith(QLatin1Char('$')))
            key.prepend(QLatin1Char(':'));
        const int index = sqlite3_bind_parameter_index(m_statement, key.toUtf8().constData());
        if (index == 0)
            throw OrmenaError(QStringLiteral("В запросе нет параметра \"%1\".\r%2").arg(key, m_sql));
        Rewind();
        Bind(index, value);
    }

    void ClearBindings() override
    {
        RequireValid();
        Rewind();
        sqlite3_clear_bindings(m_statement);
    }

    // Once SQLITE_DONE has been seen, m_done keeps later calls returning false instead of stepping
    // again. Only Rewind, Reset, Exec or binding starts the statement over.
    bool Next() override
    {
        RequireValid();
        if (m_done)
            return false;
        // A writing statement first applies the connection's deferred index drops, before its
        // first step; read-only statements leave them pending.
        if (!m_started && !sqlite3_stmt_readonly(m_statement))
            m_connection->ApplyPendingIndexDrops();
        m_started = true;
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW) {
            m_hasRow = true;
            return true;
        }
        m_hasRow = false;
        if (rc == SQLITE_DONE) {
            m_done = true;
            sqlite3_reset(m_statement); // releases the read lock; bindings stay
            return false;
        }
        // The error text is read before sqlite3_reset, so it describes this step. Clearing
        // m_started lets the pending drops be applied again on a retry.
        const QString message = m_connection->DescribeFailure(rc);
        sqlite3_reset(m_statement);
        m_started = false;
        m_connection->ThrowFailure(rc, message);
    }

    // Runs from the start with the current bindings and discards any rows.
    void Exec() override
    {
        Rewind();
        while (Next()) {
        }
    }

    void Reset() override
    {
        RequireValid();
        Rewind();
    }

    int ColumnCount() const override { return static_cast<int>(m_columns.size()); }
    QString ColumnName(int column) const override { return ColumnAt(column).name; }
    // Matches names trimmed and case-insensitive; the first match wins, and -1 means no such
    // column.
    int ColumnIndex(const QString &name) const override
    {
        const QString wanted = name.trimmed();
        for (int i = 0; i < m_columns.size(); ++i)
            if (m_columns.at(i).name.trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    DbColumnKind ColumnKind(int column) const override { return ColumnAt(column).kind; }
    QString ColumnDeclaredType(int column) const override { return ColumnAt(column).declaredType; }
    QString ColumnTable(int column) const override { return ColumnAt(column).table; }
    QString ColumnOrigin(int column) const override { return ColumnAt(column).origin; }

    // Converts by SQLite's storage class and the column's declared kind. For example, integer 1 in
    // a Bit column gives true, 5 in a Text column gives "5", and 3000000000 in an Integer column
    // gives a qlonglong. The column index is checked before the row, so a bad index is reported
    // first.
    QVariant Value(int column) const override
    {
        const ColumnDescription &description = ColumnAt(column);
        RequireRow();
        switch (sqlite3_column_type(m_statement, column)) {
        case SQLITE_NULL:
            return QVariant();
        case SQLITE_INTEGER: {
            const qint64 v = sqlite3_column_int64(m_statement, column);
            switch (description.kind) {
            case DbColumnKind::Bit:
                return QVariant(v != 0);
            case DbColumnKind::Float:
            case DbColumnKind::Money:
                return QVariant(static_cast<double>(v));
            case DbColumnKind::Text:
            case DbColumnKind::LongText:
                return QVariant(QString::number(v));
            default:
                if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
                    return QVariant(static_cast<int>(v));
                return QVariant(static_cast<qlonglong>(v));
            }
        }
        case SQLITE_FLOAT: {
            const double v = sqlite3_column_double(m_statement, column);
            if (description.kind == DbColumnKind::Bit)
                return QVariant(v != 0);
            return QVariant(v);
        }
        case SQLITE_BLOB: {
            const auto *data = static_cast<const char *>(sqlite3_column_blob(m_statement, column));
            return QVariant(QByteArray(data, sqlite3_column_bytes(m_statement, column)));
        }
        default: {
            const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
            QString text = QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
            // Decoding reserves a character per byte: Cyrillic text would keep
            // twice the room it needs in every row of a long list.
            if (text.capacity() > text.size() + 8)
                text.squeeze();
            // Text that does not parse as a date is returned as the plain string.
            if (description.kind == DbColumnKind::DateTime) {
                const QDateTime parsed = StorageTextToDateTime(text);
                if (parsed.isValid())
                    return QVariant(parsed);
            }
            // Text stored in an Image or Binary column comes back as its UTF-8 bytes.
            if (description.kind == DbColumnKind::Image || description.kind == DbColumnKind::Binary)
                return QVariant(text.toUtf8());
            return QVariant(text);
        }
        }
    }

    QVariant Value(const QString &name) const override
    {
        const int index = ColumnIndex(name);
        if (index < 0)
            throw OrmenaError(QStringLiteral("В результате запроса нет поля \"%1\".\r%2").arg(name, m_sql));
        return Value(index);
    }

    bool IsNull(int column) const override
    {
        ColumnAt(column);
        RequireRow();
        return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
    }

private:
    struct ColumnDescription {
        QString name;
        QString declaredType;
        QString table;
        QString origin;
        DbColumnKind kind = DbColumnKind::Unknown;
    };

    // The table and origin names are empty for computed columns. Only Integer columns that come
    // from a table are checked for AUTOINCREMENT, through that table's metadata.
    void DescribeColumns()
    {
        const int count = sqlite3_column_count(m_statement);
        sqlite3 *db = sqlite3_db_handle(m_statement);
        for (int i = 0; i < count; ++i) {
            ColumnDescription c;
            c.name = FromUtf8(sqlite3_column_name(m_statement, i));
            c.declaredType = FromUtf8(sqlite3_column_decltype(m_statement, i));
            c.table = FromUtf8(sqlite3_column_table_name(m_statement, i));
            c.origin = FromUtf8(sqlite3_column_origin_name(m_statement, i));
            c.kind = KindOfDeclaredType(c.declaredType);
            if (c.kind == DbColumnKind::Integer && !c.table.isEmpty()) {
                int autoinc = 0;
                if (sqlite3_table_column_metadata(db, sqlite3_column_database_name(m_statement, i),
                                                  sqlite3_column_table_name(m_statement, i),
                                                  sqlite3_column_origin_name(m_statement, i), nullptr, nullptr,
                                                  nullptr, nullptr, &autoinc)
                        == SQLITE_OK
                    && autoinc)
                    c.kind = DbColumnKind::AutoInc;
            }
            m_columns.append(c);
        }
    }

    void RequireValid() const
    {
        if (!m_statement)
            throw OrmenaError(
                QStringLiteral("Запрос закрыт: соединение с базой данных было закрыто.\r%1").arg(m_sql));
    }
    void RequireRow() const
    {
        RequireValid();
        if (!m_hasRow)
            throw OrmenaError(QStringLiteral("У запроса нет текущей записи.\r%1").arg(m_sql));
    }
    const ColumnDescription &ColumnAt(int column) const
    {
        if (column < 0 || column >= m_columns.size())
            throw OrmenaError(QStringLiteral("В результате запроса нет поля с номером %1.\r%2").arg(column).arg(m_sql));
        return m_columns.at(column);
    }
    // Makes the statement run from its first row again; bindings stay.
    void Rewind()
    {
        RequireValid();
        sqlite3_reset(m_statement);
        m_started = false;
        m_done = false;
        m_hasRow = false;
    }

    // An invalid or null variant binds NULL, and a bool binds as 0 or 1. An unsigned value above
    // the largest qint64, such as 2^63, throws instead of wrapping. Date and time values bind as
    // the engine's storage text: a QDate at midnight, and a QTime on the fixed base day. Any other
    // type must convert to a string.
    void Bind(int index, const QVariant &value)
    {
        int rc = SQLITE_OK;
        if (!value.isValid() || value.isNull()) {
            rc = sqlite3_bind_null(m_statement, index);
        } else {
            switch (value.typeId()) {
            case QMetaType::Bool:
                rc = sqlite3_bind_int64(m_statement, index, value.toBool() ? 1 : 0);
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Long:
            case QMetaType::ULong:
            case QMetaType::Char:
            case QMetaType::SChar:
            case QMetaType::UChar:
                rc = sqlite3_bind_int64(m_statement, index, value.toLongLong());
                break;
            case QMetaType::ULongLong:
                if (value.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
                    throw OrmenaError(QStringLiteral("Число %1 слишком велико для базы данных.").arg(value.toString()));
                rc = sqlite3_bind_int64(m_statement, index, value.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(m_statement, index, value.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                // SQLITE_TRANSIENT makes SQLite copy the bytes, because the local QByteArray is
                // gone before the statement runs.
                rc = sqlite3_bind_blob64(m_statement, index, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()),
                                         SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QDateTime:
                rc = BindText(index, DateTimeToStorageText(value.toDateTime()));
                break;
            case QMetaType::QDate:
                rc = BindText(index, DateTimeToStorageText(QDateTime(value.toDate(), QTime(0, 0))));
                break;
            case QMetaType::QTime:
                rc = BindText(index, DateTimeToStorageText(QDateTime(QDate(1899, 12, 30), value.toTime())));
                break;
            default:
                if (!value.canConvert<QString>())
                    throw OrmenaError(QStringLiteral("Значение типа %1 нельзя записать в базу данных.")
                                          .arg(QLatin1String(value.typeName())));
                rc = BindText(index, value.toString());
                break;
            }
        }
        if (rc != SQLITE_OK)
            ThrowSqliteFailure(rc, SqliteErrorText(sqlite3_db_handle(m_statement), rc));
    }

    int BindText(int index, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        return sqlite3_bind_text64(m_statement, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
    }

    SqliteConnection *m_connection;
    sqlite3_stmt *m_statement;
    QString m_sql;
    QList<ColumnDescription> m_columns;
    // m_started means the statement has stepped since its last reset; m_hasRow means Value may
    // read the current row.
    bool m_started = false;
    bool m_done = false;
    bool m_hasRow = false;
};

// ---------------------------------------------------------------------------
// Transactions


// ---------------------------------------------------------------------------
// The connection

SqliteConnection::SqliteConnection(QObject *parent) : DbConnection(parent) {}

// Deferred index drops are applied first, because they need this connection's file. Queries still
// registered are detached, in case Close returned early, so none keeps a pointer to this
// connection.
SqliteConnection::~SqliteConnection()
{
    try {
        ApplyPendingIndexDrops();
    } catch (...) {
        // The indexes stay; the next schema check drops them again.
    }
    Close();
    for (SqliteQuery *query : std::as_const(m_queries))
        query->Detach();
}

// If drops are pending and the file changes, they are applied while the old connection string is
// still in force. ApplyPendingIndexDrops would reopen whatever file the string names.
void SqliteConnection::SetConnectionString(const QString &text)
{
    if (IsConnected())
        throw OrmenaError(QStringLiteral("Нельзя изменить строку подключения открытой базы данных."));
    if (!m_pendingDrops.isEmpty() && ConnectionStringValue(text, QStringLiteral("Data Source=")) != m_openPath) {
        ApplyPendingIndexDrops();
        Close();
    }
    m_connectionString = text;
}

QString SqliteConnection::DatabasePath() const
{
    return ConnectionStringValue(m_connectionString, QStringLiteral("Data Source="));
}

// Gives a reason only for an open connection. Reasons found from the file or its folder come
// first. After them comes SQLite's own read-only flag, as for a connection opened with Mode=Read.
QString SqliteConnection::ReadOnlyReason() const
{
    if (!m_db)
        return QString();
    const QString why = ::ReadOnlyReason(m_openPath);
    if (!why.isEmpty())
        return why;
    if (sqlite3_db_readonly(m_db, "main") == 1)
        return QStringLiteral("База данных \"%1\" открыта только для чтения: изменения в ней не сохраняются.")
            .arg(QDir::toNativeSeparators(m_openPath));
    return QString();
}

// Does nothing if already open. Otherwise it checks the path, the file's kind and its header
// before SQLite sees the file. It sets the instance members only after every step has passed, so a
// failed Open leaves the connection closed.
void SqliteConnection::Open()
{
    if (m_db)
        return;
    const QString path = DatabasePath();
    if (path.trimmed().isEmpty())
        throw OrmenaError(QStringLiteral("В строке подключения не указан файл базы данных."));
    const QFileInfo info(path);
    if (!info.exists())
        throw OrmenaError(QStringLiteral("Не найден файл базы данных \"%1\".").arg(path));
    if (info.isDir())
        throw OrmenaError(QStringLiteral("\"%1\" — папка, а не файл базы данных.").arg(path));
    // The header is read before SQLite sees the file, so that a foreign file is
    // never touched (SQLite would, for instance, replay a stray journal into it).
    const QString foreign = ForeignFileReason(path);
    // An unreadable file gets a plain OrmenaError, because nothing shows it is damaged.
    if (!foreign.isEmpty()) {
        if (QFileInfo(path).isReadable())
            throw UnusableDatabaseFile(foreign);
        throw OrmenaError(foreign);
    }

    // The mode comes from the connection string's "Mode=" value: "Read" opens read-only, and
    // either of the two exclusive spellings takes the lock for good.
    const QString mode = ConnectionStringValue(m_connectionString, QStringLiteral("Mode=")).trimmed();
    const bool readOnly = mode.compare(QLatin1String("Read"), Qt::CaseInsensitive) == 0;
    const bool exclusive = mode.compare(QLatin1String("Share Deny Read|Share Deny Write"), Qt::CaseInsensitive) == 0
        || mode.compare(QLatin1String("Share Exclusive"), Qt::CaseInsensitive) == 0;
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;

    // Created before SQLite opens the file and stored only once Open succeeds; on any throw, the
    // unique_ptr releases it.
    auto fileUse = std::make_unique<DatabaseFileUse>(path, !readOnly);
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    // Captures rc by reference, so the message describes the code of whichever step failed last.
    // It closes the handle before throwing.
    auto fail = [&](const QString &what) {
        const QString text = QStringLiteral("%1 \"%2\": %3").arg(what, path, SqliteErrorText(db, rc));
        sqlite3_close(db);
        ThrowSqliteFailure(rc, text);
    };
    if (rc != SQLITE_OK)
        fail(QStringLiteral("Не удалось открыть файл базы данных"));
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    try {
        RegisterEngineFunctions(db);
    } catch (const OrmenaError &) {
        sqlite3_close(db);
        throw;
    }
    // Reading the catalogue proves the file is a readable database (and rolls
    // back a transaction that a killed process left in its journal).
    rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK && exclusive)
        rc = sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
    // A page cache large enough for a document list of 100,000 rows read in
    // index order (the default 2 MB makes such a read thrash).
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(db, "PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        fail(QStringLiteral("Не удалось прочитать базу данных"));
    // A read-only connection never writes, so it needs no check. A check that has already passed
    // needs no authorizer either; only a running or failed check keeps one.
    m_integrity = readOnly ? nullptr : BackgroundIntegrityCheck::Of(path);
    if (m_integrity && m_integrity->Passed())
        m_integrity.reset();
    if (m_integrity)
        sqlite3_set_authorizer(db, &SqliteConnection::AuthorizeWrite, this);
    m_db = db;
    m_openPath = path;
    m_fileUse = std::move(fileUse);
}

// A receiver of AboutToClose may close the connection itself, hence the second test. Queries are
// detached before sqlite3_close, which would otherwise refuse to close. Any open transaction is
// rolled back rather than left to SQLite.
void SqliteConnection::Close()
{
    if (!m_db)
        return;
    emit AboutToClose();
    if (!m_db)
        return; // a receiver closed it already
    for (SqliteQuery *query : std::as_const(m_queries))
        query->Detach();
    m_queries.clear();
    if (m_transactionDepth > 0 || !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_transactionDepth = 0;
    sqlite3_close(m_db);
    m_db = nullptr;
    m_integrity.reset();
    m_fileUse.reset();
}

// Every operation that needs the file goes through here, so a connection opens on its first use.
void SqliteConnection::EnsureOpen()
{
    if (!m_db)
        Open();
}

sqlite3 *SqliteConnection::Handle()
{
    EnsureOpen();
    return m_db;
}

void SqliteConnection::Forget(SqliteQuery *query)
{
    m_queries.remove(query);
}

// Runs the text as written: it may hold several statements, and it bypasses the authorizer, the
// query tracking and the pending index drops.
void SqliteConnection::ExecuteNative(const QString &sql)
{
    EnsureOpen();
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        ThrowFailure(rc, DescribeFailure(rc));
}

// Schema statements that ParseJetStatement recognises go to SqliteSchemaEditor. Everything else
// runs as one prepared statement.
void SqliteConnection::Execute(const QString &statement)
{
    EnsureOpen();
    const JetStatement parsed = ParseJetStatement(statement);
    if (parsed.type != JetStatementType::Other) {
        SqliteSchemaEditor(*this).Apply(parsed);
        return;
    }
    std::unique_ptr<DbQuery> query = Prepare(statement);
    query->Exec();
}

// Removes the authorizer once the check has passed, so later statements skip it. Only one
// statement is accepted: "SELECT 1;;" passes, while "SELECT 1; SELECT 2" throws. Text that holds
// no statement at all also throws. The query is registered so Close can detach it.
std::unique_ptr<DbQuery> SqliteConnection::Prepare(const QString &sql)
{
    EnsureOpen();
    // Once the check beside the start has passed, statements are prepared without it.
    if (m_integrity && m_integrity->Passed()) {
        sqlite3_set_authorizer(m_db, nullptr, nullptr);
        m_integrity.reset();
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v3(m_db, utf8.constData(), static_cast<int>(utf8.size()), 0, &statement, &tail);
    if (rc != SQLITE_OK)
        ThrowFailure(rc, DescribeFailure(rc) + QStringLiteral("\r") + sql);
    if (!statement)
        throw OrmenaError(QStringLiteral("Пустой текст запроса."));
    if (tail && !QString::fromUtf8(tail).trimmed().remove(QLatin1Char(';')).trimmed().isEmpty()) {
        sqlite3_finalize(statement);
        throw OrmenaError(QStringLiteral("В тексте запроса больше одной инструкции.\r%1").arg(sql));
    }
    auto query = std::make_unique<SqliteQuery>(this, statement, sql);
    m_queries.insert(query.get());
    return query;
}

// Returns the rowid of the last successful insert on this connection, or 0 while closed.
qint64 SqliteConnection::LastInsertId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

qint64 SqliteConnection::Changes() const
{
    return m_db ? sqlite3_changes64(m_db) : 0;
}

std::optional<QByteArray> SqliteConnection::ChangeMarker()
{
    if (!m_db)
        return std::nullopt;
    // The data version moves only on other connections' commits; this
    // connection's own writes are counted by its total of changed rows (which
    // also moves for a write rolled back later: the list is then read again).
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_db, "PRAGMA data_version", -1, &statement, nullptr) != SQLITE_OK)
        return std::nullopt;
    std::optional<QByteArray> marker;
    if (sqlite3_step(statement) == SQLITE_ROW)
        marker = QByteArray::number(static_cast<qint64>(sqlite3_column_int64(statement, 0))) + ' '
            + QByteArray::number(static_cast<qint64>(sqlite3_total_changes64(m_db)));
    sqlite3_finalize(statement);
    return marker;
}

// Depth 0 begins the real transaction. Deeper levels open a savepoint named after the depth before
// it: the second level opens ormena_level_1, the third ormena_level_2. The depth rises only if the
// statement succeeds.
void SqliteConnection::BeginTransaction()
{
    EnsureOpen();
    if (m_transactionDepth == 0)
        ExecuteNative(QStringLiteral("BEGIN"));
    else
        ExecuteNative(QStringLiteral("SAVEPOINT ormena_level_%1").arg(m_transactionDepth));
    ++m_transactionDepth;
}

// Setting the depth to 1 lets the usual Commit or Rollback end the snapshot. A failed first read
// rolls back the BEGIN so no transaction is left open.
void SqliteConnection::BeginReadSnapshot()
{
    EnsureOpen();
    if (m_transactionDepth > 0)
        throw OrmenaError(QStringLiteral("Чтение одного снимка базы данных нельзя начать внутри другой транзакции."));
    // A deferred transaction takes its snapshot (and the shared lock that keeps
    // writers from committing under it) at its first read: that read is made now.
    ExecuteNative(QStringLiteral("BEGIN DEFERRED"));
    try {
        ExecuteNative(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    } catch (...) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    m_transactionDepth = 1;
}

// IS also matches NULL with NULL, and COLLATE BINARY makes the comparison case-sensitive.
QString SqliteConnection::ExactMatchCondition(const QString &column, DbColumnKind) const
{
    // An explicit collation wins over the column's case-blind one.
    return column + QStringLiteral(" IS ? COLLATE BINARY");
}

// A nested level releases the savepoint its Begin opened: at depth 2, RELEASE ormena_level_1 runs
// and the depth becomes 1. If the outer COMMIT fails, everything is rolled back and the depth
// reset before the throw.
void SqliteConnection::Commit()
{
    if (m_transactionDepth == 0 || !m_db)
        throw OrmenaError(QStringLiteral("Нет открытой транзакции для сохранения."));
    if (m_transactionDepth > 1) {
        ExecuteNative(QStringLiteral("RELEASE ormena_level_%1").arg(m_transactionDepth - 1));
        --m_transactionDepth;
        return;
    }
    const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = DescribeFailure(rc);
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_transactionDepth = 0;
        ThrowFailure(rc, QStringLiteral("Изменения не сохранены и отменены: %1").arg(message));
    }
    m_transactionDepth = 0;
}

// A nested level rolls back to its savepoint and then releases it, since ROLLBACK TO alone leaves
// the savepoint open. The outer level rolls back only if SQLite is still inside a transaction, as
// some errors end it already.
void SqliteConnection::Rollback()
{
    if (m_transactionDepth == 0 || !m_db)
        throw OrmenaError(QStringLiteral("Нет открытой транзакции для отмены."));
    if (m_transactionDepth > 1) {
        const QString name = QStringLiteral("ormena_level_%1").arg(m_transactionDepth - 1);
        --m_transactionDepth;
        ExecuteNative(QStringLiteral("ROLLBACK TO %1; RELEASE %1").arg(name));
        return;
    }
    m_transactionDepth = 0;
    if (!sqlite3_get_autocommit(m_db))
        ExecuteNative(QStringLiteral("ROLLBACK"));
}

// Lists tables and views, leaving out system names, sorted by CompareNoCase.
QStringList SqliteConnection::TableNames()
{
    EnsureOpen();
    QStringList names;
    auto query = Prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table','view')"));
    while (query->Next()) {
        const QString name = query->Value(0).toString();
        if (!IsSystemName(name))
            names.append(name);
    }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return CompareNoCase(a, b) < 0; });
    return names;
}

// Returns the name as stored, matched case-insensitive, or an empty string when there is none.
QString SqliteConnection::FindTable(const QString &name)
{
    const QString wanted = name.trimmed();
    for (const QString &table : TableNames())
        if (CompareNoCase(table.trimmed(), wanted) == 0)
            return table;
    return QString();
}

// Skips the placeholder column. A primary key is marked AutoInc and identity only when its
// declared type is exactly INTEGER and SQLite reports AUTOINCREMENT for it.
QList<DbColumnInfo> SqliteConnection::Columns(const QString &table)
{
    const QString stored = FindTable(table);
    if (stored.isEmpty())
        throw OrmenaError(QStringLiteral("Нет таблицы \"%1\" в базе данных.").arg(table.trimmed()));
    QList<DbColumnInfo> result;
    auto query = Prepare(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?)"));
    query->BindValue(0, stored);
    const QByteArray tableUtf8 = stored.toUtf8();
    while (query->Next()) {
        DbColumnInfo column;
        column.name = query->Value(0).toString();
        if (column.name == QLatin1String(kPlaceholderColumn))
            continue;
        column.declaredType = query->Value(1).toString();
        column.kind = KindOfDeclaredType(column.declaredType, &column.size);
        if (query->Value(2).toInt() != 0 && column.declaredType.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0) {
            int autoinc = 0;
            if (sqlite3_table_column_metadata(m_db, "main", tableUtf8.constData(), column.name.toUtf8().constData(),
                                              nullptr, nullptr, nullptr, nullptr, &autoinc)
                    == SQLITE_OK
                && autoinc) {
                column.kind = DbColumnKind::AutoInc;
                column.identity = true;
            }
        }
        result.append(column);
    }
    return result;
}

// The condition sql IS NOT NULL leaves out SQLite's automatic indexes for UNIQUE and PRIMARY KEY
// constraints, and ordering by rowid lists indexes in creation order. Indexes waiting to be
// dropped are hidden. A partial index ignores nulls, and one with a companion ":notnull:insert"
// trigger disallows them.
QList<DbIndexInfo> SqliteConnection::Indexes(const QString &table)
{
    const QString stored = FindTable(table);
    if (stored.isEmpty())
        throw OrmenaError(QStringLiteral("Нет таблицы \"%1\" в базе данных.").arg(table.trimmed()));
    QList<DbIndexInfo> result;
    auto query = Prepare(QStringLiteral(
        "SELECT m.name, l.\"unique\", l.partial, "
        "EXISTS(SELECT 1 FROM sqlite_master t WHERE t.type='trigger' AND t.name = m.name || ':notnull:insert') "
        "FROM sqlite_master m JOIN pragma_index_list(?1) l ON l.name = m.name "
        "WHERE m.type='index' AND m.tbl_name = ?1 AND m.sql IS NOT NULL ORDER BY m.rowid"));
    query->BindValue(0, stored);
    while (query->Next()) {
        const QString sqliteName = query->Value(0).toString();
        if (m_pendingDrops.contains(sqliteName))
            continue;
        DbIndexInfo index;
        index.name = JetIndexName(sqliteName, stored);
        index.unique = query->Value(1).toInt() != 0;
        if (query->Value(2).toInt() != 0)
            index.nullMode = DbIndexNullMode::IgnoreNull;
        else if (query->Value(3).toInt() != 0)
            index.nullMode = DbIndexNullMode::DisallowNull;
        auto columnsQuery = Prepare(QStringLiteral("SELECT name FROM pragma_index_info(?) ORDER BY seqno"));
        columnsQuery->BindValue(0, sqliteName);
        while (columnsQuery->Next())
            index.columns.append(columnsQuery->Value(0).toString());
        result.append(index);
    }
    return result;
}

// Each index goes together with its two not-null triggers, all in one transaction. The set is
// cleared only after the commit, so on a failure everything stays pending. IF EXISTS makes a
// repeated drop harmless.
void SqliteConnection::ApplyPendingIndexDrops()
{
    if (m_pendingDrops.isEmpty())
        return;
    EnsureOpen();
    const QSet<QString> drops = m_pendingDrops;
    DbTransaction transaction(*this);
    for (const QString &name : drops) {
        ExecuteNative(QStringLiteral("DROP INDEX IF EXISTS %1").arg(QuoteIdentifier(name)));
        for (const char *event : {"insert", "update"})
            ExecuteNative(QStringLiteral("DROP TRIGGER IF EXISTS %1")
                              .arg(QuoteIdentifier(name + QStringLiteral(":notnull:") + QLatin1String(event))));
    }
    transaction.Commit();
    m_pendingDrops.clear();
}

// A write denied by the authorizer (SQLITE_AUTH) while the check has failed becomes the check's
// UnusableDatabaseFile. Failures to open or write the file where the file or folder is read-only
// become ReadOnlyDatabase. Everything else is mapped by its result code.
void SqliteConnection::ThrowFailure(int resultCode, const QString &message)
{
    const int primary = resultCode & 0xFF;
    // A write refused because the check beside the start found the file damaged.
    if (primary == SQLITE_AUTH && m_integrity && m_integrity->Ended() && !m_integrity->Passed())
        throw UnusableDatabaseFile(m_integrity->Damage());
    // A write refused because the file or its folder cannot be written (the
    // journal cannot be made there) is the read-only case, whatever the code.
    if ((primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR) && !::ReadOnlyReason(m_openPath).isEmpty())
        throw ReadOnlyDatabase(message);
    ThrowSqliteFailure(resultCode, message);
}

// Adds the file path to messages about damage and prefixes read-only reasons. A unique-constraint
// failure gets its table, columns and index spelled out.
QString SqliteConnection::DescribeFailure(int resultCode)
{
    QString text = SqliteErrorText(m_db, resultCode);
    switch (resultCode & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("Файл базы данных \"%1\" повреждён: %2").arg(m_openPath, text);
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR: {
        const QString why = ::ReadOnlyReason(m_openPath);
        if (!why.isEmpty())
            return why + QStringLiteral(" ") + text;
        break;
    }
    default:
        break;
    }
    if (resultCode != SQLITE_CONSTRAINT_UNIQUE)
        return text;
    // Name the table, the columns and, when one matches, the index.
    static const QRegularExpression pattern(QStringLiteral("UNIQUE constraint failed: (.*)$"));
    const QRegularExpressionMatch match = pattern.match(FromUtf8(sqlite3_errmsg(m_db)));
    if (!match.hasMatch())
        return text;
    QString table;
    QStringList columnNames;
    // From "UNIQUE constraint failed: T.a, T.b", this takes table T and the columns a and b. A
    // unique index with exactly those columns, in that order, supplies the index name. Failing to
    // read the indexes only leaves that name out.
    for (const QString &item : match.captured(1).split(QLatin1Char(','))) {
        const QString trimmed = item.trimmed();
        const qsizetype dot = trimmed.lastIndexOf(QLatin1Char('.'));
        table = trimmed.left(dot);
        columnNames.append(trimmed.mid(dot + 1));
    }
    QString indexName;
    try {
        for (const DbIndexInfo &index : Indexes(table))
            if (index.unique && index.columns == columnNames)
                indexName = index.name;
    } catch (const OrmenaError &) {
    }
    QString result = QStringLiteral("Нарушена уникальность: в таблице %1 повторяется значение %2 %3")
                         .arg(table,
                              columnNames.size() == 1 ? QStringLiteral("поля") : QStringLiteral("полей"),
                              columnNames.join(QStringLiteral(", ")));
    if (!indexName.isEmpty())
        result += QStringLiteral(" (уникальный индекс \"%1\")").arg(indexName);
    return result + QStringLiteral(" (") + match.captured(0) + QLatin1Char(')');
}
