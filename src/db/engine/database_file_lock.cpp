#include "db/engine/database_file_lock.h"

#include "common/errors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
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

// Opens the lock file, making it when missing with the database file's
// permission bits (the owner always reads and writes it); -1 when it cannot be had.
int OpenLockFile(const QString &lockPath, const QString &databasePath, bool &writable, bool create = true)
{
    const QByteArray native = QFile::encodeName(lockPath);
    writable = true;
    int fd = create ? ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600) : -1;
    if (!create)
        errno = EEXIST;
    if (fd >= 0) {
        struct stat database {};
        if (::stat(QFile::encodeName(databasePath).constData(), &database) == 0)
            ::fchmod(fd, (database.st_mode & 0666) | S_IRUSR | S_IWUSR);
    } else if (errno == EEXIST) {
        fd = ::open(native.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0 && errno == EACCES) {
            writable = false;
            fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        }
    }
    if (fd < 0)
        return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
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
    const QFileInfo database(databasePath);
    // One folder has one lock file per name, however the path was written.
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
    held.fd = OpenLockFile(m_key, databasePath, held.writable, create);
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
    if (!usedHere)
        held.fd = OpenLockFile(m_key, databasePath, held.writable);
    if (held.fd >= 0 && !held.writable) {
        // Only a lock file opened for writing can be locked exclusively.
        if (!usedHere) {
            ::close(held.fd);
            Table().erase(m_key);
        }
        throw OrmenaError(QStringLiteral("Нет права записи в файл \"%1\": не проверить, открыта ли база данных "
                                         "другими программами.\rБаза данных не изменена.")
                              .arg(QDir::toNativeSeparators(m_key)));
    }
    // Where no lock file can be made, the folder takes no new file either, and
    // the restore fails on its own.
    const int error = held.fd >= 0 ? SetLock(held.fd, F_WRLCK) : 0;
    if (Conflict(error)) {
        if (!usedHere) {
            ::close(held.fd);
            Table().erase(m_key);
        }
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
