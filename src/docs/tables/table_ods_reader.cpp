/*
 * Streams one sheet of an OpenDocument spreadsheet's content.xml as rows of cell text, without
 * holding the sheet in memory. The constructor opens the archive, refuses an encrypted file or one
 * without content.xml, and moves the stream to the requested sheet through FindSheet. Next then
 * returns one row with text per call, reading each cell through CellText and handing out repeated
 * rows one call at a time from m_repeated. Empty rows are skipped but still advance m_nextRow, so
 * row numbers match the sheet's. Size limits are checked before repeated content is built, and
 * faults throw TableReadError through Fail.
 */
#include "docs/tables/table_ods_reader.h"

#include "docs/fill/zip_package.h"
#include "docs/tables/table_xml_stream.h"

#include <QDate>

namespace {

const QString kTableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kOfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kTextNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");

// A repetition count: at least 1. It is only counted with, never made into
// so many cells or rows before it is checked against the sheet's size.
qint64 Repeated(const QXmlStreamAttributes &attributes, const QString &name)
{
    bool ok = false;
    const qint64 count = attributes.value(kTableNs, name).toLongLong(&ok);
    // A count that is missing, not a number, zero or negative gives 1.
    return ok && count > 1 ? count : 1;
}

} // namespace

OdsTableReader::OdsTableReader(const QString &path, const QString &sheet)
    : m_archive(std::make_unique<ZipFileArchive>(path))
{
    // A manifest that mentions encryption-data marks a password-protected file, which is refused
    // before content.xml is touched.
    if (m_archive->Contains(QStringLiteral("META-INF/manifest.xml"))
        && m_archive->Read(QStringLiteral("META-INF/manifest.xml"), 16 * 1024 * 1024).contains("encryption-data"))
        Fail(QStringLiteral("Файл защищён паролем"));
    if (!m_archive->Contains(QStringLiteral("content.xml")))
        Fail(QStringLiteral("Файл повреждён или это не таблица OpenDocument: нет части «content.xml»"));
    m_xml = std::make_unique<TableXmlStream>(*m_archive, QStringLiteral("content.xml"));
    if (!FindSheet(sheet)) {
        // When no sheet is found, the reason is chosen in order: a broken XML stream, no sheets at
        // all, or a name not among those seen. Because FindSheet read to the end, m_sheetNames
        // holds every sheet seen.
        if (m_xml->HasError())
            Fail(QStringLiteral("Файл повреждён: %1").arg(m_xml->Fault()));
        if (m_sheetNames.isEmpty())
            Fail(QStringLiteral("В файле нет ни одного листа"));
        Fail(QStringLiteral("В книге нет листа «%1». Листы: %2").arg(sheet, m_sheetNames.join(QStringLiteral(", "))));
    }
}

OdsTableReader::~OdsTableReader() = default;

void OdsTableReader::Fail(const QString &reason) const
{
    throw TableReadError(reason);
}

bool OdsTableReader::FindSheet(const QString &sheet, bool namesOnly)
{
    // Every sheet passed is added to m_sheetNames in file order. An empty name picks the first
    // sheet; otherwise the trimmed name is matched without regard to case. Sheets not chosen are
    // skipped whole. With namesOnly it never stops, and only gathers names to the end.
    while (!m_xml->AtEnd()) {
        if (m_xml->Next() == QXmlStreamReader::StartElement && m_xml->Xml().namespaceUri() == kTableNs
            && m_xml->Xml().name() == QLatin1String("table")) {
            const QString name = m_xml->Xml().attributes().value(kTableNs, QStringLiteral("name")).toString();
            m_sheetNames << name;
            if (!namesOnly && (sheet.isEmpty() || name.compare(sheet.trimmed(), Qt::CaseInsensitive) == 0))
                return true;
            m_xml->Skip();
        }
    }
    return false;
}

