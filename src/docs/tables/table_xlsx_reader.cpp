#include "docs/tables/table_xlsx_reader.h"

#include "docs/fill/zip_package.h"

#include <QDate>
#include <QIODevice>

#include <cmath>

namespace {

constexpr qint64 kSmallPart = 16 * 1024 * 1024;
// The shared strings of a sheet of a million different texts.
constexpr qint64 kSharedStringsLimit = 256 * 1024 * 1024;

QString DateText(double serial, bool date1904)
{
    const QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    return base.addDays(static_cast<qint64>(std::floor(serial))).toString(QStringLiteral("dd.MM.yyyy"));
}

// The column (from 0) of a reference such as "C7"; -1 when it has no letters.
int ColumnOf(QStringView reference)
{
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

} // namespace

bool XlsxFormatIsDate(int id, const QString &code)
{
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return true;
    if (code.isEmpty())
        return false;
    bool quoted = false;
    bool bracket = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i;
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (!quoted && c == QLatin1Char('[')) {
            bracket = true;
        } else if (bracket && c == QLatin1Char(']')) {
            bracket = false;
        } else if (!quoted && !bracket) {
            const QChar l = c.toLower();
            if (l == QLatin1Char('d') || l == QLatin1Char('y') || l == QLatin1Char('m'))
                return true;
            if (c == QLatin1Char(';'))
                break; // the first section decides
        }
    }
    return false;
}

