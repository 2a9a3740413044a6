/*
 * Reads a template, its documents and their value rows through prepared queries on the
 * DbConnection, and turns value rows into the "&field" to value replacement list. Documents
 * returns a template's Fio rows ordered by NPP, then Id. DocumentsWithIds and DocumentsWithNumbers
 * filter that list: the first keeps its order, the second follows the order of the numbers asked
 * for. Values fills reserved fields from the document's current number and names. ReplaceList
 * refuses a document without rows. BatchTemplatePath validates the stored file name before
 * returning a path.
 */
#include "docs/batch/batch_source.h"

#include "common/errors.h"
#include "db/engine/db_connection.h"
#include "docs/generation/reserved_fields.h"
#include "docs/locator/template_file_name.h"
#include "docs/locator/template_locator.h"

#include <QFileInfo>

#include <algorithm>

namespace {

QString Text(const QVariant &value)
{
    // SQL NULL reads as a null QString, so a missing number, name or file trims to empty instead
    // of failing.
    return value.isNull() ? QString() : value.toString();
}

BatchDocument ReadDocument(DbQuery &query)
{
    BatchDocument document;
    // Column positions follow kDocumentColumns (Id, NPP, Name); a NULL Id reads as 0.
    document.id = query.Value(0).toInt();
    document.number = Text(query.Value(1)).trimmed();
    document.name = Text(query.Value(2)).trimmed();
    return document;
}

BatchTemplate ReadTemplate(DbQuery &query)
{
    BatchTemplate entry;
    entry.id = query.Value(0).toInt();
    entry.name = Text(query.Value(1)).trimmed();
    entry.file = Text(query.Value(2)).trimmed();
    return entry;
}

const QString kDocumentColumns = QStringLiteral("SELECT Id, NPP, Name FROM Fio WHERE Shablon_Id = ? ");
const QString kDocumentOrder = QStringLiteral(" ORDER BY NPP, Id");

} // namespace

TaReplace MakeReplaceList(const QList<BatchValue> &values, bool blankSecrets)
{
    TaReplace list;
    list.reserve(values.size());
    for (const BatchValue &row : values) {
        const QString value = row.value.trimmed();
        // Example: field " Age " with value " 42 " gives ("&Age", "42"); an all-blank value gives
        // " ". With blankSecrets, a secret field also gives " ", even when it is filled.
        const QString replacement = value.isEmpty() || (row.secret && blankSecrets) ? QStringLiteral(" ") : value;
        list.append({QLatin1Char('&') + row.field.trimmed(), replacement});
    }
    return list;
}

BatchSource::BatchSource(DbConnection &connection) : m_connection(connection) {}

