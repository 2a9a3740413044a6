#include "db/database_backup.h"

#include "common/exclusive_publish.h"
#include "common/file_utils.h"
#include "common/settings_store.h"
#include "db/engine/database_errors.h"
#include "db/engine/database_file_lock.h"
#include "db/schema/command_database_check.h"
#include "db/schema/database_migration.h"
#include "db/schema/database_schema.h"
#include "db/sqlite/sqlite_engine.h"
#include "db/sqlite/sqlite_functions.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QUrl>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <sqlite3.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kBusyTimeoutMs = 5000;
// How long a copy waits, in all, for writers of the source to let it read.
constexpr int kBusyRetries = 200;
constexpr int kBusyPauseMs = 50;
// The copy reads this many pages at a time and lets go of the file between
// steps, so a writer waits for one step (a few milliseconds), never for the
// whole copy. A write from elsewhere makes SQLite start the copy over; after
// this many new starts, or this many refusals of the lock, the rest is copied
// in one step under a read transaction, writers waiting.
constexpr int kPagesPerStep = 256;
constexpr int kRestartsBeforeOneStep = 5;
constexpr int kBusyBeforeOneStep = 20;
constexpr int kHoldAttempts = 3;
// A copy named up to this much later than the clock is not yet "in the future"
// (the clock may be set back a little after the copy).
constexpr qint64 kFutureToleranceSeconds = 120;
// Temporaries left by a killed copy are removed once they are this old.
constexpr qint64 kStaleTemporarySeconds = 3600;
const QString kTemporaryPrefix = QStringLiteral(".tmp-");
// A restore's full-size temporary beside the database: ".tmp-restore-<pid>-XXXXXX".
const QString kRestorePrefix = QStringLiteral(".tmp-restore-");
const QString kStampFormat = QStringLiteral("yyyy-MM-dd_HH-mm-ss");
// The name ending of the copy a restore keeps of the file it replaced.
const QString kBeforeRestoreSuffix = QStringLiteral("_before-restore");

// The reason of a failed file operation in the operator's words.
QString SystemError(int error = errno)
{
    return FileSystemErrorText(error);
}

QByteArray Native(const QString &path)
{
    return QFile::encodeName(path);
}

