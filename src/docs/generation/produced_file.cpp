#include "docs/generation/produced_file.h"

#include "common/errors.h"
#include "common/file_utils.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The path of the document produced in this session.
std::optional<QString> g_produced;

[[noreturn]] void Refuse(const QString &path, const QString &reason)
{
    throw OrmenaError(QStringLiteral("Сформированный документ\r") + path + QStringLiteral("\r") + reason
                      + QStringLiteral("\rВ базе он не сохранен."));
}

} // namespace

void RememberProducedFile(const QString &path)
{
    g_produced.reset();
    if (RegularFileIdentity(path))
        g_produced = path;
}

void ForgetProducedFile()
{
    g_produced.reset();
}

QByteArray ReadProducedFile(const QString &path)
{
    if (!g_produced || *g_produced != path)
        Refuse(path, QStringLiteral("не был записан программой LibreOffice Writer в этом сеансе."));
    const QFileInfo where(path);
    const QByteArray folderName = QFile::encodeName(where.absolutePath());
    // The folder is opened without following a link and the file is opened
    // relative to it: the folder checked is the one the file is read from.
    const int folder = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        Refuse(path, QStringLiteral("лежит не в личной папке программы."));
    struct stat folderStatus {};
    const bool folderRead = ::fstat(folder, &folderStatus) == 0;
    const int fd = ::openat(folder, QFile::encodeName(where.fileName()).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const int openError = errno;
    ::close(folder);
    if (fd < 0)
        Refuse(path, openError == ELOOP ? QStringLiteral("подменен символической ссылкой.")
                                        : QStringLiteral("не удалось открыть: ") + QString::fromLocal8Bit(strerror(openError)));
    QFile file;
    // The descriptor checked is the one read: no swap can come in between.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        Refuse(path, QStringLiteral("не удалось прочитать: ") + file.errorString());
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        Refuse(path, QStringLiteral("не является обычным файлом."));
    if (status.st_uid != ::geteuid())
        Refuse(path, QStringLiteral("принадлежит другому пользователю."));
    // The office saves by writing a new file and renaming it over the old one,
    // so the file the operator saved is another inode than the one produced.
    // What keeps a stranger's file out is the folder: the operator's own and
    // closed to everyone else, no one but the operator can put a file in it.
    if (!folderRead || !S_ISDIR(folderStatus.st_mode) || folderStatus.st_uid != ::geteuid()
        || (folderStatus.st_mode & 077) != 0)
        Refuse(path, QStringLiteral("лежит не в личной папке программы."));
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        Refuse(path, QStringLiteral("не удалось прочитать: ") + file.errorString());
    return content;
}
