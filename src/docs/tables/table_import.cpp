/*
 * Previews and loads a table of documents into a template. Both paths open a TableReader for the
 * file and sheet, build an ImportPlanner from the template's fields, its used numbers and its
 * name, and run RunPlan: the first row gives the titles and every later row may yield a document.
 * The preview only counts documents and keeps a few, with the planner's findings and digest. The
 * load inserts each document and its values in one transaction and commits only when the planner
 * reports no blocking problem, the size is allowed and the digest still matches.
 */
#include "docs/tables/table_import.h"

#include "db/sqlite/sqlite_engine.h"
#include "docs/inspection/template_marker_fields.h"
#include "docs/tables/table_export.h"

#include <QSet>

namespace {

QSet<int> TemplateNumbers(DbConnection &connection, int templateId)
{
    QSet<int> numbers;
    // Numbers already taken in the template; documents without a number are left out.
    auto query = connection.Prepare(QStringLiteral("SELECT Npp FROM Fio WHERE Shablon_Id = ? AND Npp IS NOT NULL"));
    query->BindValue(0, templateId);
    while (query->Next())
        numbers.insert(query->Value(0).toInt());
    return numbers;
}

QString TemplateName(DbConnection &connection, int templateId)
{
    auto query = connection.Prepare(QStringLiteral("SELECT Name FROM Shablon WHERE Id = ?"));
    query->BindValue(0, templateId);
    // A missing template throws before any row of the table is read.
    if (!query->Next())
        throw OrmenaError(QStringLiteral("Не выбран шаблон документа"));
    return query->Value(0).toString();
}

// The next row, its cells as the operator wrote them: a .csv file's cells
// lose the apostrophe the export put before a formula-like text.
bool NextRow(TableReader &reader, bool csv, TableRow &row)
{
    if (!reader.Next(row))
        return false;
    // Only CSV cells carry the export's apostrophe guard, so only they pass through CsvCellText.
    if (csv)
        for (QString &cell : row.cells)
            cell = CsvCellText(cell);
    return true;
}

bool IsCsv(const QString &path)
{
    TableFormat format;
    // A path whose format is not recognised counts as not CSV.
    return TableFormatOf(path, format) && format == TableFormat::Csv;
}

// Runs the plan over the table: the title row, then every row.
template <typename Each>
void RunPlan(ImportPlanner &planner, TableReader &reader, bool csv, Each each)
{
    TableRow row;
    // The first row the reader returns is the title row; CsvTableReader skips blank records, so
    // for CSV it is the first non-blank record.
    if (!NextRow(reader, csv, row))
        throw TableReadError(QStringLiteral("В таблице нет строки заголовков: в ней нет ни одной заполненной строки"));
    planner.SetTitles(row);
    // One document object serves every row; each is called only when planner.Row accepts the row.
    ImportedDocument document;
    while (NextRow(reader, csv, row))
        if (planner.Row(row, document))
            each(document);
}

} // namespace

QString LargeImportText(int documents)
{
    return QStringLiteral("В таблице документов: %1 - больше %2, которые загружаются без подтверждения. "
                          "Проверьте, тот ли это файл и лист")
        .arg(documents)
        .arg(kImportDocumentLimit);
}

QList<ImportField> TemplateImportFields(DbConnection &connection, int templateId)
{
    QList<ImportField> fields;
    auto query = connection.Prepare(QStringLiteral(
        "SELECT S.Id, S.Name, F.Npp FROM ShablonFld AS F INNER JOIN SprField AS S ON S.Id = F.SprField_Id "
        "WHERE F.Shablon_Id = ? ORDER BY F.Npp"));
    query->BindValue(0, templateId);
    while (query->Next())
        fields.append({query->Value(0).toInt(), query->Value(1).toString().trimmed(), query->Value(2).toInt()});
    return fields;
}

TableImportPreview PreviewTableImport(DbConnection &connection, const TableImportRequest &request, int keepRows)
{
    std::unique_ptr<TableReader> reader = OpenTableReader(request.path, request.sheet);
    ImportPlanner planner(TemplateImportFields(connection, request.templateId),
                          TemplateNumbers(connection, request.templateId),
                          TemplateName(connection, request.templateId), request.options);
    TableImportPreview preview;
    RunPlan(planner, *reader, IsCsv(request.path), [&](const ImportedDocument &document) {
        ++preview.documents;
        // Every document is counted, but only the first keepRows are kept; a keepRows of 0 keeps
        // none.
        if (preview.rows.size() < keepRows)
            preview.rows << document;
    });
    preview.large = preview.documents > kImportDocumentLimit;
    preview.sheets = reader->Sheets();
    preview.fields = planner.Fields();
    preview.columns = planner.Columns();
    preview.unmatched = planner.UnmatchedTitles();
    preview.skipped = planner.Skipped();
    preview.problems = planner.Problems();
    preview.problemCount = planner.ProblemCount();
    preview.blocked = planner.Blocked();
    // The digest lets LoadTableImport refuse a table that changed after this preview.
    preview.digest = planner.Digest();
    return preview;
}

