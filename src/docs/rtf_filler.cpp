#include "docs/rtf_filler.h"

#include "common/errors.h"
#include "docs/dbf_code_pages.h"
#include "docs/paragraph_text.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Deeper nesting than any word processor writes: the file is damaged or hostile.
constexpr int kMaxDepth = 4096;

// Text is collected and searched; Skip drops everything; FontTable drops the text but still
// records \fcharset for each \f number.
enum class Destination { Text, Skip, FontTable };

struct Group {
    Destination destination = Destination::Text;
    int uc = 1;
    int font = -1;
    // Only the first control word of a group can pick its destination, so that a keyword appearing
    // later in the group is read as an ordinary word.
    bool fresh = true;   // no control word or text read in the group yet
    bool starred = false;
    bool story = false;  // the group opened a story of its own
};

// The byte range [begin, end) of the input that produced one piece, along with what Encode needs
// to write a replacement there. Stops get a default entry, which keeps the indexes lined up with
// the paragraph's pieces.
struct PieceSource {
    qint64 begin = 0;
    qint64 end = 0;
    int uc = 1;
    bool afterBareWord = false; // a control word ends right before without a delimiter
};

// The paragraph being collected plus one source per AddText or AddStop call; EndParagraph relies
// on both growing in step.
struct Story {
    ParagraphText paragraph;
    std::vector<PieceSource> sources;
};

// Replaces bytes [begin, end) of the input with text; ranges come from distinct pieces, so they do
// not overlap.
struct Edit {
    qint64 begin;
    qint64 end;
    QByteArray text;
};

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Charset 1, or no charset recorded (-1), falls back to the document's \ansicpg; any charset not
// listed gives 0, which DbfCodePageKnown is then left to reject.
int CodePageOfCharset(int charset, int fallback)
{
    switch (charset) {
    case 0: return 1252;
    case 204: return 1251;
    case 238: return 1250;
    case 255: return 437;
    case 1: return fallback;
    default: return charset < 0 ? fallback : 0; // 0: unknown
    }
}

