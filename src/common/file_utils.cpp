#include "common/file_utils.h"

#include "common/errors.h"
#include "common/message_boxes.h"
#include "common/wait_form.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int g_retryPauseMs = 500;
// The pacer shared by nested retry operations; the outermost one owns it.
TWaitProcess *g_sharedPacer = nullptr;

class SharedPacer {
public:
    SharedPacer(const QString &message, const QString &title, bool cancelAllowed)
    {
        if (!g_sharedPacer) {
            m_owned = std::make_unique<TWaitProcess>(message, title, cancelAllowed, g_retryPauseMs, 1);
            g_sharedPacer = m_owned.get();
        }
    }
    ~SharedPacer()
    {
        if (m_owned)
            g_sharedPacer = nullptr;
    }
    bool Step() { return g_sharedPacer->Step(); }

private:
    std::unique_ptr<TWaitProcess> m_owned;
};

QString SystemErrorText(int error)
{
    return QString::fromLocal8Bit(strerror(error));
}

QByteArray NativePath(const QString &path)
{
    return QFile::encodeName(path);
}

// Closes a descriptor when the scope ends.
class FdCloser {
public:
    explicit FdCloser(int fd) : m_fd(fd) {}
    ~FdCloser()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FdCloser(const FdCloser &) = delete;
    FdCloser &operator=(const FdCloser &) = delete;

private:
    int m_fd;
};

[[noreturn]] void RefuseFolder(const QString &path, const QString &reason)
{
    throw OrmenaError(QStringLiteral("Папка для временных файлов программы\r") + path
                      + QStringLiteral("\rне является личной папкой пользователя: ") + reason
                      + QStringLiteral(".\r\rДругие пользователи могли бы читать или подменять в ней документы,\r"
                                       "поэтому документы не формируются.\r"
                                       "Удалите эту папку или обратитесь к администратору."));
}

// Writes everything, retrying after interruptions; false on a failure (errno set).
bool WriteAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Writes the content into a new file beside the path (created exclusively,
// 0600, then given the mode) and renames it over the path. On failure the
// new file is removed and errno describes the reason.
bool ReplaceWithNewFile(const QString &path, const QByteArray &content, mode_t mode)
{
    QByteArray pattern = NativePath(path) + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool done = WriteAll(fd, content.constData(), content.size()) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    const int error = errno;
    if (::close(fd) != 0 && done)
        done = false;
    if (done && ::rename(pattern.constData(), NativePath(path).constData()) == 0)
        return true;
    const int failure = done ? errno : error;
    ::unlink(pattern.constData());
    errno = failure;
    return false;
}

} // namespace

void SetRetryPauseMs(int pauseMs)
{
    g_retryPauseMs = pauseMs;
}

QString NormalizeDir(const QString &path, bool addSeparator)
{
    QString result = path;
    while (!result.isEmpty() && (result.back() == QLatin1Char('\\') || result.back() == QLatin1Char('/')))
        result.chop(1);
    if (addSeparator)
        result += QLatin1Char('/');
    return result;
}

