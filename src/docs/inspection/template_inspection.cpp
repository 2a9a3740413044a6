/*
 * Compares a template's markers with its field list by keys that ignore surrounding blanks and
 * letter case. InspectTemplate collects four kinds of discrepancy: markers with no field, fields
 * with no marker, names that begin other names, and markers mixing Latin and Cyrillic letters.
 * InspectionReportText renders these as a Russian report with four numbered groups and a closing
 * verdict. IsClean is the verdict, and it is true only when all four groups are empty.
 */
#include "docs/inspection/template_inspection.h"

#include "docs/fill/replace_order.h"

#include <QSet>

namespace {

QString Key(const QString &name)
{
    // Makes "НД " and "нд" one key. Case folding also catches case pairs that a plain lower-casing
    // would miss.
    return name.trimmed().toCaseFolded();
}

QSet<QString> Keys(const QStringList &names)
{
    QSet<QString> keys;
    for (const QString &name : names)
        keys.insert(Key(name));
    return keys;
}

void AppendGroup(QString &text, const QString &title, const QStringList &lines)
{
    text += title + QLatin1Char('\n');
    if (lines.isEmpty())
        text += QStringLiteral("    нет\n");
    for (const QString &line : lines)
        text += QStringLiteral("    ") + line + QLatin1Char('\n');
    text += QLatin1Char('\n');
}

} // namespace

bool TemplateInspection::IsClean() const
{
    // Prefix pairs count as a discrepancy too, so a template whose names merely begin one another
    // is not clean.
    return markersWithoutField.isEmpty() && fieldsNotInTemplate.isEmpty() && prefixes.isEmpty()
        && mixedMarkers.isEmpty();
}

bool MixesLatinAndCyrillic(const QString &name)
{
    bool latin = false;
    bool cyrillic = false;
    // Only letters count, so digits, blanks and punctuation never set either flag.
    for (const QChar c : name) {
        if (!c.isLetter())
            continue;
        // A letter of any other script sets neither flag. "ФИO" with a Latin O sets both flags and
        // gives true.
        latin = latin || c.script() == QChar::Script_Latin;
        cyrillic = cyrillic || c.script() == QChar::Script_Cyrillic;
    }
    return latin && cyrillic;
}

QString LatinLettersOf(const QString &name)
{
    QString letters;
    for (const QChar c : name)
        if (c.isLetter() && c.script() == QChar::Script_Latin)
            letters += c;
    return letters;
}

TemplateInspection InspectTemplate(const QStringList &markers, const QStringList &fieldNames)
{
    TemplateInspection result;
    // Markers are kept as given, while fields are trimmed. A field made only of blanks becomes
    // empty here.
    result.markers = markers;
    for (const QString &field : fieldNames)
        result.fields << field.trimmed();

    const QSet<QString> markerKeys = Keys(markers);
    const QSet<QString> fieldKeys = Keys(result.fields);
    for (const QString &marker : markers) {
        // A marker that occurs several times is listed once for each occurrence.
        if (!fieldKeys.contains(Key(marker)))
            result.markersWithoutField << marker;
        if (MixesLatinAndCyrillic(marker))
            result.mixedMarkers << marker;
    }
    // Empty fields are skipped, so a blank field row is never reported as missing from the
    // template.
    for (const QString &field : std::as_const(result.fields))
        if (!field.isEmpty() && !markerKeys.contains(Key(field)))
            result.fieldsNotInTemplate << field;

    // Every name once (a field spelled as its marker is one name), in the order met.
    QStringList names;
    QSet<QString> seen;
    // Markers come first, so a name found in both keeps the marker's spelling, trimmed.
    for (const QString &name : markers + result.fields) {
        const QString key = Key(name);
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        names << name.trimmed();
    }
    // Every ordered pair is passed to IsNamePrefix, a name paired with itself included. For n
    // names that is n×n tests.
    for (const QString &shorter : std::as_const(names))
        for (const QString &longer : std::as_const(names))
            if (IsNamePrefix(shorter, longer))
                result.prefixes << NamePrefix{shorter, longer};
    return result;
}

QString InspectionReportText(const QString &templateName, const QString &file, const TemplateInspection &inspection)
{
    // The counts include duplicate markers and empty fields, just as they were read.
    QString text = QStringLiteral("Проверка шаблона \"%1\"\nФайл: %2\n").arg(templateName, file);
    text += QStringLiteral("Маркеров в шаблоне: %1, полей в списке шаблона: %2.\n\n")
                .arg(inspection.markers.size())
                .arg(inspection.fields.size());

    QStringList lines;
    // The "&" shows each marker as it is written in the document text.
    for (const QString &marker : inspection.markersWithoutField)
        lines << QLatin1Char('&') + marker;
    AppendGroup(text, QStringLiteral("1. Маркеры без поля в списке шаблона (останутся в документе как есть):"), lines);

    AppendGroup(text, QStringLiteral("2. Поля списка, которых нет в шаблоне:"), inspection.fieldsNotInTemplate);

    lines.clear();
    for (const NamePrefix &prefix : inspection.prefixes)
        lines << QStringLiteral("%1 — начало имени %2").arg(prefix.shorter, prefix.longer);
    AppendGroup(text,
                QStringLiteral("3. Имена, которые являются началом другого имени "
                               "(при формировании более длинное имя заменяется первым):"),
                lines);

    lines.clear();
    for (const QString &marker : inspection.mixedMarkers)
        lines << QStringLiteral("&%1 (латинские буквы: %2)").arg(marker, LatinLettersOf(marker));
    AppendGroup(text, QStringLiteral("4. Маркеры, в которых смешаны латинские и русские буквы:"), lines);

    text += inspection.IsClean() ? QStringLiteral("Расхождений не найдено.")
                                 : QStringLiteral("Найдены расхождения шаблона и списка его полей.");
    return text;
}
