/*
 * Resolves the reserved field names НОМДОК, НД and НШ to the document's number, name and template
 * name. Names are compared after trimming and upper-casing. Any other name yields a null string.
 */
#include "docs/generation/reserved_fields.h"

namespace {

// A reserved field's value is never null, even when empty: null says "not reserved".
QString Present(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

bool IsReservedField(const QString &fieldName)
{
    // An empty source still gives a non-null "" for a reserved name, so only unknown names test
    // null.
    return !ReservedFieldValue(fieldName, {}).isNull();
}

QString ReservedFieldValue(const QString &fieldName, const ReservedFieldSource &document)
{
    const QString name = fieldName.trimmed().toUpper();
    if (name == QStringLiteral("НОМДОК"))
        return Present(document.number.isNull() ? QString() : document.number.toString().trimmed());
    if (name == QStringLiteral("НД"))
        return Present(document.documentName.trimmed());
    if (name == QStringLiteral("НШ"))
        return Present(document.templateName.trimmed());
    return QString();
}
