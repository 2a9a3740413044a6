#include "docs/working_copies.h"

#include "common/errors.h"
#include "common/file_utils.h"
#include "docs/word_automation.h"
#include "docs/word_processor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool OpenInWordProcessor(const QString &folder, const QString &name)
{
    if (QFileInfo::exists(folder + QStringLiteral("/.~lock.") + name + QLatin1Char('#')))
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
    QString folder;
    try {
        folder = GetTempDir();
    } catch (const OrmenaError &) {
        return {}; // not the user's own folder: nothing in it is touched
    }
    return RemoveLeftoverWorkingCopies(folder);
}
