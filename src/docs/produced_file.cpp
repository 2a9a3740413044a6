/*
 * Remembers the path and file identity of the single most recently produced document and reads it
 * back only while that path still names that same file. RememberProducedFile runs once the file is
 * written. ReadProducedFile refuses any other path, and ForgetProducedFile or a failed identity
 * lookup leaves nothing to read. Every refusal throws OrmenaError saying the document was not
 * saved to the database.
 */
#include "docs/produced_file.h"

#include "common/errors.h"
#include "common/file_utils.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TProduced {
    QString path;
    TFileIdentity identity;
};
// Empty until a file is remembered; each remembered file replaces the previous one.
std::optional<TProduced> g_produced;

[[noreturn]] void Refuse(const QString &path, const QString &reason)
{
    throw OrmenaError(QStringLiteral("Сформированный документ\r") + path + QStringLiteral("\r") + reason
                      + QStringLiteral("\rВ базе он не сохранен."));
}

} // namespace

void RememberProducedFile(const QString &path)
{
    // Cleared first, so a path whose identity cannot be taken leaves nothing readable, not the
    // previous file.
    g_produced.reset();
    if (const std::optional<TFileIdentity> identity = RegularFileIdentity(path))
        g_produced = TProduced{path, *identity};
}

void ForgetProducedFile()
{
    g_produced.reset();
}

QByteArray ReadProducedFile(const QString &path)
{
    if (!g_produced || g_produced->path != path)
        Refuse(path, QStringLiteral("не был записан программой LibreOffice Writer в этом сеансе."));
    // With O_NOFOLLOW, open fails with ELOOP when the final path component is a symbolic link.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        Refuse(path, errno == ELOOP ? QStringLiteral("подменен символической ссылкой.")
                                    : QStringLiteral("не удалось открыть: ") + QString::fromLocal8Bit(strerror(errno)));
    QFile file;
    // The descriptor checked is the one read: no swap can come in between.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        Refuse(path, QStringLiteral("не удалось прочитать: ") + file.errorString());
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        Refuse(path, QStringLiteral("не является обычным файлом."));
    const TFileIdentity found{static_cast<quint64>(status.st_dev), static_cast<quint64>(status.st_ino),
                              static_cast<uint>(status.st_uid)};
    // Device, inode and owner of the opened file must all equal those remembered at write time.
    if (found.owner != ::geteuid())
        Refuse(path, QStringLiteral("принадлежит другому пользователю."));
    if (!(found == g_produced->identity))
        Refuse(path, QStringLiteral("подменен другим файлом после записи."));
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        Refuse(path, QStringLiteral("не удалось прочитать: ") + file.errorString());
    return content;
}
