// What a template and its field list disagree on, found before a document goes
// out: markers with no field (they would be printed as they stand), fields the
// template never uses, names that begin other names, and markers that mix
// Latin and Cyrillic letters (a Latin "A" that looks Cyrillic).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct NamePrefix {
    QString shorter; // the name that is the beginning of ...
    QString longer;  // ... this one
};

struct TemplateInspection {
    QStringList markers;             // the template's markers, without "&", in template order
    QStringList fields;              // the template's field list
    QStringList markersWithoutField; // in template order
    QStringList fieldsNotInTemplate; // in list order
    QList<NamePrefix> prefixes;      // among the markers and the fields together
    QStringList mixedMarkers;        // markers with both Latin and Cyrillic letters

    bool IsClean() const;
};

// Compares a template's markers with its field list. Names compare trimmed and
// with letter case ignored, as production replaces them.
TemplateInspection InspectTemplate(const QStringList &markers, const QStringList &fieldNames);

// True when the name holds Latin and Cyrillic letters both.
bool MixesLatinAndCyrillic(const QString &name);
// The Latin letters of a name, in order.
QString LatinLettersOf(const QString &name);

// The report the operator reads: the template's name and file, then the four
// groups, each with its findings or "нет".
QString InspectionReportText(const QString &templateName, const QString &file, const TemplateInspection &inspection);
