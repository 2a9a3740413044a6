#include "db/schema/database_migration.h"

#include "common/errors.h"
#include "db/connection_factory.h"
#include "db/engine/connection_string_redaction.h"
#include "db/engine/database_file_lock.h"
#include "db/engine/jet_statement.h"
#include "db/postgres/postgres_engine.h"
#include "db/schema/check_database.h"
#include "db/schema/command_database_check.h"
#include "db/schema/database_schema.h"
#include "db/sqlite/sqlite_engine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString QuoteName(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QString Describe(const QString &end, const DbConnection &connection)
{
    return IsServerConnectionString(end) ? connection.DatabasePath() : RedactPasswords(end);
}

// A connection to one end. The source is only read: a file is opened
// read-only, a server session cannot write.
std::unique_ptr<DbConnection> ConnectionTo(const QString &end, bool readOnly)
{
    if (IsServerConnectionString(end)) {
        std::unique_ptr<DbConnection> connection = CreateConnection(end);
        if (auto *server = qobject_cast<PostgresConnection *>(connection.get()))
            server->SetReadOnlySession(readOnly);
        return connection;
    }
    return CreateConnection(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + end
                            + QStringLiteral(";Mode=") + (readOnly ? QStringLiteral("Read") : QStringLiteral("ReadWrite"))
                            + QStringLiteral(";Persist Security Info=False"));
}

qint64 Count(DbConnection &connection, const QString &table)
{
    auto query = connection.Prepare(QStringLiteral("SELECT count(*) FROM %1").arg(QuoteName(table)));
    return query->Next() ? query->Value(0).toLongLong() : 0;
}

// The key a table's next new row would get.
qint64 NextKey(DbConnection &connection, const QString &table)
{
    qint64 next = 1;
    auto max = connection.Prepare(QStringLiteral("SELECT max(Id) FROM %1").arg(QuoteName(table)));
    if (max->Next() && !max->IsNull(0))
        next = max->Value(0).toLongLong() + 1;
    if (auto *sqlite = dynamic_cast<SqliteConnection *>(&connection)) {
        auto seq = sqlite->Prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"));
        seq->BindValue(0, sqlite->FindTable(table));
        if (seq->Next())
            next = std::max(next, seq->Value(0).toLongLong() + 1);
    } else if (auto *server = dynamic_cast<PostgresConnection *>(&connection)) {
        const QString sequence =
            server->NativeScalar(QStringLiteral("SELECT pg_get_serial_sequence($1, 'id')"), {QuoteIdentifier(PgName(table))});
        if (!sequence.isEmpty())
            next = std::max(next, server->NativeScalar(QStringLiteral("SELECT CASE WHEN is_called THEN last_value + 1 "
                                                                      "ELSE last_value END FROM %1")
                                                           .arg(sequence))
                                      .toLongLong());
    }
    return next;
}

QString NotEmpty(const QString &description, const QString &table)
{
    return QStringLiteral("База данных %1 уже содержит данные (таблица %2); перенос возможен только в пустую базу. "
                          "Ничего не изменено.")
        .arg(description, table);
}

// What a database the program has just created holds: the reserved dictionary
// rows and nothing else. Tables of the schema it lacks count as empty.
void RequireEmpty(DbConnection &target, const QString &description)
{
    QSet<QString> reserved;
    for (const ReservedField &field : ReservedFields())
        reserved.insert(field.name.toUpper());
    for (const SchemaTable &table : DatabaseSchema()) {
        if (target.FindTable(table.name).isEmpty())
            continue;
        // A table without rows is empty, whatever columns it has so far (a
        // migration killed during the schema check leaves them half-made).
        if (Count(target, table.name) == 0)
            continue;
        if (table.name == QLatin1String("SprField")) {
            auto names = target.Prepare(QStringLiteral("SELECT Name FROM SprField"));
            while (names->Next())
                if (!reserved.contains(names->Value(0).toString().toUpper()))
                    throw OrmenaError(NotEmpty(description, table.name));
            continue;
        }
        if (Count(target, table.name) > 0)
            throw OrmenaError(NotEmpty(description, table.name));
    }
}

