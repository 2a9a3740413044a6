#include "db/engine/database_file_lock.h"

#include "common/errors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long an opening waits for a restore that another process runs now.
constexpr int kRestoreWaitMs = 30000;
constexpr int kPauseMs = 50;

// The lock this process holds on one lock file, shared by all its uses.
struct HeldLock {
    int fd = -1;          // -1: the lock file could not be had, nothing is held
    bool writable = false; // opened for writing, as an exclusive lock needs
    int uses = 0;
    bool replacing = false;
};

std::mutex &TableGuard()
{
    static std::mutex guard;
    return guard;
}

std::map<QString, HeldLock> &Table()
{
    static std::map<QString, HeldLock> table;
    return table;
}

// Sets (F_RDLCK, F_WRLCK) or changes the lock on the whole file without
// waiting; 0 or the errno.
int SetLock(int fd, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

// Another process holds a lock that conflicts.
bool Conflict(int error)
{
    return error == EAGAIN || error == EACCES;
}

// The lock file as it was found: held open, missing (or not to be made here),
// or there but not to be trusted, with the reason in the operator's words.
struct LockFile {
    int fd = -1;
    QString problem;
};

// Opens a lock file that is already there without following a symbolic link
// and without waiting on a FIFO (O_NONBLOCK), then checks that it is a plain
// file that belongs to this user or to the database file's owner: anything
// else was put there by someone else, and locking it would let a stranger
// either block the database or hide the programs that have it open.
LockFile OpenExisting(const QByteArray &native, const QString &databasePath, bool &writable)
{
    LockFile result;
    writable = true;
    int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == EACCES) {
        writable = false;
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    }
    struct stat status {};
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return result;
        if (::lstat(native.constData(), &status) == 0 && S_ISLNK(status.st_mode))
            result.problem = QStringLiteral("это символьная ссылка, а не обычный файл");
        else if (error == EISDIR)
            result.problem = QStringLiteral("это папка, а не обычный файл");
        else if (error == EACCES || error == EPERM)
            result.problem = QStringLiteral("нет права его читать (файл другого пользователя)");
        else
            result.problem = QStringLiteral("его не открыть (%1)").arg(QString::fromLocal8Bit(::strerror(error)));
        return result;
    }
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        result.problem = QStringLiteral("это не обычный файл");
        return result;
    }
    struct stat database {};
    const bool databaseKnown = ::stat(QFile::encodeName(databasePath).constData(), &database) == 0;
    if (status.st_uid != ::geteuid() && !(databaseKnown && status.st_uid == database.st_uid)) {
        ::close(fd);
        result.problem = QStringLiteral("он принадлежит другому пользователю, а не вам и не владельцу базы данных");
        return result;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    result.fd = fd;
    return result;
}

// Opens the lock file, making it when missing with the database file's
// permission bits (the owner always reads and writes it).
LockFile OpenLockFile(const QString &lockPath, const QString &databasePath, bool &writable, bool create = true)
{
    const QByteArray native = QFile::encodeName(lockPath);
    writable = true;
    const int fd = create ? ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600) : -1;
    if (fd < 0)
        return OpenExisting(native, databasePath, writable); // there already, or none to be made
    struct stat database {};
    if (::stat(QFile::encodeName(databasePath).constData(), &database) == 0)
        ::fchmod(fd, (database.st_mode & 0666) | S_IRUSR | S_IWUSR);
    LockFile result;
    result.fd = fd;
    return result;
}

// The restore's refusal for a lock file it cannot trust.
QString UntrustedLockFile(const QString &lockPath, const QString &problem)
{
    return QStringLiteral("Не проверить, открыта ли база данных другими программами Ormena: файл блокировки \"%1\" "
                          "не годится — %2. Удалите этот файл (если он не ваш — попросите его владельца или "
                          "администратора) и повторите.\rБаза данных не изменена.")
        .arg(QDir::toNativeSeparators(lockPath), problem);
}

void Release(const QString &key)
{
    const auto found = Table().find(key);
    if (found == Table().end())
        return;
    HeldLock &held = found->second;
    if (held.uses > 0 || held.replacing) {
        if (held.fd >= 0 && !held.replacing)
            SetLock(held.fd, F_RDLCK); // back to shared: the process still has the file open
        return;
    }
    if (held.fd >= 0)
        ::close(held.fd); // frees the lock
    Table().erase(found);
}

QString InUse(const QString &databasePath)
{
    return QStringLiteral("База данных \"%1\" открыта в другой запущенной программе Ormena (в окне программы или "
                          "командой). Закройте её и повторите.\rБаза данных не изменена.")
        .arg(QDir::toNativeSeparators(databasePath));
}

} // namespace

