/*
 * Reads one sheet of an .xlsx package row by row as text cells. The constructor finds the workbook
 * part through the package relationships, picks the sheet's part, then loads the shared strings
 * and the number format of each cell style. Only after that does it open the stream on the sheet,
 * so every call to Next can turn each cell into text through CellText. The members filled by the
 * constructor stay fixed, while m_lastRow and m_sheetText carry over from one Next call to the
 * next. Every broken part or exceeded limit ends in a TableReadError thrown by Fail.
 */
#include "docs/tables/table_xlsx_reader.h"

#include "docs/fill/zip_package.h"
#include "docs/tables/table_xlsx_number_format.h"
#include "docs/tables/table_xml_stream.h"

#include <QDate>

#include <cmath>

namespace {

// The size bound given to TableXmlStream when opening the relationships, workbook and styles
// parts; the shared strings and the sheet are opened without it and are kept in check by the
// counting limits instead.
constexpr qint64 kSmallPart = 16 * 1024 * 1024;
// The memory the shared strings may take, held while the whole sheet is
// read: a sheet of a million different texts of some forty letters, and the
// import of a small file stays well within a few hundred megabytes.
constexpr qint64 kSharedStringsLimit = 128 * 1024 * 1024;
// What one string costs besides its characters (the list's entry, the
// string's header).
constexpr qint64 kSharedStringCost = 48;

// The column (from 0) of a reference such as "C7"; -1 when it has no letters.
int ColumnOf(QStringView reference)
{
    // Letters count in base 26 with no zero digit: "C" gives 3, so column 2; "AA" gives 1*26+1=27,
    // so column 26. A fourth letter gives -1, and so does a reference that starts with a lowercase
    // letter or a digit.
    int column = 0;
    int letters = 0;
    for (const QChar c : reference) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) {
            column = column * 26 + (c.unicode() - u'A' + 1);
            if (++letters > 3)
                return -1;
        } else {
            break;
        }
    }
    return letters == 0 ? -1 : column - 1;
}

// A target starting with "/" is taken from the package root. Any other target is joined to the
// folder of base: "worksheets/sheet1.xml" against "xl/workbook.xml" gives
// "xl/worksheets/sheet1.xml", and "../media/a" gives "media/a".
QString ResolvePart(const QString &base, const QString &target)
{
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    QString folder = base.left(base.lastIndexOf(QLatin1Char('/')) + 1);
    QString path = folder + target;
    // "../" steps out of the folder of base.
    QStringList parts;
    for (const QString &piece : path.split(QLatin1Char('/'))) {
        if (piece == QLatin1String(".."))
            parts.isEmpty() ? void() : parts.removeLast();
        else if (!piece.isEmpty() && piece != QLatin1String("."))
            parts << piece;
    }
    return parts.join(QLatin1Char('/'));
}

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