// Looks at the target before anything is written to it, through a connection
// that cannot write: it must hold no tables at all, or only Ormena's without
// data. Returns whether it is a file still to be created.
bool RequireUsableTarget(const QString &to)
{
    if (!IsServerConnectionString(to)) {
        const QFileInfo info(to);
        if (!info.exists())
            return true;
        const QString shown = RedactPasswords(to);
        if (info.isDir())
            throw OrmenaError(QStringLiteral("\"%1\" — папка, а не файл базы данных. Ничего не изменено.").arg(shown));
        const QString foreign = ForeignFileReason(to);
        if (!foreign.isEmpty())
            throw OrmenaError(foreign + QStringLiteral(" Перенос возможен только в пустую базу данных или в базу "
                                                       "Ormena без данных. Ничего не изменено."));
        if (info.size() == 0)
            return false;
    }
    std::unique_ptr<DbConnection> target = ConnectionTo(to, true);
    target->Open();
    const QString description = Describe(to, *target);
    QSet<QString> ours;
    for (const SchemaTable &table : DatabaseSchema())
        ours.insert(table.name.toUpper());
    for (const QString &name : target->TableNames())
        if (!ours.contains(name.trimmed().toUpper()))
            throw OrmenaError(QStringLiteral("База данных %1 — не база данных Ormena: в ней есть таблица %2. Перенос "
                                             "возможен только в пустую базу данных или в базу Ormena без данных. "
                                             "Ничего не изменено.")
                                  .arg(description, name));
    RequireEmpty(*target, description);
    target->Close();
    return false;
}

const char *const kCompanions[] = {"-journal", "-wal", "-shm"};
const QString kMigratingMark = QStringLiteral(".migrating-");

QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Removes a database file written by a migration with its journal and lock file.
void RemoveWritten(const QString &path)
{
    QFile::remove(path);
    for (const char *suffix : kCompanions)
        QFile::remove(path + QLatin1String(suffix));
    QFile::remove(DatabaseLockFilePath(path));
}

QString HostName()
{
    QString host = QSysInfo::machineHostName();
    host.replace(QLatin1Char('/'), QLatin1Char('_'));
    return host.isEmpty() ? QStringLiteral("host") : host;
}

