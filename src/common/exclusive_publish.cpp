#include "common/exclusive_publish.h"

#include "common/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Native(const QString &path)
{
    return QFile::encodeName(path);
}

// A descriptor closed when the scope ends; Close() reports the result of an
// explicit close, which for a file just written may carry a late write error.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    int Release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void Reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // False with errno set when the close failed.
    bool Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

[[noreturn]] void Fail(const QString &target, const QString &reason)
{
    throw OrmenaError(QStringLiteral("Не могу записать файл\r") + QDir::toNativeSeparators(target) + QStringLiteral("\r")
                      + reason);
}

[[noreturn]] void Fail(const QString &target, int error)
{
    Fail(target, FileSystemErrorText(error));
}

bool WriteAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Copies in (from its start) to out and puts out on the disk; false with errno set.
bool CopyAndSync(int in, int out)
{
    if (::lseek(in, 0, SEEK_SET) != 0)
        return false;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        if (!WriteAll(out, buffer, got))
            return false;
    }
    return ::fsync(out) == 0;
}

// The source, opened without following a link, checked to be a regular file
// and made 0600 (a rename keeps the mode). When it is to be renamed on its
// file system it is put on the disk first, so that the name it gets never
// shows a file that is not whole after a crash; a copy is synced instead.
int OpenSource(const QString &source, const QString &target)
{
    const int fd = ::open(Native(source).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        Fail(target, errno == ELOOP ? QStringLiteral("Сформированный файл подменен символической ссылкой.")
                                    : FileSystemErrorText(errno));
    Descriptor guard(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        Fail(target, errno);
    if (!S_ISREG(status.st_mode))
        Fail(target, QStringLiteral("Сформированный файл не является обычным файлом."));
    if (::fchmod(fd, 0600) != 0)
        Fail(target, errno);
    struct stat folder {};
    const bool sameFileSystem = ::stat(Native(QFileInfo(target).absolutePath()).constData(), &folder) == 0
        && folder.st_dev == status.st_dev;
    if (sameFileSystem && ::fsync(fd) != 0)
        Fail(target, errno);
    return guard.Release();
}

struct TargetPlace {
    Descriptor folder;
    QByteArray name;
};

void OpenPlace(const QString &target, TargetPlace &place)
{
    const QFileInfo info(target);
    place.folder.Reset(::open(Native(info.absolutePath()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!place.folder.Valid())
        Fail(target, errno);
    place.name = Native(info.fileName());
}

// Removes the name when it still names the file of that identity (device and
// inode compared), so that a failed copy never takes away a file of someone else.
void RemoveOwn(const TargetPlace &place, const struct stat &own)
{
    struct stat there {};
    if (::fstatat(place.folder.Get(), place.name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0
        && own.st_dev == there.st_dev && own.st_ino == there.st_ino)
        ::unlinkat(place.folder.Get(), place.name.constData(), 0);
}

// The copy in an unnamed file linked to the name when complete. False when
// the file system has no unnamed files or cannot link one (the caller copies
// under the name then); otherwise the outcome, or a failure thrown.
bool PublishUnnamedCopy(int in, const QString &target, const TargetPlace &place, PublishResult &result)
{
    Descriptor out(::openat(place.folder.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!out.Valid())
        return false;
    struct stat own {};
    if (::fstat(out.Get(), &own) != 0 || ::fchmod(out.Get(), 0600) != 0 || !CopyAndSync(in, out.Get()))
        Fail(target, errno);
    // The unnamed file is linked through its /proc entry: a link never
    // replaces an existing name, and the file gets its name already complete.
    const QByteArray procPath = "/proc/self/fd/" + QByteArray::number(out.Get());
    if (::linkat(AT_FDCWD, procPath.constData(), place.folder.Get(), place.name.constData(), AT_SYMLINK_FOLLOW) != 0) {
        if (errno == EEXIST) {
            result = PublishResult::NameTaken;
            return true;
        }
        if (errno == ENOENT || errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV)
            return false;
        Fail(target, errno);
    }
    if (!out.Close()) {
        const int error = errno;
        RemoveOwn(place, own);
        Fail(target, error);
    }
    result = PublishResult::Published;
    return true;
}

// The copy created exclusively under the name itself, removed again on failure.
PublishResult PublishNamedCopy(int in, const QString &target, const TargetPlace &place)
{
    Descriptor out(::openat(place.folder.Get(), place.name.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.Valid()) {
        if (errno == EEXIST)
            return PublishResult::NameTaken;
        Fail(target, errno);
    }
    struct stat own {};
    bool done = ::fstat(out.Get(), &own) == 0 && ::fchmod(out.Get(), 0600) == 0 && CopyAndSync(in, out.Get());
    int error = errno;
    if (done && !out.Close()) {
        done = false;
        error = errno;
    }
    if (!done) {
        RemoveOwn(place, own);
        Fail(target, error);
    }
    return PublishResult::Published;
}

PublishResult PublishCopy(int in, const QString &source, const QString &target, CrossDeviceCopy copy)
{
    TargetPlace place;
    OpenPlace(target, place);
    PublishResult result = PublishResult::NameTaken;
    if (copy != CrossDeviceCopy::Unnamed || !PublishUnnamedCopy(in, target, place, result))
        result = PublishNamedCopy(in, target, place);
    if (result == PublishResult::Published)
        ::unlink(Native(source).constData());
    return result;
}

} // namespace

PublishResult PublishWithoutReplacing(const QString &source, const QString &target, CrossDeviceCopy copy)
{
    Descriptor in(OpenSource(source, target));
    const QByteArray from = Native(source);
    const QByteArray to = Native(target);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return PublishResult::Published;
    if (errno == EEXIST)
        return PublishResult::NameTaken;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without a no-replace rename: a hard link fails on an
        // existing name just the same.
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return PublishResult::Published;
        }
        if (errno == EEXIST)
            return PublishResult::NameTaken;
    }
    if (errno == EXDEV || errno == EPERM || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS)
        return PublishCopy(in.Get(), source, target, copy);
    Fail(target, errno);
}

void ReplaceFileWhole(const QString &source, const QString &target)
{
    Descriptor in(OpenSource(source, target));
    if (::rename(Native(source).constData(), Native(target).constData()) == 0)
        return;
    if (errno != EXDEV)
        Fail(target, errno);
    // Another file system: the copy is made beside the target under a new
    // name (created exclusively, 0600) and renamed over it once complete.
    QByteArray temporary = Native(QFileInfo(target).absolutePath() + QStringLiteral("/.ormena-XXXXXX"));
    Descriptor out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!out.Valid())
        Fail(target, errno);
    bool done = ::fchmod(out.Get(), 0600) == 0 && CopyAndSync(in.Get(), out.Get());
    int error = errno;
    if (!out.Close() && done) {
        done = false;
        error = errno;
    }
    if (done && ::rename(temporary.constData(), Native(target).constData()) != 0) {
        done = false;
        error = errno;
    }
    if (!done) {
        ::unlink(temporary.constData());
        Fail(target, error);
    }
    ::unlink(Native(source).constData());
}

QString FileSystemErrorText(int error)
{
    switch (error) {
    case ENOSPC:
        return QStringLiteral("На диске недостаточно места.");
    case EDQUOT:
        return QStringLiteral("Превышена дисковая квота пользователя.");
    case EFBIG:
        return QStringLiteral("Файл слишком велик для этой файловой системы.");
    case EACCES:
    case EPERM:
        return QStringLiteral("Нет права записи.");
    case EROFS:
        return QStringLiteral("Диск доступен только для чтения.");
    case ENOENT:
        return QStringLiteral("Папка или файл не найдены.");
    case ENOTDIR:
        return QStringLiteral("Путь ведет не в папку.");
    case EISDIR:
        return QStringLiteral("По этому пути находится папка.");
    case ELOOP:
        return QStringLiteral("По этому пути находится символическая ссылка.");
    case EEXIST:
        return QStringLiteral("Файл с таким именем уже есть.");
    case ENAMETOOLONG:
        return QStringLiteral("Слишком длинное имя файла.");
    case EIO:
        return QStringLiteral("Ошибка ввода-вывода на диске.");
    case EXDEV:
        return QStringLiteral("Файл нельзя перенести на другой диск (в другую файловую систему) переименованием.");
    case EBUSY:
        return QStringLiteral("Файл или папка заняты другой программой.");
    default:
        return QStringLiteral("Системная ошибка %1: %2.").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}