QString XlsxNumberText(double value, const QString &code)
{
    // The decimals the format asks for: zeros and #s after the point of its first section.
    int decimals = -1;
    const QString first = code.section(QLatin1Char(';'), 0, 0);
    const qsizetype point = first.indexOf(QLatin1Char('.'));
    if (point >= 0 && !code.isEmpty() && code != QLatin1String("General")) {
        decimals = 0;
        for (qsizetype i = point + 1; i < first.size() && (first.at(i) == QLatin1Char('0') || first.at(i) == QLatin1Char('#')); ++i)
            ++decimals;
    } else if (!code.isEmpty() && code != QLatin1String("General") && first.contains(QLatin1Char('0'))) {
        decimals = 0;
    }
    QString text;
    if (first.contains(QLatin1Char('%')) && decimals >= 0)
        text = QString::number(value * 100, 'f', decimals) + QLatin1Char('%');
    else if (decimals >= 0)
        text = QString::number(value, 'f', decimals);
    else if (value == std::floor(value) && std::fabs(value) < 1e15)
        text = QString::number(static_cast<qint64>(value));
    else
        text = QString::number(value, 'g', 15);
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

XlsxTableReader::XlsxTableReader(const QString &path, const QString &sheet)
    : m_archive(std::make_unique<ZipFileArchive>(path))
{
    QString sheetPart;
    ReadWorkbook(sheet, sheetPart);
    ReadSharedStrings();
    ReadStyles();
    m_part = m_archive->Open(sheetPart);
    m_xml.setDevice(m_part.get());
}

XlsxTableReader::~XlsxTableReader() = default;

void XlsxTableReader::Fail(const QString &reason) const
{
    throw TableReadError(reason);
}

void XlsxTableReader::ReadWorkbook(const QString &sheet, QString &sheetPart)
{
    // The workbook part is named by the package's relationships.
    QString workbook = QStringLiteral("xl/workbook.xml");
    if (m_archive->Contains(QStringLiteral("_rels/.rels"))) {
        QXmlStreamReader rels(m_archive->Read(QStringLiteral("_rels/.rels"), kSmallPart));
        while (!rels.atEnd()) {
            if (rels.readNext() == QXmlStreamReader::StartElement && rels.name() == QLatin1String("Relationship")
                && rels.attributes().value(QLatin1String("Type")).endsWith(QLatin1String("/officeDocument")))
                workbook = ResolvePart(QString(), rels.attributes().value(QLatin1String("Target")).toString());
        }
    }
    if (!m_archive->Contains(workbook))
        Fail(QStringLiteral("Файл повреждён или это не таблица Excel: нет части «%1»").arg(workbook));
    QHash<QString, QString> targets;
    const QString relsName = workbook.left(workbook.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("_rels/")
        + workbook.mid(workbook.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral(".rels");
    if (m_archive->Contains(relsName)) {
        QXmlStreamReader rels(m_archive->Read(relsName, kSmallPart));
        while (!rels.atEnd()) {
            if (rels.readNext() == QXmlStreamReader::StartElement && rels.name() == QLatin1String("Relationship"))
                targets.insert(rels.attributes().value(QLatin1String("Id")).toString(),
                               ResolvePart(workbook, rels.attributes().value(QLatin1String("Target")).toString()));
        }
    }
    QXmlStreamReader xml(m_archive->Read(workbook, kSmallPart));
    QStringList parts;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("workbookPr"))
            m_date1904 = xml.attributes().value(QLatin1String("date1904")) == QLatin1String("1")
                || xml.attributes().value(QLatin1String("date1904")) == QLatin1String("true");
        if (xml.name() == QLatin1String("sheet")) {
            m_sheetNames << xml.attributes().value(QLatin1String("name")).toString();
            QString id;
            for (const QXmlStreamAttribute &attribute : xml.attributes())
                if (attribute.name() == QLatin1String("id"))
                    id = attribute.value().toString();
            parts << targets.value(id);
        }
    }
    if (xml.hasError())
        Fail(QStringLiteral("Файл повреждён: часть «%1»: %2").arg(workbook, xml.errorString()));
    if (m_sheetNames.isEmpty())
        Fail(QStringLiteral("В книге нет ни одного листа"));
    qsizetype index = 0;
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

void XlsxTableReader::ReadSharedStrings()
{
    const QString name = QStringLiteral("xl/sharedStrings.xml");
    if (!m_archive->Contains(name))
        return;
    std::unique_ptr<QIODevice> part = m_archive->Open(name);
    QXmlStreamReader xml(part.get());
    QString current;
    bool inString = false;
    bool inPhonetic = false;
    qint64 total = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == QLatin1String("si")) {
                inString = true;
                current.clear();
            } else if (xml.name() == QLatin1String("rPh")) {
                inPhonetic = true;
            } else if (xml.name() == QLatin1String("t") && inString && !inPhonetic) {
                current += xml.readElementText();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (xml.name() == QLatin1String("si")) {
                total += current.size();
                if (total * 2 > kSharedStringsLimit)
                    Fail(QStringLiteral("Таблица слишком велика: в ней больше %1 МБ разных текстов")
                             .arg(kSharedStringsLimit / 1024 / 1024));
                m_shared << current;
                inString = false;
            } else if (xml.name() == QLatin1String("rPh")) {
                inPhonetic = false;
            }
        }
    }
    if (xml.hasError())
        Fail(QStringLiteral("Файл повреждён: часть «%1»: %2").arg(name, part->errorString().isEmpty() ? xml.errorString() : part->errorString()));
}

void XlsxTableReader::ReadStyles()
{
    const QString name = QStringLiteral("xl/styles.xml");
    if (!m_archive->Contains(name))
        return;
    QXmlStreamReader xml(m_archive->Read(name, kSmallPart));
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == QLatin1String("numFmt"))
                m_formats.insert(xml.attributes().value(QLatin1String("numFmtId")).toInt(),
                                 xml.attributes().value(QLatin1String("formatCode")).toString());
            else if (xml.name() == QLatin1String("cellXfs"))
                inCellXfs = true;
            else if (inCellXfs && xml.name() == QLatin1String("xf"))
                m_styleFormats << xml.attributes().value(QLatin1String("numFmtId")).toInt();
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    if (xml.hasError())
        Fail(QStringLiteral("Файл повреждён: часть «%1»: %2").arg(name, xml.errorString()));
}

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
        return inlineText;
    if (type == QLatin1String("str") || type == QLatin1String("e"))
        return value;
    if (type == QLatin1String("b"))
        return value.trimmed() == QLatin1String("1") ? QStringLiteral("ИСТИНА") : QStringLiteral("ЛОЖЬ");
    if (type == QLatin1String("d")) {
        const QDate date = QDate::fromString(value.left(10), Qt::ISODate);
        return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : value;
    }
    if (value.isEmpty())
        return QString();
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    if (!ok)
        return value;
    const int formatId = style >= 0 && style < m_styleFormats.size() ? m_styleFormats.at(style) : 0;
    const QString code = m_formats.value(formatId);
    if (XlsxFormatIsDate(formatId, code))
        return DateText(number, m_date1904);
    return XlsxNumberText(number, formatId == 0 ? QString() : code.isEmpty() && formatId == 2 ? QStringLiteral("0.00") : code);
}

