/*
 * Exports one template's documents and their field values as a .csv, .xlsx or .ods table.
 * ReadExport loads the template's fields, its documents (all of them, or only the requested ids)
 * and all non-null values into memory. ExportRows then hands the writers one row per document,
 * blanking secret fields unless the request allows them. The table is written to a uniquely named
 * file in the temporary folder, given mode 0600, and published to the target by replacing or by a
 * no-overwrite step. TemporaryExport removes whatever file is left at the temporary path on any
 * exit.
 */
#include "docs/table_export.h"

#include "common/errors.h"
#include "common/exclusive_publish.h"
#include "common/file_utils.h"
#include "db/sqlite_engine.h"
#include "docs/table_import.h"
#include "docs/table_reader.h"
#include "docs/table_xlsx_writer.h"
#include "docs/zip_package.h"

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

// number is a null QVariant when the database column is NULL, so the exported cell can stay empty
// instead of showing 0.
struct ExportDocument {
    int id = 0;
    QVariant number;
    QString name;
};

struct ExportData {
    QStringList titles;
    QList<ImportField> fields;
    QSet<int> secretFields;
    QList<ExportDocument> documents;
    // Values that are NULL in the database have no entry here, so a lookup yields an empty string.
    QHash<qint64, QString> values; // (document id << 32 | field id) -> value
};

// The field goes through quint32 so that a negative id cannot sign-extend into the document bits;
// document 3, field 7 gives 3 << 32 | 7 = 12884901895.
qint64 ValueKey(int document, int field)
{
    return (static_cast<qint64>(document) << 32) | static_cast<quint32>(field);
}

// Title order (number, name, then the template's fields) matches the cell order ExportRows
// produces.
ExportData ReadExport(DbConnection &connection, const TableExportRequest &request)
{
    ExportData data;
    data.fields = TemplateImportFields(connection, request.templateId);
    data.titles << QStringLiteral("№") << QStringLiteral("Название");
    for (const ImportField &field : std::as_const(data.fields))
        data.titles << field.name;
    // Secret fields are read from all of SprField, not only this template's; later filtering uses
    // only the fields listed for the template.
    auto secret = connection.prepare(QStringLiteral("SELECT Id FROM SprField WHERE isSecure <> 0"));
    while (secret->next())
        data.secretFields.insert(secret->value(0).toInt());
    // An empty id list means every document of the template is exported.
    const QSet<int> wanted(request.documentIds.cbegin(), request.documentIds.cend());
    auto documents = connection.prepare(QStringLiteral("SELECT Id, Npp, Name FROM Fio WHERE Shablon_Id = ? ORDER BY Npp, Name, Id"));
    documents->bindValue(0, request.templateId);
    while (documents->next()) {
        const int id = documents->value(0).toInt();
        if (wanted.isEmpty() || wanted.contains(id))
            data.documents.append({id, documents->isNull(1) ? QVariant() : documents->value(1), documents->value(2).toString()});
    }
    auto values = connection.prepare(QStringLiteral("SELECT Fio_Id, SprField_Id, Value_ FROM FioValue WHERE Shablon_Id = ?"));
    values->bindValue(0, request.templateId);
    while (values->next())
        if (!values->isNull(2))
            data.values.insert(ValueKey(values->value(0).toInt(), values->value(1).toInt()), values->value(2).toString());
    return data;
}

// The cells of each document in turn.
class ExportRows {
public:
    ExportRows(const ExportData &data, bool writeSecrets) : m_data(data), m_writeSecrets(writeSecrets) {}
    // Fills cells with the next document's row and returns false once all are given; data must
    // outlive this object.
    bool Next(QStringList &cells)
    {
        if (m_index >= m_data.documents.size())
            return false;
        const ExportDocument &document = m_data.documents.at(m_index++);
        cells.clear();
        // The number is printed through toInt, so a non-integer stored value is shown as an
        // integer.
        cells << (document.number.isNull() ? QString() : QString::number(document.number.toInt())) << document.name;
        for (const ImportField &field : m_data.fields) {
            if (!m_writeSecrets && m_data.secretFields.contains(field.id))
                cells << QString();
            else
                cells << m_data.values.value(ValueKey(document.id, field.id));
        }
        return true;
    }

private:
    const ExportData &m_data;
    bool m_writeSecrets;
    qsizetype m_index = 0;
};

// Quotes a cell that holds the delimiter, a quote or a line break, or that begins or ends with a
// space, doubling its quotes: a"b becomes "a""b". Cells are UTF-8, and each line ends with CRLF.
QByteArray CsvLine(const QStringList &cells)
{
    QByteArray line;
    for (int i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += kExportCsvDelimiter;
        const QString &cell = cells.at(i);
        if (cell.contains(QLatin1Char(kExportCsvDelimiter)) || cell.contains(QLatin1Char('"'))
            || cell.contains(QLatin1Char('\n')) || cell.contains(QLatin1Char('\r'))
            || cell.startsWith(QLatin1Char(' ')) || cell.endsWith(QLatin1Char(' ')))
            line += '"' + QString(cell).replace(QLatin1Char('"'), QStringLiteral("\"\"")).toUtf8() + '"';
        else
            line += cell.toUtf8();
    }
    return line + "\r\n";
}

