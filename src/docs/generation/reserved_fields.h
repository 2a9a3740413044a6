// The reserved fields "НОМДОК", "НД" and "НШ": their values are the document's
// own number, name and template name, taken as they are at the moment asked,
// so what is printed follows a renumbering or a renaming. Never fails.
#pragma once

#include <QString>
#include <QVariant>

// The document a reserved field speaks of.
struct ReservedFieldSource {
    QVariant number; // the document's №, null when it has none
    QString documentName;
    QString templateName;
};

// True for "НОМДОК", "НД" and "НШ", blanks around and letter case ignored.
bool IsReservedField(const QString &fieldName);
// The value of a reserved field for the document (names trimmed, an empty
// text for a missing number); a null QString for a field that is not reserved.
QString ReservedFieldValue(const QString &fieldName, const ReservedFieldSource &document);
