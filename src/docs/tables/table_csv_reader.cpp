#include "docs/tables/table_csv_reader.h"

#include "common/text_code_pages.h"

#include <QStringDecoder>

#include <array>

namespace {

constexpr qint64 kBlock = 256 * 1024;

const std::array<QChar, 256> &Cp1251()
{
    static const std::array<QChar, 256> table = [] {
        std::array<QChar, 256> chars {};
        for (int i = 0; i < 256; ++i) {
            const QString c = i < 128 ? QString(QChar(i)) : DecodeCodePageChar(1251, static_cast<unsigned char>(i));
            chars[static_cast<std::size_t>(i)] = c.isEmpty() ? QChar(QChar::ReplacementCharacter) : c.at(0);
        }
        return chars;
    }();
    return table;
}

// True when bytes are valid UTF-8, a sequence cut at the very end allowed.
bool LooksLikeUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char c = p[i];
        int follow = 0;
        if (c < 0x80)
            follow = 0;
        else if ((c & 0xE0) == 0xC0 && c >= 0xC2)
            follow = 1;
        else if ((c & 0xF0) == 0xE0)
            follow = 2;
        else if ((c & 0xF8) == 0xF0 && c <= 0xF4)
            follow = 3;
        else
            return false;
        for (int k = 1; k <= follow; ++k) {
            if (i + k >= n)
                return true;
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += follow + 1;
    }
    return true;
}

} // namespace

CsvTableReader::CsvTableReader(const QString &path) : m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly))
        throw TableReadError(QStringLiteral("Файл не открывается: %1").arg(m_file.errorString()));
    QByteArray head = m_file.peek(kBlock);
    if (head.contains('\0'))
        throw TableReadError(QStringLiteral("Файл не является таблицей CSV: в нём есть двоичные данные"));
    if (head.startsWith("\xEF\xBB\xBF")) {
        m_file.read(3);
        head.remove(0, 3);
        m_utf8 = true;
    } else {
        m_utf8 = LooksLikeUtf8(head);
    }
    // The delimiter: the one the first record holds more of outside quotes.
    Decode(head, false);
    int semicolons = 0;
    int commas = 0;
    bool quoted = false;
    for (const QChar c : std::as_const(m_text)) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r')))
            break;
        else if (!quoted && c == QLatin1Char(';'))
            ++semicolons;
        else if (!quoted && c == QLatin1Char(','))
            ++commas;
    }
    m_delimiter = commas > semicolons ? QLatin1Char(',') : QLatin1Char(';');
    m_text.clear();
    m_pendingUtf8.clear();
}

void CsvTableReader::Decode(const QByteArray &bytes, bool last)
{
    if (m_utf8) {
        QByteArray data = m_pendingUtf8 + bytes;
        m_pendingUtf8.clear();
        if (!last) {
            // Keep an incomplete sequence at the end for the next block.
            qsizetype cut = data.size();
            for (int k = 1; k <= 3 && k <= data.size(); ++k) {
                const unsigned char c = static_cast<unsigned char>(data.at(data.size() - k));
                if ((c & 0xC0) == 0x80)
                    continue;
                const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
                if (length > k)
                    cut = data.size() - k;
                break;
            }
            m_pendingUtf8 = data.mid(cut);
            data.truncate(cut);
        }
        m_text += QString::fromUtf8(data);
    } else {
        const auto &table = Cp1251();
        const qsizetype start = m_text.size();
        m_text.resize(start + bytes.size());
        QChar *out = m_text.data() + start;
        for (const char b : bytes)
            *out++ = table[static_cast<unsigned char>(b)];
    }
}

bool CsvTableReader::Fill()
{
    if (m_end)
        return false;
    m_text.remove(0, m_pos);
    m_pos = 0;
    const QByteArray bytes = m_file.read(kBlock);
    if (bytes.isEmpty()) {
        if (m_file.error() != QFileDevice::NoError)
            throw TableReadError(QStringLiteral("Файл не читается: %1").arg(m_file.errorString()));
        Decode(QByteArray(), true);
        m_end = true;
        return m_pos < m_text.size();
    }
    if (bytes.contains('\0'))
        throw TableReadError(QStringLiteral("Файл не является таблицей CSV: в нём есть двоичные данные (строка %1)")
                                 .arg(m_record + 1));
    Decode(bytes, false);
    return true;
}

bool CsvTableReader::ReadChar(QChar &c)
{
    while (m_pos >= m_text.size())
        if (!Fill())
            return false;
    c = m_text.at(m_pos++);
    return true;
}

bool CsvTableReader::Next(TableRow &row)
{
    for (;;) {
        QStringList cells;
        QString cell;
        bool quoted = false;     // inside a quoted cell
        bool wasQuoted = false;  // the cell began with a quote
        bool any = false;        // the record had a character
        QChar c;
        bool ended = false;
        while (!ended) {
            if (!ReadChar(c)) {
                if (quoted)
                    throw TableReadError(QStringLiteral("%1: кавычка не закрыта до конца файла")
                                             .arg(TablePlace(m_record + 1, static_cast<int>(cells.size()))));
                if (!any) {
                    return false;
                }
                break;
            }
            // A CR LF pair ends a record once; a lone CR ends one too.
            if (m_afterCr) {
                m_afterCr = false;
                if (c == QLatin1Char('\n') && !any)
                    continue;
            }
            any = true;
            if (quoted) {
                if (c == QLatin1Char('"')) {
                    QChar next;
                    if (ReadChar(next)) {
                        if (next == QLatin1Char('"')) {
                            cell += QLatin1Char('"');
                            continue;
                        }
                        --m_pos; // the character after the closing quote is read again
                    }
                    quoted = false;
                } else {
                    // A line break inside quotes is kept as one "\n".
                    if (c == QLatin1Char('\r')) {
                        QChar next;
                        if (ReadChar(next) && next != QLatin1Char('\n'))
                            --m_pos;
                        c = QLatin1Char('\n');
                    }
                    cell += c;
                }
            } else if (c == m_delimiter) {
                cells << cell;
                cell.clear();
                wasQuoted = false;
            } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                m_afterCr = c == QLatin1Char('\r');
                ended = true;
            } else if (c == QLatin1Char('"') && cell.isEmpty() && !wasQuoted) {
                quoted = true;
                wasQuoted = true;
            } else {
                // Text after a closing quote, or a quote inside an unquoted
                // cell, is kept as written (as spreadsheets read it).
                cell += c;
            }
            if (cell.size() > kTableCellLimit)
                throw TableReadError(QStringLiteral("%1: ячейка длиннее %2 символов (возможно, не закрыта кавычка)")
                                         .arg(TablePlace(m_record + 1, static_cast<int>(cells.size())))
                                         .arg(kTableCellLimit));
            if (cells.size() >= kTableColumnLimit)
                throw TableReadError(QStringLiteral("Строка %1: больше %2 столбцов").arg(m_record + 1).arg(kTableColumnLimit));
        }
        cells << cell;
        ++m_record;
        while (!cells.isEmpty() && cells.last().isEmpty())
            cells.removeLast();
        bool text = false;
        for (const QString &value : std::as_const(cells))
            if (!value.trimmed().isEmpty()) {
                text = true;
                break;
            }
        if (!text)
            continue;
        row.number = m_record;
        row.cells = cells;
        return true;
    }
}