bool XlsxTableReader::Next(TableRow &row)
{
    while (!m_xml.atEnd()) {
        if (m_xml.readNext() != QXmlStreamReader::StartElement || m_xml.name() != QLatin1String("row"))
            continue;
        qint64 number = m_xml.attributes().value(QLatin1String("r")).toLongLong();
        if (number <= m_lastRow)
            number = m_lastRow + 1;
        m_lastRow = number;
        QStringList cells;
        bool text = false;
        int nextColumn = 0;
        // The cells of the row.
        while (!m_xml.atEnd()) {
            const auto token = m_xml.readNext();
            if (token == QXmlStreamReader::EndElement && m_xml.name() == QLatin1String("row"))
                break;
            if (token != QXmlStreamReader::StartElement || m_xml.name() != QLatin1String("c"))
                continue;
            const QXmlStreamAttributes attributes = m_xml.attributes();
            int column = ColumnOf(attributes.value(QLatin1String("r")));
            if (column < 0)
                column = nextColumn;
            if (column >= kTableColumnLimit)
                Fail(QStringLiteral("Строка %1: больше %2 столбцов").arg(number).arg(kTableColumnLimit));
            nextColumn = column + 1;
            const QString type = attributes.value(QLatin1String("t")).toString();
            const int style = attributes.hasAttribute(QLatin1String("s")) ? attributes.value(QLatin1String("s")).toInt() : 0;
            QString value;
            QString inlineText;
            while (!m_xml.atEnd()) {
                const auto inner = m_xml.readNext();
                if (inner == QXmlStreamReader::EndElement && m_xml.name() == QLatin1String("c"))
                    break;
                if (inner != QXmlStreamReader::StartElement)
                    continue;
                if (m_xml.name() == QLatin1String("v"))
                    value = m_xml.readElementText();
                else if (m_xml.name() == QLatin1String("t"))
                    inlineText += m_xml.readElementText();
                else if (m_xml.name() == QLatin1String("rPh"))
                    m_xml.skipCurrentElement();
                if (value.size() > kTableCellLimit || inlineText.size() > kTableCellLimit)
                    Fail(QStringLiteral("%1: ячейка длиннее %2 символов").arg(TablePlace(number, column)).arg(kTableCellLimit));
            }
            const QString cell = CellText(type, style, value, inlineText);
            if (cell == QLatin1String("\x01"))
                Fail(QStringLiteral("Файл повреждён: %1 ссылается на строку %2, которой нет в общем списке строк")
                         .arg(TablePlace(number, column), value));
            if (cell.isEmpty())
                continue;
            while (cells.size() < column)
                cells << QString();
            if (cells.size() == column)
                cells << cell;
            else
                cells[column] = cell;
            text = text || !cell.trimmed().isEmpty();
        }
        if (m_xml.hasError())
            break;
        if (!text)
            continue;
        row.number = number;
        row.cells = cells;
        return true;
    }
    if (m_xml.hasError()) {
        const QString reason = !m_part->errorString().isEmpty() && m_part->errorString() != QLatin1String("Unknown error")
            ? m_part->errorString()
            : QStringLiteral("ошибка XML «%1» в строке %2 части листа").arg(m_xml.errorString()).arg(m_xml.lineNumber());
        Fail(QStringLiteral("Файл повреждён после строки %1 таблицы: %2").arg(m_lastRow).arg(reason));
    }
    return false;
}