template <std::size_t N>
bool OneOf(std::string_view value, const std::string_view (&list)[N])
{
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// Groups whose text is not the document's visible text.
const std::string_view kSkipped[] = {
    "fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "objdata", "fldinst", "datafield",
    "themedata", "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "listtable", "listoverridetable",
    "rsidtbl", "generator", "revtbl", "mmathPr", "sp", "sn", "sv", "nonshppict", "bkmkstart", "bkmkend", "filetbl",
    "pgdsctbl", "upr", "xe", "tc", "template", "docvar", "listtext", "pntext", "pn", "pntxta", "pntxtb",
    "shppict", "blipuid", "atnid", "atnauthor", "annotation", "atrfstart", "atrfend", "protusertbl", "userprops",
    "fchars", "lchars", "wgrffmtfilter", "ftnsep", "ftnsepc", "ftncn", "aftnsep", "aftnsepc", "aftncn"};
// Groups that hold a story of their own.
const std::string_view kStories[] = {
    "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr", "footerf", "footnote",
    "shptxt", "shprslt", "txbxcontent"};
// Control words that end a paragraph.
const std::string_view kParagraphEnds[] = {"par", "sect", "cell", "nestcell", "row", "nestrow"};
// Control words that stand for a character of their own.
const std::string_view kStops[] = {
    "tab", "line", "page", "column", "emdash", "endash", "emspace", "enspace", "qmspace", "bullet", "lquote",
    "rquote", "ldblquote", "rdblquote", "zwj", "zwnj", "zwbo", "zwnbo", "chftn", "chpgn", "chdate", "chtime",
    "chatn", "sectnum", "ltrmark", "rtlmark", "softline", "softpage", "softcol"};

// Holds references to the input and the list, so both must outlive the scanner. Run must be called
// before Edits is read.
class RtfScanner {
public:
    RtfScanner(const QByteArray &rtf, const TaReplace &list) : m_data(rtf), m_list(list) {}

    void Run()
    {
        const char *data = m_data.constData();
        const qint64 size = m_data.size();
        // Rejects the input unless its first five bytes are exactly {\rtf, so an empty or short
        // file fails here rather than inside the loop.
        if (size < 5 || std::memcmp(data, "{\\rtf", 5) != 0)
            throw OrmenaError(QStringLiteral("Шаблон повреждён: файл не является документом RTF"));
        // The body story stays at index 0 and is never popped; nested stories are pushed above it.
        m_stories.emplace_back(); // the body
        qint64 at = 0;
        bool closed = false;
        while (at < size && !closed) {
            const char c = data[at];
            if (c == '{') {
                EndPiece();
                if (m_groups.size() >= static_cast<std::size_t>(kMaxDepth))
                    throw OrmenaError(QStringLiteral("Шаблон повреждён: слишком глубокая вложенность групп RTF"));
                // The outermost group starts from defaults; every other group inherits its
                // parent's state, with only the per-group flags cleared.
                Group group = m_groups.empty() ? Group() : m_groups.back();
                group.fresh = true;
                group.starred = false;
                group.story = false;
                m_groups.push_back(group);
                m_skip = 0;
                ++at;
            } else if (c == '}') {
                EndPiece();
                if (m_groups.empty())
                    throw OrmenaError(QStringLiteral("Шаблон повреждён: лишняя закрывающая скобка RTF"));
                // Closing a header, footnote or similar group flushes its last paragraph before
                // its story is dropped.
                if (m_groups.back().story)
                    EndStory();
                m_groups.pop_back();
                m_skip = 0;
                ++at;
                // Once the outermost group closes, scanning stops and any bytes after it are
                // ignored.
                closed = m_groups.empty();
            } else if (c == '\\') {
                at = Control(at);
            } else if (c == '\r' || c == '\n') {
                // Raw CR and LF bytes are layout of the file itself; RTF text line breaks come
                // from \line or \par.
                ++at; // line ends of the file are not text
            } else {
                if (m_groups.empty())
                    throw OrmenaError(QStringLiteral("Шаблон повреждён: текст вне группы RTF"));
                // A raw tab byte is treated like \tab: a stop that no replacement can span.
                if (c == '\t') {
                    EndPiece();
                    AddStop();
                } else {
                    TextByte(at, at + 1, static_cast<unsigned char>(c), false);
                }
                ++at;
            }
        }
        // Running out of bytes with groups still open means the file was cut short.
        if (!closed)
            throw OrmenaError(QStringLiteral("Шаблон повреждён: документ RTF обрезан (не закрыты группы)"));
        // Flushes the body's last paragraph, which may have no closing \par.
        EndParagraph(m_stories.back());
    }

    std::vector<Edit> &Edits() { return m_edits; }

private:
    Group &Current() { return m_groups.back(); }
    bool InText() const { return !m_groups.empty() && m_groups.back().destination == Destination::Text; }

    // One control word or symbol from at; returns the position after it.
    qint64 Control(qint64 at)
    {
        const char *data = m_data.constData();
        const qint64 size = m_data.size();
        if (at + 1 >= size)
            throw OrmenaError(QStringLiteral("Шаблон повреждён: документ RTF обрезан"));
        const char next = data[at + 1];
        if (next == '\'') {
            if (at + 3 >= size || HexValue(data[at + 2]) < 0 || HexValue(data[at + 3]) < 0)
                throw OrmenaError(QStringLiteral("Шаблон повреждён: неверный символ \\' в RTF"));
            TextByte(at, at + 4, static_cast<unsigned char>(HexValue(data[at + 2]) * 16 + HexValue(data[at + 3])),
                     true);
            return at + 4;
        }
        if (!IsLetter(next))
            return Symbol(at, next);

        qint64 end = at + 1;
        // A control word is letters only and is cut off after 32 of them, so a long run of letters
        // cannot make the word unbounded.
        while (end < size && IsLetter(data[end]) && end - at <= 32)
            ++end;
        const std::string_view word(data + at + 1, static_cast<std::size_t>(end - at - 1));
        bool hasParameter = false;
        qint64 parameter = 0;
        bool negative = false;
        if (end < size && data[end] == '-') {
            negative = true;
            ++end;
        }
        // Digits past the bound are still consumed but no longer added, so the parameter cannot
        // overflow a qint64.
        while (end < size && IsDigit(data[end]) && parameter < 100000000000LL) {
            parameter = parameter * 10 + (data[end] - '0');
            hasParameter = true;
            ++end;
        }
        if (negative)
            parameter = -parameter;
        bool delimited = false;
        // One space after a control word belongs to the word as its delimiter and is not text.
        if (end < size && data[end] == ' ') {
            ++end;
            delimited = true;
        }
        if (word == "u" && hasParameter) {
            const char16_t unit = static_cast<char16_t>(static_cast<qint16>(parameter));
            UnicodeChar(at, end, unit);
            return end;
        }
        EndPiece();
        // Records where an undelimited word ended, so a piece starting exactly there knows that
        // Encode must insert a space.
        if (!delimited)
            m_bareWordEnd = end;
        // \binN skips N raw bytes as a unit; without this, binary bytes could be read as braces or
        // backslashes.
        if (word == "bin") {
            // Binary data of the given length follows; it is never text.
            if (parameter < 0 || parameter > size - end)
                throw OrmenaError(QStringLiteral("Шаблон повреждён: неверная длина двоичных данных RTF"));
            return end + parameter;
        }
        // The parameter is clamped to ±65536 before narrowing to int, which keeps huge values
        // within range for Word.
        Word(word, hasParameter, static_cast<int>(std::clamp<qint64>(parameter, -65536, 65536)));
        return end;
    }

    qint64 Symbol(qint64 at, char symbol)
    {
        switch (symbol) {
        case '\\':
        case '{':
        case '}':
            TextByte(at, at + 2, static_cast<unsigned char>(symbol), true);
            return at + 2;
        case '~':
            TextUnit(at, at + 2, u'\u00A0');
            return at + 2;
        case '-':
            TextUnit(at, at + 2, u'\u00AD');
            return at + 2;
        case '_':
            TextUnit(at, at + 2, u'\u2011');
            return at + 2;
        // \* marks the group as optional, and Word then skips it unless it is \shpinst.
        case '*':
            EndPiece();
            if (!m_groups.empty())
                Current().starred = true;
            return at + 2;
        // A backslash before a line end is a paragraph end, handled like \par.
        case '\r':
        case '\n':
            EndPiece();
            if (!m_groups.empty())
                Word("par", false, 0);
            return at + 2;
        // Every other control symbol is ignored but still ends the current piece.
        default:
            EndPiece();
            return at + 2;
        }
    }

    // Decides a fresh group's destination from its first word, then handles the state-setting
    // words and, in text, paragraph ends and stops.
    void Word(std::string_view word, bool hasParameter, int parameter)
    {
        if (m_groups.empty())
            return;
        Group &group = Current();
        m_skip = 0;
        if (group.fresh) {
            group.fresh = false;
            if (group.destination != Destination::Skip) {
                // fonttbl is checked before kSkipped, which also lists it, so the font table is
                // scanned for charsets rather than dropped.
                if (word == "fonttbl") {
                    group.destination = Destination::FontTable;
                    return;
                }
                if (OneOf(word, kStories)) {
                    if (group.destination == Destination::Text) {
                        AddStop(); // the anchor of the story in the text around it
                        m_stories.emplace_back();
                        group.story = true;
                    }
                    return;
                }
                if (word == "fldrslt") {
                    // A field's shown result belongs to the field, not to the text.
                    if (group.destination == Destination::Text)
                        AddStop();
                    group.destination = Destination::Skip;
                    return;
                }
                // A shape's instructions are starred, yet hold its text box.
                if ((group.starred && word != "shpinst") || OneOf(word, kSkipped)) {
                    if (group.destination != Destination::FontTable)
                        group.destination = Destination::Skip;
                }
            }
        }
        if (word == "uc" && hasParameter) {
            group.uc = std::clamp(parameter, 0, 16);
        } else if (word == "ansicpg" && hasParameter) {
            m_codePage = parameter;
        } else if (word == "f" && hasParameter) {
            group.font = parameter;
        } else if (word == "fcharset" && hasParameter && group.destination == Destination::FontTable) {
            m_fontCharsets.insert(group.font, parameter);
        } else if (group.destination == Destination::Text) {
            if (OneOf(word, kParagraphEnds)) {
                EndParagraph(m_stories.back());
            } else if (OneOf(word, kStops)) {
                AddStop();
            }
        }
    }

    // Uses the charset recorded for the current group's font; with no font (-1) or no recorded
    // charset, the document's code page applies.
    int CodePage()
    {
        const int font = m_groups.empty() ? -1 : Current().font;
        return CodePageOfCharset(m_fontCharsets.value(font, -1), m_codePage);
    }

    // A character of the file's code page (or an escaped ASCII one).
    void TextByte(qint64 begin, qint64 end, unsigned char byte, bool escaped)
    {
        if (ConsumeFallback(begin, end))
            return;
        if (byte < 0x80) {
            // Raw control bytes are dropped, but escaped ones such as \'0d are kept as text.
            if (byte < 0x20 && !escaped)
                return;
            TextUnit(begin, end, char16_t(byte));
            return;
        }
        const int codePage = CodePage();
        // An undecodable byte becomes a stop, so no replacement can match across it or rewrite it.
        if (!DbfCodePageKnown(codePage)) {
            // A code page we cannot decode: the text is kept as it is and never searched.
            if (!InText())
                return;
            EndPiece();
            AddStop();
            return;
        }
        const char raw = static_cast<char>(byte);
        const QString text = DecodeDbfText(&raw, 1, codePage);
        // DecodeDbfText decodes one byte at a time, so only single-byte code pages decode
        // correctly here; an empty result becomes U+FFFD.
        TextUnit(begin, end, text.isEmpty() ? u'\uFFFD' : text.at(0).unicode());
    }

    void UnicodeChar(qint64 begin, qint64 end, char16_t unit)
    {
        if (ConsumeFallback(begin, end))
            return;
        TextUnit(begin, end, unit);
        m_skip = m_groups.empty() ? 0 : Current().uc;
    }

    // The characters after \uN that stand in for it in older readers are skipped.
    bool ConsumeFallback(qint64 begin, qint64 end)
    {
        if (m_skip <= 0)
            return false;
        --m_skip;
        // If the fallback directly follows the open piece, the piece's range grows over it, so a
        // replacement also overwrites the old fallback instead of leaving it after the new text.
        if (m_pieceOpen && begin == m_pieceEnd)
            m_pieceEnd = end;
        return true;
    }

    void TextUnit(qint64 begin, qint64 end, char16_t unit)
    {
        if (!m_groups.empty())
            Current().fresh = false;
        if (!InText())
            return;
        // A gap in bytes, such as a control word in between, starts a new piece, so each piece is
        // exactly one contiguous byte range.
        if (m_pieceOpen && begin != m_pieceEnd)
            EndPiece();
        if (!m_pieceOpen) {
            m_pieceOpen = true;
            m_pieceBegin = begin;
            m_pieceText.clear();
            // For example, in "\b\'e0" a piece begins right where "\b" ended with no space;
            // writing "x" there would run on into the word "\bx".
            m_pieceAfterBareWord = begin == m_bareWordEnd;
            m_pieceUc = Current().uc;
        }
        m_pieceText += QChar(unit);
        m_pieceEnd = end;
    }

    void EndPiece()
    {
        if (!m_pieceOpen)
            return;
        m_pieceOpen = false;
        // Pieces always go to the innermost open story, which is the one being collected.
        Story &story = m_stories.back();
        story.paragraph.AddText(m_pieceText);
        story.sources.push_back(PieceSource{m_pieceBegin, m_pieceEnd, m_pieceUc, m_pieceAfterBareWord});
    }

    void AddStop()
    {
        EndPiece();
        Story &story = m_stories.back();
        story.paragraph.AddStop();
        // The empty source keeps sources in step with the paragraph's pieces.
        story.sources.emplace_back();
    }

    void EndStory()
    {
        EndParagraph(m_stories.back());
        // The body at index 0 is never popped, so m_stories.back() is always valid.
        if (m_stories.size() > 1)
            m_stories.pop_back();
    }

    void EndParagraph(Story &story)
    {
        EndPiece();
        // Apply returns true when something was replaced; only pieces that are both editable and
        // changed become edits, indexed into sources by their position.
        if (story.paragraph.Apply(m_list)) {
            const auto &pieces = story.paragraph.Pieces();
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                if (!pieces[i].editable || !pieces[i].changed)
                    continue;
                // Index i here relies on sources having grown by one for each AddText and AddStop
                // call.
                const PieceSource &source = story.sources[i];
                m_edits.push_back(Edit{source.begin, source.end, Encode(pieces[i].text, source)});
            }
        }
        // Paragraph state is reset for the next paragraph whether or not anything changed.
        story.paragraph = ParagraphText();
        story.sources.clear();
    }

    static QByteArray Encode(const QString &text, const PieceSource &source)
    {
        QByteArray out;
        // A leading space acts as the delimiter for the preceding undelimited control word; an
        // empty replacement needs none.
        if (source.afterBareWord && !text.isEmpty())
            out += ' '; // ends the control word before, which would otherwise run on
        int spaceRun = 0; // spaces written right before this character
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text.at(i).unicode();
            // spaceRun counts the spaces immediately before i. For "a   b", the spaces at i = 1, 2
            // and 3 see 0, 1 and 2, so only the middle one is escaped.
            spaceRun = i > 0 && text.at(i - 1) == u' ' ? spaceRun + 1 : 0;
            if (c == u'\\' || c == u'{' || c == u'}') {
                out += '\\';
                out += char(c);
            } else if (c == u'\t') {
                out += "\\tab ";
            } else if (c == u'\r' || c == u'\n') {
                // A CR LF pair becomes a single \line, and so does a lone CR or LF.
                if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                    ++i;
                out += "\\line ";
            } else if (c == u' ' && spaceRun % 2 == 1) {
                // LibreOffice reads two literal spaces in a row as other characters in
                // some files; every second space of a run is written as a Unicode escape.
                out += "\\u32" + (source.uc > 0 ? QByteArray(source.uc, '?') : QByteArray(" "));
            } else if (c >= 0x20 && c < 0x7F) {
                // Printable ASCII is written literally; the only ASCII characters with RTF
                // meaning, the backslash and the braces, were already escaped above.
                out += char(c);
            } else if (c == 0xA0) {
                // A no-break space goes back out as the \~ symbol it is read from.
                out += "\\~";
            } else if (c >= 0x80) {
                // The fallback "?" ends the control word itself; without one a space does.
                out += "\\u" + QByteArray::number(static_cast<qint16>(c))
                    + (source.uc > 0 ? QByteArray(source.uc, '?') : QByteArray(" "));
            }
            // other control characters have no place in the text
        }
        // Any other control character below 0x20 has been dropped silently.
        return out;
    }

    const QByteArray &m_data;
    const TaReplace &m_list;
    std::vector<Group> m_groups;
    std::vector<Story> m_stories;
    std::vector<Edit> m_edits;
    QHash<int, int> m_fontCharsets;
    // Stays at this default unless the document sets \ansicpg.
    int m_codePage = 1252;
    int m_skip = 0;
    // -1 until an undelimited control word has been seen; compared with each new piece's start.
    qint64 m_bareWordEnd = -1;
    bool m_pieceOpen = false;
    qint64 m_pieceBegin = 0;
    qint64 m_pieceEnd = 0;
    QString m_pieceText;
    bool m_pieceAfterBareWord = false;
    int m_pieceUc = 1;
};

} // namespace

// Returns false and leaves output untouched when nothing was replaced; errors in the RTF are
// thrown from Run as OrmenaError.
bool FillRtf(const QByteArray &rtf, const TaReplace &list, QByteArray &output)
{
    RtfScanner scanner(rtf, list);
    scanner.Run();
    std::vector<Edit> &edits = scanner.Edits();
    // No edits means the template has none of the list's texts, so the caller can keep the
    // original bytes.
    if (edits.empty())
        return false;
    // Stories nest, so edits from a header can be found after later body text; sorting by begin
    // restores file order for the splice.
    std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.begin < b.begin; });
    QByteArray out;
    out.reserve(rtf.size() + rtf.size() / 8);
    qint64 at = 0;
    for (const Edit &edit : edits) {
        // Copies the untouched bytes between the previous edit's end and this edit's begin, then
        // the new text.
        out.append(rtf.constData() + at, edit.begin - at);
        out += edit.text;
        at = edit.end;
    }
    out.append(rtf.constData() + at, rtf.size() - at);
    output = std::move(out);
    return true;
}