// The text of the current cell element, read to its end: its paragraphs
// joined by line breaks, with the spaces, tabs and breaks they mark.
QString OdsTableReader::CellText()
{
    const QXmlStreamReader &xml = m_xml->Xml();
    // The attributes are taken now, because reading on moves the stream off the cell's start
    // element.
    const QXmlStreamAttributes attributes = xml.attributes();
    const QString type = attributes.value(kOfficeNs, QStringLiteral("value-type")).toString();
    const auto tooLong = [this] {
        Fail(QStringLiteral("Строка %1: ячейка длиннее %2 символов").arg(m_nextRow).arg(kTableCellLimit));
    };
    QString shown;
    int paragraphs = 0;
    // depth counts open elements from the cell itself at 1, so the loop ends at the cell's end
    // element. Only text inside the cell's paragraphs (depth above 1) is taken.
    int depth = 1;
    while (depth > 0 && !m_xml->AtEnd()) {
        const auto token = m_xml->Next();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (xml.namespaceUri() == kTextNs) {
                if (xml.name() == QLatin1String("p") || xml.name() == QLatin1String("h")) {
                    // The first paragraph adds nothing; each later one starts with a line break.
                    if (paragraphs++ > 0)
                        shown += QLatin1Char('\n');
                } else if (xml.name() == QLatin1String("s")) {
                    // The count of spaces is checked before they are made.
                    bool ok = false;
                    const qint64 count = xml.attributes().value(kTextNs, QStringLiteral("c")).toLongLong(&ok);
                    const qint64 spaces = ok && count > 1 ? count : 1;
                    // With 10 characters already shown, a text:s with c=1000000 fails here, before
                    // a million spaces are built.
                    if (spaces > kTableCellLimit - shown.size())
                        tooLong();
                    shown += QString(static_cast<qsizetype>(spaces), QLatin1Char(' '));
                } else if (xml.name() == QLatin1String("tab")) {
                    shown += QLatin1Char('\t');
                } else if (xml.name() == QLatin1String("line-break")) {
                    shown += QLatin1Char('\n');
                } else if (xml.name() == QLatin1String("note") || xml.name() == QLatin1String("annotation")) {
                    // Skip reads to the note's own end element, which the loop then never sees, so
                    // depth is lowered here.
                    m_xml->Skip();
                    --depth;
                }
            } else if (xml.namespaceUri() == kOfficeNs && xml.name() == QLatin1String("annotation")) {
                m_xml->Skip(); // a comment is not the cell's text
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        } else if (token == QXmlStreamReader::Characters && depth > 1) {
            if (xml.text().size() > kTableCellLimit - shown.size())
                tooLong();
            shown += xml.text();
        }
        // Line breaks and tabs are added without their own checks, so the total is checked once
        // more after each token.
        if (shown.size() > kTableCellLimit)
            tooLong();
    }
    // A date cell gives its date-value as dd.MM.yyyy, whatever text it shows. When the value is
    // not a valid ISO date, the shown text is kept.
    if (type == QLatin1String("date")) {
        const QString value = attributes.value(kOfficeNs, QStringLiteral("date-value")).toString();
        const QDate date = QDate::fromString(value.left(10), Qt::ISODate);
        if (date.isValid())
            return date.toString(QStringLiteral("dd.MM.yyyy"));
    }
    // A number cell with no shown text falls back to its office:value, with the decimal point
    // turned into a comma, so 3.5 gives '3,5'.
    if (shown.isEmpty() && (type == QLatin1String("float") || type == QLatin1String("percentage")
                            || type == QLatin1String("currency"))) {
        shown = attributes.value(kOfficeNs, QStringLiteral("value")).toString().left(kTableCellLimit);
        shown.replace(QLatin1Char('.'), QLatin1Char(','));
    }
    return shown;
}

