/*
 * Checks that a template part's bytes are well-formed XML in one forward pass and reports its
 * elements and text to an XmlScanHandler with byte offsets. ScanXml builds a Scanner whose Run
 * first vets the whole buffer for UTF-16 and for bad UTF-8 or characters XML forbids, skips a byte
 * order mark and declaration, then alternates Text and Markup. A stack of open element names, held
 * as views into the input, checks nesting and the single root. Faults and handler stops record a
 * byte offset, which XmlLineAndColumn and TemplatePartFault turn into a message. Attribute values
 * and text stay raw until XmlAttributeValue, AppendXmlText or DecodeCheckedUtf8 decode input the
 * scan has accepted.
 */
#include "docs/fill/xml_scanner.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

// Bit flags, so one table byte can carry several classes at once; Is tests a byte against one
// flag.
enum CharClass : unsigned char {
    kSpace = 1,
    kNameStart = 2,
    kName = 4,
    kTextMark = 8,  // ends or needs a look in character data: < & ] CR
    kValueMark = 16 // needs a look in an attribute value: < & " ' TAB LF CR
};

// Space is assigned first and the other flags are or-ed in, so a carriage return ends up with
// space, text mark and value mark together.
constexpr std::array<unsigned char, 256> MakeClasses()
{
    std::array<unsigned char, 256> classes{};
    for (int c : {' ', '\t', '\n', '\r'})
        classes[static_cast<std::size_t>(c)] = kSpace;
    for (int c : {'<', '&', ']', '\r'})
        classes[static_cast<std::size_t>(c)] |= kTextMark;
    for (int c : {'<', '&', '"', '\'', '\t', '\n', '\r'})
        classes[static_cast<std::size_t>(c)] |= kValueMark;
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Bytes of characters beyond ASCII: the parts Word and Writer write
        // name things in ASCII, and UTF-8 itself is checked apart.
        if (letter || c == '_' || c == ':' || c >= 0x80)
            classes[static_cast<std::size_t>(c)] |= kNameStart | kName;
        // Digits, '-' and '.' may continue a name but not start one, so "a1" is a name and "1a" is
        // not.
        if ((c >= '0' && c <= '9') || c == '-' || c == '.')
            classes[static_cast<std::size_t>(c)] |= kName;
    }
    return classes;
}

constexpr std::array<unsigned char, 256> kClasses = MakeClasses();

bool Is(char c, CharClass what)
{
    // The cast to unsigned char keeps bytes above 0x7F, negative where char is signed, inside the
    // 256-entry table.
    return (kClasses[static_cast<unsigned char>(c)] & what) != 0;
}