// A migration killed half-way leaves its file under the temporary name: the
// next migration into the folder removes those of this machine whose process
// is gone (a running one's file is left alone).
// Its lock file (".<name>.lock") and journal stay too when it was killed after
// the file itself went, and go the same way.
void RemoveAbandonedFiles(const QString &folder)
{
    static const QRegularExpression name(
        QStringLiteral("^(\\.?)(\\..+\\.migrating-(.+)-(\\d+)-\\d+)(\\.lock|-journal|-wal|-shm)?$"));
    const QString host = HostName();
    for (const QFileInfo &file : QDir(folder).entryInfoList({QStringLiteral(".*") + kMigratingMark + QLatin1Char('*')},
                                                            QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        const QRegularExpressionMatch match = name.match(file.fileName());
        if (!match.hasMatch() || match.captured(3) != host)
            continue;
        // A lock file has one more dot in front and ".lock" behind; nothing else does.
        if (match.captured(1).isEmpty() != (match.captured(5) != QStringLiteral(".lock")))
            continue;
        const pid_t pid = static_cast<pid_t>(match.captured(4).toLongLong());
        if (pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) {
            RemoveWritten(folder + QLatin1Char('/') + match.captured(2));
            QFile::remove(file.absoluteFilePath());
        }
    }
}

void SyncPath(const QString &path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    const int error = fd < 0 || ::fsync(fd) != 0 ? errno : 0;
    if (fd >= 0)
        ::close(fd);
    if (error != 0 && !(flags & O_DIRECTORY))
        throw OrmenaError(QStringLiteral("Не удалось записать на диск файл \"%1\": %2").arg(path, SystemError(error)));
}

// The file a migration to a file writes: a hidden name beside the target, so
// that the target appears only whole, by one rename at the end. The file and
// its companions go again unless put in place.
class WrittenFile {
public:
    explicit WrittenFile(const QString &target)
    {
        static std::atomic<quint32> counter{0};
        const QFileInfo info(target);
        m_path = info.absolutePath() + QStringLiteral("/.") + info.fileName() + kMigratingMark
            + QStringLiteral("%1-%2-%3").arg(HostName()).arg(::getpid()).arg(++counter);
    }
    ~WrittenFile()
    {
        if (!m_path.isEmpty())
            RemoveWritten(m_path);
    }
    WrittenFile(const WrittenFile &) = delete;
    WrittenFile &operator=(const WrittenFile &) = delete;

    QString Path() const { return m_path; }

    // Syncs the closed file and renames it to the target: a new target must
    // still be missing, an existing one is replaced and its permission bits kept.
    void PutInPlace(const QString &target, bool created)
    {
        for (const char *suffix : kCompanions)
            QFile::remove(m_path + QLatin1String(suffix));
        if (!created) {
            struct stat status {};
            if (::stat(QFile::encodeName(target).constData(), &status) == 0)
                ::chmod(QFile::encodeName(m_path).constData(), status.st_mode & 07777);
        }
        SyncPath(m_path, O_RDONLY);
        const QByteArray from = QFile::encodeName(m_path);
        const QByteArray to = QFile::encodeName(target);
        int rc = created ? ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE)
                         : ::rename(from.constData(), to.constData());
        if (rc != 0 && created && (errno == EINVAL || errno == ENOSYS))
            rc = ::rename(from.constData(), to.constData()); // a file system without the check
        if (rc != 0) {
            const int error = errno;
            if (error == EEXIST)
                throw OrmenaError(QStringLiteral("Файл \"%1\" появился во время переноса: он не заменён. Ничего не "
                                                 "изменено.")
                                      .arg(target));
            throw OrmenaError(QStringLiteral("Не удалось переименовать \"%1\" в \"%2\": %3")
                                  .arg(m_path, target, SystemError(error)));
        }
        QFile::remove(DatabaseLockFilePath(m_path));
        m_path.clear();
        SyncPath(QFileInfo(target).absolutePath(), O_RDONLY | O_DIRECTORY);
    }

private:
    QString m_path;
};

// Drops the tables of the schema that a failed migration added to a server
// database (their sequences go with them); a failure here leaves the first
// failure to be reported.
void DropAddedServerTables(const QString &to, const QStringList &before)
{
    try {
        std::unique_ptr<DbConnection> connection = ConnectionTo(to, false);
        auto *server = qobject_cast<PostgresConnection *>(connection.get());
        if (!server)
            return;
        server->Open();
        for (const SchemaTable &table : DatabaseSchema())
            if (!before.contains(table.name) && !server->FindTable(table.name).isEmpty())
                server->ExecuteNative(QStringLiteral("DROP TABLE %1").arg(QuoteIdentifier(PgName(table.name))));
        server->Close();
    } catch (const std::exception &) {
    }
}

} // namespace

