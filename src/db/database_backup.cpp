#include "db/database_backup.h"

#include "common/file_utils.h"
#include "common/settings_store.h"
#include "db/engine/database_errors.h"
#include "db/engine/database_file_lock.h"
#include "db/schema/database_migration.h"
#include "db/schema/database_schema.h"
#include "db/sqlite/sqlite_engine.h"
#include "db/sqlite/sqlite_functions.h"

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

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kBusyTimeoutMs = 5000;
// How long a copy waits, in all, for writers of the source to let it read.
constexpr int kBusyRetries = 200;
constexpr int kBusyPauseMs = 50;
// Temporaries left by a killed copy are removed once they are this old.
constexpr qint64 kStaleTemporarySeconds = 3600;
const QString kTemporaryPrefix = QStringLiteral(".tmp-");
const QString kStampFormat = QStringLiteral("yyyy-MM-dd_HH-mm-ss");

QString SystemError(int error = errno)
{
    return QString::fromLocal8Bit(std::strerror(error));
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
    // Creates an empty 0600 file in the folder.
    explicit TemporaryFile(const QString &folder)
    {
        QByteArray pattern = Native(folder + QLatin1Char('/') + kTemporaryPrefix + QStringLiteral("XXXXXX"));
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

// Throws the error class an SQLite result code calls for: a damaged source is
// an unusable file, everything else an ordinary failure.
[[noreturn]] void ThrowSqliteFailure(int resultCode, const QString &message)
{
    const int primary = resultCode & 0xFF;
    if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
        throw UnusableDatabaseFile(message);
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
    int rc = SQLITE_OK;
    for (int attempt = 0; attempt < kBusyRetries; ++attempt) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            break;
        QThread::msleep(kBusyPauseMs);
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        // The failing side's own message: a full disk is the copy's, a damaged page the source's.
        const bool sourceFailed = sqlite3_errcode(source) != SQLITE_OK && sqlite3_errcode(destination.Get()) == SQLITE_OK;
        ThrowSqliteFailure(rc, QStringLiteral("Не удалось скопировать базу данных: %1")
                                   .arg(SqliteErrorText(sourceFailed ? source : destination.Get(), rc)));
    }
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

// Copies the database the handle reads into `target` through a temporary.
void WriteCopyFrom(sqlite3 *source, const QString &target)
{
    RefuseExisting(target);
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
    const QString foreign = ForeignFileReason(databasePath);
    if (!foreign.isEmpty())
        throw UnusableDatabaseFile(foreign);
}

// Copies a file's bytes (a closed copy, read by no one) and syncs the result.
void CopyBytes(const QString &from, const QString &to)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly))
        throw OrmenaError(QStringLiteral("Не удалось прочитать копию \"%1\": %2").arg(from, in.errorString()));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw OrmenaError(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(to, out.errorString()));
    QByteArray block;
    while (!(block = in.read(1 << 20)).isEmpty())
        if (out.write(block) != block.size())
            throw OrmenaError(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(to, out.errorString()));
    if (in.error() != QFile::NoError)
        throw OrmenaError(QStringLiteral("Не удалось прочитать копию \"%1\": %2").arg(from, in.errorString()));
    if (!out.flush())
        throw OrmenaError(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(to, out.errorString()));
    out.close();
    SyncFile(to);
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

QString TDatabaseBackup::NewCopyPath() const
{
    const QString base = Folder() + QLatin1Char('/') + QFileInfo(m_databasePath).completeBaseName() + QLatin1Char('_')
        + Now().toString(kStampFormat);
    QString path = base + QStringLiteral(".mdb");
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = base + QStringLiteral("_%1.mdb").arg(n);
    return path;
}

BackupCopy TDatabaseBackup::MakeCopy(const QStringList &keep)
{
    RequireDatabaseFile(m_databasePath);
    EnsurePrivateFolder(Folder());
    const QString target = NewCopyPath();
    WriteCheckedCopy(m_databasePath, target);
    Rotate(QStringList(keep) << target);
    return BackupCopy{target, Now(), QFileInfo(target).size(), -1};
}

BackupCopy TDatabaseBackup::MakeServerCopy(const QString &connectionString)
{
    EnsurePrivateFolder(Folder());
    const QString target = NewCopyPath();
    WriteCheckedServerCopy(connectionString, target);
    Rotate({target});
    return BackupCopy{target, Now(), QFileInfo(target).size(), -1};
}

bool TDatabaseBackup::HasCopyOfToday() const
{
    const QDate today = Now().date();
    for (const BackupCopy &copy : Copies())
        if (copy.made.date() == today)
            return true;
    return false;
}

QList<BackupCopy> TDatabaseBackup::Copies(bool countDocuments) const
{
    const QRegularExpression name(QStringLiteral("^%1_(\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2})(?:_(\\d+))?\\.mdb$")
                                      .arg(QRegularExpression::escape(QFileInfo(m_databasePath).completeBaseName())));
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
        BackupCopy copy{file.absoluteFilePath(), made, file.size(), -1};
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
    for (const BackupCopy &copy : Copies())
        if (QuickCheckProblems(copy.path).isEmpty())
            return copy;
    return std::nullopt;
}

void TDatabaseBackup::Rotate(const QStringList &keep)
{
    const QList<BackupCopy> all = Copies();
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

QString TDatabaseBackup::Restore(const QString &copyPath)
{
    const QString copy = QFileInfo(copyPath).absoluteFilePath();
    if (!QFileInfo(copy).isFile())
        throw OrmenaError(QStringLiteral("Нет файла копии \"%1\".").arg(copyPath));
    if (copy == m_databasePath)
        throw OrmenaError(QStringLiteral("Копия и база данных — один и тот же файл \"%1\".").arg(copy));
    const QStringList problems = QuickCheckProblems(copy);
    if (!problems.isEmpty())
        throw OrmenaError(QStringLiteral("Копия \"%1\" повреждена: %2\rБаза данных не изменена.").arg(copy, problems.first()));

    // No other Ormena process may have the file open while it is replaced:
    // one whose connection is idle holds no SQLite lock, yet would go on with the old file.
    const DatabaseFileReplacement replacing(m_databasePath);
    // The copy is first written beside the database, whole and on the disk,
    // so that the one rename below puts either the old file or the new one in place.
    TemporaryFile incoming(QFileInfo(m_databasePath).absolutePath());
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
    EnsurePrivateFolder(Folder());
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
        saved = NewCopyPath();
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
            WriteCopyFrom(reader.Get(), saved);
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
        saved = NewCopyPath() + QStringLiteral(".damaged");
        if (::link(Native(m_databasePath).constData(), Native(saved).constData()) != 0)
            throw OrmenaError(QStringLiteral("Не удалось сохранить повреждённый файл \"%1\" в папке копий: %2\r"
                                             "База данных не изменена.")
                                  .arg(m_databasePath, SystemError()));
        // Its journal goes with it: left beside the copy put in place, SQLite
        // would play the old file's pages into the new one.
        const QString journal = m_databasePath + QStringLiteral("-journal");
        if (QFileInfo::exists(journal)
            && ::rename(Native(journal).constData(), Native(saved + QStringLiteral("-journal")).constData()) != 0)
            throw OrmenaError(QStringLiteral("Не удалось убрать журнал \"%1\" повреждённого файла: %2\r"
                                             "База данных не изменена.")
                                  .arg(journal, SystemError()));
        SyncFolder(Folder());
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