// NewOnly makes the open fail if the file exists. Output starts with a UTF-8 byte order mark and
// is written in blocks of about 1 MiB, so memory does not grow with the row count.
void WriteCsv(const QString &path, const QStringList &titles, ExportRows &rows)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw OrmenaError(QStringLiteral("Файл %1 не записан: %2").arg(path, file.errorString()));
    QByteArray block = "\xEF\xBB\xBF" + CsvLine(titles);
    QStringList cells;
    while (rows.Next(cells)) {
        block += CsvLine(cells);
        if (block.size() > 1024 * 1024) {
            if (file.write(block) != block.size())
                throw OrmenaError(QStringLiteral("Файл %1 не записан: %2").arg(path, file.errorString()));
            block.clear();
        }
    }
    if (file.write(block) != block.size() || !file.flush())
        throw OrmenaError(QStringLiteral("Файл %1 не записан: %2").arg(path, file.errorString()));
}

// A number cell that parses entirely as an integer gets a float value, so "12" is stored as the
// number 12 while "12a" stays a string.
void OdsCell(QXmlStreamWriter &xml, const QString &cell, bool number)
{
    xml.writeStartElement(QStringLiteral("table:table-cell"));
    bool whole = false;
    const qlonglong value = number ? cell.toLongLong(&whole) : 0;
    if (!cell.isEmpty()) {
        if (whole) {
            xml.writeAttribute(QStringLiteral("office:value-type"), QStringLiteral("float"));
            xml.writeAttribute(QStringLiteral("office:value"), QString::number(value));
        } else {
            xml.writeAttribute(QStringLiteral("office:value-type"), QStringLiteral("string"));
        }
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

// The whole content.xml is built in memory before the archive is written.
void WriteOds(const QString &path, const QStringList &titles, ExportRows &rows)
{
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
    // Declares one column style entry repeated once per title, and at least once even with no
    // titles.
    xml.writeAttribute(QStringLiteral("table:number-columns-repeated"), QString::number(qMax(1, titles.size())));
    xml.writeEndElement();
    // Only the first cell of data rows is offered as a number; titles are always strings.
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
    // Empty means there is nothing to remove.
    QString path;
    ~TemporaryExport()
    {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

} // namespace

// True only when some exported document has a non-blank value in a secret field that the template
// lists; secret fields of other templates do not count.
bool ExportHasSecretValues(DbConnection &connection, const TableExportRequest &request)
{
    const ExportData data = ReadExport(connection, request);
    for (const ExportDocument &document : data.documents)
        for (const int field : data.secretFields)
            if (!data.values.value(ValueKey(document.id, field)).trimmed().isEmpty())
                for (const ImportField &listed : data.fields)
                    if (listed.id == field)
                        return true;
    return false;
}

// Returns the number of exported documents. Every failure is rethrown with the same leading
// message, and the temporary file is removed on the way out.
int ExportTable(DbConnection &connection, const TableExportRequest &request)
{
    TableFormat format;
    if (!TableFormatOf(request.path, format))
        throw OrmenaError(QStringLiteral("Документы не выгружены: укажите файл .csv, .xlsx или .ods"));
    const QString target = QFileInfo(request.path).absoluteFilePath();
    // This early check avoids reading data for a target that will be refused; publishing checks
    // again below.
    if (!request.replace && QFileInfo(target).exists())
        throw OrmenaError(QStringLiteral("Документы не выгружены: файл %1 уже есть").arg(QDir::toNativeSeparators(target)));
    const ExportData data = ReadExport(connection, request);
    ExportRows rows(data, request.writeSecrets);
    TemporaryExport temporary;
    // The name combines a fresh UUID with the target's suffix, so concurrent exports do not
    // collide and the writers see the right extension.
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
        // With replace set and the target present, the file is replaced as a whole; otherwise
        // publishing refuses a name that appeared after the early check.
        if (request.replace && QFileInfo(target).exists()) {
            ReplaceFileWhole(temporary.path, target);
        } else if (PublishWithoutReplacing(temporary.path, target) == PublishResult::NameTaken) {
            throw OrmenaError(QStringLiteral("файл %1 уже есть").arg(QDir::toNativeSeparators(target)));
        }
    } catch (const OrmenaError &error) {
        // Errors from writing or publishing keep their own message after the common prefix.
        throw OrmenaError(QStringLiteral("Документы не выгружены: ") + error.message());
    }
    return static_cast<int>(data.documents.size());
}
