#include "docs/batch/batch_file_names.h"

#include "common/errors.h"
#include "common/exclusive_publish.h"

#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

namespace {

// Room left for " (NNNN)" and ".docx" within the 255 bytes of a file name.
constexpr int kStemBytes = 200;

// Joined, not formatted: a stem is the operator's text and may hold "%1".
QString Candidate(const QString &stem, int n)
{
    return n == 1 ? stem : stem + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
}

// Any entry counts, a symbolic link too, whether its target exists or not.
bool EntryExists(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

QString CutToBytes(QString text, int bytes)
{
    while (text.toUtf8().size() > bytes) {
        text.chop(1);
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

} // namespace

QString SafeFileStem(const QString &number, const QString &name)
{
    // Line breaks and tabs in a name become blanks, not "_".
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString stem = number.trimmed() + QLatin1Char(' ') + name.trimmed();
    stem.replace(blanks, QStringLiteral(" "));
    for (QChar &c : stem) {
        if (c.unicode() < 32 || c.unicode() == 127 || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    stem = CutToBytes(stem.trimmed(), kStemBytes);
    while (stem.startsWith(QLatin1Char('.')))
        stem.remove(0, 1);
    while (stem.endsWith(QLatin1Char('.')) || stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    return stem.isEmpty() ? QStringLiteral("Документ") : stem;
}

QString FileNameWith(const QString &stem, const QString &extension)
{
    return extension.isEmpty() ? stem : stem + QLatin1Char('.') + extension;
}

QString FreeFileStem(const QString &dir, const QString &stem, const QStringList &extensions, const QStringList &taken)
{
    for (int n = 1;; ++n) {
        const QString candidate = Candidate(stem, n);
        if (taken.contains(candidate, Qt::CaseInsensitive))
            continue;
        bool free = true;
        for (const QString &extension : extensions) {
            if (EntryExists(dir + QLatin1Char('/') + FileNameWith(candidate, extension))) {
                free = false;
                break;
            }
        }
        if (free)
            return candidate;
    }
}

QString MoveWithoutReplacing(const QString &source, const QString &dir, const QString &stem, const QString &extension,
                             const QString &preferred)
{
    QStringList tried;
    QString candidate = preferred.isEmpty() ? stem : preferred;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString target = dir + QLatin1Char('/') + FileNameWith(candidate, extension);
        if (PublishWithoutReplacing(source, target) == PublishResult::Published)
            return target;
        // Taken meanwhile, by another run or anyone else: the next free name.
        tried << candidate;
        candidate = FreeFileStem(dir, stem, {extension}, tried);
    }
    throw OrmenaError(QStringLiteral("Не могу подобрать свободное имя файла для\r") + dir + QLatin1Char('/') + stem);
}