// Tab, LF, CR and the ranges that leave out the other controls, the surrogates and U+FFFE and
// U+FFFF.
bool IsXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// True for bytes of the form 10xxxxxx, which can only continue a UTF-8 sequence.
bool Continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The offset of the first byte that is not UTF-8 or not a character XML
// allows, or -1. ASCII text without control characters goes eight bytes a step.
qint64 FirstBadCharacter(std::string_view xml)
{
    const auto *s = reinterpret_cast<const unsigned char *>(xml.data());
    const std::size_t n = xml.size();
    // kOnes times 0x20 puts 0x20 in each byte for the subtraction below; kHigh picks each byte's
    // top bit.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    std::size_t i = 0;
    while (i < n) {
        // A word that fails the fast test is not rejected; it falls through to the byte checks,
        // which decide. Subtracting 0x20 from a byte below 0x20 sets its top bit, e.g. 0x1F
        // becomes 0xFF, while 0x41 becomes 0x21 with the top bit clear.
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            // No byte above 0x7F and none below 0x20.
            if (!(word & kHigh) && !((word - 0x20 * kOnes) & ~word & kHigh)) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = s[i];
        // Two-byte characters (Cyrillic, most of a Russian template) in a
        // tight loop of their own, with the spaces between words.
        if (c >= 0xC2 && c <= 0xDF && i + 1 < n && Continuation(s[i + 1])) {
            // Each pair needs a lead of 0xC2 to 0xDF and a continuation, which always encodes
            // U+0080 to U+07FF, all allowed in XML; spaces are stepped over. Anything else leaves
            // i on that byte for the general checks.
            while (i + 1 < n) {
                const unsigned char lead = s[i];
                if (lead == ' ') {
                    ++i;
                    continue;
                }
                if (lead < 0xC2 || lead > 0xDF || !Continuation(s[i + 1]))
                    break;
                i += 2;
            }
            continue;
        }
        if (c < 0x80) {
            // Of the controls below 0x20, only tab, LF and CR are XML characters.
            if (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD)
                return static_cast<qint64>(i);
            ++i;
            continue;
        }
        std::size_t length = 0;
        // Narrowing the second byte's range per lead rejects overlong forms (E0 needs A0 and up,
        // F0 needs 90 and up), surrogates (ED at most 9F) and code points past U+10FFFF (F4 at
        // most 8F) in one comparison.
        unsigned char low = 0x80; // the range of the second byte
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            // Continuation bytes, the overlong leads 0xC0 and 0xC1, and 0xF5 to 0xFF never start a
            // valid sequence.
            return static_cast<qint64>(i);
        }
        // A sequence cut off by the end of the input is reported at its lead byte.
        if (i + length > n || s[i + 1] < low || s[i + 1] > high)
            return static_cast<qint64>(i);
        // Only the bytes after the second need the plain continuation test; the bound was checked
        // above.
        for (std::size_t k = 2; k < length; ++k)
            if (!Continuation(s[i + k]))
                return static_cast<qint64>(i);
        // U+FFFE and U+FFFF are no characters of XML.
        if (c == 0xEF && s[i + 1] == 0xBF && (s[i + 2] == 0xBE || s[i + 2] == 0xBF))
            return static_cast<qint64>(i);
        i += length;
    }
    return -1;
}