QString EnsurePrivateFolder(const QString &path)
{
    const QByteArray native = NativePath(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        RefuseFolder(path, QStringLiteral("её не удалось создать (") + SystemErrorText(errno) + QLatin1Char(')'));
    // Opened without following a link, so the checks and the mode change
    // below concern this very directory and nothing it could be swapped for.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            RefuseFolder(path, QStringLiteral("это символическая ссылка или не папка"));
        RefuseFolder(path, QStringLiteral("её не удалось открыть (") + SystemErrorText(errno) + QLatin1Char(')'));
    }
    FdCloser closer(fd);
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        RefuseFolder(path, SystemErrorText(errno));
    if (!S_ISDIR(status.st_mode))
        RefuseFolder(path, QStringLiteral("это не папка"));
    if (status.st_uid != ::geteuid())
        RefuseFolder(path, QStringLiteral("она принадлежит другому пользователю (uid %1)").arg(status.st_uid));
    if ((status.st_mode & 07777) != 0700) {
        if (::fchmod(fd, 0700) != 0 || ::fstat(fd, &status) != 0 || (status.st_mode & 07777) != 0700)
            RefuseFolder(path, QStringLiteral("права доступа %1 не удалось сделать 0700")
                                   .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0')));
    }
    return path;
}

namespace {

std::mutex g_noticeGuard;
std::function<void(const QString &)> g_notice;
QString g_pendingNotice;
bool g_noticeGiven = false;

void GiveNotice(const QString &text)
{
    std::function<void(const QString &)> notice;
    {
        std::lock_guard lock(g_noticeGuard);
        if (g_noticeGiven || !g_pendingNotice.isEmpty())
            return;
        g_pendingNotice = text;
        if (!g_notice)
            return;
        g_noticeGiven = true;
        notice = g_notice;
    }
    notice(text);
}

// "ormena-<uid>" in the system's temporary folder, shared by every user.
QString SharedTempDirPath()
{
    return NormalizeDir(QDir::tempPath()) + QStringLiteral("/ormena-") + QString::number(::geteuid());
}

// True when another user holds the path: a folder, file or link of theirs
// made there first. A link of the user's own is a setting, not an attack.
bool TakenByAnother(const QString &path)
{
    struct stat status {};
    return ::lstat(NativePath(path).constData(), &status) == 0 && status.st_uid != ::geteuid();
}

// The user's own home from the account database (not $HOME), when it is a
// folder the user owns.
QString OwnHome()
{
    const passwd *entry = ::getpwuid(::geteuid());
    const QString home = entry && entry->pw_dir ? QFile::decodeName(entry->pw_dir) : QString();
    struct stat status {};
    if (home.isEmpty() || home == QDir::rootPath() || ::stat(NativePath(home).constData(), &status) != 0
        || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return {};
    return NormalizeDir(home);
}

QString FallbackTempDirPath()
{
    const QString home = OwnHome();
    return home.isEmpty() ? QString() : home + QStringLiteral("/.cache/ormena/temp");
}

} // namespace

void SetPrivateFolderNotice(std::function<void(const QString &)> notice)
{
    QString pending;
    {
        std::lock_guard lock(g_noticeGuard);
        g_notice = std::move(notice);
        if (!g_notice || g_noticeGiven || g_pendingNotice.isEmpty())
            return;
        g_noticeGiven = true;
        pending = g_pendingNotice;
        notice = g_notice;
    }
    notice(pending);
}

QString TempDirPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return NormalizeDir(runtime) + QStringLiteral("/ormena");
    const QString shared = SharedTempDirPath();
    const QString fallback = FallbackTempDirPath();
    return TakenByAnother(shared) && !fallback.isEmpty() ? fallback : shared;
}

QString GetTempDir()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return NormalizeDir(EnsurePrivateFolder(TempDirPath()));
    const QString shared = SharedTempDirPath();
    try {
        return NormalizeDir(EnsurePrivateFolder(shared));
    } catch (const OrmenaError &) {
        // Another user made the shared name first: the user's own cache,
        // which no one else can create, keeps production working.
        const QString fallback = FallbackTempDirPath();
        if (!TakenByAnother(shared) || fallback.isEmpty())
            throw;
        const QString cache = OwnHome() + QStringLiteral("/.cache");
        ::mkdir(NativePath(cache).constData(), 0700); // its mode is the user's
        EnsurePrivateFolder(cache + QStringLiteral("/ormena"));
        EnsurePrivateFolder(fallback);
        GiveNotice(QStringLiteral("Папка %1 занята другим пользователем, временные файлы хранятся в %2.")
                       .arg(shared, fallback));
        return fallback;
    }
}

QString GetRuntimeDir()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return EnsurePrivateFolder(NormalizeDir(runtime) + QStringLiteral("/ormena"));
    const QString shared = QStringLiteral("/tmp/ormena-") + QString::number(::geteuid());
    try {
        return EnsurePrivateFolder(shared);
    } catch (const OrmenaError &) {
        // Another user took that name first: the user's own cache folder,
        // which no one else can create, keeps the program startable.
        const QString home = QDir::homePath();
        if (home.isEmpty() || home == QDir::rootPath())
            throw;
        ::mkdir(NativePath(home + QStringLiteral("/.cache")).constData(), 0700); // its mode is the user's
        return EnsurePrivateFolder(home + QStringLiteral("/.cache/ormena"));
    }
}

QString RawTempPath()
{
    return GetTempDir() + QLatin1Char('/');
}

bool DirectoryExists(const QString &path)
{
    return QFileInfo(path).isDir();
}