bool OdsTableReader::Next(TableRow &row)
{
    if (m_done)
        return false;
    // Copies of a repeated row are handed out one per call, each with the next row number, before
    // the stream is read further.
    if (m_repeatLeft > 0) {
        --m_repeatLeft;
        row = m_repeated;
        row.number = m_nextRow++;
        return true;
    }
    const QXmlStreamReader &xml = m_xml->Xml();
    while (!m_xml->AtEnd()) {
        const auto token = m_xml->Next();
        if (token == QXmlStreamReader::EndElement && xml.namespaceUri() == kTableNs
            && xml.name() == QLatin1String("table")) {
            // The end of the sheet; the names of the sheets after it complete the list.
            m_done = true;
            // After the sheet, the rest of the file is read only to complete the list of sheet
            // names; m_done keeps later calls from reading again.
            FindSheet(QString(), true);
            if (m_xml->HasError())
                Fail(QStringLiteral("Файл повреждён после листа: %1").arg(m_xml->Fault()));
            return false;
        }
        if (token != QXmlStreamReader::StartElement || xml.namespaceUri() != kTableNs)
            continue;
        // Column definitions, shapes and named expressions hold no rows and are skipped whole.
        if (xml.name() == QLatin1String("table-columns") || xml.name() == QLatin1String("table-header-columns")
            || xml.name() == QLatin1String("table-column") || xml.name() == QLatin1String("shapes")
            || xml.name() == QLatin1String("named-expressions")) {
            m_xml->Skip();
            continue;
        }
        if (xml.name() != QLatin1String("table-row"))
            continue; // row groups and header rows hold rows
        // Empty rows past the sheet's last are passed over; rows with text
        // there are refused below.
        const qint64 rows = qMin(Repeated(xml.attributes(), QStringLiteral("number-rows-repeated")),
                                 kTableRowLimit + 1);
        // rows is capped one past kTableRowLimit, so a huge repetition count still fails the
        // row-limit check below when the row has text.
        QStringList cells;
        qint64 emptyCells = 0; // empty cells not yet put into cells
        bool text = false;
        qint64 rowText = 0; // a repeated cell's text counted as often as it repeats
        while (!m_xml->AtEnd()) {
            const auto inner = m_xml->Next();
            if (inner == QXmlStreamReader::EndElement && xml.name() == QLatin1String("table-row"))
                break;
            if (inner != QXmlStreamReader::StartElement)
                continue;
            const bool covered = xml.name() == QLatin1String("covered-table-cell");
            if (!covered && xml.name() != QLatin1String("table-cell")) {
                m_xml->Skip();
                continue;
            }
            const qint64 count = Repeated(xml.attributes(), QStringLiteral("number-columns-repeated"));
            const QString cell = covered ? (m_xml->Skip(), QString()) : CellText();
            if (cell.isEmpty()) {
                // Empty cells are only counted, up to kTableColumnLimit, and are added only when a
                // cell with text follows. Trailing empty cells, however often repeated, add
                // nothing to the row.
                emptyCells = qMin<qint64>(emptyCells + count, kTableColumnLimit);
                continue;
            }
            // The limit counts the cells already in the row, the pending empty ones and this
            // cell's repetitions.
            if (count > kTableColumnLimit || cells.size() + emptyCells + count > kTableColumnLimit)
                Fail(QStringLiteral("Строка %1: больше %2 столбцов").arg(m_nextRow).arg(kTableColumnLimit));
            // A cell counts once per repetition: a 100-character cell repeated 50 times adds 5000.
            rowText += cell.size() * count;
            if (rowText > kTableRowTextLimit)
                Fail(QStringLiteral("Строка %1: в ячейках строки больше %2 символов").arg(m_nextRow).arg(kTableRowTextLimit));
            for (; emptyCells > 0; --emptyCells)
                cells << QString();
            for (qint64 i = 0; i < count; ++i)
                cells << cell;
            text = text || !cell.trimmed().isEmpty();
        }
        const qint64 first = m_nextRow;
        // A row with text that reaches past kTableRowLimit is refused, while empty rows there are
        // only counted.
        if (text && first + rows - 1 > kTableRowLimit)
            Fail(QStringLiteral("Строка %1: на листе больше %2 строк").arg(first).arg(kTableRowLimit));
        // The row number advances for empty rows as well, so later rows keep their numbers on the
        // sheet.
        m_nextRow += rows;
        if (!text)
            continue;
        // The row's text counts as often as the row repeats, before the rows are made.
        if (rowText > (kTableSheetTextLimit - m_sheetText) / rows)
            Fail(TableSheetTextFault(first));
        // The check above compares rowText with the remaining budget divided by rows, so this
        // product stays within kTableSheetTextLimit.
        m_sheetText += rowText * rows;
        row.number = first;
        row.cells = cells;
        // The first copy is returned now. Setting m_nextRow to first + 1 lets the later copies
        // take the following numbers, and after the last copy it stands at first + rows again.
        if (rows > 1) {
            m_repeated = row;
            m_repeatLeft = rows - 1;
            m_nextRow = first + 1;
        }
        return true;
    }
    // The stream ended without closing the sheet, either at a fault or at the end of the file.
    if (m_xml->HasError())
        Fail(QStringLiteral("Файл повреждён после строки %1 таблицы: %2").arg(m_nextRow - 1).arg(m_xml->Fault()));
    return false;
}