// Writes the folder's entries (a rename, a new file) to the disk.
void SyncFolder(const QString &folder)
{
    const int fd = ::open(Native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void SyncFile(const QString &path)
{
    const int fd = ::open(Native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const QString reason = SystemError();
        if (fd >= 0)
            ::close(fd);
        throw OrmenaError(QStringLiteral("Не удалось записать на диск файл \"%1\": %2").arg(path, reason));
    }
    ::close(fd);
}

// A file under a temporary name that goes again, with its journal, unless kept.
class TemporaryFile {
public:
    // Creates an empty 0600 file in the folder, named with the prefix.
    explicit TemporaryFile(const QString &folder, bool restore = false)
    {
        // The process number in the name lets the next copy into the folder
        // remove the temporary of a copy that was killed.
        const QString prefix = (restore ? kRestorePrefix : kTemporaryPrefix) + QString::number(::getpid()) + QLatin1Char('-');
        QByteArray pattern = Native(folder + QLatin1Char('/') + prefix + QStringLiteral("XXXXXX"));
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            throw OrmenaError(QStringLiteral("Не удалось создать файл в папке \"%1\": %2").arg(folder, SystemError()));
        ::close(fd);
        m_path = QFile::decodeName(pattern);
    }
    // Only names a file the caller creates.
    TemporaryFile(const QString &folder, const QString &suffix)
        : m_path(folder + QLatin1Char('/') + kTemporaryPrefix
                 + QStringLiteral("%1-%2%3").arg(::getpid()).arg(QRandomNumber()).arg(suffix))
    {
    }
    ~TemporaryFile()
    {
        if (m_path.isEmpty())
            return;
        QFile::remove(m_path);
        QFile::remove(m_path + QStringLiteral("-journal"));
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    QString path() const { return m_path; }
    // Renames the file to `target` (replacing it) and syncs the folder.
    void MoveTo(const QString &target)
    {
        if (::rename(Native(m_path).constData(), Native(target).constData()) != 0)
            throw OrmenaError(QStringLiteral("Не удалось переименовать \"%1\" в \"%2\": %3").arg(m_path, target, SystemError()));
        QFile::remove(m_path + QStringLiteral("-journal"));
        m_path.clear();
        SyncFolder(QFileInfo(target).absolutePath());
    }

private:
    static quint32 QRandomNumber()
    {
        static quint32 counter = 0;
        return static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()) ^ (++counter * 2654435761u);
    }

    QString m_path;
};

// An SQLite handle closed on every way out.
class Handle {
public:
    Handle(const QString &path, int flags)
    {
        m_rc = sqlite3_open_v2(path.toUtf8().constData(), &m_db, flags, nullptr);
        if (m_db) {
            sqlite3_extended_result_codes(m_db, 1);
            sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        }
    }
    ~Handle() { sqlite3_close(m_db); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    sqlite3 *Get() const { return m_db; }
    int OpenResult() const { return m_rc; }
    int Exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }

private:
    sqlite3 *m_db = nullptr;
    int m_rc = SQLITE_OK;
};

// A copy that did not fit on its disk.
class CopyDiskFull : public OrmenaError {
public:
    using OrmenaError::OrmenaError;
};

// Throws the error class an SQLite result code calls for: a damaged source is
// an unusable file, a full disk is told in the operator's words, everything
// else an ordinary failure.
[[noreturn]] void ThrowSqliteFailure(int resultCode, const QString &message)
{
    const int primary = resultCode & 0xFF;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        throw UnusableDatabaseFile(message);
    if (primary == SQLITE_FULL)
        throw CopyDiskFull(QStringLiteral("Нет места на диске: копия базы данных не записана полностью. Освободите "
                                          "место и повторите."));
    throw OrmenaError(message);
}

QString ReadOnlyUri(const QString &path)
{
    return QStringLiteral("file:%1?mode=ro").arg(QString::fromUtf8(QUrl::toPercentEncoding(path, "/")));
}

// Copies every page of `source` into the (empty) file `target` with the online
// backup API: one read transaction, so the copy is one consistent state even
// while other connections write. Waits for writers that hold the file.
void CopyPages(sqlite3 *source, const QString &target)
{
    Handle destination(target, SQLITE_OPEN_READWRITE);
    if (destination.OpenResult() != SQLITE_OK)
        ThrowSqliteFailure(destination.OpenResult(),
                           QStringLiteral("Не удалось открыть файл копии \"%1\": %2")
                               .arg(target, SqliteErrorText(destination.Get(), destination.OpenResult())));
    sqlite3_backup *backup = sqlite3_backup_init(destination.Get(), "main", source, "main");
    if (!backup) {
        const int rc = sqlite3_errcode(destination.Get());
        throw OrmenaError(QStringLiteral("Не удалось начать копирование базы данных: %1").arg(SqliteErrorText(destination.Get(), rc)));
    }
    // Paged steps: the source's shared lock is held for one step at a time, so
    // a writer waits for one step, never for the whole copy. A write by another
    // connection between steps makes the next step start over (the copy stays
    // one consistent state); that shows as no fewer pages remaining than after
    // the step before. When writers keep the copy from finishing, it takes a
    // read transaction and copies the rest in one step, writers waiting (as
    // they always do when the caller already holds a transaction).
    int rc = SQLITE_OK;
    int busy = 0;
    int restarts = 0;
    int remaining = -1;
    bool holding = sqlite3_get_autocommit(source) == 0;
    bool began = false;
    int holdAttempts = 0;
    for (;;) {
        if (!holding && (restarts >= kRestartsBeforeOneStep || busy >= kBusyBeforeOneStep)) {
            rc = sqlite3_exec(source, "BEGIN", nullptr, nullptr, nullptr);
            began = rc == SQLITE_OK;
            if (began)
                rc = sqlite3_exec(source, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
            holding = rc == SQLITE_OK;
            if (!holding) {
                if (began)
                    sqlite3_exec(source, "ROLLBACK", nullptr, nullptr, nullptr);
                began = false;
                // Each attempt has waited the connection's busy timeout already.
                if (((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED) || ++holdAttempts >= kHoldAttempts)
                    break;
                continue;
            }
        }
        rc = sqlite3_backup_step(backup, holding ? -1 : kPagesPerStep);
        if (rc == SQLITE_DONE)
            break;
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (++busy >= kBusyRetries)
                break;
            QThread::msleep(kBusyPauseMs);
            continue;
        }
        if (rc != SQLITE_OK)
            break;
        const int left = sqlite3_backup_remaining(backup);
        if (remaining >= 0 && left >= remaining)
            ++restarts;
        remaining = left;
    }
    const int sourceError = sqlite3_errcode(source);
    sqlite3_backup_finish(backup);
    QString failure;
    if (rc != SQLITE_DONE) {
        // The failing side's own message: a full disk is the copy's, a damaged page the source's.
        const bool sourceFailed = sourceError != SQLITE_OK && sqlite3_errcode(destination.Get()) == SQLITE_OK;
        failure = QStringLiteral("Не удалось скопировать базу данных: %1")
                      .arg(SqliteErrorText(sourceFailed ? source : destination.Get(), rc));
    }
    if (began)
        sqlite3_exec(source, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_DONE)
        ThrowSqliteFailure(rc, failure);
}

// Checks the written temporary, syncs it and renames it to the target.
void Finish(TemporaryFile &temporary, const QString &target)
{
    const QStringList problems = QuickCheckProblems(temporary.path());
    if (!problems.isEmpty())
        throw BackupCheckFailed(QStringLiteral("Резервная копия не прошла проверку и удалена: %1").arg(problems.first()));
    SyncFile(temporary.path());
    temporary.MoveTo(target);
}

void RefuseExisting(const QString &target)
{
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        throw OrmenaError(QStringLiteral("Файл \"%1\" уже существует: копия туда не записывается.").arg(target));
}

bool OwnRegularFile(const QString &path);

// Removes the temporaries (".tmp-<pid>-…" and their journals) that copies
// killed half-way left in the folder: those whose process is gone.
void RemoveAbandonedTemporaries(const QString &folder)
{
    const QRegularExpression name(QStringLiteral("^%1(\\d+)-[^/]+$").arg(QRegularExpression::escape(kTemporaryPrefix)));
    for (const QFileInfo &file : QDir(folder).entryInfoList({kTemporaryPrefix + QLatin1Char('*')},
                                                            QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = name.match(file.fileName());
        if (!match.hasMatch() || !OwnRegularFile(file.absoluteFilePath()))
            continue;
        const pid_t pid = match.captured(1).toInt();
        if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        QFile::remove(file.absoluteFilePath());
    }
}

// Copies the database the handle reads into `target` through a temporary.
void WriteCopyFrom(sqlite3 *source, const QString &target)
{
    RefuseExisting(target);
    RemoveAbandonedTemporaries(QFileInfo(target).absolutePath());
    TemporaryFile temporary(QFileInfo(target).absolutePath());
    CopyPages(source, temporary.path());
    Finish(temporary, target);
}

void OpenSource(const QString &databasePath, Handle &handle)
{
    if (handle.OpenResult() != SQLITE_OK)
        ThrowSqliteFailure(handle.OpenResult(), QStringLiteral("Не удалось открыть файл базы данных \"%1\": %2")
                                                    .arg(databasePath, SqliteErrorText(handle.Get(), handle.OpenResult())));
}

void RequireDatabaseFile(const QString &databasePath)
{
    if (QFileInfo(databasePath).fileName().compare(kDemoDatabaseFileName, Qt::CaseInsensitive) == 0)
        throw OrmenaError(QStringLiteral("Демонстрационная база данных не копируется."));
    const QFileInfo info(databasePath);
    if (!info.isFile())
        throw OrmenaError(QStringLiteral("Нет файла базы данных \"%1\".").arg(databasePath));
    // An empty file holds nothing to keep, and its copy would pass for a good one.
    if (info.size() == 0)
        throw UnusableDatabaseFile(QStringLiteral("Файл базы данных \"%1\" пуст (0 байт): копировать нечего.")
                                       .arg(QDir::toNativeSeparators(databasePath)));
    const QString foreign = ForeignFileReason(databasePath);
    if (!foreign.isEmpty())
        throw UnusableDatabaseFile(foreign);
}

// Why a write failed, in the operator's words for a full disk.
QString WriteFailure(const QString &path, int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return QStringLiteral("Нет места на диске: файл \"%1\" не записан полностью. Освободите место и повторите.")
            .arg(QDir::toNativeSeparators(path));
    return QStringLiteral("Не удалось записать файл \"%1\": %2").arg(QDir::toNativeSeparators(path), SystemError(error));
}

// Copies a file's bytes (a closed copy, read by no one) and syncs the result.
void CopyBytes(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        throw OrmenaError(QStringLiteral("Не удалось прочитать копию \"%1\": %2").arg(from, in.errorString()));
    const int fd = ::open(Native(to).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        throw OrmenaError(WriteFailure(to, errno));
    auto fail = [fd, &to](int error) {
        ::close(fd);
        throw OrmenaError(WriteFailure(to, error));
    };
    QByteArray block;
    while (!(block = in.read(1 << 20)).isEmpty()) {
        for (qsizetype done = 0; done < block.size();) {
            const ssize_t written = ::write(fd, block.constData() + done, size_t(block.size() - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                fail(written < 0 ? errno : ENOSPC);
            done += written;
        }
    }
    if (in.error() != QFile::NoError) {
        ::close(fd);
        throw OrmenaError(QStringLiteral("Не удалось прочитать копию \"%1\": %2").arg(from, in.errorString()));
    }
    if (::fsync(fd) != 0)
        fail(errno);
    if (::close(fd) != 0)
        throw OrmenaError(WriteFailure(to, errno));
}

// The user's own private folder for the copies of a database whose "Backup"
// folder cannot be used: one per database file, named by its folder.
QString PrivateBackupFolderOf(const QString &databasePath)
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    const QFileInfo database(databasePath);
    const QString tag = QString::fromLatin1(
        QCryptographicHash::hash(database.absoluteFilePath().toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
    QString name = database.absoluteDir().dirName();
    if (name.isEmpty())
        name = QStringLiteral("root");
    return data + QStringLiteral("/ormena/backup/") + name + QLatin1Char('-') + tag;
}

// Whether the file is the user's own regular file (not a link).
bool OwnRegularFile(const QString &path)
{
    struct stat status {};
    return ::lstat(Native(path).constData(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
}

// Whether a closed file is an SQLite database of Ormena's: one holding any of
// its tables (a copy of an older file may lack a newer table, which the schema
// check adds). Read-only, the header first.
bool HoldsOrmenaTables(const QString &path)
{
    if (QFileInfo(path).size() == 0 || !ForeignFileReason(path).isEmpty())
        return false;
    Handle db(ReadOnlyUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    if (db.OpenResult() != SQLITE_OK)
        return false;
    QSet<QString> tables;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db.Get(), "SELECT lower(name) FROM sqlite_master WHERE type = 'table'", -1, &statement, nullptr)
        == SQLITE_OK)
        while (sqlite3_step(statement) == SQLITE_ROW)
            tables.insert(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
    sqlite3_finalize(statement);
    for (const SchemaTable &table : DatabaseSchema())
        if (tables.contains(table.name.toLower()))
            return true;
    return false;
}

QString ShownDate(const QDateTime &when)
{
    return when.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

} // namespace

BackupPolicy BackupPolicyFromSettings()
{
    BackupPolicy policy;
    if (!OpenSettingsKey(QStringLiteral("Backup")))
        return policy;
    SettingsKeyCloser closer;
    auto read = [](const QString &name, int fallback) {
        const int value = SettingsKey()->ReadInteger(name, fallback);
        return value < 0 ? fallback : value;
    };
    policy.daily = read(QStringLiteral("Daily"), policy.daily);
    policy.weekly = read(QStringLiteral("Weekly"), policy.weekly);
    policy.monthly = read(QStringLiteral("Monthly"), policy.monthly);
    return policy;
}

QString BackupFolderOf(const QString &databasePath)
{
    return QFileInfo(databasePath).absolutePath() + QStringLiteral("/Backup");
}

BackupPlace BackupPlaceOf(const QString &databasePath, bool create)
{
    const QString beside = BackupFolderOf(databasePath);
    const QString shown = QDir::toNativeSeparators(beside);
    QString reason;
    struct stat status {};
    if (::lstat(Native(beside).constData(), &status) != 0) {
        const int error = errno;
        const QString working = QFileInfo(databasePath).absolutePath();
        const bool writable = ::access(Native(working).constData(), W_OK) == 0;
        if (error != ENOENT)
            reason = QStringLiteral("её не удалось проверить (%1)").arg(SystemError(error));
        else if (writable && (!create || ::mkdir(Native(beside).constData(), 0700) == 0))
            return {beside, QString()};
        else if (writable && errno == EEXIST)
            return BackupPlaceOf(databasePath, create); // made by someone else a moment ago: looked at again
        else if (!writable || errno == EACCES || errno == EPERM || errno == EROFS)
            reason = QStringLiteral("папка базы данных \"%1\" доступна только для чтения, создать в ней папку нельзя")
                         .arg(QDir::toNativeSeparators(working));
        else
            reason = QStringLiteral("её не удалось создать (%1)").arg(SystemError());
    } else if (S_ISLNK(status.st_mode)) {
        reason = QStringLiteral("это символическая ссылка, а не папка");
    } else if (!S_ISDIR(status.st_mode)) {
        reason = QStringLiteral("это файл, а не папка");
    } else if (status.st_uid != ::geteuid()) {
        reason = QStringLiteral("её создал другой пользователь (uid %1), и он может подменять или удалять копии")
                     .arg(status.st_uid);
    } else if ((status.st_mode & 07777) != 0700 && create) {
        // The user's own folder with a wider mode is made private.
        try {
            EnsurePrivateFolder(beside);
        } catch (const OrmenaError &) {
            reason = QStringLiteral("её права доступа %1 не удалось сделать 0700")
                         .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
        }
    }
    if (reason.isEmpty())
        return {beside, QString()};

    const QString fallback = PrivateBackupFolderOf(databasePath);
    if (create) {
        // Every level from "ormena" down is the user's alone.
        const QString top = QFileInfo(QFileInfo(fallback).absolutePath()).absolutePath();
        QDir().mkpath(QFileInfo(top).absolutePath());
        try {
            EnsurePrivateFolder(top);
            EnsurePrivateFolder(QFileInfo(fallback).absolutePath());
            EnsurePrivateFolder(fallback);
        } catch (const OrmenaError &) {
            throw OrmenaError(QStringLiteral("Папку резервных копий \"%1\" использовать нельзя: %2. Личную папку для "
                                             "копий \"%3\" создать тоже не удалось; резервная копия не создана.")
                                  .arg(shown, reason, QDir::toNativeSeparators(fallback)));
        }
    }
    return {fallback, QStringLiteral("Папку резервных копий \"%1\" использовать нельзя: %2. Копии базы данных "
                                     "сохраняются в личной папке \"%3\".")
                          .arg(shown, reason, QDir::toNativeSeparators(fallback))};
}

void VerifyBackupCopy(const QString &path)
{
    VerifyCommandDatabaseFile(path);
    if (HoldsOrmenaTables(path))
        return;
    // No table of Ormena's: the command check's own words name what is in the file.
    SqliteConnection connection;
    connection.SetConnectionString(QStringLiteral("Data Source=") + QFileInfo(path).absoluteFilePath()
                                   + QStringLiteral(";Mode=Read"));
    connection.Open();
    RequireOrmenaTables(connection);
    throw UnusableDatabaseFile(
        QStringLiteral("\"%1\" не является базой данных Ormena.").arg(QDir::toNativeSeparators(path)));
}

int RemoveAbandonedRestoreFiles(const QString &databaseFolder)
{
    const QRegularExpression name(QStringLiteral("^%1(\\d+)-[^/]+$").arg(QRegularExpression::escape(kRestorePrefix)));
    int removed = 0;
    const QFileInfoList files =
        QDir(databaseFolder).entryInfoList({kRestorePrefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &file : files) {
        const QRegularExpressionMatch match = name.match(file.fileName());
        if (!match.hasMatch() || !OwnRegularFile(file.absoluteFilePath()))
            continue;
        const pid_t pid = match.captured(1).toInt();
        // A restore whose process still runs is left alone.
        if (pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH))
            continue;
        if (QFile::remove(file.absoluteFilePath()))
            ++removed;
        QFile::remove(file.absoluteFilePath() + QStringLiteral("-journal"));
    }
    return removed;
}

QStringList QuickCheckProblems(const QString &path)
{
    const QString foreign = ForeignFileReason(path);
    if (!foreign.isEmpty())
        return {foreign};
    Handle db(ReadOnlyUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    int rc = db.OpenResult();
    QStringList problems;
    if (rc == SQLITE_OK) {
        try {
            RegisterEngineFunctions(db.Get());
        } catch (const OrmenaError &error) {
            return {error.Message()};
        }
        sqlite3_stmt *statement = nullptr;
        rc = sqlite3_prepare_v2(db.Get(), "PRAGMA quick_check(10)", -1, &statement, nullptr);
        while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
            const QString line = QString::fromUtf8(text ? text : "");
            if (line != QLatin1String("ok"))
                problems.append(line);
            rc = SQLITE_OK;
        }
        sqlite3_finalize(statement);
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK)
        problems.append(SqliteErrorText(db.Get(), rc));
    return problems;
}

std::optional<quint32> DatabaseChangeCounter(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray header = file.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArray("SQLite format 3\0", 16)))
        return std::nullopt;
    const auto byte = [&header](int at) { return static_cast<quint32>(static_cast<unsigned char>(header[at])); };
    return (byte(24) << 24) | (byte(25) << 16) | (byte(26) << 8) | byte(27);
}

qint64 DocumentCount(const QString &path)
{
    if (!ForeignFileReason(path).isEmpty())
        return -1;
    Handle db(ReadOnlyUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    if (db.OpenResult() != SQLITE_OK)
        return -1;
    sqlite3_stmt *statement = nullptr;
    qint64 count = -1;
    if (sqlite3_prepare_v2(db.Get(), "SELECT count(*) FROM Fio", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return count;
}

void WriteCheckedCopy(const QString &databasePath, const QString &target)
{
    RequireDatabaseFile(databasePath);
    // Read-write when allowed, so that a transaction a killed process left in
    // the journal is rolled back before the pages are read.
    const int flags = QFileInfo(databasePath).isWritable() ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    Handle source(databasePath, flags);
    OpenSource(databasePath, source);
    WriteCopyFrom(source.Get(), target);
}

void WriteCheckedServerCopy(const QString &connectionString, const QString &target)
{
    RefuseExisting(target);
    TemporaryFile temporary(QFileInfo(target).absolutePath(), QStringLiteral(".mdb"));
    MigrateDatabase(connectionString, temporary.path());
    QFile::setPermissions(temporary.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    Finish(temporary, target);
}

TDatabaseBackup::TDatabaseBackup(QString databasePath, BackupClock now, BackupPolicy policy)
    : m_databasePath(QFileInfo(databasePath).absoluteFilePath()), m_now(std::move(now)), m_policy(policy)
{
}

QDateTime TDatabaseBackup::Now() const
{
    return m_now ? m_now() : QDateTime::currentDateTime();
}

QString TDatabaseBackup::NewCopyPath(const QString &folder, const QString &suffix) const
{
    const QString base = folder + QLatin1Char('/') + QFileInfo(m_databasePath).completeBaseName() + QLatin1Char('_')
        + Now().toString(kStampFormat);
    QString path = base + suffix + QStringLiteral(".mdb");
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = base + QStringLiteral("_%1").arg(n) + suffix + QStringLiteral(".mdb");
    return path;
}

BackupCopy TDatabaseBackup::MakeCopy(const QStringList &keep)
{
    RequireDatabaseFile(m_databasePath);
    const QString target = NewCopyPath(BackupPlaceOf(m_databasePath, true).folder);
    WriteCheckedCopy(m_databasePath, target);
    Rotate(QStringList(keep) << target);
    return BackupCopy{target, Now(), QFileInfo(target).size(), -1};
}

BackupCopy TDatabaseBackup::MakeServerCopy(const QString &connectionString)
{
    const QString target = NewCopyPath(BackupPlaceOf(m_databasePath, true).folder);
    WriteCheckedServerCopy(connectionString, target);
    Rotate({target});
    return BackupCopy{target, Now(), QFileInfo(target).size(), -1};
}

bool TDatabaseBackup::HasCopyOfToday() const
{
    const QDate today = Now().date();
    for (const BackupCopy &copy : Copies())
        if (!copy.beforeRestore && !copy.futureDated && copy.made.date() == today)
            return true;
    return false;
}

QList<BackupCopy> TDatabaseBackup::Copies(bool countDocuments) const
{
    // "Ormena_2026-12-13_09-05-00.mdb", "..._2.mdb" for a second one in the
    // same second, "..._before-restore.mdb" for the file a restore replaced.
    const QRegularExpression name(
        QStringLiteral("^%1_(\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2})(?:_(\\d+))?(%2)?\\.mdb$")
            .arg(QRegularExpression::escape(QFileInfo(m_databasePath).completeBaseName()),
                 QRegularExpression::escape(kBeforeRestoreSuffix)));
    const QDateTime latest = Now().addSecs(kFutureToleranceSeconds);
    struct Entry {
        BackupCopy copy;
        int sequence;
    };
    QList<Entry> entries;
    const QFileInfoList files = QDir(Folder()).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &file : files) {
        const QRegularExpressionMatch match = name.match(file.fileName());
        if (!match.hasMatch())
            continue;
        const QDateTime made = QDateTime::fromString(match.captured(1), kStampFormat);
        if (!made.isValid())
            continue;
        // A file of another user's, an empty one or one that is not an Ormena
        // database is not a copy, whatever its name says.
        if (!OwnRegularFile(file.absoluteFilePath()) || !HoldsOrmenaTables(file.absoluteFilePath()))
            continue;
        BackupCopy copy{file.absoluteFilePath(), made, file.size(), -1};
        copy.beforeRestore = !match.captured(3).isEmpty();
        copy.futureDated = made > latest;
        if (countDocuments)
            copy.documents = DocumentCount(copy.path);
        entries.append({copy, match.captured(2).isEmpty() ? 1 : match.captured(2).toInt()});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.copy.made != b.copy.made ? a.copy.made > b.copy.made : a.sequence > b.sequence;
    });
    QList<BackupCopy> result;
    for (const Entry &entry : std::as_const(entries))
        result.append(entry.copy);
    return result;
}

std::optional<BackupCopy> TDatabaseBackup::NewestGoodCopy() const
{
    for (const BackupCopy &copy : Copies()) {
        if (copy.futureDated)
            continue;
        try {
            VerifyBackupCopy(copy.path);
            return copy;
        } catch (const OrmenaError &) {
        }
    }
    return std::nullopt;
}

void TDatabaseBackup::Rotate(const QStringList &keep)
{
    // Only the ordinary copies dated up to now take part: a copy a restore kept
    // stays until removed by hand, one named in the future is left alone.
    QList<BackupCopy> all = Copies();
    all.removeIf([](const BackupCopy &copy) { return copy.beforeRestore || copy.futureDated; });
    QSet<QString> kept;
    for (const QString &path : keep)
        kept.insert(QFileInfo(path).absoluteFilePath());
    if (!all.isEmpty())
        kept.insert(all.first().path);
    auto keepNewestOfEach = [&all, &kept](int count, auto periodOf) {
        QList<qint64> periods;
        for (const BackupCopy &copy : all) {
            const qint64 period = periodOf(copy.made.date());
            if (periods.contains(period))
                continue;
            if (periods.size() >= count)
                break;
            periods.append(period);
            kept.insert(copy.path);
        }
    };
    keepNewestOfEach(m_policy.daily, [](const QDate &date) { return date.toJulianDay(); });
    keepNewestOfEach(m_policy.weekly, [](const QDate &date) {
        int year = 0;
        const int week = date.weekNumber(&year);
        return qint64(year) * 100 + week;
    });
    keepNewestOfEach(m_policy.monthly, [](const QDate &date) { return qint64(date.year()) * 100 + date.month(); });
    for (const BackupCopy &copy : all)
        if (!kept.contains(copy.path))
            QFile::remove(copy.path);

    // Temporaries of copies killed half-way, old enough to belong to no running copy.
    const QDateTime stale = QDateTime::currentDateTime().addSecs(-kStaleTemporarySeconds);
    for (const QFileInfo &file : QDir(Folder()).entryInfoList({kTemporaryPrefix + QLatin1Char('*')},
                                                               QDir::Files | QDir::Hidden | QDir::NoSymLinks))
        if (file.lastModified() < stale)
            QFile::remove(file.absoluteFilePath());
}

namespace {

// Keeps a file by a byte copy under a new name (another file system, where
// no link can be made); the part written is removed when the copy fails.
void SaveByteCopy(const QString &from, const QString &to)
{
    const int fd = ::open(Native(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw OrmenaError(QStringLiteral("Не удалось сохранить повреждённый файл \"%1\" в папке копий: %2\r"
                                         "База данных не изменена.")
                              .arg(from, WriteFailure(to, errno)));
    ::close(fd);
    try {
        CopyBytes(from, to);
    } catch (const OrmenaError &error) {
        QFile::remove(to);
        throw OrmenaError(QStringLiteral("Не удалось сохранить повреждённый файл \"%1\" в папке копий: %2\r"
                                         "База данных не изменена.")
                              .arg(from, error.Message()));
    }
}

} // namespace

QString TDatabaseBackup::Restore(const QString &copyPath)
{
    const QString copy = QFileInfo(copyPath).absoluteFilePath();
    if (!QFileInfo(copy).isFile())
        throw OrmenaError(QStringLiteral("Нет файла копии \"%1\".").arg(copyPath));
    if (copy == m_databasePath)
        throw OrmenaError(QStringLiteral("Копия и база данных — один и тот же файл \"%1\".").arg(copy));
    // The same check every command runs on a file it reads, and Ormena's tables.
    try {
        VerifyBackupCopy(copy);
    } catch (const OrmenaError &error) {
        throw UnusableDatabaseFile(QStringLiteral("Копия \"%1\" не подходит для восстановления. %2\rБаза данных не изменена.")
                                       .arg(QDir::toNativeSeparators(copy), error.Message()));
    }

    // No other Ormena process may have the file open while it is replaced:
    // one whose connection is idle holds no SQLite lock, yet would go on with the old file.
    const DatabaseFileReplacement replacing(m_databasePath);
    // The copy is first written beside the database, whole and on the disk,
    // so that the one rename below puts either the old file or the new one in
    // place. Its name carries the process number: when the restore is killed,
    // the next start sees the process gone and removes it.
    TemporaryFile incoming(QFileInfo(m_databasePath).absolutePath(), true);
    CopyBytes(copy, incoming.path());
    const QStringList incomingProblems = QuickCheckProblems(incoming.path());
    if (!incomingProblems.isEmpty())
        throw OrmenaError(QStringLiteral("Копия \"%1\" не прочиталась без ошибок: %2\rБаза данных не изменена.")
                              .arg(copy, incomingProblems.first()));

    QString saved;
    if (!QFileInfo::exists(m_databasePath)) {
        incoming.MoveTo(m_databasePath);
        return saved;
    }
    const QString folder = BackupPlaceOf(m_databasePath, true).folder;
    // The file in place is saved first (in a read transaction: the backup API
    // reads through a connection that writes nothing), then an exclusive lock
    // keeps every other connection out while it is replaced; the change
    // counter shows whether anything was written between the two.
    std::optional<Handle> lock;
    bool sound = ForeignFileReason(m_databasePath).isEmpty();
    for (int attempt = 0; sound && !lock; ++attempt) {
        if (attempt == 3)
            throw OrmenaError(QStringLiteral("База данных \"%1\" всё время изменяется другой программой: закройте "
                                             "программы, работающие с ней, и повторите. База данных не изменена.")
                                  .arg(m_databasePath));
        std::optional<quint32> counter;
        saved = NewCopyPath(folder, kBeforeRestoreSuffix);
        try {
            Handle reader(m_databasePath, SQLITE_OPEN_READWRITE);
            OpenSource(m_databasePath, reader);
            int rc = reader.Exec("BEGIN");
            if (rc == SQLITE_OK)
                rc = reader.Exec("SELECT count(*) FROM sqlite_master");
            if (rc != SQLITE_OK)
                ThrowSqliteFailure(rc, QStringLiteral("Не удалось прочитать базу данных \"%1\": %2")
                                           .arg(m_databasePath, SqliteErrorText(reader.Get(), rc)));
            counter = DatabaseChangeCounter(m_databasePath);
            try {
                WriteCopyFrom(reader.Get(), saved);
            } catch (const CopyDiskFull &) {
                throw OrmenaError(QStringLiteral("Копия заменяемого файла не поместилась в папку копий \"%1\": на диске "
                                                 "недостаточно места. Освободите место и повторите.\r"
                                                 "База данных не изменена.")
                                      .arg(QDir::toNativeSeparators(folder)));
            }
        } catch (const BackupCheckFailed &) {
            sound = false; // its pages copied, but they do not make a sound database
            break;
        } catch (const UnusableDatabaseFile &) {
            sound = false; // a damaged page stopped the copy
            break;
        }
        lock.emplace(m_databasePath, SQLITE_OPEN_READWRITE);
        const int rc = lock->OpenResult() == SQLITE_OK ? lock->Exec("BEGIN EXCLUSIVE") : lock->OpenResult();
        if (rc != SQLITE_OK)
            throw OrmenaError(QStringLiteral("База данных \"%1\" занята другой программой или соединением: %2\r"
                                             "Закройте программы, работающие с ней, и повторите. База данных не изменена.")
                                  .arg(m_databasePath, SqliteErrorText(lock->Get(), rc)));
        if (DatabaseChangeCounter(m_databasePath) != counter)
            lock.reset(); // written to since the copy: that copy stays, another one is taken
    }
    if (!sound) {
        // A damaged file is kept as it is, under a name no listing takes for a good copy.
        saved = NewCopyPath(folder) + QStringLiteral(".damaged");
        // A folder on another file system (the private one, while the
        // database lies on a stick) takes no link: the bytes are copied.
        if (::link(Native(m_databasePath).constData(), Native(saved).constData()) != 0) {
            const int error = errno;
            if (error != EXDEV && error != EPERM)
                throw OrmenaError(QStringLiteral("Не удалось сохранить повреждённый файл \"%1\" в папке копий: %2\r"
                                                 "База данных не изменена.")
                                      .arg(m_databasePath, SystemError(error)));
            SaveByteCopy(m_databasePath, saved);
        }
        // Its journal goes with it: left beside the copy put in place, SQLite
        // would play the old file's pages into the new one.
        const QString journal = m_databasePath + QStringLiteral("-journal");
        const QString savedJournal = saved + QStringLiteral("-journal");
        if (QFileInfo::exists(journal)
            && ::rename(Native(journal).constData(), Native(savedJournal).constData()) != 0) {
            const int error = errno;
            if (error != EXDEV)
                throw OrmenaError(QStringLiteral("Не удалось убрать журнал \"%1\" повреждённого файла: %2\r"
                                                 "База данных не изменена.")
                                      .arg(journal, SystemError(error)));
            SaveByteCopy(journal, savedJournal);
            if (::unlink(Native(journal).constData()) != 0)
                throw OrmenaError(QStringLiteral("Не удалось убрать журнал \"%1\" повреждённого файла: %2\r"
                                                 "База данных не изменена.")
                                      .arg(journal, SystemError()));
        }
        SyncFolder(folder);
    }
    incoming.MoveTo(m_databasePath);
    lock.reset();
    Rotate({copy, saved});
    return saved;
}

// The date a copy is named by, as the program shows it.
QString BackupDateText(const QDateTime &when)
{
    return ShownDate(when);
}

QString SecondsText(qint64 milliseconds)
{
    return QLocale(QLocale::Russian).toString(milliseconds / 1000.0, 'f', 1);
}

QString BackupTimeNote(qint64 milliseconds)
{
    return QStringLiteral("Резервная копия базы создана за %1 с").arg(SecondsText(milliseconds));
}
