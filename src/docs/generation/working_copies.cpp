#include "docs/generation/working_copies.h"

#include "common/errors.h"
#include "common/file_utils.h"
#include "docs/office/word_application.h"
#include "docs/office/word_processor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <limits>
#include <unistd.h>

namespace {

// True when no process has the id (a process of another user still counts as running).
bool ProcessHasEnded(qint64 pid)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

QString PrivateFolder()
{
    try {
        return GetTempDir();
    } catch (const OrmenaError &) {
        return {}; // not the user's own folder: nothing in it is touched
    }
}

// The fields of an office lock file: one line "<office user>,<system user>,
// <host>,<date>,<profile URL>;" in which "\" escapes the next character.
QStringList LockFields(const QByteArray &content)
{
    QStringList fields{QString()};
    const QString text = QString::fromUtf8(content);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size())
            fields.last() += text.at(++i);
        else if (c == QLatin1Char(','))
            fields.append(QString());
        else if (c == QLatin1Char(';'))
            return fields;
        else
            fields.last() += c;
    }
    return {}; // no end mark: a lock still being written, or not one
}

QString ProfileFolder(const QString &url)
{
    const QUrl parsed(url);
    return parsed.isLocalFile() ? QDir::cleanPath(parsed.toLocalFile()) : QString();
}

// True while an office of the user runs that may use the profile: one started
// with that profile, or one whose profile its command line does not name.
bool OfficeRunsWithProfile(const QString &profile)
{
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : processes) {
        bool numeric = false;
        pid.toLongLong(&numeric);
        if (!numeric || QFileInfo(QStringLiteral("/proc/") + pid).ownerId() != ::geteuid())
            continue;
        QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = file.readAll().split('\0');
        const QString program = QFileInfo(QFile::decodeName(arguments.value(0))).fileName();
        if (program != QLatin1String("soffice.bin") && program != QLatin1String("soffice"))
            continue;
        bool named = false;
        for (const QByteArray &argument : arguments) {
            static const QByteArray option("-env:UserInstallation=");
            if (!argument.startsWith(option))
                continue;
            named = true;
            if (ProfileFolder(QString::fromUtf8(argument.mid(option.size()))) == profile)
                return true;
        }
        if (!named)
            return true;
    }
    return false;
}

// A lock left by an office of this machine that has ended: no office runs
// with the profile the lock names. A lock of another machine, or one that
// cannot be read, is not stale.
bool LockIsStale(const QString &lockPath)
{
    QFile file(lockPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QStringList fields = LockFields(file.read(64 * 1024));
    // The office may write the host's full domain name: its first label is compared.
    const QString host = fields.value(2).section(QLatin1Char('.'), 0, 0);
    if (fields.size() < 5 || host.isEmpty()
        || host.compare(QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0), Qt::CaseInsensitive) != 0)
        return false;
    const QString profile = ProfileFolder(fields.at(4));
    return !profile.isEmpty() && !OfficeRunsWithProfile(profile);
}

} // namespace

bool RemoveStaleOfficeLock(const QString &file)
{
    const QFileInfo info(file);
    const QString lock = info.absolutePath() + QStringLiteral("/.~lock.") + info.fileName() + QLatin1Char('#');
    if (!QFileInfo::exists(lock) && !QFileInfo(lock).isSymLink())
        return true;
    return LockIsStale(lock) && QFile::remove(lock);
}

namespace {

bool OpenInWordProcessor(const QString &folder, const QString &name)
{
    // A live lock: an office has the copy open. A stale one goes (its office
    // was killed), and the copy goes below.
    if (!RemoveStaleOfficeLock(folder + QLatin1Char('/') + name))
        return true;
    WordProcessor *word = CurrentWordProcessor();
    if (!word || !word->IsConnected())
        return false;
    try {
        return !word->DocumentsAt(folder + QLatin1Char('/') + name).isEmpty();
    } catch (const OrmenaError &) {
        return true; // cannot tell: keep the file
    }
}

} // namespace

QStringList RemoveLeftoverWorkingCopies(const QString &folder)
{
    QStringList removed;
    const QStringList names = QDir(folder).entryList({QStringLiteral("tmp_*")},
                                                     QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (OpenInWordProcessor(folder, name))
            continue;
        // Removing a link removes the link only.
        if (QFile::remove(folder + QLatin1Char('/') + name))
            removed.append(name);
    }
    return removed;
}

QStringList RemoveLeftoverWorkingCopies()
{
    const QString folder = PrivateFolder();
    if (folder.isEmpty())
        return {};
    return RemoveLeftoverWorkingCopies(folder) + RemoveLeftoverBatchFiles(folder);
}

QStringList RemoveLeftoverBatchFiles(const QString &folder)
{
    static const QRegularExpression batchName(QStringLiteral("^batch_(\\d+)_"));
    QStringList removed;
    const QStringList names = QDir(folder).entryList({QStringLiteral("batch_*")}, QDir::AllEntries | QDir::System
                                                         | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = batchName.match(name);
        if (!match.hasMatch() || !ProcessHasEnded(match.captured(1).toLongLong()))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        const QFileInfo info(path);
        // A link goes as a link: what it points at is never walked.
        const bool gone = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
        if (gone)
            removed.append(name);
    }
    // The office's lock beside a batch's working copy (".~lock.batch_<pid>_<n>.<ext>#")
    // stays when the batch and its office were killed: it goes once its office has ended.
    static const QRegularExpression lockName(QStringLiteral("^\\.~lock\\.(batch_(\\d+)_.*)#$"));
    const QStringList locks = QDir(folder).entryList({QStringLiteral(".~lock.batch_*#")},
                                                     QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : locks) {
        const QRegularExpressionMatch match = lockName.match(name);
        if (match.hasMatch() && ProcessHasEnded(match.captured(2).toLongLong())
            && RemoveStaleOfficeLock(folder + QLatin1Char('/') + match.captured(1)))
            removed.append(name);
    }
    return removed;
}

QStringList RemoveLeftoverBatchFiles()
{
    const QString folder = PrivateFolder();
    return folder.isEmpty() ? QStringList() : RemoveLeftoverBatchFiles(folder);
}
