#include "docs/tables/table_ods_reader.h"

#include "docs/fill/zip_package.h"

#include <QDate>
#include <QIODevice>

namespace {

const QString kTableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kOfficeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kTextNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");

qint64 Repeated(const QXmlStreamAttributes &attributes, const QString &name)
{
    const qint64 count = attributes.value(kTableNs, name).toLongLong();
    return count > 0 ? count : 1;
}

} // namespace

OdsTableReader::OdsTableReader(const QString &path, const QString &sheet)
    : m_archive(std::make_unique<ZipFileArchive>(path))
{
    if (m_archive->Contains(QStringLiteral("META-INF/manifest.xml"))
        && m_archive->Read(QStringLiteral("META-INF/manifest.xml"), 16 * 1024 * 1024).contains("encryption-data"))
        Fail(QStringLiteral("Файл защищён паролем"));
    if (!m_archive->Contains(QStringLiteral("content.xml")))
        Fail(QStringLiteral("Файл повреждён или это не таблица OpenDocument: нет части «content.xml»"));
    m_part = m_archive->Open(QStringLiteral("content.xml"));
    m_xml.setDevice(m_part.get());
    if (!FindSheet(sheet)) {
        if (m_xml.hasError())
            Fail(QStringLiteral("Файл повреждён: %1 (строка %2 части content.xml)")
                     .arg(m_xml.errorString())
                     .arg(m_xml.lineNumber()));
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
    while (!m_xml.atEnd()) {
        if (m_xml.readNext() == QXmlStreamReader::StartElement && m_xml.namespaceUri() == kTableNs
            && m_xml.name() == QLatin1String("table")) {
            const QString name = m_xml.attributes().value(kTableNs, QStringLiteral("name")).toString();
            m_sheetNames << name;
            if (!namesOnly && (sheet.isEmpty() || name.compare(sheet.trimmed(), Qt::CaseInsensitive) == 0))
                return true;
            m_xml.skipCurrentElement();
        }
    }
    return false;
}

// The text of the current cell element, read to its end: its paragraphs
// joined by line breaks, with the spaces, tabs and breaks they mark.
QString OdsTableReader::CellText()
{
    const QXmlStreamAttributes attributes = m_xml.attributes();
    const QString type = attributes.value(kOfficeNs, QStringLiteral("value-type")).toString();
    QString shown;
    int paragraphs = 0;
    int depth = 1;
    while (depth > 0 && !m_xml.atEnd()) {
        const auto token = m_xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (m_xml.namespaceUri() == kTextNs) {
                if (m_xml.name() == QLatin1String("p") || m_xml.name() == QLatin1String("h")) {
                    if (paragraphs++ > 0)
                        shown += QLatin1Char('\n');
                } else if (m_xml.name() == QLatin1String("s")) {
                    const int count = m_xml.attributes().value(kTextNs, QStringLiteral("c")).toInt();
                    shown += QString(qMax(count, 1), QLatin1Char(' '));
                } else if (m_xml.name() == QLatin1String("tab")) {
                    shown += QLatin1Char('\t');
                } else if (m_xml.name() == QLatin1String("line-break")) {
                    shown += QLatin1Char('\n');
                } else if (m_xml.name() == QLatin1String("note") || m_xml.name() == QLatin1String("annotation")) {
                    m_xml.skipCurrentElement();
                    --depth;
                }
            } else if (m_xml.namespaceUri() == kOfficeNs && m_xml.name() == QLatin1String("annotation")) {
                m_xml.skipCurrentElement(); // a comment is not the cell's text
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        } else if (token == QXmlStreamReader::Characters && depth > 1) {
            shown += m_xml.text();
        }
        if (shown.size() > kTableCellLimit)
            Fail(QStringLiteral("Строка %1: ячейка длиннее %2 символов").arg(m_nextRow).arg(kTableCellLimit));
    }
    if (type == QLatin1String("date")) {
        const QString value = attributes.value(kOfficeNs, QStringLiteral("date-value")).toString();
        const QDate date = QDate::fromString(value.left(10), Qt::ISODate);
        if (date.isValid())
            return date.toString(QStringLiteral("dd.MM.yyyy"));
    }
    if (shown.isEmpty() && (type == QLatin1String("float") || type == QLatin1String("percentage")
                            || type == QLatin1String("currency"))) {
        shown = attributes.value(kOfficeNs, QStringLiteral("value")).toString();
        shown.replace(QLatin1Char('.'), QLatin1Char(','));
    }
    return shown;
}

bool OdsTableReader::Next(TableRow &row)
{
    if (m_done)
        return false;
    if (m_repeatLeft > 0) {
        --m_repeatLeft;
        row = m_repeated;
        row.number = m_nextRow++;
        return true;
    }
    while (!m_xml.atEnd()) {
        const auto token = m_xml.readNext();
        if (token == QXmlStreamReader::EndElement && m_xml.namespaceUri() == kTableNs
            && m_xml.name() == QLatin1String("table")) {
            // The end of the sheet; the names of the sheets after it complete the list.
            m_done = true;
            FindSheet(QString(), true);
            return false;
        }
        if (token != QXmlStreamReader::StartElement || m_xml.namespaceUri() != kTableNs)
            continue;
        if (m_xml.name() == QLatin1String("table-columns") || m_xml.name() == QLatin1String("table-header-columns")
            || m_xml.name() == QLatin1String("table-column") || m_xml.name() == QLatin1String("shapes")
            || m_xml.name() == QLatin1String("named-expressions")) {
            m_xml.skipCurrentElement();
            continue;
        }
        if (m_xml.name() != QLatin1String("table-row"))
            continue; // row groups and header rows hold rows
        const qint64 rows = Repeated(m_xml.attributes(), QStringLiteral("number-rows-repeated"));
        QStringList cells;
        qint64 emptyCells = 0; // empty cells not yet put into cells
        bool text = false;
        while (!m_xml.atEnd()) {
            const auto inner = m_xml.readNext();
            if (inner == QXmlStreamReader::EndElement && m_xml.name() == QLatin1String("table-row"))
                break;
            if (inner != QXmlStreamReader::StartElement)
                continue;
            const bool covered = m_xml.name() == QLatin1String("covered-table-cell");
            if (!covered && m_xml.name() != QLatin1String("table-cell")) {
                m_xml.skipCurrentElement();
                continue;
            }
            const qint64 count = Repeated(m_xml.attributes(), QStringLiteral("number-columns-repeated"));
            const QString cell = covered ? (m_xml.skipCurrentElement(), QString()) : CellText();
            if (cell.isEmpty()) {
                emptyCells += count;
                continue;
            }
            if (cells.size() + emptyCells + count > kTableColumnLimit)
                Fail(QStringLiteral("Строка %1: больше %2 столбцов").arg(m_nextRow).arg(kTableColumnLimit));
            for (; emptyCells > 0; --emptyCells)
                cells << QString();
            for (qint64 i = 0; i < count; ++i)
                cells << cell;
            text = text || !cell.trimmed().isEmpty();
        }
        const qint64 first = m_nextRow;
        m_nextRow += rows;
        if (!text)
            continue;
        row.number = first;
        row.cells = cells;
        if (rows > 1) {
            m_repeated = row;
            m_repeatLeft = rows - 1;
            m_nextRow = first + 1;
        }
        return true;
    }
    if (m_xml.hasError()) {
        // A damaged archive reports itself through the part; bad XML through the reader.
        const QString part = m_part->errorString();
        const bool archive = !part.isEmpty() && part != QLatin1String("Unknown error");
        Fail(QStringLiteral("Файл повреждён после строки %1 таблицы: %2")
                 .arg(m_nextRow - 1)
                 .arg(archive ? part
                              : QStringLiteral("ошибка XML «%1» в строке %2 части content.xml")
                                    .arg(m_xml.errorString())
                                    .arg(m_xml.lineNumber())));
    }
    return false;
}
