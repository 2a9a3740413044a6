#include "docs/tables/table_text_encoding.h"

#include "docs/tables/table_reader.h"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <QHash>

#include <memory>

namespace {

constexpr qint64 kBlock = 256 * 1024;
// The non-ASCII lines handed to the detector: enough for its statistics.
constexpr qsizetype kSampleLimit = 256 * 1024;

const char *IcuName(TableTextEncoding encoding)
{
    switch (encoding) {
    case TableTextEncoding::Windows1251: return "windows-1251";
    case TableTextEncoding::Koi8R: return "KOI8-R";
    case TableTextEncoding::Cp866: return "ibm-866";
    default: return "UTF-8";
    }
}

std::array<char16_t, 256> MakeSingleByteChars(TableTextEncoding encoding)
{
    std::array<char16_t, 256> chars {};
    chars.fill(0xFFFF);
    UErrorCode status = U_ZERO_ERROR;
    UConverter *converter = ucnv_open(IcuName(encoding), &status);
    if (U_FAILURE(status))
        return chars;
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    for (int byte = 0; byte < 256; ++byte) {
        const char in = static_cast<char>(byte);
        UChar out[4];
        status = U_ZERO_ERROR;
        ucnv_reset(converter);
        const int32_t length = ucnv_toUChars(converter, out, 4, &in, 1, &status);
        // A byte the page maps to a C1 control (ICU's Windows-1251 maps 0x98
        // so) is one it leaves undefined: no text holds one.
        if (U_SUCCESS(status) && length == 1 && !(byte >= 0x80 && out[0] >= 0x80 && out[0] <= 0x9F))
            chars[static_cast<std::size_t>(byte)] = out[0];
    }
    ucnv_close(converter);
    return chars;
}

// What the detector makes of bytes: its confidence (0-100) in each charset
// it considers, by the charset's ICU name.
QHash<QByteArray, int> Confidences(const QByteArray &bytes)
{
    QHash<QByteArray, int> confidences;
    UErrorCode status = U_ZERO_ERROR;
    UCharsetDetector *detector = ucsdet_open(&status);
    if (U_FAILURE(status))
        return confidences;
    ucsdet_setText(detector, bytes.constData(), static_cast<int32_t>(bytes.size()), &status);
    int32_t count = 0;
    const UCharsetMatch **matches = ucsdet_detectAll(detector, &count, &status);
    for (int32_t i = 0; U_SUCCESS(status) && i < count; ++i) {
        const char *name = ucsdet_getName(matches[i], &status);
        const int confidence = ucsdet_getConfidence(matches[i], &status);
        if (U_SUCCESS(status) && name)
            confidences[QByteArray(name)] = qMax(confidences.value(QByteArray(name)), confidence);
    }
    ucsdet_close(detector);
    return confidences;
}

// True when the sample in this encoding holds a line-drawing character, which
// no table's text holds (the DOS and KOI8-R pages put them where the other
// pages have letters).
bool Unlikely(const QByteArray &sample, TableTextEncoding encoding)
{
    const auto &chars = TableSingleByteChars(encoding);
    for (const char b : sample) {
        const char16_t c = chars[static_cast<unsigned char>(b)];
        if (c >= 0x2500 && c <= 0x25FF)
            return true;
    }
    return false;
}

// The sample re-encoded from CP866 to Windows-1251, so that the detector,
// which knows no DOS page, can judge its letters.
QByteArray Cp866As1251(const QByteArray &sample)
{
    const auto &dos = TableSingleByteChars(TableTextEncoding::Cp866);
    const auto &windows = TableSingleByteChars(TableTextEncoding::Windows1251);
    std::array<char, 65536> back {};
    for (int byte = 0; byte < 256; ++byte)
        if (windows[static_cast<std::size_t>(byte)] != 0xFFFF)
            back[windows[static_cast<std::size_t>(byte)]] = static_cast<char>(byte);
    QByteArray out(sample.size(), '?');
    for (qsizetype i = 0; i < sample.size(); ++i) {
        const char16_t c = dos[static_cast<unsigned char>(sample.at(i))];
        if (c != 0xFFFF && (back[c] != 0 || c == 0))
            out[i] = back[c];
    }
    return out;
}

[[noreturn]] void FailLine(qint64 line, const QString &what)
{
    throw TableReadError(QStringLiteral("Строка %1 файла: %2").arg(line).arg(what));
}

// UTF-16: every code unit read, a surrogate without its pair refused.
void CheckUtf16(QIODevice &file, bool little)
{
    qint64 line = 1;
    bool afterCr = false;
    char16_t high = 0;
    QByteArray carry;
    for (;;) {
        QByteArray bytes = carry + file.read(kBlock);
        if (bytes.size() < 2)
            break;
        carry = bytes.size() % 2 ? bytes.right(1) : QByteArray();
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
            const char16_t unit = little ? static_cast<char16_t>(p[i] | p[i + 1] << 8)
                                         : static_cast<char16_t>(p[i] << 8 | p[i + 1]);
            const bool isLow = unit >= 0xDC00 && unit <= 0xDFFF;
            if (high != 0 && !isLow)
                FailLine(line, QStringLiteral("в тексте UTF-16 половина символа без пары"));
            if (high == 0 && isLow)
                FailLine(line, QStringLiteral("в тексте UTF-16 половина символа без пары"));
            high = unit >= 0xD800 && unit <= 0xDBFF ? unit : 0;
            if (unit == u'\r' || (unit == u'\n' && !afterCr))
                ++line;
            afterCr = unit == u'\r';
        }
        if (bytes.size() < kBlock)
            break;
    }
    if (high != 0 || !carry.isEmpty())
        FailLine(line, QStringLiteral("текст UTF-16 обрывается на половине символа"));
}

