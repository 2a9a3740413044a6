#include "docs/locator/template_file_name.h"

#include "common/errors.h"

#include <QRegularExpression>
#include <QStringList>

bool IsTemplateFileNameInside(const QString &name)
{
    if (name.isEmpty())
        return true; // "no file" is a matter of its own, reported where a file is needed
    // Both separators count: a name typed for another system means the same there.
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return false;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    for (const QString &part : name.split(separators)) {
        if (part.trimmed() == QLatin1String(".."))
            return false;
    }
    return true;
}

void CheckTemplateFileName(const QString &name)
{
    if (!IsTemplateFileNameInside(name))
        throw OrmenaError(QStringLiteral("Недопустимое имя файла шаблона\r") + name
                          + QStringLiteral("\rФайл шаблона должен находиться в папке шаблонов:\r"
                                           "укажите имя файла без \"..\" и без полного пути."));
}
