#include "docs/fill/markers_in_text.h"

#include <QRegularExpression>
#include <QSet>

QString MarkerPattern()
{
    // \p{L} and \p{N} take Cyrillic and Latin letters and every digit alike;
    // the word processor's search reads the pattern the same way.
    return QStringLiteral("&([\\p{L}\\p{N}_]+)");
}

QStringList MarkersInText(const QString &text)
{
    static const QRegularExpression marker(MarkerPattern(), QRegularExpression::UseUnicodePropertiesOption);
    QStringList markers;
    QSet<QString> seen;
    for (auto it = marker.globalMatch(text); it.hasNext();) {
        const QString name = it.next().captured(1);
        const QString key = name.toCaseFolded();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        markers << name;
    }
    return markers;
}