// Whether the bytes after a UTF-16 byte-order mark read as table text in
// UTF-16: whole characters, and a line end, tab, ";" or "," among them, or
// else only Latin, Cyrillic and punctuation. The same two bytes begin a
// Windows-1251 text that starts with «яю» or «юя», read as the letters they
// are when the rest is no UTF-16.
bool ReadsAsUtf16(const QByteArray &bytes, bool little)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype units = bytes.size() / 2;
    bool separator = false;
    bool plain = true;
    char16_t high = 0;
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t unit = little ? static_cast<char16_t>(p[2 * i] | p[2 * i + 1] << 8)
                                     : static_cast<char16_t>(p[2 * i] << 8 | p[2 * i + 1]);
        const bool isLow = unit >= 0xDC00 && unit <= 0xDFFF;
        if ((high != 0) != isLow)
            return false;
        high = unit >= 0xD800 && unit <= 0xDBFF ? unit : 0;
        separator = separator || unit == u'\n' || unit == u'\r' || unit == u'\t' || unit == u';' || unit == u',';
        plain = plain && (unit < 0x0530 || (unit >= 0x2000 && unit <= 0x20CF) || unit == 0x2116);
    }
    // A mark with nothing after it is an empty UTF-16 text.
    return units == 0 || separator || plain;
}

} // namespace

QString TableTextEncodingName(TableTextEncoding encoding)
{
    switch (encoding) {
    case TableTextEncoding::Utf8: return QStringLiteral("UTF-8");
    case TableTextEncoding::Utf16Le:
    case TableTextEncoding::Utf16Be: return QStringLiteral("UTF-16");
    case TableTextEncoding::Windows1251: return QStringLiteral("Windows-1251");
    case TableTextEncoding::Koi8R: return QStringLiteral("KOI8-R");
    case TableTextEncoding::Cp866: return QStringLiteral("DOS (CP866)");
    }
    return QString();
}

