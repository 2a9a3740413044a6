/*
 * Clears leftover files from the user's temporary folder: tmp_* working copies that no word
 * processor still holds open, and batch_* entries whose name carries the id of a process that has
 * ended. The forms without an argument get the folder from GetTempDir and touch nothing when it
 * throws OrmenaError; the other forms take the folder given. Each returns only the names it
 * actually removed, so an entry that could not be deleted is left out of the list.
 */
#include "docs/working_copies.h"

#include "common/errors.h"
#include "common/file_utils.h"
#include "docs/word_automation.h"
#include "docs/word_processor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <limits>
#include <unistd.h>

namespace {

// True when no process has the id (a process of another user still counts as running).
bool ProcessHasEnded(qint64 pid)
{
    // Zero or a negative id would address a process group, and a value past pid_t would not
    // survive the cast, so both count as running and the entry is kept.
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

bool OpenInWordProcessor(const QString &folder, const QString &name)
{
    // A lock file beside the copy, named .~lock.<name>#, marks it as open in an office suite even
    // when no connection can tell.
    if (QFileInfo::exists(folder + QStringLiteral("/.~lock.") + name + QLatin1Char('#')))
        return true;
    WordProcessor *word = CurrentWordProcessor();
    // Without a connected processor and without a lock file, the copy is taken as free to remove.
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
        // The pid is the digits after batch_; for example, batch_4312_x is removed only once
        // process 4312 has ended.
        if (!match.hasMatch() || !ProcessHasEnded(match.captured(1).toLongLong()))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        const QFileInfo info(path);
        // A link goes as a link: what it points at is never walked.
        const bool gone = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
        if (gone)
            removed.append(name);
    }
    return removed;
}

QStringList RemoveLeftoverBatchFiles()
{
    const QString folder = PrivateFolder();
    return folder.isEmpty() ? QStringList() : RemoveLeftoverBatchFiles(folder);
}
