/*
 * Reads a template's field list from the database and its markers from the template file, and
 * compares the two through InspectTemplate. CheckCurrentTemplate takes the data module's current
 * template, with its file found by GetTemplateFile. CheckEveryTemplate first gathers every
 * template row, then checks each one whose stored file name stays inside the folder.
 */
#include "docs/inspection/template_check.h"

#include "common/errors.h"
#include "common/wait_form.h"
#include "db/data_module.h"
#include "db/engine/db_connection.h"
#include "docs/inspection/template_markers.h"
#include "docs/locator/template_file_name.h"

#include <QDir>

QStringList TemplateFieldNames(DbConnection &connection, int templateId)
{
    // Names come ordered by their position F.Npp, and alphabetically among names that share a
    // position; each one is trimmed.
    auto query = connection.Prepare(QStringLiteral("SELECT S.Name FROM ShablonFld AS F, SprField AS S "
                                                   "WHERE F.SprField_Id = S.Id AND F.Shablon_Id = ? "
                                                   "ORDER BY F.Npp, S.Name"));
    query->BindValue(0, templateId);
    QStringList names;
    while (query->Next())
        names << query->Value(0).toString().trimmed();
    return names;
}

TemplateCheck CheckTemplateFile(const QString &templateName, const QString &file, const QStringList &fields)
{
    TemplateCheck check;
    check.templateName = templateName;
    check.file = file;
    check.inspection = InspectTemplate(ReadTemplateMarkers(file), fields);
    return check;
}

TemplateCheck CheckCurrentTemplate(TfData &data)
{
    const int templateId = data.CurrentTemplateId();
    // An id of 0 stands for no template selected, so the check fails before any file is looked
    // for.
    if (templateId == 0)
        throw OrmenaError(QStringLiteral("Не выбран шаблон документа."));
    const QString name = data.Shablon->AsString(QStringLiteral("Name")).trimmed();
    // GetTemplateFile fails on an empty name, a name leading out of the folder, or a missing file,
    // all before the wait window opens.
    const QString file = data.GetTemplateFile();
    ScopedWaitForm wait(QStringLiteral("Проверка шаблона\r") + file, QStringLiteral("Ожидайте!"), wsAnimation);
    return CheckTemplateFile(name, file, TemplateFieldNames(*data.Con, templateId));
}

QList<TemplateCheck> CheckEveryTemplate(DbConnection &connection, const QString &templateDir)
{
    struct Row {
        int id;
        QString name;
        QString file;
    };
    // Every row is read to the end first, so each TemplateFieldNames query on the same connection
    // runs only after this one is done.
    QList<Row> rows;
    auto query = connection.Prepare(QStringLiteral("SELECT Id, Name, Shablon FROM Shablon ORDER BY Name"));
    while (query->Next())
        rows << Row{query->Value(0).toInt(), query->Value(1).toString().trimmed(), query->Value(2).toString().trimmed()};
    QList<TemplateCheck> checks;
    for (const Row &row : rows) {
        // A stored name that leads out of the folder names no template of it: its file is never read.
        if (!IsTemplateFileNameInside(row.file))
            continue;
        // The stored name is relative, so filePath joins it onto templateDir.
        checks << CheckTemplateFile(row.name, QDir(templateDir).filePath(row.file), TemplateFieldNames(connection, row.id));
    }
    return checks;
}