// Turns each _xHHHH_ escape into the one UTF-16 unit it names; for example "_x000D_" gives the
// character with code 13. A "_x" followed by something other than four hex digits and "_" is
// copied unchanged and scanning goes on from the next character.
QString XlsxUnescapeText(const QString &text)
{
    // Text with no "_x" in any letter case can hold no escape, so it is returned as it stands
    // without being copied.
    if (!text.contains(QLatin1String("_x"), Qt::CaseInsensitive))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // _xHHHH_: four hex digits between "_x" and "_".
        if (text.at(i) == QLatin1Char('_') && i + 6 < text.size()
            && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))
            && text.at(i + 6) == QLatin1Char('_')) {
            int code = 0;
            bool hex = true;
            for (int k = 2; k < 6 && hex; ++k) {
                const int digit = HexDigit(text.at(i + k));
                hex = digit >= 0;
                // When a digit is -1 the sum goes wrong, but the loop stops and hex is false, so
                // that code is thrown away.
                code = code * 16 + digit;
            }
            if (hex) {
                out += QChar(static_cast<char16_t>(code));
                // Skipping past the closing "_" means the output is never scanned again:
                // "_x005F_x0041_" gives "_x0041_", not "A".
                i += 6;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

// The order matters: ReadWorkbook must find the sheet part before the stream on it is opened, and
// CellText later depends on the shared strings and styles loaded here. Any failure throws out of
// the constructor.
XlsxTableReader::XlsxTableReader(const QString &path, const QString &sheet)
    : m_archive(std::make_unique<ZipFileArchive>(path))
{
    QString sheetPart;
    ReadWorkbook(sheet, sheetPart);
    ReadSharedStrings();
    ReadStyles();
    m_xml = std::make_unique<TableXmlStream>(*m_archive, sheetPart);
}

XlsxTableReader::~XlsxTableReader() = default;

void XlsxTableReader::Fail(const QString &reason) const
{
    throw TableReadError(reason);
}

void XlsxTableReader::FailPart(const TableXmlStream &xml) const
{
    Fail(QStringLiteral("Файл повреждён: %1").arg(xml.Fault()));
}

// With no package relationships, or no officeDocument relationship among them, the workbook is
// taken to be xl/workbook.xml; when several match, the last one wins.
void XlsxTableReader::ReadWorkbook(const QString &sheet, QString &sheetPart)
{
    // The workbook part is named by the package's relationships.
    QString workbook = QStringLiteral("xl/workbook.xml");
    if (m_archive->Contains(QStringLiteral("_rels/.rels"))) {
        TableXmlStream rels(*m_archive, QStringLiteral("_rels/.rels"), kSmallPart);
        while (!rels.AtEnd()) {
            if (rels.Next() == QXmlStreamReader::StartElement && rels.Xml().name() == QLatin1String("Relationship")
                && rels.Xml().attributes().value(QLatin1String("Type")).endsWith(QLatin1String("/officeDocument")))
                workbook = ResolvePart(QString(), rels.Xml().attributes().value(QLatin1String("Target")).toString());
        }
        if (rels.HasError())
            FailPart(rels);
    }
    if (!m_archive->Contains(workbook))
        Fail(QStringLiteral("Файл повреждён или это не таблица Excel: нет части «%1»").arg(workbook));
    QHash<QString, QString> targets;
    // For "xl/workbook.xml" this gives "xl/_rels/workbook.xml.rels".
    const QString relsName = workbook.left(workbook.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("_rels/")
        + workbook.mid(workbook.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral(".rels");
    if (m_archive->Contains(relsName)) {
        TableXmlStream rels(*m_archive, relsName, kSmallPart);
        while (!rels.AtEnd()) {
            if (rels.Next() == QXmlStreamReader::StartElement && rels.Xml().name() == QLatin1String("Relationship"))
                targets.insert(rels.Xml().attributes().value(QLatin1String("Id")).toString(),
                               ResolvePart(workbook, rels.Xml().attributes().value(QLatin1String("Target")).toString()));
        }
        if (rels.HasError())
            FailPart(rels);
    }
    TableXmlStream xml(*m_archive, workbook, kSmallPart);
    QStringList parts;
    while (!xml.AtEnd()) {
        if (xml.Next() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = xml.Xml().attributes();
        if (xml.Xml().name() == QLatin1String("workbookPr"))
            m_date1904 = attributes.value(QLatin1String("date1904")) == QLatin1String("1")
                || attributes.value(QLatin1String("date1904")) == QLatin1String("true");
        // parts is kept parallel to m_sheetNames. A sheet whose relationship id is missing or
        // unknown gets an empty part, which fails only if that sheet is the one chosen.
        if (xml.Xml().name() == QLatin1String("sheet")) {
            m_sheetNames << attributes.value(QLatin1String("name")).toString();
            QString id;
            // The relationship id is matched by its local name "id", whatever namespace prefix the
            // file gives it.
            for (const QXmlStreamAttribute &attribute : attributes)
                if (attribute.name() == QLatin1String("id"))
                    id = attribute.value().toString();
            parts << targets.value(id);
        }
    }
    if (xml.HasError())
        FailPart(xml);
    if (m_sheetNames.isEmpty())
        Fail(QStringLiteral("В книге нет ни одного листа"));
    qsizetype index = 0;
    // An empty sheet name picks the first sheet. Any other name is compared trimmed and
    // case-insensitively, and the first match wins.
    if (!sheet.isEmpty()) {
        index = -1;
        for (qsizetype i = 0; i < m_sheetNames.size() && index < 0; ++i)
            if (m_sheetNames.at(i).compare(sheet.trimmed(), Qt::CaseInsensitive) == 0)
                index = i;
        if (index < 0)
            Fail(QStringLiteral("В книге нет листа «%1». Листы: %2")
                     .arg(sheet, m_sheetNames.join(QStringLiteral(", "))));
    }
    sheetPart = parts.at(index);
    if (sheetPart.isEmpty() || !m_archive->Contains(sheetPart))
        Fail(QStringLiteral("Файл повреждён: нет данных листа «%1»").arg(m_sheetNames.at(index)));
}

// Without this part there are no shared strings, so any later cell of type "s" fails in Next as
// pointing to a missing string.
void XlsxTableReader::ReadSharedStrings()
{
    const QString name = QStringLiteral("xl/sharedStrings.xml");
    if (!m_archive->Contains(name))
        return;
    TableXmlStream xml(*m_archive, name);
    const QXmlStreamReader &reader = xml.Xml();
    QString current;
    bool inString = false;
    qint64 cost = 0;
    QString piece;
    // Each string and the whole list are checked while they are read, before
    // the next piece is added.
    while (!xml.AtEnd()) {
        const auto token = xml.Next();
        if (token == QXmlStreamReader::StartElement) {
            if (reader.name() == QLatin1String("si")) {
                inString = true;
                current.clear();
            } else if (reader.name() == QLatin1String("rPh")) {
                xml.Skip(); // a phonetic reading is not the cell's text
            } else if (reader.name() == QLatin1String("t") && inString) {
                // The room left is the cell limit minus what earlier runs of the same string
                // already took, so the limit applies to the string's runs put together.
                if (!xml.Text(kTableCellLimit - current.size(), piece))
                    Fail(QStringLiteral("Файл повреждён: общая строка %1 длиннее %2 символов")
                             .arg(m_shared.size() + 1)
                             .arg(kTableCellLimit));
                current += piece;
            }
        } else if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("si")) {
            // Both the count and the memory are checked before the string is added, so a file
            // never holds more than the limits allow, even for a moment.
            if (m_shared.size() >= kXlsxSharedStringsCountLimit)
                Fail(QStringLiteral("Таблица слишком велика: в ней больше %1 разных текстов")
                         .arg(kXlsxSharedStringsCountLimit));
            // A string of 40 characters costs 40*2+48=128 bytes. The size is taken before
            // unescaping, which can only keep it the same or shorten it.
            cost += current.size() * 2 + kSharedStringCost;
            if (cost > kSharedStringsLimit)
                Fail(QStringLiteral("Таблица слишком велика: в ней больше %1 МБ разных текстов")
                         .arg(kSharedStringsLimit / 1024 / 1024));
            m_shared << XlsxUnescapeText(current);
            inString = false;
        }
    }
    if (xml.HasError())
        FailPart(xml);
}

// m_formats maps a numFmtId to its custom code, and m_styleFormats maps a cell's style index, the
// position of its xf within cellXfs, to a numFmtId.
void XlsxTableReader::ReadStyles()
{
    const QString name = QStringLiteral("xl/styles.xml");
    if (!m_archive->Contains(name))
        return;
    TableXmlStream xml(*m_archive, name, kSmallPart);
    const QXmlStreamReader &reader = xml.Xml();
    // Elements named xf also appear in cellStyleXfs, which cell style indexes do not count; the
    // flag keeps those out of m_styleFormats.
    bool inCellXfs = false;
    while (!xml.AtEnd()) {
        const auto token = xml.Next();
        if (token == QXmlStreamReader::StartElement) {
            if (reader.name() == QLatin1String("numFmt"))
                m_formats.insert(reader.attributes().value(QLatin1String("numFmtId")).toInt(),
                                 reader.attributes().value(QLatin1String("formatCode")).toString());
            else if (reader.name() == QLatin1String("cellXfs"))
                inCellXfs = true;
            else if (inCellXfs && reader.name() == QLatin1String("xf"))
                m_styleFormats << reader.attributes().value(QLatin1String("numFmtId")).toInt();
        } else if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    if (xml.HasError())
        FailPart(xml);
}

// Turns a cell's raw value into the text shown for it, chosen by the cell's type attribute.
// Numbers go through the style's number format.
QString XlsxTableReader::CellText(const QString &type, int style, const QString &value, const QString &inlineText) const
{
    if (type == QLatin1String("s")) {
        bool ok = false;
        const int index = value.trimmed().toInt(&ok);
        if (!ok || index < 0 || index >= m_shared.size())
            return QString::fromLatin1("\x01"); // reported by the caller
        return m_shared.at(index);
    }
    if (type == QLatin1String("inlineStr"))
        return XlsxUnescapeText(inlineText);
    if (type == QLatin1String("str") || type == QLatin1String("e"))
        return XlsxUnescapeText(value);
    if (type == QLatin1String("b"))
        return value.trimmed() == QLatin1String("1") ? QStringLiteral("ИСТИНА") : QStringLiteral("ЛОЖЬ");
    // An ISO date such as yyyy-MM-ddThh:mm is cut to its first ten characters and shown as
    // dd.MM.yyyy. Text that is not a date is shown as written.
    if (type == QLatin1String("d")) {
        const QDate date = QDate::fromString(value.left(10), Qt::ISODate);
        return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : value;
    }
    // An empty value gives an empty cell, which Next skips altogether.
    if (value.isEmpty())
        return QString();
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    // "NaN", "INF" and numbers past a double's range are no spreadsheet's
    // numbers: the cell keeps its text as written.
    if (!ok || !std::isfinite(number))
        return value;
    // A style outside the table falls back to format 0, General. m_formats gives an empty code for
    // a built-in format, as XlsxShownNumber expects.
    const int formatId = style >= 0 && style < m_styleFormats.size() ? m_styleFormats.at(style) : 0;
    return XlsxShownNumber(number, formatId, m_formats.value(formatId), m_date1904);
}

// Returns the next row that holds visible text, filling row, or false at the end of the sheet.
// m_lastRow and m_sheetText persist between calls.
bool XlsxTableReader::Next(TableRow &row)
{
    const QXmlStreamReader &xml = m_xml->Xml();
    while (!m_xml->AtEnd()) {
        if (m_xml->Next() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("row"))
            continue;
        // A missing or non-increasing r attribute becomes the previous row plus one: after row 5,
        // a missing r (read as 0) gives 6. Row numbers therefore always increase.
        qint64 number = xml.attributes().value(QLatin1String("r")).toLongLong();
        if (number <= m_lastRow)
            number = m_lastRow + 1;
        m_lastRow = number;
        QStringList cells;
        bool text = false;
        int nextColumn = 0;
        qsizetype rowText = 0;
        // The cells of the row.
        while (!m_xml->AtEnd()) {
            const auto token = m_xml->Next();
            if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("row"))
                break;
            if (token != QXmlStreamReader::StartElement || xml.name() != QLatin1String("c"))
                continue;
            const QXmlStreamAttributes attributes = xml.attributes();
            // A cell without a usable reference takes the column right after the previous cell of
            // the row.
            int column = ColumnOf(attributes.value(QLatin1String("r")));
            if (column < 0)
                column = nextColumn;
            if (column >= kTableColumnLimit)
                Fail(QStringLiteral("Строка %1: больше %2 столбцов").arg(number).arg(kTableColumnLimit));
            nextColumn = column + 1;
            const QString type = attributes.value(QLatin1String("t")).toString();
            const int style = attributes.hasAttribute(QLatin1String("s")) ? attributes.value(QLatin1String("s")).toInt() : 0;
            const auto tooLong = [&] {
                Fail(QStringLiteral("%1: ячейка длиннее %2 символов").arg(TablePlace(number, column)).arg(kTableCellLimit));
            };
            QString value;
            QString inlineText;
            QString piece;
            while (!m_xml->AtEnd()) {
                const auto inner = m_xml->Next();
                if (inner == QXmlStreamReader::EndElement && xml.name() == QLatin1String("c"))
                    break;
                if (inner != QXmlStreamReader::StartElement)
                    continue;
                if (xml.name() == QLatin1String("v")) {
                    if (!m_xml->Text(kTableCellLimit, value))
                        tooLong();
                } else if (xml.name() == QLatin1String("t")) {
                    if (!m_xml->Text(kTableCellLimit - inlineText.size(), piece))
                        tooLong();
                    inlineText += piece;
                }
                else if (xml.name() == QLatin1String("rPh") || xml.name() == QLatin1String("f"))
                    m_xml->Skip();
            }
            const QString cell = CellText(type, style, value, inlineText);
            if (cell == QLatin1String("\x01"))
                Fail(QStringLiteral("Файл повреждён: %1 ссылается на строку %2, которой нет в общем списке строк")
                         .arg(TablePlace(number, column), value));
            // Empty cells are skipped before the row check, so a blank cell below the sheet's last
            // row does not fail.
            if (cell.isEmpty())
                continue;
            // A row with text past the sheet's last is not a spreadsheet's.
            if (number > kTableRowLimit)
                Fail(QStringLiteral("Строка %1: на листе больше %2 строк").arg(number).arg(kTableRowLimit));
            rowText += cell.size();
            if (rowText > kTableRowTextLimit)
                Fail(QStringLiteral("Строка %1: в ячейках строки больше %2 символов").arg(number).arg(kTableRowTextLimit));
            m_sheetText += cell.size();
            if (m_sheetText > kTableSheetTextLimit)
                Fail(TableSheetTextFault(number));
            // Columns left out before this cell are padded with empty strings. A column given
            // twice keeps the later cell.
            while (cells.size() < column)
                cells << QString();
            if (cells.size() == column)
                cells << cell;
            else
                cells[column] = cell;
            // A row of cells that hold only spaces is not returned at all, but it still moves
            // m_lastRow forward.
            text = text || !cell.trimmed().isEmpty();
        }
        if (m_xml->HasError())
            break;
        if (!text)
            continue;
        row.number = number;
        row.cells = cells;
        return true;
    }
    if (m_xml->HasError())
        Fail(QStringLiteral("Файл повреждён после строки %1 таблицы: %2").arg(m_lastRow).arg(m_xml->Fault()));
    return false;
}
