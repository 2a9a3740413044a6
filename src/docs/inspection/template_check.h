// Template inspection against the database: the template's markers read
// through the word processor, compared with its field list as stored.
#pragma once

#include "docs/inspection/template_inspection.h"

#include <QList>
#include <QString>
#include <QStringList>

class DbConnection;
class TfData;

struct TemplateCheck {
    QString templateName;
    QString file; // the template file that was read
    TemplateInspection inspection;

    QString ReportText() const { return InspectionReportText(templateName, file, inspection); }
};

// The field names of a template's list, by their position in the list.
QStringList TemplateFieldNames(DbConnection &connection, int templateId);

// Reads the file's markers and compares them with fields.
TemplateCheck CheckTemplateFile(const QString &templateName, const QString &file, const QStringList &fields);

// The current template of the data module, its file found as production finds
// it; behind a wait window. Fails with a Russian message when there is no
// template or its file cannot be read.
TemplateCheck CheckCurrentTemplate(TfData &data);

// Every template of the database whose file is in templateDir, by name.
QList<TemplateCheck> CheckEveryTemplate(DbConnection &connection, const QString &templateDir);