QString DatabaseLockFilePath(const QString &databasePath)
{
    // One file has one lock file, however its path was written: through a
    // symbolic link to the file or to a folder on the way, the lock file lies
    // beside the file the link leads to.
    const QString target = QFileInfo(databasePath).canonicalFilePath();
    const QFileInfo database(target.isEmpty() ? databasePath : target);
    const QString folder = QFileInfo(database.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? database.absolutePath() : folder) + QStringLiteral("/.") + database.fileName()
        + QStringLiteral(".lock");
}

DatabaseFileUse::DatabaseFileUse(const QString &databasePath, bool create)
    : m_key(DatabaseLockFilePath(databasePath))
{
    const std::lock_guard<std::mutex> guard(TableGuard());
    HeldLock &held = Table()[m_key];
    // A use that may make the lock file still announces itself when an
    // earlier use of this process (a reading one) found none.
    if (held.replacing || (held.uses > 0 && (held.fd >= 0 || !create))) {
        ++held.uses;
        return;
    }
    // A lock file that cannot be trusted is left alone: the file is opened
    // unannounced rather than blocked by whoever put it there.
    held.fd = OpenLockFile(m_key, databasePath, held.writable, create).fd;
    QElapsedTimer waited;
    waited.start();
    while (held.fd >= 0) {
        const int error = SetLock(held.fd, F_RDLCK);
        if (error == 0)
            break;
        if (!Conflict(error)) {
            // A file system without these locks: the file is opened unannounced.
            ::close(held.fd);
            held.fd = -1;
            break;
        }
        if (waited.elapsed() > kRestoreWaitMs) {
            ::close(held.fd);
            Table().erase(m_key);
            throw OrmenaError(QStringLiteral("База данных \"%1\" восстанавливается из копии другой программой "
                                             "Ormena. Повторите, когда восстановление закончится.")
                                  .arg(QDir::toNativeSeparators(databasePath)));
        }
        QThread::msleep(kPauseMs);
    }
    ++held.uses;
}

DatabaseFileUse::~DatabaseFileUse()
{
    const std::lock_guard<std::mutex> guard(TableGuard());
    const auto found = Table().find(m_key);
    if (found == Table().end())
        return;
    --found->second.uses;
    Release(m_key);
}

DatabaseFileReplacement::DatabaseFileReplacement(const QString &databasePath)
    : m_key(DatabaseLockFilePath(databasePath))
{
    const std::lock_guard<std::mutex> guard(TableGuard());
    const bool usedHere = Table().count(m_key) > 0;
    HeldLock &held = Table()[m_key];
    if (held.replacing)
        throw OrmenaError(QStringLiteral("База данных \"%1\" уже восстанавливается.\rБаза данных не изменена.")
                              .arg(QDir::toNativeSeparators(databasePath)));
    // Opened again when this process's own uses went ahead unannounced: a
    // restore never goes ahead past a lock file it cannot hold.
    const bool opened = held.fd < 0;
    if (opened) {
        const LockFile lockFile = OpenLockFile(m_key, databasePath, held.writable);
        if (!lockFile.problem.isEmpty()) {
            if (!usedHere)
                Table().erase(m_key);
            throw OrmenaError(UntrustedLockFile(m_key, lockFile.problem));
        }
        held.fd = lockFile.fd;
    }
    // Gives back what this restore opened when it is refused.
    const auto forget = [&] {
        if (opened && held.fd >= 0) {
            ::close(held.fd);
            held.fd = -1;
        }
        if (!usedHere)
            Table().erase(m_key);
    };
    if (held.fd >= 0 && !held.writable) {
        // Only a lock file opened for writing can be locked exclusively.
        forget();
        throw OrmenaError(QStringLiteral("Нет права записи в файл \"%1\": не проверить, открыта ли база данных "
                                         "другими программами.\rБаза данных не изменена.")
                              .arg(QDir::toNativeSeparators(m_key)));
    }
    // Where no lock file can be made, the folder takes no new file either, and
    // the restore fails on its own.
    const int error = held.fd >= 0 ? SetLock(held.fd, F_WRLCK) : 0;
    if (Conflict(error)) {
        forget();
        throw OrmenaError(InUse(databasePath));
    }
    held.replacing = true;
}

DatabaseFileReplacement::~DatabaseFileReplacement()
{
    const std::lock_guard<std::mutex> guard(TableGuard());
    const auto found = Table().find(m_key);
    if (found == Table().end())
        return;
    found->second.replacing = false;
    Release(m_key);
}
