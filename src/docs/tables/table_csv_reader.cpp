/*
 * Reads a CSV file one record at a time. The constructor opens the file, settles the encoding,
 * refuses NUL bytes outside UTF-16, guesses the delimiter from the first record and rewinds to
 * just after the byte-order mark. Next pulls characters through ReadChar, which calls Fill to read
 * and decode the next 256 KiB block into m_text after dropping the text already consumed. Next
 * parses quotes, delimiters and line breaks, counts every record in m_record and skips records
 * with no non-blank cell.
 */
#include "docs/tables/table_csv_reader.h"

namespace {

constexpr qint64 kBlock = 256 * 1024;

// UTF-16 text has zero bytes in its ASCII characters, so the NUL test for binary data is skipped
// for it.
bool Utf16(TableTextEncoding encoding)
{
    return encoding == TableTextEncoding::Utf16Le || encoding == TableTextEncoding::Utf16Be;
}

} // namespace

CsvTableReader::CsvTableReader(const QString &path) : m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly))
        throw TableReadError(QStringLiteral("Файл не открывается: %1").arg(m_file.errorString()));
    // Peeked before detection, so the NUL check sees the file from its first byte; peek does not
    // move the read position.
    const QByteArray head = m_file.peek(kBlock);
    const TableTextEncodingGuess guess = DetectTableTextEncoding(m_file);
    m_encoding = guess.encoding;
    if (!Utf16(m_encoding) && head.contains('\0'))
        throw TableReadError(QStringLiteral("Файл не является таблицей CSV: в нём есть двоичные данные"));
    if (m_encoding == TableTextEncoding::Utf8)
        m_decoder = QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::Default);
    else if (m_encoding == TableTextEncoding::Utf16Le)
        m_decoder = QStringDecoder(QStringConverter::Utf16LE, QStringConverter::Flag::Default);
    else if (m_encoding == TableTextEncoding::Utf16Be)
        m_decoder = QStringDecoder(QStringConverter::Utf16BE, QStringConverter::Flag::Default);
    // Skips the byte-order mark, so both the block decoded for the delimiter and the first block
    // Fill reads start at the text.
    m_file.seek(guess.bomSize);
    // The delimiter: the one the first record holds most of outside quotes.
    Decode(m_file.peek(kBlock), false);
    int semicolons = 0;
    int commas = 0;
    int tabs = 0;
    bool quoted = false;
    // Quoted text is not counted, and the scan stops at the first line break outside quotes, so
    // only the first record counts.
    for (const QChar c : std::as_const(m_text)) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r')))
            break;
        else if (!quoted && c == QLatin1Char(';'))
            ++semicolons;
        else if (!quoted && c == QLatin1Char(','))
            ++commas;
        else if (!quoted && c == QLatin1Char('\t'))
            ++tabs;
    }
    // A tab wins only when it outnumbers both others, a comma only when it outnumbers semicolons,
    // else ';'. For "a,b;c" both counts are 1, so ';' is chosen, as it is for a record with no
    // delimiter.
    m_delimiter = tabs > semicolons && tabs > commas ? QLatin1Char('\t')
        : commas > semicolons                        ? QLatin1Char(',')
                                                     : QLatin1Char(';');
    // The peek did not advance the file, so Fill decodes these bytes again; the text is dropped
    // and the decoder reset so no cut character from the peeked block carries over.
    m_text.clear();
    if (m_decoder.isValid())
        m_decoder.resetState();
}

void CsvTableReader::Decode(const QByteArray &bytes, bool last)
{
    Q_UNUSED(last);
    if (m_decoder.isValid()) {
        // The whole file was checked: the decoder meets no invalid bytes, and
        // a character cut at a block's end waits in its state.
        m_text += m_decoder.decode(bytes);
        return;
    }
    // Each byte is one character here: bytes below 0x80 as ASCII, the rest from the encoding's
    // table, so m_text grows by exactly bytes.size().
    const auto &table = TableSingleByteChars(m_encoding);
    const qsizetype start = m_text.size();
    m_text.resize(start + bytes.size());
    QChar *out = m_text.data() + start;
    for (const char b : bytes) {
        const char16_t c = table[static_cast<unsigned char>(b)];
        *out++ = static_cast<unsigned char>(b) < 0x80 ? QChar(static_cast<unsigned char>(b)) : QChar(c);
    }
}

bool CsvTableReader::Fill()
{
    if (m_end)
        return false;
    // Consumed text is dropped first; after any ReadChar, even one that called Fill, the character
    // it returned sits at m_pos - 1, which is what lets Next step back one.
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
    // The record number is the one being parsed when this block was needed; the NUL may lie in a
    // later record of the block.
    if (!Utf16(m_encoding) && bytes.contains('\0'))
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
        qsizetype recordText = 0; // the characters of the record's cells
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
                // In quotes, "" gives one quote and any other quote closes the cell; at end of
                // file the quote just closes it.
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
                recordText += cell.size();
                if (recordText > kTableRowTextLimit)
                    throw TableReadError(QStringLiteral("Строка %1: в ячейках строки больше %2 символов")
                                             .arg(m_record + 1)
                                             .arg(kTableRowTextLimit));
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
            // Checked after every character; it fires at the delimiter that would start column
            // kTableColumnLimit + 1, so a record may hold exactly kTableColumnLimit cells.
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
        // Blank records were counted too, so this is the record's place in the file, not its line:
        // a line break inside quotes adds nothing.
        row.number = m_record;
        row.cells = cells;
        return true;
    }
}