// For U+00E9 this appends 0xC3 (0xC0 | 0xE9 >> 6) and 0xA9 (0x80 | 0x29).
void AppendUtf8(char32_t c, std::string &out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Reads the reference at p ('&') up to end: its character and the byte past
// its ';'. Empty reason when it is a known one.
QString ReadReference(const char *p, const char *end, char32_t &value, const char *&next)
{
    // "&#65;" reads decimal 65 and "&#x41;" hex 0x41; both give 'A' with next past the ';'.
    const char *q = p + 1;
    if (q < end && *q == '#') {
        ++q;
        const bool hex = q < end && *q == 'x';
        if (hex)
            ++q;
        const char *digits = q;
        std::uint32_t code = 0;
        for (; q < end && *q != ';'; ++q) {
            const char c = *q;
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                return QStringLiteral("недопустимая ссылка на символ");
            // Checking after each digit keeps code in 32 bits: it is at most 0x10FFFF before a
            // multiply, and 0x10FFFF * 16 + 15 still fits.
            code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
            if (code > 0x10FFFF)
                return QStringLiteral("ссылка на недопустимый символ");
        }
        // q at end means no ';' was found; q at digits means no digit at all, as in "&#;" or
        // "&#x;".
        if (q == end || q == digits)
            return QStringLiteral("недопустимая ссылка на символ");
        if (!IsXmlChar(code))
            return QStringLiteral("ссылка на недопустимый символ");
        value = code;
        next = q + 1;
        return QString();
    }
    const char *name = q;
    // Only name bytes are taken up to the ';', so "&a b;" stops at the space and fails as a bare
    // '&'.
    while (q < end && *q != ';' && Is(*q, kName))
        ++q;
    if (q == end || *q != ';' || q == name)
        return QStringLiteral("знак «&» не начинает ссылку");
    const std::string_view entity(name, static_cast<std::size_t>(q - name));
    static const struct {
        std::string_view name;
        char value;
    } known[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto &k : known)
        if (k.name == entity) {
            value = static_cast<char32_t>(k.value);
            next = q + 1;
            return QString();
        }
    return QStringLiteral("неизвестная сущность «&%1;»").arg(QString::fromUtf8(entity.data(),
                                                                                static_cast<qsizetype>(entity.size())));
}

// Decodes raw, whose references are known to be sound; white space becomes
// a space when spaces is set (attribute values).
void AppendDecoded(std::string_view raw, bool spaces, std::string &out)
{
    const char *p = raw.data();
    const char *end = p + raw.size();
    // Decoding never lengthens the input (each reference is longer than its UTF-8, CRLF becomes
    // one byte), so one reserve covers the whole append.
    out.reserve(out.size() + raw.size());
    while (p < end) {
        // The run up to the next byte that needs a look goes in one copy.
        const char *run = p;
        while (p < end && *p != '&' && *p != '\r' && !(spaces && (*p == '\n' || *p == '\t')))
            ++p;
        out.append(run, static_cast<std::size_t>(p - run));
        if (p == end)
            break;
        if (*p == '&') {
            char32_t value = 0;
            const char *next = end;
            // The reason is not looked at: raw must come from a scan that accepted it, so each
            // reference here is sound and next lands past its ';'.
            ReadReference(p, end, value, next);
            AppendUtf8(value, out);
            p = next;
        } else if (*p == '\r') {
            // A lone CR or CRLF becomes "\n" in text and one space in an attribute, so "a\r\nb"
            // gives "a\nb" or "a b".
            out += spaces ? ' ' : '\n';
            p += (p + 1 < end && p[1] == '\n') ? 2 : 1;
        } else {
            // Tab or LF in an attribute value: one space each, so "a\n\tb" gives two spaces.
            out += ' ';
            ++p;
        }
    }
}

// Each private step takes the cursor by reference, advances it past what it read, and returns
// false once Fail or Stopped has filled m_error.
class Scanner {
public:
    // xml must outlive the scan: names, attribute views and m_open all point into it.
    Scanner(std::string_view xml, XmlScanHandler &handler, XmlScanError &error)
        : m_begin(xml.data()), m_end(xml.data() + xml.size()), m_handler(handler), m_error(error)
    {
    }

    bool Run()
    {
        const char *p = m_begin;
        // Either byte order mark, or a zero in either of the first two bytes, means UTF-16; tested
        // before the character check so such input gets this message instead of a bad character at
        // offset 0 or 1.
        if (m_end - p >= 2
            && ((p[0] == '\xFE' && p[1] == '\xFF') || (p[0] == '\xFF' && p[1] == '\xFE') || p[0] == '\0'
                || p[1] == '\0'))
            return Fail(p, QStringLiteral("кодировка UTF-16 не поддерживается, нужна UTF-8"));
        const qint64 bad = FirstBadCharacter(std::string_view(m_begin, static_cast<std::size_t>(m_end - m_begin)));
        if (bad >= 0)
            return Fail(m_begin + bad, QStringLiteral("недопустимый символ или нарушена кодировка UTF-8"));
        // The byte order mark is skipped only after the character check, which accepts it as
        // U+FEFF.
        if (m_end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
            p += 3;
        // A declaration is looked for only at the very start; later "<?xml" reaches Instruction
        // and is refused. The length test keeps p[5] in range.
        if (m_end - p >= 6 && std::memcmp(p, "<?xml", 5) == 0 && Is(p[5], kSpace)) {
            if (!Declaration(p))
                return false;
        }
        while (p < m_end) {
            // Outside the root only white space and markup may appear; comments and processing
            // instructions there go through Markup.
            if (m_open.empty()) {
                while (p < m_end && Is(*p, kSpace))
                    ++p;
                if (p == m_end)
                    break;
                if (*p != '<')
                    return Fail(p, m_rootDone ? QStringLiteral("текст после корневого элемента")
                                              : QStringLiteral("текст перед корневым элементом"));
            } else if (*p != '<') {
                if (!Text(p))
                    return false;
                continue;
            }
            if (!Markup(p))
                return false;
        }
        // Input that ends inside an element names the innermost open one.
        if (!m_open.empty())
            return Fail(m_end, QStringLiteral("часть обрезана: не закрыт элемент «%1»").arg(Text(m_open.back())));
        if (!m_rootDone)
            return Fail(m_end, QStringLiteral("нет ни одного элемента"));
        return true;
    }

private:
    static QString Text(std::string_view text)
    {
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }

    // Offsets count bytes from m_begin, before any byte order mark was skipped.
    bool Fail(const char *at, const QString &reason)
    {
        m_error.offset = at - m_begin;
        m_error.reason = reason;
        return false;
    }

    // An empty reason tells a handler's stop apart from a fault.
    bool Stopped(const char *at)
    {
        m_error.offset = at - m_begin;
        m_error.reason.clear();
        return false;
    }

    bool Truncated() { return Fail(m_end, QStringLiteral("часть обрезана")); }

    void SkipSpace(const char *&p) const
    {
        while (p < m_end && Is(*p, kSpace))
            ++p;
    }

    // A name at p; false when none starts there.
    bool Name(const char *&p, std::string_view &name)
    {
        const char *start = p;
        if (p == m_end || !Is(*p, kNameStart))
            return false;
        ++p;
        while (p < m_end && Is(*p, kName))
            ++p;
        name = std::string_view(start, static_cast<std::size_t>(p - start));
        return true;
    }

    // Checks the reference at q ('&') and leaves q on its ';', so that the
    // caller's loop goes on after it; false once the fault is recorded.
    bool SkipReference(const char *&q)
    {
        char32_t value = 0;
        const char *next = m_end;
        const QString reason = ReadReference(q, m_end, value, next);
        if (!reason.isEmpty())
            return Fail(q, reason);
        // next is past the ';'; one step back leaves q on it, so the caller's ++q resumes right
        // after the reference.
        q = next - 1;
        return true;
    }

    // Character data up to the next '<', in one pass: the bytes that matter
    // are few, and runs of text are short.
    bool Text(const char *&p)
    {
        const char *start = p;
        bool plain = true;
        const char *q = p;
        for (; q < m_end; ++q) {
            // Most bytes fail the class test at once; only '<', '&', ']' and CR are looked at.
            if (!Is(*q, kTextMark))
                continue;
            const char c = *q;
            if (c == '<')
                break;
            if (c == '&') {
                plain = false;
                if (!SkipReference(q))
                    return false;
            } else if (c == '\r') {
                // A CR must become a line end when decoded, so the run cannot be copied as it
                // stands.
                plain = false;
            } else if (m_end - q >= 3 && q[1] == ']' && q[2] == '>') {
                return Fail(q, QStringLiteral("«]]>» вне раздела CDATA"));
            }
        }
        // plain lets the handler copy the run as it stands instead of calling AppendXmlText.
        m_handler.Characters(std::string_view(start, static_cast<std::size_t>(q - start)), start - m_begin, plain);
        p = q;
        return true;
    }

    bool Declaration(const char *&p)
    {
        // q starts on the white space after "<?xml", which Run already found there.
        const char *q = p + 5;
        bool version = false;
        for (;;) {
            const char *before = q;
            SkipSpace(q);
            if (m_end - q >= 2 && q[0] == '?' && q[1] == '>')
                break;
            std::string_view name;
            // q == before means no white space separated this pseudo-attribute from the previous
            // one.
            if (q == before || !Name(q, name))
                return Fail(q, QStringLiteral("ошибка в объявлении XML"));
            SkipSpace(q);
            if (q == m_end || *q != '=')
                return Fail(q, QStringLiteral("ошибка в объявлении XML"));
            ++q;
            SkipSpace(q);
            if (q == m_end || (*q != '"' && *q != '\''))
                return Fail(q, QStringLiteral("ошибка в объявлении XML"));
            // The value ends at the next matching quote; references are not read in the
            // declaration.
            const char *close = static_cast<const char *>(std::memchr(q + 1, *q, static_cast<std::size_t>(m_end - q - 1)));
            if (!close)
                return Truncated();
            const std::string_view value(q + 1, static_cast<std::size_t>(close - q - 1));
            if (name == "version") {
                // Letters, digits and "._:-", as general readers take it.
                version = !value.empty()
                    && std::all_of(value.begin(), value.end(), [](char c) {
                           return (Is(c, kName) && static_cast<unsigned char>(c) < 0x80) || c == ':';
                       });
                if (!version)
                    return Fail(q, QStringLiteral("неизвестная версия XML"));
            } else if (name == "encoding") {
                const QString encoding = Text(value);
                // Compared without case, so "utf-8" passes too.
                if (encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
                    return Fail(q, QStringLiteral("кодировка «%1» не поддерживается, нужна UTF-8").arg(encoding));
            } else if (name != "standalone" || (value != "yes" && value != "no")) {
                return Fail(q, QStringLiteral("ошибка в объявлении XML"));
            }
            q = close + 1;
        }
        // A declaration with an encoding but no version fails here.
        if (!version)
            return Fail(p, QStringLiteral("в объявлении XML нет версии"));
        p = q + 2;
        return true;
    }

    bool Markup(const char *&p)
    {
        // A '<' as the last byte cannot start any markup.
        if (m_end - p < 2)
            return Truncated();
        switch (p[1]) {
        case '/':
            return EndTag(p);
        case '?':
            return Instruction(p);
        case '!':
            return Special(p);
        default:
            return StartTag(p);
        }
    }

    bool EndTag(const char *&p)
    {
        const char *q = p + 2;
        std::string_view name;
        if (!Name(q, name))
            return q == m_end ? Truncated() : Fail(q, QStringLiteral("недопустимое имя элемента"));
        SkipSpace(q);
        if (q == m_end)
            return Truncated();
        if (*q != '>')
            return Fail(q, QStringLiteral("ошибка в закрывающем теге"));
        if (m_open.empty())
            return Fail(p, QStringLiteral("закрывающий тег «%1» без открывающего").arg(Text(name)));
        // Names compare as bytes against the stack top, so "<a><b></a>" fails at "</a>".
        if (m_open.back() != name)
            return Fail(p, QStringLiteral("закрывающий тег «%1» не соответствует открытому «%2»")
                               .arg(Text(name), Text(m_open.back())));
        m_open.pop_back();
        // Emptying the stack closes the root; any later start tag is a second root.
        if (m_open.empty())
            m_rootDone = true;
        p = q + 1;
        // EndElement returning false becomes a stop at the byte past '>'.
        return m_handler.EndElement() || Stopped(p);
    }

    bool Instruction(const char *&p)
    {
        const char *q = p + 2;
        std::string_view target;
        if (!Name(q, target))
            return q == m_end ? Truncated() : Fail(q, QStringLiteral("ошибка в инструкции обработки"));
        // "xml" in any case is a reserved target, and a declaration here is not at the start.
        if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
            return Fail(p, QStringLiteral("объявление XML не в начале части"));
        const std::string_view rest(q, static_cast<std::size_t>(m_end - q));
        const std::size_t close = rest.find("?>");
        if (close == std::string_view::npos)
            return Truncated();
        // Anything after the target needs white space first: "<?pi?>" passes with close at 0,
        // "<?pi#x?>" fails.
        if (close > 0 && !Is(*q, kSpace))
            return Fail(q, QStringLiteral("ошибка в инструкции обработки"));
        p = q + close + 2;
        return true;
    }

    bool Special(const char *&p)
    {
        const std::string_view rest(p, static_cast<std::size_t>(m_end - p));
        // A comment ends at its first "--", which must be followed by '>', so "<!-- a -- b -->"
        // fails at the inner "--"; dashes + 2 >= size means no byte follows the "--".
        if (rest.substr(0, 4) == "<!--") {
            const std::size_t dashes = rest.find("--", 4);
            if (dashes == std::string_view::npos || dashes + 2 >= rest.size())
                return Truncated();
            if (rest[dashes + 2] != '>')
                return Fail(p + dashes, QStringLiteral("«--» внутри комментария"));
            p += dashes + 3;
            return true;
        }
        if (rest.substr(0, 9) == "<![CDATA[") {
            // Outside the root this would be character data, which only white space may be there.
            if (m_open.empty())
                return Fail(p, QStringLiteral("раздел CDATA вне корневого элемента"));
            const std::size_t close = rest.find("]]>", 9);
            if (close == std::string_view::npos)
                return Truncated();
            // Handed over raw, line ends not normalised.
            m_handler.CdataSection(rest.substr(9, close - 9));
            p += close + 3;
            return true;
        }
        if (rest.substr(0, 9) == "<!DOCTYPE")
            return Fail(p, QStringLiteral("недопустимое объявление типа документа (DOCTYPE)"));
        // Under nine bytes could still be the cut start of "<![CDATA[" or "<!DOCTYPE", so it
        // counts as truncated.
        if (rest.size() < 9)
            return Truncated();
        return Fail(p, QStringLiteral("ошибка разметки после «<!»"));
    }

    bool StartTag(const char *&p)
    {
        if (m_rootDone && m_open.empty())
            return Fail(p, QStringLiteral("второй корневой элемент"));
        const char *q = p + 1;
        std::string_view name;
        if (!Name(q, name))
            return q == m_end ? Truncated() : Fail(q, QStringLiteral("недопустимое имя элемента"));
        // The vector is reused from tag to tag; its views are valid for the handler only during
        // StartElement.
        m_attributes.clear();
        bool empty = false;
        for (;;) {
            const char *before = q;
            SkipSpace(q);
            if (q == m_end)
                return Truncated();
            if (*q == '>')
                break;
            if (*q == '/') {
                if (q + 1 == m_end)
                    return Truncated();
                // '/' must be followed directly by '>', so "<a/ >" fails.
                if (q[1] != '>')
                    return Fail(q, QStringLiteral("ошибка в теге «%1»").arg(Text(name)));
                empty = true;
                // q moves onto '>' so the shared p = q + 1 below lands past "/>" as well as past a
                // plain '>'.
                ++q;
                break;
            }
            XmlAttribute attribute;
            // An attribute must be set off by white space from the name or the previous closing
            // quote, so '<a b="1"c="2">' fails.
            if (q == before || !Name(q, attribute.name))
                return q == m_end ? Truncated() : Fail(q, QStringLiteral("ошибка в теге «%1»").arg(Text(name)));
            SkipSpace(q);
            if (q == m_end)
                return Truncated();
            if (*q != '=')
                return Fail(q, QStringLiteral("у атрибута «%1» нет значения").arg(Text(attribute.name)));
            ++q;
            SkipSpace(q);
            if (q == m_end)
                return Truncated();
            if (*q != '"' && *q != '\'')
                return Fail(q, QStringLiteral("значение атрибута «%1» не в кавычках").arg(Text(attribute.name)));
            const char quote = *q;
            const char *value = q + 1;
            const char *close = value;
            // Only the quote, '<', '&', tab, LF and CR are looked at; the other quote kind is
            // ordinary text.
            for (; close < m_end; ++close) {
                if (!Is(*close, kValueMark))
                    continue;
                const char c = *close;
                if (c == quote)
                    break;
                if (c == '<')
                    return Fail(close, QStringLiteral("знак «<» в значении атрибута «%1»").arg(Text(attribute.name)));
                // SkipReference leaves close on ';', and the loop's ++close goes past it.
                if (c == '&' && !SkipReference(close))
                    return false;
                // Any of these means XmlAttributeValue must decode instead of copying raw.
                if (c == '&' || c == '\t' || c == '\n' || c == '\r')
                    attribute.plain = false;
            }
            if (close == m_end)
                return Truncated();
            attribute.raw = std::string_view(value, static_cast<std::size_t>(close - value));
            // A linear search over this tag's earlier attributes; the fault is placed at the white
            // space before the repeat.
            for (const XmlAttribute &other : m_attributes)
                if (other.name == attribute.name)
                    return Fail(before, QStringLiteral("атрибут «%1» повторён").arg(Text(attribute.name)));
            m_attributes.push_back(attribute);
            q = close + 1;
        }
        p = q + 1;
        m_open.push_back(name);
        // tagEnd is p - m_begin, just past '>' or "/>".
        if (!m_handler.StartElement(name, m_attributes, p - m_begin))
            return Stopped(p);
        if (!empty)
            return true;
        // An empty-element tag closes at once, and it may be the root itself.
        m_open.pop_back();
        if (m_open.empty())
            m_rootDone = true;
        return m_handler.EndElement() || Stopped(p);
    }

    const char *m_begin;
    const char *m_end;
    XmlScanHandler &m_handler;
    XmlScanError &m_error;
    // Views into the input, innermost last; EndTag compares against the last.
    std::vector<std::string_view> m_open; // names of the open elements
    std::vector<XmlAttribute> m_attributes;
    // Set when the root closes and never cleared.
    bool m_rootDone = false;
};

} // namespace

std::string XmlAttributeValue(const XmlAttribute &attribute)
{
    // plain means raw already is the value, so it is copied without decoding.
    if (attribute.plain)
        return std::string(attribute.raw);
    std::string value;
    AppendDecoded(attribute.raw, true, value);
    return value;
}

void AppendXmlText(std::string_view raw, std::string &out)
{
    AppendDecoded(raw, false, out);
}

bool ScanXml(std::string_view xml, XmlScanHandler &handler, XmlScanError &error)
{
    // A fresh Scanner per call, so no state carries from one part to the next.
    return Scanner(xml, handler, error).Run();
}

QString DecodeCheckedUtf8(std::string_view utf8)
{
    // UTF-16 never takes more units than UTF-8 takes bytes.
    QString text(static_cast<qsizetype>(utf8.size()), Qt::Uninitialized);
    // Each branch trusts its lead byte, so the input must be UTF-8 a scan has checked.
    auto *to = reinterpret_cast<char16_t *>(text.data());
    char16_t *const begin = to;
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const auto *end = p + utf8.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            *to++ = c;
            ++p;
        } else if (c < 0xE0) {
            // A sequence cut off at the end stops the loop and is left out.
            if (end - p < 2)
                break;
            *to++ = static_cast<char16_t>(((c & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else if (c < 0xF0) {
            if (end - p < 3)
                break;
            *to++ = static_cast<char16_t>(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            p += 3;
        } else {
            if (end - p < 4)
                break;
            // Written as a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving 0xD800 + 0x3D =
            // 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            const char32_t code =
                ((c & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
            *to++ = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            *to++ = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
            p += 4;
        }
    }
    // Shrinks to the units written, never more than the byte count.
    text.resize(to - begin);
    return text;
}

void XmlLineAndColumn(std::string_view xml, qint64 offset, qint64 &line, qint64 &column)
{
    line = 1;
    column = 1;
    // The offset is clamped to 0..size, so an offset at the end counts the whole input.
    const std::size_t to = std::min<std::size_t>(static_cast<std::size_t>(std::max<qint64>(offset, 0)), xml.size());
    for (std::size_t i = 0; i < to; ++i) {
        const char c = xml[i];
        if (c == '\n' || c == '\r') {
            // CRLF counts as one line end, and so does a lone CR.
            if (c == '\r' && i + 1 < to && xml[i + 1] == '\n')
                ++i;
            ++line;
            column = 1;
        } else if (!Continuation(static_cast<unsigned char>(c))) {
            ++column;
        }
    }
}

QString TemplatePartFault(const QString &part, qint64 line, qint64 column, const QString &reason)
{
    // Line and column are shown 1-based, as XmlLineAndColumn gives them.
    return QStringLiteral("Шаблон повреждён: ошибка XML в части «%1» (строка %2, позиция %3): %4")
        .arg(part)
        .arg(line)
        .arg(column)
        .arg(reason);
}

QString TemplatePartFault(const QString &part, std::string_view xml, qint64 offset, const QString &reason)
{
    qint64 line = 0;
    qint64 column = 0;
    // The byte offset becomes line and column, then goes to the other overload.
    XmlLineAndColumn(xml, offset, line, column);
    return TemplatePartFault(part, line, column, reason);
}