BatchTemplate BatchSource::TemplateByName(const QString &name)
{
    // Compared here: SQLite's trim() would lose the column's case-blind collation.
    auto query = m_connection.Prepare(QStringLiteral("SELECT Id, Name, Shablon FROM Shablon"));
    QList<BatchTemplate> found;
    // Every template row is read and compared in C++. Example: "Act" and "ACT " both match "act",
    // so the caller gets the error with count 2 instead of an arbitrary pick.
    while (query->Next()) {
        const BatchTemplate entry = ReadTemplate(*query);
        if (entry.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            found.append(entry);
    }
    if (found.isEmpty())
        throw BatchRequestError(QStringLiteral("Нет шаблона с названием \"%1\"").arg(name.trimmed()));
    if (found.size() > 1)
        throw BatchRequestError(QStringLiteral("Шаблонов с названием \"%1\" несколько (%2); переименуйте их")
                              .arg(name.trimmed())
                              .arg(found.size()));
    return found.constFirst();
}

BatchTemplate BatchSource::TemplateById(int id)
{
    auto query = m_connection.Prepare(QStringLiteral("SELECT Id, Name, Shablon FROM Shablon WHERE Id = ?"));
    query->BindValue(0, id);
    // No row for the id is reported as no template chosen.
    if (!query->Next())
        throw OrmenaError(QStringLiteral("Шаблон не выбран"));
    return ReadTemplate(*query);
}

QList<BatchDocument> BatchSource::Documents(int templateId)
{
    auto query = m_connection.Prepare(kDocumentColumns + kDocumentOrder);
    query->BindValue(0, templateId);
    QList<BatchDocument> documents;
    while (query->Next())
        documents.append(ReadDocument(*query));
    return documents;
}

QList<BatchDocument> BatchSource::DocumentsWithIds(int templateId, const QList<int> &ids)
{
    QList<BatchDocument> documents = Documents(templateId);
    // Ids not belonging to this template are dropped silently. The result keeps the NPP order, not
    // the order of ids.
    documents.removeIf([&ids](const BatchDocument &document) { return !ids.contains(document.id); });
    return documents;
}

QList<BatchDocument> BatchSource::DocumentsWithNumbers(int templateId, const QList<int> &numbers)
{
    const QList<BatchDocument> all = Documents(templateId);
    QList<BatchDocument> documents;
    QStringList missing;
    for (int number : numbers) {
        // Numbers are matched as text against the trimmed NPP. So 7 matches "7" but not "07".
        const QString text = QString::number(number);
        bool found = false;
        for (const BatchDocument &document : all) {
            if (document.number != text)
                continue;
            found = true;
            // A number asked twice, or several documents sharing one, still yields each document
            // only once.
            if (std::none_of(documents.cbegin(), documents.cend(),
                             [&document](const BatchDocument &taken) { return taken.id == document.id; }))
                documents.append(document);
        }
        // Each absent number is recorded once. Nothing is returned until every asked number is
        // found, so one error names them all.
        if (!found && !missing.contains(text))
            missing.append(text);
    }
    // One missing number gets the singular message; two or more are joined with ", ".
    if (missing.size() == 1)
        throw BatchRequestError(QStringLiteral("У шаблона нет документа с номером ") + missing.constFirst());
    if (!missing.isEmpty())
        throw BatchRequestError(QStringLiteral("У шаблона нет документов с номерами ")
                                + missing.join(QStringLiteral(", ")));
    return documents;
}

QList<BatchValue> BatchSource::Values(int documentId)
{
    // The order of the value rows under a document in the main window: by Npp.
    // The reserved fields take the document's number and names as they are now.
    auto query = m_connection.Prepare(QStringLiteral("SELECT S.Name, S.isSecure, V.Value_, F.Npp, F.Name, T.Name "
                                                     "FROM FioValue AS V "
                                                     "LEFT JOIN SprField AS S ON S.Id = V.SprField_Id "
                                                     "LEFT JOIN Fio AS F ON F.Id = V.Fio_Id "
                                                     "LEFT JOIN Shablon AS T ON T.Id = F.Shablon_Id "
                                                     "WHERE V.Fio_Id = ? ORDER BY V.Npp, V.Id"));
    query->BindValue(0, documentId);
    QList<BatchValue> values;
    while (query->Next()) {
        const QString field = Text(query->Value(0));
        // When ReservedFieldValue gives a null string, the stored Value_ is used. Otherwise the
        // joined document number, document name and template name supply it.
        const QString reserved =
            ReservedFieldValue(field, {query->Value(3), Text(query->Value(4)), Text(query->Value(5))});
        values.append({field, reserved.isNull() ? Text(query->Value(2)) : reserved, query->Value(1).toBool()});
    }
    return values;
}

TaReplace BatchSource::ReplaceList(int documentId, bool blankSecrets)
{
    const QList<BatchValue> values = Values(documentId);
    // The empty check comes before any list is built, so a document with no value rows fails here,
    // not later as an empty fill.
    if (values.isEmpty())
        throw OrmenaError(QStringLiteral("Формирование документа не возможно\r"
                                         "нет списка полей данных для выбранного документа!"));
    return MakeReplaceList(values, blankSecrets);
}

QString BatchTemplatePath(const QString &templateDir, const BatchTemplate &entry)
{
    if (entry.file.isEmpty())
        throw OrmenaError(QStringLiteral("Не указан файл шаблона для выбранного документа"));
    // A name stored by an older version or edited by hand may lead out of the folder.
    CheckTemplateFileName(entry.file);
    // The name passed CheckTemplateFileName, so the path is simply templateDir plus "/" plus that
    // name.
    QString path = templateDir + QLatin1Char('/') + entry.file;
    // Only an existing regular file passes; a folder or a missing name fails with the full path in
    // the message.
    if (!QFileInfo(path).isFile())
        throw OrmenaError(QStringLiteral("Шаблон документа отсутствует по указанному пути\r") + path);
    FindTemplateFile(path);
    return path;
}
