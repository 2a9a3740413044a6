/*
 * Writes the documents of a template to a .csv, .xlsx or .ods file, and holds the apostrophe guard
 * that CSV cells get on the way out and lose on the way back in. ExportTable reads the titles and
 * secret field ids once, then hands an ExportRows cursor to the chosen writer, which pulls one
 * document at a time. ExportRows checks each cell as it goes and throws on a value the format
 * cannot keep. The writer fills a uniquely named file in the temporary folder, which is set to
 * 0600 and handed over to the target, and removed if anything throws.
 */
#include "docs/tables/table_export.h"

#include "common/errors.h"
#include "common/exclusive_publish.h"
#include "common/file_utils.h"
#include "db/sqlite/sqlite_engine.h"
#include "docs/fill/zip_package.h"
#include "docs/tables/table_import.h"
#include "docs/tables/table_reader.h"
#include "docs/tables/table_xlsx_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUuid>
#include <QXmlStreamWriter>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The first characters that make a spreadsheet take a cell for a formula.
bool IsFormulaStart(QChar c)
{
    return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@')
        || c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

QString FormatSuffix(TableFormat format)
{
    switch (format) {
    case TableFormat::Csv:
        return QStringLiteral("csv");
    case TableFormat::Xlsx:
        return QStringLiteral("xlsx");
    case TableFormat::Ods:
        return QStringLiteral("ods");
    }
    // Reached only for a value outside the enum; the suffix is then empty.
    return QString();
}

// Refuses a cell the format would not give back as it is: a NUL (a .csv file
// with one is taken for binary data, XML holds none) or half of a surrogate
// pair (it has no UTF-8) in any format; a carriage return in .csv (it is read
// back as a line feed) and in .ods, where a cell holds no control character
// but tab and line feed either. An .xlsx file keeps the rest as _xHHHH_.
void CheckExportCell(TableFormat format, qint64 row, int column, const QString &cell)
{
    // Surrogates are judged by their neighbours: a high one needs a low one after it and a low one
    // a high one before it, so a whole pair passes and a lone half fails; the format rules apply
    // only to other characters.
    for (qsizetype i = 0; i < cell.size(); ++i) {
        const QChar c = cell.at(i);
        const char16_t code = c.unicode();
        bool refused = code == 0;
        if (c.isHighSurrogate())
            refused = i + 1 >= cell.size() || !cell.at(i + 1).isLowSurrogate();
        else if (c.isLowSurrogate())
            refused = i == 0 || !cell.at(i - 1).isHighSurrogate();
        else if (format == TableFormat::Csv)
            refused = refused || code == u'\r';
        else if (format == TableFormat::Ods)
            refused = refused || (code < 0x20 && code != u'\t' && code != u'\n') || code == 0xFFFE || code == 0xFFFF;
        // The code is shown as four upper-case hex digits: a carriage return reads U+000D.
        if (refused)
            throw OrmenaError(QStringLiteral("%1: в значении символ с кодом U+%2, который файл .%3 не сохраняет; "
                                             "выгрузите документы в .xlsx или уберите символ")
                                  .arg(TablePlace(row, column),
                                       QString::number(code, 16).toUpper().rightJustified(4, QLatin1Char('0')),
                                       FormatSuffix(format)));
    }
}

struct ExportData {
    QStringList titles;
    QList<ImportField> fields;
    // Ids of every field marked secret in SprField, not only the template's.
    QSet<int> secretFields;
    QList<int> wanted; // empty: every document
};

ExportData ReadExport(DbConnection &connection, const TableExportRequest &request)
{
    ExportData data;
    data.fields = TemplateImportFields(connection, request.templateId);
    // The titles line up with ExportRows' cells: number, name, then one column per field in
    // TemplateImportFields order.
    data.titles << QStringLiteral("№") << QStringLiteral("Название");
    for (const ImportField &field : std::as_const(data.fields))
        data.titles << field.name;
    // The flag is read as the engine gives it (a bit, a number or a boolean).
    auto secret = connection.Prepare(QStringLiteral("SELECT Id, isSecure FROM SprField"));
    while (secret->Next())
        if (secret->Value(1).toBool())
            data.secretFields.insert(secret->Value(0).toInt());
    data.wanted = request.documentIds;
    return data;
}

// The cells of each document in turn, read from one query of the documents
// joined with their values and ordered by number, so that only one document
// is held at a time.
class ExportRows {
public:
    // m_data is held by reference, so the ExportData must outlive the cursor; ExportTable keeps
    // both as locals, the data declared first.
    ExportRows(DbConnection &connection, const TableExportRequest &request, const ExportData &data, TableFormat format)
        : m_data(data), m_format(format), m_writeSecrets(request.writeSecrets),
          m_wanted(data.wanted.cbegin(), data.wanted.cend())
    {
        for (int i = 0; i < data.fields.size(); ++i)
            m_column.insert(data.fields.at(i).id, i);
        // Ordering by Id last keeps each document's rows together even when two documents share
        // number and name, which the grouping in Next relies on. The LEFT JOIN gives a document
        // with no values one row whose field id is NULL.
        m_query = connection.Prepare(QStringLiteral(
            "SELECT F.Id, F.Npp, F.Name, V.SprField_Id, V.Value_ FROM Fio AS F "
            "LEFT JOIN FioValue AS V ON V.Fio_Id = F.Id WHERE F.Shablon_Id = ? ORDER BY F.Npp, F.Name, F.Id"));
        m_query->BindValue(0, request.templateId);
        // m_more tells whether the query stands on an unread row; Next always leaves it on the
        // first row of the next document.
        m_more = m_query->Next();
    }
    bool Next(QStringList &cells)
    {
        while (m_more) {
            const int id = m_query->Value(0).toInt();
            // Decided from the group's first row before the group is consumed; an unwanted
            // document is still read through, then dropped.
            const bool wanted = m_wanted.isEmpty() || m_wanted.contains(id);
            cells.clear();
            cells << (m_query->IsNull(1) ? QString() : QString::number(m_query->Value(1).toInt()))
                  << m_query->Value(2).toString();
            for (int i = 0; i < m_data.fields.size(); ++i)
                cells << QString();
            // Every value row of this document.
            do {
                if (!m_query->IsNull(3)) {
                    const int field = m_query->Value(3).toInt();
                    const auto column = m_column.constFind(field);
                    // Values of fields no longer in the template are dropped, and secret values
                    // stay blank unless writeSecrets is set.
                    if (column != m_column.cend() && (m_writeSecrets || !m_data.secretFields.contains(field)))
                        cells[2 + column.value()] = m_query->Value(4).toString();
                }
                m_more = m_query->Next();
            } while (m_more && m_query->Value(0).toInt() == id);
            if (wanted) {
                // m_count + 1 is the file row: the first written document is row 2, after the
                // titles. A refused cell throws here, in the middle of writing, and the writer
                // stops.
                ++m_count;
                // The title row is the file's first.
                for (int column = 0; column < cells.size(); ++column)
                    CheckExportCell(m_format, m_count + 1, column, cells.at(column));
                return true;
            }
        }
        return false;
    }
    int Count() const { return m_count; }

private:
    const ExportData &m_data;
    TableFormat m_format;
    bool m_writeSecrets;
    QSet<int> m_wanted;
    QHash<int, int> m_column; // field id -> index among the fields
    std::unique_ptr<DbQuery> m_query;
    bool m_more = false;
    int m_count = 0;
};

QByteArray CsvLine(const QStringList &cells)
{
    QByteArray line;
    for (int i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += kExportCsvDelimiter;
        const QString cell = CsvGuardedCell(cells.at(i));
        // A cell is quoted when it holds the delimiter, a quote or a line break, or starts or ends
        // with a space; quotes inside are doubled, so a"b becomes "a""b". The test runs on the
        // guarded text.
        if (cell.contains(QLatin1Char(kExportCsvDelimiter)) || cell.contains(QLatin1Char('"'))
            || cell.contains(QLatin1Char('\n')) || cell.contains(QLatin1Char('\r'))
            || cell.startsWith(QLatin1Char(' ')) || cell.endsWith(QLatin1Char(' ')))
            line += '"' + QString(cell).replace(QLatin1Char('"'), QStringLiteral("\"\"")).toUtf8() + '"';
        else
            line += cell.toUtf8();
    }
    // Every line, the last included, ends with CR LF.
    return line + "\r\n";
}

void WriteCsv(const QString &path, const QStringList &titles, ExportRows &rows)
{
    QFile file(path);
    // NewOnly makes the open fail rather than overwrite a file already at path.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw OrmenaError(QStringLiteral("Файл %1 не записан: %2").arg(path, file.errorString()));
    QByteArray block = "\xEF\xBB\xBF" + CsvLine(titles);
    QStringList cells;
    while (rows.Next(cells)) {
        block += CsvLine(cells);
        // Lines gather in memory and are written whenever the block passes 1 MiB; a short write
        // throws.
        if (block.size() > 1024 * 1024) {
            if (file.write(block) != block.size())
                throw OrmenaError(QStringLiteral("Файл %1 не записан: %2").arg(path, file.errorString()));
            block.clear();
        }
    }
    // The rest is written and flushed; a failed flush throws as a short write does.
    if (file.write(block) != block.size() || !file.flush())
        throw OrmenaError(QStringLiteral("Файл %1 не записан: %2").arg(path, file.errorString()));
}

void OdsCell(QXmlStreamWriter &xml, const QString &cell, bool number)
{
    xml.writeStartElement(QStringLiteral("table:table-cell"));
    // Only the first column of a document row is tried as a number; whole stays false for any text
    // that is not an integer, and the cell is then a string. An empty cell gets no value type and
    // no paragraph.
    bool whole = false;
    const qlonglong value = number ? cell.toLongLong(&whole) : 0;
    if (!cell.isEmpty()) {
        if (whole) {
            xml.writeAttribute(QStringLiteral("office:value-type"), QStringLiteral("float"));
            xml.writeAttribute(QStringLiteral("office:value"), QString::number(value));
        } else {
            xml.writeAttribute(QStringLiteral("office:value-type"), QStringLiteral("string"));
        }
        // Each line of the cell becomes its own paragraph.
        for (const QString &line : cell.split(QLatin1Char('\n'))) {
            // Runs of spaces and tabs are marked, as a paragraph collapses them.
            xml.writeStartElement(QStringLiteral("text:p"));
            QString plain;
            for (qsizetype i = 0; i < line.size(); ++i) {
                const QChar c = line.at(i);
                if (c == QLatin1Char('\t')) {
                    xml.writeCharacters(plain);
                    plain.clear();
                    xml.writeEmptyElement(QStringLiteral("text:tab"));
                } else if (c == QLatin1Char(' ') && (i == 0 || i + 1 == line.size() || line.at(i + 1) == QLatin1Char(' '))) {
                    xml.writeCharacters(plain);
                    plain.clear();
                    xml.writeEmptyElement(QStringLiteral("text:s"));
                } else if (c != QLatin1Char('\r')) {
                    plain += c;
                }
            }
            xml.writeCharacters(plain);
            xml.writeEndElement();
        }
    }
    xml.writeEndElement();
}

void WriteOds(const QString &path, const QStringList &titles, ExportRows &rows)
{
    // Unlike the CSV writer, the whole sheet is built in memory before the archive is written.
    QByteArray content;
    QXmlStreamWriter xml(&content);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("office:document-content"));
    xml.writeAttribute(QStringLiteral("xmlns:office"), QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0"));
    xml.writeAttribute(QStringLiteral("xmlns:table"), QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0"));
    xml.writeAttribute(QStringLiteral("xmlns:text"), QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0"));
    xml.writeAttribute(QStringLiteral("office:version"), QStringLiteral("1.3"));
    xml.writeStartElement(QStringLiteral("office:body"));
    xml.writeStartElement(QStringLiteral("office:spreadsheet"));
    xml.writeStartElement(QStringLiteral("table:table"));
    xml.writeAttribute(QStringLiteral("table:name"), QStringLiteral("Документы"));
    xml.writeStartElement(QStringLiteral("table:table-column"));
    // At least one column is declared, even when there are no titles.
    xml.writeAttribute(QStringLiteral("table:number-columns-repeated"), QString::number(qMax(1, titles.size())));
    xml.writeEndElement();
    auto writeRow = [&xml](const QStringList &cells, bool titleRow) {
        xml.writeStartElement(QStringLiteral("table:table-row"));
        for (int i = 0; i < cells.size(); ++i)
            OdsCell(xml, cells.at(i), !titleRow && i == 0);
        xml.writeEndElement();
    };
    writeRow(titles, true);
    QStringList cells;
    while (rows.Next(cells))
        writeRow(cells, false);
    xml.writeEndDocument();
    if (xml.hasError())
        throw OrmenaError(QStringLiteral("Файл %1 не записан: содержимое листа не сложилось в XML").arg(path));
    const QByteArray mimetype("application/vnd.oasis.opendocument.spreadsheet");
    const QByteArray manifest(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.3\">\n"
        " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\" "
        "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>\n"
        " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
        "</manifest:manifest>\n");
    WriteZipArchive(path,
                    {{QStringLiteral("mimetype"), mimetype},
                     {QStringLiteral("META-INF/manifest.xml"), manifest},
                     {QStringLiteral("content.xml"), content}},
                    {QStringLiteral("mimetype")});
}

// A file of the private temporary folder, removed unless it was handed over.
struct TemporaryExport {
    QString path;
    // Runs on normal return and on a throw alike, so a half-written file does not stay in the
    // temporary folder.
    ~TemporaryExport()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

} // namespace

QString CsvGuardedCell(const QString &text)
{
    // "=1+1" becomes "'=1+1" and "'x" becomes "''x"; an empty text comes back as it is.
    if (!text.isEmpty() && (IsFormulaStart(text.front()) || text.front() == QLatin1Char('\'')))
        return QLatin1Char('\'') + text;
    return text;
}

QString CsvCellText(const QString &cell)
{
    // The inverse of CsvGuardedCell: "''x" gives "'x", while "'abc" and a lone "'" are kept whole
    // because no guarded character follows the apostrophe.
    if (cell.size() >= 2 && cell.front() == QLatin1Char('\'')
        && (IsFormulaStart(cell.at(1)) || cell.at(1) == QLatin1Char('\'')))
        return cell.mid(1);
    return cell;
}

bool ExportHasSecretValues(DbConnection &connection, const TableExportRequest &request)
{
    // The join with ShablonFld keeps only values of fields still in the template, as ExportRows
    // writes them; the first secret non-blank value of a wanted document ends the scan.
    auto query = connection.Prepare(QStringLiteral(
        "SELECT V.Fio_Id, S.isSecure, V.Value_ FROM FioValue AS V INNER JOIN SprField AS S ON S.Id = V.SprField_Id "
        "INNER JOIN ShablonFld AS L ON L.SprField_Id = V.SprField_Id AND L.Shablon_Id = V.Shablon_Id "
        "WHERE V.Shablon_Id = ?"));
    query->BindValue(0, request.templateId);
    const QSet<int> wanted(request.documentIds.cbegin(), request.documentIds.cend());
    while (query->Next())
        if (query->Value(1).toBool() && !query->Value(2).toString().trimmed().isEmpty()
            && (wanted.isEmpty() || wanted.contains(query->Value(0).toInt())))
            return true;
    return false;
}

int ExportTable(DbConnection &connection, const TableExportRequest &request)
{
    TableFormat format;
    if (!TableFormatOf(request.path, format))
        throw OrmenaError(QStringLiteral("Документы не выгружены: укажите файл .csv, .xlsx или .ods"));
    const QString target = QFileInfo(request.path).absoluteFilePath();
    // Checked early so nothing is read or written for a taken name; a file that appears later is
    // still caught when the file is published.
    if (!request.replace && QFileInfo(target).exists())
        throw OrmenaError(QStringLiteral("Документы не выгружены: файл %1 уже есть").arg(QDir::toNativeSeparators(target)));
    const ExportData data = ReadExport(connection, request);
    // The rows query is opened before any file exists, so a database failure here leaves nothing
    // to remove.
    ExportRows rows(connection, request, data, format);
    TemporaryExport temporary;
    // A random name with the target's suffix, so two exports never share a temporary file.
    temporary.path = GetTempDir() + QStringLiteral("/export_%1.%2")
                                        .arg(QUuid::createUuid().toString(QUuid::Id128), QFileInfo(target).suffix());
    // The temporary folder is the user's own (0700): the file is made there,
    // then handed over with mode 0600.
    const QByteArray native = QFile::encodeName(temporary.path);
    try {
        switch (format) {
        case TableFormat::Csv:
            WriteCsv(temporary.path, data.titles, rows);
            break;
        case TableFormat::Xlsx:
            WriteXlsxTable(temporary.path, QStringLiteral("Документы"), data.titles, {0},
                           [&rows](QStringList &cells) { return rows.Next(cells); });
            break;
        case TableFormat::Ods:
            WriteOds(temporary.path, data.titles, rows);
            break;
        }
        ::chmod(native.constData(), 0600);
        // With replace, an existing target is replaced whole; otherwise the file is published only
        // under a free name, and a name taken since the early check is refused.
        if (request.replace && QFileInfo(target).exists()) {
            ReplaceFileWhole(temporary.path, target);
        } else if (PublishWithoutReplacing(temporary.path, target) == PublishResult::NameTaken) {
            throw OrmenaError(QStringLiteral("файл %1 уже есть").arg(QDir::toNativeSeparators(target)));
        }
    } catch (const OrmenaError &error) {
        // Every OrmenaError from writing or publishing gets the same prefix; TemporaryExport's
        // destructor then removes the file.
        throw OrmenaError(QStringLiteral("Документы не выгружены: ") + error.Message());
    }
    // Documents filtered out by documentIds are not counted.
    return rows.Count();
}