const std::array<char16_t, 256> &TableSingleByteChars(TableTextEncoding encoding)
{
    static const std::array<char16_t, 256> windows = MakeSingleByteChars(TableTextEncoding::Windows1251);
    static const std::array<char16_t, 256> koi8 = MakeSingleByteChars(TableTextEncoding::Koi8R);
    static const std::array<char16_t, 256> dos = MakeSingleByteChars(TableTextEncoding::Cp866);
    switch (encoding) {
    case TableTextEncoding::Koi8R: return koi8;
    case TableTextEncoding::Cp866: return dos;
    default: return windows;
    }
}

TableTextEncodingGuess DetectTableTextEncoding(QIODevice &file)
{
    TableTextEncodingGuess guess;
    file.seek(0);
    const QByteArray head = file.peek(4096);
    // A byte-order mark; else UTF-16 by its zero bytes: text holds none, and
    // in UTF-16 the upper byte of every ASCII character (tabs, line ends,
    // digits) is zero, always on the same side of the pair.
    if ((head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF"))
        && ReadsAsUtf16(head.mid(2), head.startsWith("\xFF\xFE"))) {
        guess.encoding = head.startsWith("\xFF\xFE") ? TableTextEncoding::Utf16Le : TableTextEncoding::Utf16Be;
        guess.bomSize = 2;
    } else if (head.size() >= 4 && head.size() % 2 == 0) {
        qsizetype evenZeros = 0;
        qsizetype oddZeros = 0;
        for (qsizetype i = 0; i + 1 < head.size(); i += 2) {
            evenZeros += head.at(i) == '\0';
            oddZeros += head.at(i + 1) == '\0';
        }
        if (oddZeros > 0 && evenZeros == 0)
            guess.encoding = TableTextEncoding::Utf16Le;
        else if (evenZeros > 0 && oddZeros == 0)
            guess.encoding = TableTextEncoding::Utf16Be;
    }
    if (guess.encoding == TableTextEncoding::Utf16Le || guess.encoding == TableTextEncoding::Utf16Be) {
        file.seek(guess.bomSize);
        CheckUtf16(file, guess.encoding == TableTextEncoding::Utf16Le);
        file.seek(0);
        return guess;
    }
    if (head.startsWith("\xEF\xBB\xBF"))
        guess.bomSize = 3;

    // One pass over every byte: is it UTF-8 throughout, where is the first
    // byte that is not, on which line each byte value first stands, and the
    // non-ASCII lines for the detector.
    qint64 line = 1;
    qint64 firstBadLine = 0;
    qint64 validSequences = 0;
    qint64 badBytes = 0;
    std::array<qint64, 256> firstLineOf {};
    QByteArray sample;
    QByteArray currentLine;
    bool lineHasHigh = false;
    int follow = 0;      // continuation bytes still expected
    qint64 seqLine = 0;  // the line where the open sequence began
    unsigned char lead = 0;
    int seen = 0;        // continuation bytes seen of the open sequence
    bool afterCr = false;
    for (;;) {
        const QByteArray bytes = file.read(kBlock);
        if (bytes.isEmpty())
            break;
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const unsigned char c = p[i];
            if (firstLineOf[c] == 0)
                firstLineOf[c] = line;
            if (sample.size() < kSampleLimit) {
                currentLine += static_cast<char>(c);
                lineHasHigh = lineHasHigh || c >= 0x80;
            }
            if (follow > 0) {
                // The second byte of E0, ED, F0 and F4 sequences is narrower.
                const bool narrow = seen == 0
                    && ((lead == 0xE0 && c < 0xA0) || (lead == 0xED && c > 0x9F) || (lead == 0xF0 && c < 0x90)
                        || (lead == 0xF4 && c > 0x8F));
                if ((c & 0xC0) == 0x80 && !narrow) {
                    ++seen;
                    if (--follow == 0)
                        ++validSequences;
                    continue;
                }
                ++badBytes;
                if (firstBadLine == 0)
                    firstBadLine = seqLine;
                follow = 0;
            }
            if (c >= 0x80) {
                lead = c;
                seen = 0;
                seqLine = line;
                if (c >= 0xC2 && c <= 0xDF)
                    follow = 1;
                else if (c >= 0xE0 && c <= 0xEF)
                    follow = 2;
                else if (c >= 0xF0 && c <= 0xF4)
                    follow = 3;
                else {
                    ++badBytes;
                    if (firstBadLine == 0)
                        firstBadLine = line;
                }
            }
            // A line ends at CR LF, LF or a CR alone.
            if (c == '\r' || (c == '\n' && !afterCr)) {
                if (lineHasHigh && sample.size() < kSampleLimit)
                    sample += currentLine;
                currentLine.clear();
                lineHasHigh = false;
                ++line;
            }
            afterCr = c == '\r';
        }
    }
    if (follow > 0) {
        ++badBytes;
        if (firstBadLine == 0)
            firstBadLine = seqLine;
    }
    if (lineHasHigh && sample.size() < kSampleLimit)
        sample += currentLine;
    file.seek(0);

    if (badBytes == 0) {
        guess.encoding = TableTextEncoding::Utf8;
        return guess;
    }
    // Mostly UTF-8 with a few bytes that are not: a damaged or pieced-together
    // file, whose other lines a single-byte page would turn into wrong letters.
    if (guess.bomSize == 3 || validSequences > badBytes)
        FailLine(firstBadLine, QStringLiteral("файл в кодировке UTF-8, но здесь байты, недопустимые в ней. "
                                              "Сохраните таблицу заново в UTF-8 или в Windows-1251"));

    // A Russian single-byte page: the one the detector trusts most, of those
    // that read every byte of the file as a letter or a sign.
    struct Candidate {
        TableTextEncoding encoding;
        int confidence;
    };
    const QHash<QByteArray, int> confidences = Confidences(sample);
    Candidate candidates[] = {
        {TableTextEncoding::Windows1251, confidences.value("windows-1251")},
        {TableTextEncoding::Koi8R, confidences.value("KOI8-R")},
        {TableTextEncoding::Cp866, Confidences(Cp866As1251(sample)).value("windows-1251")},
    };
    const Candidate *best = nullptr;
    for (Candidate &candidate : candidates) {
        if (Unlikely(sample, candidate.encoding))
            candidate.confidence = -1;
        if (!best || candidate.confidence > best->confidence)
            best = &candidate;
    }
    // Text in a Western page (German, French, ...) read as Russian would be
    // wrong letters throughout: refused, with the line of its first such byte.
    int western = 0;
    for (const char *name : {"ISO-8859-1", "ISO-8859-2", "ISO-8859-9", "windows-1250", "windows-1252", "windows-1254"})
        western = qMax(western, confidences.value(name));
    if (western >= 50 && best->confidence < 20) {
        qint64 line = 0;
        for (int byte = 0x80; byte < 256; ++byte)
            if (firstLineOf[static_cast<std::size_t>(byte)] != 0
                && (line == 0 || firstLineOf[static_cast<std::size_t>(byte)] < line))
                line = firstLineOf[static_cast<std::size_t>(byte)];
        FailLine(line, QStringLiteral("текст не в UTF-8 и не в русской кодировке (Windows-1251, KOI8-R, DOS). "
                                      "Сохраните таблицу заново в UTF-8"));
    }
    // A byte the chosen page leaves undefined is refused with its line.
    const auto &chars = TableSingleByteChars(best->encoding);
    for (int byte = 0x80; byte < 256; ++byte)
        if (firstLineOf[static_cast<std::size_t>(byte)] != 0 && chars[static_cast<std::size_t>(byte)] == 0xFFFF)
            FailLine(firstLineOf[static_cast<std::size_t>(byte)],
                     QStringLiteral("байт 0x%1 не является символом ни в UTF-8, ни в %2")
                         .arg(byte, 2, 16, QLatin1Char('0'))
                         .arg(TableTextEncodingName(best->encoding)));
    guess.encoding = best->encoding;
    return guess;
}