int LoadTableImport(DbConnection &connection, const TableImportRequest &request, const QByteArray &expectedDigest)
{
    const QString refused = QStringLiteral("Документы не загружены, ничего не записано.\r");
    try {
        std::unique_ptr<TableReader> reader = OpenTableReader(request.path, request.sheet);
        const QString templateName = TemplateName(connection, request.templateId);
        DbTransaction transaction(connection);
        // The load writes, so it takes the write lock first: a transaction
        // that has read already is refused at once when another connection
        // writes, while a first write waits for it (the busy timeout).
        // Deleting no row is a write to every engine and changes nothing.
        connection.Execute(QStringLiteral("DELETE FROM Fio WHERE 1 = 0"));
        ImportOptions options = request.options;
        // A separate reader reads only the title row, so that unmatched titles, the fields with id
        // 0, become template fields before the main plan. The flag is then cleared and the main
        // planner reads the fields again, now with the new ones.
        if (options.addUnmatched) {
            // The columns become fields first, as «Добавить поля из шаблона» adds markers.
            std::unique_ptr<TableReader> titlesReader = OpenTableReader(request.path, request.sheet);
            ImportPlanner titles(TemplateImportFields(connection, request.templateId), {}, templateName, options);
            TableRow row;
            if (!NextRow(*titlesReader, IsCsv(request.path), row))
                throw TableReadError(QStringLiteral("В таблице нет строки заголовков: в ней нет ни одной заполненной строки"));
            titles.SetTitles(row);
            QStringList names;
            for (const ImportField &field : titles.Fields())
                if (field.id == 0)
                    names << field.name;
            if (!names.isEmpty())
                WriteMarkerFields(connection, request.templateId, PlanMarkerFields(connection, names));
            options.addUnmatched = false;
        }
        ImportPlanner planner(TemplateImportFields(connection, request.templateId),
                              TemplateNumbers(connection, request.templateId), templateName, options);
        auto addDocument = connection.Prepare(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (?, ?, ?)"));
        auto addValue = connection.Prepare(QStringLiteral(
            "INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_) VALUES (?, ?, ?, ?, ?)"));
        int added = 0;
        RunPlan(planner, *reader, IsCsv(request.path), [&](const ImportedDocument &document) {
            // Once the plan is blocked or the limit is reached without allowLarge, documents are
            // only counted, not inserted; the count still gives LargeImportText its total, and the
            // transaction is never committed.
            if (planner.Blocked() || (added >= kImportDocumentLimit && !request.allowLarge)) {
                ++added;
                return;
            }
            addDocument->Reset();
            addDocument->BindValue(0, request.templateId);
            addDocument->BindValue(1, document.number);
            addDocument->BindValue(2, document.name);
            addDocument->Exec();
            // The new document's id links each of its values to it.
            const QVariant id = connection.LastInsertId();
            const QList<ImportField> &fields = planner.Fields();
            for (int i = 0; i < fields.size(); ++i) {
                addValue->Reset();
                addValue->BindValue(0, request.templateId);
                addValue->BindValue(1, id);
                addValue->BindValue(2, fields.at(i).id);
                addValue->BindValue(3, fields.at(i).npp);
                // document.values runs parallel to planner.Fields(); an empty value is stored as
                // NULL.
                const QString &value = document.values.at(i);
                addValue->BindValue(4, value.isEmpty() ? QVariant() : QVariant(value));
                addValue->Exec();
            }
            ++added;
        });
        // Checked after the whole table is read, so ProblemCount covers every row; only the first
        // ten blocking problems are listed.
        if (planner.Blocked()) {
            const QList<ImportProblem> &problems = planner.Problems();
            QString text = QStringLiteral("В таблице есть ошибки (%1):").arg(planner.ProblemCount());
            int shown = 0;
            for (const ImportProblem &problem : problems)
                if (problem.blocking && shown++ < 10)
                    text += QStringLiteral("\r") + problem.Text();
            throw OrmenaError(text);
        }
        // Were the limit 100, a table of 101 documents without allowLarge writes 100, counts 101
        // and throws here before Commit.
        if (added > kImportDocumentLimit && !request.allowLarge)
            throw OrmenaError(LargeImportText(added));
        // An empty expected digest skips this check.
        if (!expectedDigest.isEmpty() && planner.Digest() != expectedDigest)
            throw OrmenaError(QStringLiteral("Таблица изменилась после просмотра. Просмотрите её снова"));
        // Commit comes only after every check; any throw above leaves it uncalled.
        transaction.Commit();
        return added;
    } catch (const OrmenaError &error) {
        throw OrmenaError(refused + error.Message());
    }
}