qint64 FileSizeOf(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() ? info.size() : 0;
}

int DriveTypeOf(const QString &path)
{
    const QByteArray type = QStorageInfo(QFileInfo(path).absolutePath()).fileSystemType();
    return (type == "iso9660" || type == "udf") ? 5 : 3;
}

bool IsReadOnly(const QString &path)
{
    return !(QFile::permissions(path) & QFileDevice::WriteOwner);
}

bool SetReadOnly(const QString &path, bool readOnly)
{
    if (IsReadOnly(path) == readOnly)
        return true;
    QFileDevice::Permissions permissions = QFile::permissions(path);
    if (readOnly)
        permissions &= ~(QFileDevice::WriteOwner | QFileDevice::WriteUser);
    else
        permissions |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    return QFile::setPermissions(path, permissions);
}

bool RestrictToOwner(const QString &path)
{
    // O_NOFOLLOW: a link planted at the path fails here instead of handing
    // the mode change to the file it points at.
    const int fd = ::open(NativePath(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    FdCloser closer(fd);
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::fchmod(fd, 0600) == 0;
}

void WritePrivateFile(const QString &path, const QByteArray &content)
{
    if (!ReplaceWithNewFile(path, content, 0600))
        throw OrmenaError(QStringLiteral("Не могу записать файл\r") + path + QStringLiteral("\r")
                          + SystemErrorText(errno));
}

std::optional<TFileIdentity> RegularFileIdentity(const QString &path)
{
    struct stat status {};
    if (::lstat(NativePath(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return TFileIdentity{static_cast<quint64>(status.st_dev), static_cast<quint64>(status.st_ino),
                         static_cast<uint>(status.st_uid)};
}

ScopedUmask::ScopedUmask(unsigned mask)
    : m_previous(::umask(static_cast<mode_t>(mask)))
{
}

ScopedUmask::~ScopedUmask()
{
    ::umask(static_cast<mode_t>(m_previous));
}

static bool FileExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool DeleteFileRetry(const QString &path, const QString &lockedMessage, bool cancelAllowed)
{
    if (!FileExists(path))
        return true;
    // A link is removed as a link: its target's mode is not the link's to change.
    if (!QFileInfo(path).isSymLink() && IsReadOnly(path))
        SetReadOnly(path, false);
    SharedPacer pacer(lockedMessage, QStringLiteral("Удаляем файл"), cancelAllowed);
    bool deleted = false;
    for (;;) {
        QCoreApplication::processEvents();
        if (QFile::remove(path))
            deleted = true;
        else if (!pacer.Step())
            break;
        if (!FileExists(path))
            break;
    }
    return deleted;
}

// Copies the source's bytes as a new file renamed over the destination.
static bool CopyAsNewFile(const QString &source, const QString &destination, bool ownerOnly)
{
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = input.readAll();
    if (input.error() != QFileDevice::NoError)
        return false;
    struct stat status {};
    mode_t mode = 0600;
    // A copy keeps the source's permissions but is always writable by its
    // owner (a file from a CD-ROM would otherwise stay read-only).
    if (!ownerOnly && ::stat(NativePath(source).constData(), &status) == 0)
        mode = (status.st_mode & 0777) | S_IWUSR;
    return ReplaceWithNewFile(destination, content, mode);
}

bool CopyFileRetry(const QString &source, const QString &destination, bool ownerOnly)
{
    const QString lockedMessage = QStringLiteral("Файл ") + source + QStringLiteral("\r")
        + QStringLiteral(" временно недоступен для копирования");
    if (!QFileInfo(source).isFile()) {
        ShowMessageBox(QStringLiteral("Файл не найден:\r") + source, QStringLiteral("Ошибка!"), mkError);
        return false;
    }
    if (FileExists(destination)
        && !DeleteFileRetry(destination, QStringLiteral("Файл временно недоступен для перезаписи\r") + destination,
                            true))
        return false;

    SharedPacer pacer(lockedMessage, QStringLiteral("Копируем файл"), false);
    for (int attempt = 1;; ++attempt) {
        QCoreApplication::processEvents();
        if (CopyAsNewFile(source, destination, ownerOnly))
            return true;
        if (attempt >= kCopyAttemptLimit || !pacer.Step())
            return false;
    }
}