namespace {

QList<MigratedTable> Migrate(const QString &from, const QString &to, const MigrationProgress &progress)
{
    if (from.trimmed().isEmpty() || to.trimmed().isEmpty())
        throw OrmenaError(QStringLiteral("Не указана исходная или целевая база данных."));
    if (!IsServerConnectionString(from) && !QFileInfo(from).isFile())
        throw OrmenaError(QStringLiteral("Нет файла базы данных \"%1\".").arg(RedactPasswords(from)));
    // The integrity check every reader of a file runs first: a damaged source
    // stops the migration before the target is looked at, let alone made.
    if (!IsServerConnectionString(from))
        VerifyCommandDatabaseFile(from);

    std::unique_ptr<DbConnection> source = ConnectionTo(from, true);
    source->Open();
    const QString sourceName = Describe(from, *source);
    for (const SchemaTable &table : DatabaseSchema())
        if (source->FindTable(table.name).isEmpty())
            throw OrmenaError(QStringLiteral("В исходной базе %1 нет таблицы %2: это не база данных Ormena.")
                                  .arg(sourceName, table.name));

    const bool created = RequireUsableTarget(to);
    // A file target is written under another name and put in place whole at
    // the end: a failure, or a kill at any moment, leaves the target as it was.
    const bool fileTarget = !IsServerConnectionString(to);
    std::optional<DatabaseFileReplacement> replacing;
    std::optional<WrittenFile> written;
    if (fileTarget) {
        RemoveAbandonedFiles(QFileInfo(to).absolutePath());
        // An existing (empty) target is replaced: no other program may have it open.
        if (!created)
            replacing.emplace(to);
        written.emplace(to);
    }
    const QString writeTo = fileTarget ? written->Path() : to;
    std::unique_ptr<DbConnection> target;
    // The tables of a server target that are there before the schema check:
    // the ones it adds go again when the migration fails.
    QStringList serverTablesBefore;
    bool serverSchemaChecked = false;
    try {
        // The target gets the program's own schema first (as at a start), then the rows.
        if (fileTarget)
            CreateSqliteDatabaseFile(writeTo);
        target = ConnectionTo(writeTo, false);
        const QString targetName = fileTarget ? RedactPasswords(to) : Describe(to, *target);
        if (!fileTarget) {
            target->Open();
            for (const SchemaTable &table : DatabaseSchema())
                if (!target->FindTable(table.name).isEmpty())
                    serverTablesBefore.append(table.name);
            target->Close();
            serverSchemaChecked = true;
        }
        CheckDatabaseOn(*target);
        target->Open();
        RequireEmpty(*target, targetName);

        QList<MigratedTable> result;
        // Every table, and the next keys, come from one moment of the source.
        source->BeginReadSnapshot();
        DbTransaction transaction(*target);
        // The reserved dictionary rows the schema check added come with the source's rows.
        for (const SchemaTable &schemaTable : DatabaseSchema())
            target->Prepare(QStringLiteral("DELETE FROM %1").arg(QuoteName(schemaTable.name)))->Exec();
        for (const SchemaTable &schemaTable : DatabaseSchema()) {
            QStringList names;
            const QList<DbColumnInfo> targetColumns = target->Columns(schemaTable.name);
            for (const DbColumnInfo &column : source->Columns(schemaTable.name))
                for (const DbColumnInfo &wanted : targetColumns)
                    if (column.name.compare(wanted.name, Qt::CaseInsensitive) == 0)
                        names.append(wanted.name);
            QStringList quoted, marks;
            for (const QString &name : std::as_const(names)) {
                quoted.append(QuoteName(name));
                marks.append(QStringLiteral("?"));
            }
            MigratedTable copied{schemaTable.name, 0};
            {
                auto read = source->Prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY Id")
                                                .arg(quoted.join(QLatin1Char(',')), QuoteName(schemaTable.name)));
                auto write = target->Prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                                 .arg(QuoteName(schemaTable.name), quoted.join(QLatin1Char(',')),
                                                      marks.join(QLatin1Char(','))));
                while (read->Next()) {
                    for (int c = 0; c < names.size(); ++c)
                        write->BindValue(c, read->Value(c));
                    write->Exec();
                    ++copied.rows;
                }
            }
            // The next key the target hands out is the one the source would have.
            target->Execute(QStringLiteral("ALTER TABLE %1 ALTER COLUMN [Id] INT IDENTITY(%2,1)")
                                .arg(schemaTable.name)
                                .arg(NextKey(*source, schemaTable.name)));
            result.append(copied);
            if (progress)
                progress(copied);
        }
        transaction.Commit();
        source->Rollback(); // it only read
        target->Close();
        source->Close();
        if (fileTarget)
            written->PutInPlace(to, created);
        return result;
    } catch (...) {
        // The file written goes again with `written`; a server target loses
        // the tables the schema check added: the target is as it was.
        target.reset();
        if (serverSchemaChecked)
            DropAddedServerTables(to, serverTablesBefore);
        throw;
    }
}

} // namespace

QList<MigratedTable> MigrateDatabase(const QString &from, const QString &to, const MigrationProgress &progress)
{
    try {
        return Migrate(from, to, progress);
    } catch (const OrmenaError &error) {
        // Either end may be a connection string with its password, quoted by a
        // message on the way (a malformed one even in pieces).
        throw OrmenaError(RedactPasswords(error.Message(), {from, to}));
    }
}
