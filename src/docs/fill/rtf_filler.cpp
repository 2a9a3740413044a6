#include "docs/fill/rtf_filler.h"

#include "common/errors.h"
#include "common/text_code_pages.h"
#include "docs/fill/fill_needs_office.h"
#include "docs/fill/paragraph_text.h"

#include <QHash>

#include <algorithm>
#include <optional>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Deeper nesting than any word processor writes: the file is damaged or hostile.
constexpr int kMaxDepth = 4096;
// The field's kind is the first word of its instruction: no more is kept.
constexpr qsizetype kMaxInstruction = 64;
// A symbol font's bytes are its pictures, not letters of any code page.
constexpr int kSymbolCodePage = -2;

enum class Destination { Text, Skip, FontTable, Instruction };
// Which of a run's fonts applies: the plain one, or the associated one of
// high-ANSI or double-byte characters (\hich, \dbch).
enum class RunType { Plain, High, DoubleByte };

struct Group {
    Destination destination = Destination::Text;
    int uc = 1;
    int font = -1;         // \f
    int encodingFont = -1; // the font whose code page decodes bytes; -1: none yet
    RunType runType = RunType::Plain;
    int field = -1;        // the field this group belongs to
    bool fresh = true;     // no control word or text read in the group yet
    bool starred = false;
    bool story = false;    // the group opened a story of its own
    bool resultStop = false; // a field's result: a stop follows it
    bool skipNextGroup = false; // \upr: its first group is the ANSI copy of its \ud
    bool inTable = false;  // \intbl (or \itap) in effect
};

struct PieceSource {
    qint64 begin = 0;
    qint64 end = 0;
    int uc = 1;
    bool afterBareWord = false; // a control word ends right before without a delimiter
    std::size_t firstChar = 0;  // the piece's characters' places in Story::starts
    std::size_t charCount = 0;
};

struct Story {
    ParagraphText paragraph;
    std::vector<PieceSource> sources;
    std::vector<qint64> starts; // where each character of the pieces begins in the file
    Story() { paragraph.TrackOrigins(); }
};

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

// The code page of a font's \fcharset; fallback (the document's \ansicpg)
// for the default character set; 0 for a set the format does not name.
int CodePageOfCharset(int charset, int fallback)
{
    switch (charset) {
    case 0: return 1252;
    case 1: return fallback;
    case 2: return kSymbolCodePage;
    case 77: return 10000;
    case 78: return 10001;
    case 79: return 10003;
    case 80: return 10008;
    case 81: return 10002;
    case 83: return 10005;
    case 84: return 10004;
    case 85: return 10006;
    case 86: return 10081;
    case 87: return 10021;
    case 88: return 10029;
    case 89: return 10007;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178:
    case 179:
    case 180: return 1256;
    case 181: return 1255;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return charset < 0 ? fallback : 0;
    }
}

template <std::size_t N>
bool OneOf(std::string_view value, const std::string_view (&list)[N])
{
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// Destinations whose text is not the document's visible text: tables of the
// document, its properties, pictures and objects, bookmarks, index and
// table-of-contents entries (hidden fields), comments, automatic numbering
// (the office makes it anew), note separators, the copy of a nested table
// for readers without nested tables, and the data of form fields.
const std::string_view kSkipped[] = {
    "fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "objdata", "datafield",
    "themedata", "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "listtable", "listoverridetable",
    "rsidtbl", "generator", "revtbl", "mmathPr", "sp", "sn", "sv", "nonshppict", "bkmkstart", "bkmkend", "filetbl",
    "pgdsctbl", "xe", "tc", "tcn", "template", "docvar", "listtext", "pntext", "pn", "pntxta", "pntxtb",
    "shppict", "blipuid", "atnid", "atnauthor", "annotation", "atrfstart", "atrfend", "protusertbl", "userprops",
    "fchars", "lchars", "wgrffmtfilter", "ftnsep", "ftnsepc", "ftncn", "aftnsep", "aftnsepc", "aftncn",
    "nonesttables", "formfield"};
// Starred destinations that hold document text: a shape's instructions hold
// its text box (\shptxt); the properties of a nested table's row are read by
// the office with any text in them; \ud is the Unicode text of a \upr.
// Every other starred destination is skipped, as the format tells a reader
// that does not know it to do.
const std::string_view kStarredText[] = {"shpinst", "nesttableprops", "ud"};
// Groups that hold a story of their own.
const std::string_view kStories[] = {
    "header", "headerl", "headerr", "headerf", "footer", "footerl", "footerr", "footerf", "footnote",
    "shptxt", "shprslt", "txbxcontent", "dptxbxtext"};
// Control words that end a paragraph.
const std::string_view kParagraphEnds[] = {"par", "sect", "row", "nestrow"};
// Control words that stand for a character of their own. A comment's anchor
// (\chatn) is none: the office's search runs across it.
const std::string_view kStops[] = {
    "tab", "line", "page", "column", "emdash", "endash", "emspace", "enspace", "qmspace", "bullet", "lquote",
    "rquote", "ldblquote", "rdblquote", "zwj", "zwnj", "zwbo", "zwnbo", "chftn", "chpgn", "chdate", "chtime",
    "sectnum", "ltrmark", "rtlmark", "softline", "softpage", "softcol"};

// Writes text as RTF. afterBareWord: a control word ends right before
// without a delimiter. previous and next: the characters written before and
// after, for runs of spaces.
QByteArray EncodeText(const QString &text, int uc, bool afterBareWord, QChar previous, QChar next)
{
    QByteArray out;
    if (afterBareWord && !text.isEmpty())
        out += ' '; // ends the control word before, which would otherwise run on
    int spaceRun = previous == u' ' ? 1 : 0; // spaces written right before this character
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (i > 0)
            spaceRun = text.at(i - 1) == u' ' ? spaceRun + 1 : 0;
        if (c == u'\\' || c == u'{' || c == u'}') {
            out += '\\';
            out += char(c);
        } else if (c == u'\t') {
            out += "\\tab ";
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            out += "\\line ";
        } else if (c == u' ' && (spaceRun % 2 == 1 || (i + 1 == text.size() && next == u' '))) {
            // LibreOffice reads two literal spaces in a row as other characters
            // (U+2006 and a space): no two literal spaces may meet, so every second
            // space of a run is written as a Unicode escape, and so is a last space
            // that a space of the template follows.
            out += "\\u32" + (uc > 0 ? QByteArray(uc, '?') : QByteArray(" "));
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else if (c == 0xA0) {
            out += "\\~";
        } else if (c >= 0x80) {
            // The fallback "?" ends the control word itself; without one a space does.
            out += "\\u" + QByteArray::number(static_cast<qint16>(c)) + (uc > 0 ? QByteArray(uc, '?') : QByteArray(" "));
        }
        // other control characters have no place in the text
    }
    return out;
}

class RtfScanner {
public:
    RtfScanner(const QByteArray &rtf, const TaReplace &list, QString *markerText)
        : m_data(rtf), m_list(list), m_markerText(markerText)
    {
    }

    void Run()
    {
        const char *data = m_data.constData();
        const qint64 size = m_data.size();
        if (size < 5 || std::memcmp(data, "{\\rtf", 5) != 0)
            throw OrmenaError(QStringLiteral("Шаблон повреждён: файл не является документом RTF"));
        m_stories.emplace_back(); // the body
        qint64 at = 0;
        bool closed = false;
        while (at < size && !closed) {
            const char c = data[at];
            if (c == '{') {
                EndPiece();
                if (m_groups.size() >= static_cast<std::size_t>(kMaxDepth))
                    throw OrmenaError(QStringLiteral("Шаблон повреждён: слишком глубокая вложенность групп RTF"));
                Group group = m_groups.empty() ? Group() : m_groups.back();
                group.fresh = true;
                group.starred = false;
                group.story = false;
                group.resultStop = false;
                group.skipNextGroup = false;
                if (!m_groups.empty() && m_groups.back().skipNextGroup) {
                    m_groups.back().skipNextGroup = false;
                    group.destination = Destination::Skip;
                }
                m_groups.push_back(group);
                m_skip = 0;
                ++at;
            } else if (c == '}') {
                EndPiece();
                if (m_groups.empty())
                    throw OrmenaError(QStringLiteral("Шаблон повреждён: лишняя закрывающая скобка RTF"));
                if (m_groups.back().story)
                    EndStory();
                const bool resultStop = m_groups.back().resultStop;
                m_groups.pop_back();
                if (resultStop)
                    AddStop(); // the end of a field's result
                m_skip = 0;
                ++at;
                closed = m_groups.empty();
            } else if (c == '\\') {
                at = Control(at);
            } else if (c == '\r' || c == '\n') {
                ++at; // line ends of the file are not text
            } else {
                if (m_groups.empty())
                    throw OrmenaError(QStringLiteral("Шаблон повреждён: текст вне группы RTF"));
                if (c == '\t') {
                    EndPiece();
                    AddStop();
                } else {
                    TextByte(at, at + 1, static_cast<unsigned char>(c), false);
                }
                ++at;
            }
        }
        if (!closed)
            throw OrmenaError(QStringLiteral("Шаблон повреждён: документ RTF обрезан (не закрыты группы)"));
        if (m_unreadable)
            throw FillNeedsOffice(
                QStringLiteral("текст шаблона записан в кодовой странице %1, которую программа не читает").arg(*m_unreadable));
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
        while (end < size && IsDigit(data[end]) && parameter < 100000000000LL) {
            parameter = parameter * 10 + (data[end] - '0');
            hasParameter = true;
            ++end;
        }
        if (negative)
            parameter = -parameter;
        bool delimited = false;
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
        if (!delimited)
            m_bareWordEnd = end;
        if (word == "bin") {
            // Binary data of the given length follows; it is never text.
            if (parameter < 0 || parameter > size - end)
                throw OrmenaError(QStringLiteral("Шаблон повреждён: неверная длина двоичных данных RTF"));
            return end + parameter;
        }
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
        case '*':
            EndPiece();
            if (!m_groups.empty())
                Current().starred = true;
            return at + 2;
        case '\r':
        case '\n':
            EndPiece();
            if (!m_groups.empty())
                Word("par", false, 0);
            return at + 2;
        default:
            EndPiece();
            return at + 2;
        }
    }

    // The first control word of a group that names its destination.
    void OpenDestination(Group &group, std::string_view word)
    {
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
        if (word == "field") {
            group.field = static_cast<int>(m_instructions.size());
            m_instructions.emplace_back();
            return;
        }
        if (word == "fldinst") {
            // Outside a field an instruction belongs to nothing.
            group.destination = group.field >= 0 ? Destination::Instruction : Destination::Skip;
            return;
        }
        if (word == "fldrslt") {
            // A field's shown result is text. The office reads a hyperlink as
            // linked text joined to the text around it; any other field's
            // result stands apart from it.
            if (group.destination == Destination::Text && !IsHyperlink(group.field)) {
                AddStop();
                group.resultStop = true;
            }
            return;
        }
        if (word == "upr") {
            group.skipNextGroup = true;
            return;
        }
        if (group.starred ? !OneOf(word, kStarredText) : OneOf(word, kSkipped))
            group.destination = Destination::Skip;
    }

    bool IsHyperlink(int field) const
    {
        if (field < 0)
            return false;
        const QString instruction = m_instructions[static_cast<std::size_t>(field)].trimmed();
        qsizetype letters = 0;
        while (letters < instruction.size() && instruction.at(letters).isLetter())
            ++letters;
        return instruction.left(letters).compare(QLatin1String("HYPERLINK"), Qt::CaseInsensitive) == 0;
    }

    void Word(std::string_view word, bool hasParameter, int parameter)
    {
        if (m_groups.empty())
            return;
        Group &group = Current();
        m_skip = 0;
        if (group.fresh) {
            group.fresh = false;
            if (group.destination == Destination::Text || group.destination == Destination::Instruction)
                OpenDestination(group, word);
        }
        if (word == "uc" && hasParameter) {
            group.uc = std::clamp(parameter, 0, 16);
        } else if (word == "ansicpg" && hasParameter) {
            m_codePage = parameter;
        } else if (word == "f" && hasParameter) {
            group.font = parameter;
            group.encodingFont = parameter;
        } else if (word == "af" && hasParameter) {
            if (group.runType != RunType::Plain && group.destination != Destination::FontTable)
                group.encodingFont = parameter;
        } else if (word == "loch") {
            group.runType = RunType::Plain;
        } else if (word == "hich") {
            group.runType = RunType::High;
        } else if (word == "dbch") {
            group.runType = RunType::DoubleByte;
        } else if (word == "fcharset" && hasParameter && group.destination == Destination::FontTable) {
            m_fontCharsets.insert(group.font, parameter);
        } else if (word == "cpg" && hasParameter && group.destination == Destination::FontTable) {
            m_fontCodePages.insert(group.font, parameter);
        } else if (word == "intbl") {
            group.inTable = true;
        } else if (word == "itap") {
            // A nesting level puts the paragraph in a table; level 0 next to
            // \intbl contradicts it and leaves it there (\pard takes it out).
            if (hasParameter && parameter > 0)
                group.inTable = true;
        } else if (word == "pard") {
            group.inTable = false;
        } else if (group.destination == Destination::Text) {
            if (OneOf(word, kParagraphEnds)) {
                EndParagraph(m_stories.back());
            } else if (word == "cell" || word == "nestcell") {
                // The office joins the text on both sides of a cell end that
                // stands outside a table.
                if (group.inTable)
                    EndParagraph(m_stories.back());
            } else if (OneOf(word, kStops)) {
                AddStop();
            }
        }
    }

    int CodePage()
    {
        // Text before any font is in the document's code page, as the office reads it.
        const int font = m_groups.empty() ? -1 : Current().encodingFont;
        const auto page = m_fontCodePages.constFind(font);
        if (page != m_fontCodePages.constEnd() && *page > 0)
            return *page;
        const int codePage = CodePageOfCharset(m_fontCharsets.value(font, -1), m_codePage);
        return codePage == 0 ? -1 : codePage;
    }

    // A character of the file's code page (or an escaped ASCII one).
    void TextByte(qint64 begin, qint64 end, unsigned char byte, bool escaped)
    {
        if (ConsumeFallback(begin, end))
            return;
        if (!m_groups.empty() && Current().destination == Destination::Instruction) {
            Current().fresh = false;
            QString &instruction = m_instructions[static_cast<std::size_t>(Current().field)];
            if (instruction.size() < kMaxInstruction && byte >= 0x20 && byte < 0x7F)
                instruction += QLatin1Char(static_cast<char>(byte));
            return;
        }
        if (m_leadOpen) {
            // The trail byte of a double-byte character: any byte, an ASCII one included.
            m_leadOpen = false;
            const QString text = DecodeCodePageChar(m_leadCodePage, m_lead, byte);
            for (const QChar unit : text)
                TextUnit(m_leadBegin, end, unit.unicode());
            return;
        }
        if (byte < 0x80) {
            if (byte < 0x20 && !escaped)
                return;
            TextUnit(begin, end, char16_t(byte));
            return;
        }
        if (!m_groups.empty())
            Current().fresh = false;
        if (!InText())
            return;
        const int codePage = CodePage();
        if (codePage == kSymbolCodePage) {
            // A symbol font's character matches no name: it stands apart.
            EndPiece();
            AddStop();
            return;
        }
        if (codePage < 0 || !CodePageReadable(codePage)) {
            // Told once the whole file is read: a damaged file is refused as damaged.
            if (!m_unreadable)
                m_unreadable = codePage < 0 ? QStringLiteral("неизвестного набора символов") : QString::number(codePage);
            EndPiece();
            AddStop();
            return;
        }
        if (CodePageIsDoubleByte(codePage) && CodePageLeadByte(codePage, byte)) {
            m_leadOpen = true;
            m_lead = byte;
            m_leadBegin = begin;
            m_leadCodePage = codePage;
            return;
        }
        const QString text = DecodeCodePageChar(codePage, byte);
        for (const QChar unit : text)
            TextUnit(begin, end, unit.unicode());
    }

    // A lead byte whose trail byte never came (a group or control word cut
    // the pair) is no character.
    void DropLead()
    {
        m_leadOpen = false;
    }

    void UnicodeChar(qint64 begin, qint64 end, char16_t unit)
    {
        if (ConsumeFallback(begin, end))
            return;
        DropLead();
        TextUnit(begin, end, unit);
        m_skip = m_groups.empty() ? 0 : Current().uc;
    }

    // The characters after \uN that stand in for it in older readers are
    // skipped. They belong to the piece, also past a line end of the file
    // (a writer wraps its lines anywhere): a rewritten piece takes its
    // fallback along instead of leaving it behind as a character of its own.
    bool ConsumeFallback(qint64 begin, qint64 end)
    {
        if (m_skip <= 0)
            return false;
        --m_skip;
        if (m_pieceOpen && OnlyLineEndsBetween(m_pieceEnd, begin))
            m_pieceEnd = end;
        return true;
    }

    bool OnlyLineEndsBetween(qint64 from, qint64 to) const
    {
        if (from > to)
            return false;
        for (qint64 at = from; at < to; ++at)
            if (m_data.at(at) != '\r' && m_data.at(at) != '\n')
                return false;
        return true;
    }

    void TextUnit(qint64 begin, qint64 end, char16_t unit)
    {
        if (!m_groups.empty())
            Current().fresh = false;
        if (!InText())
            return;
        // Both halves of a surrogate pair decoded from one pair of bytes start there.
        if (m_pieceOpen && begin != m_pieceEnd && !(begin == m_pieceLastBegin && end == m_pieceEnd))
            EndPiece();
        Story &story = m_stories.back();
        if (!m_pieceOpen) {
            m_pieceOpen = true;
            m_pieceBegin = begin;
            m_pieceText.clear();
            m_pieceAfterBareWord = begin == m_bareWordEnd;
            m_pieceUc = Current().uc;
            m_pieceFirstChar = story.starts.size();
        }
        m_pieceText += QChar(unit);
        story.starts.push_back(begin);
        m_pieceLastBegin = begin;
        m_pieceEnd = end;
    }

    void EndPiece()
    {
        DropLead();
        if (!m_pieceOpen)
            return;
        m_pieceOpen = false;
        Story &story = m_stories.back();
        story.paragraph.AddText(m_pieceText);
        story.sources.push_back(
            PieceSource{m_pieceBegin, m_pieceEnd, m_pieceUc, m_pieceAfterBareWord, m_pieceFirstChar,
                        static_cast<std::size_t>(m_pieceText.size())});
    }

    void AddStop()
    {
        EndPiece();
        Story &story = m_stories.back();
        story.paragraph.AddStop();
        story.sources.emplace_back();
    }

    void EndStory()
    {
        EndParagraph(m_stories.back());
        if (m_stories.size() > 1)
            m_stories.pop_back();
    }

    void EndParagraph(Story &story)
    {
        EndPiece();
        if (story.paragraph.Apply(m_list)) {
            const auto &pieces = story.paragraph.Pieces();
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                if (!pieces[i].editable || !pieces[i].changed)
                    continue;
                const PieceSource &source = story.sources[i];
                m_edits.push_back(Edit{source.begin, source.end, Encode(pieces[i], source, story.starts)});
            }
        }
        if (m_markerText)
            story.paragraph.AppendTextWithMarkers(*m_markerText);
        story.paragraph = ParagraphText();
        story.paragraph.TrackOrigins();
        story.sources.clear();
        story.starts.clear();
    }

    // The piece's new bytes: each character no match touched as it was
    // stored (its escape, code page and fallback), the replacements written anew.
    QByteArray Encode(const ParagraphText::Piece &piece, const PieceSource &source,
                      const std::vector<qint64> &starts) const
    {
        const auto start = [&](int c) { return starts[source.firstChar + static_cast<std::size_t>(c)]; };
        const int count = static_cast<int>(source.charCount);
        // Where the stored bytes of character c end.
        const auto stop = [&](int c) {
            for (int next = c + 1; next < count; ++next)
                if (start(next) > start(c))
                    return start(next);
            return source.end;
        };
        QByteArray out;
        const std::vector<int> &origin = piece.origin;
        const qsizetype size = piece.text.size();
        qsizetype i = 0;
        while (i < size) {
            qsizetype j = i + 1;
            if (origin[static_cast<std::size_t>(i)] >= 0) {
                while (j < size && origin[static_cast<std::size_t>(j)] == origin[static_cast<std::size_t>(j - 1)] + 1)
                    ++j;
                const qint64 from = start(origin[static_cast<std::size_t>(i)]);
                const qint64 to = stop(origin[static_cast<std::size_t>(j - 1)]);
                out.append(m_data.constData() + from, to - from);
            } else {
                while (j < size && origin[static_cast<std::size_t>(j)] < 0)
                    ++j;
                out += EncodeText(piece.text.mid(i, j - i), source.uc, i == 0 && source.afterBareWord,
                                  i > 0 ? piece.text.at(i - 1) : QChar(), j < size ? piece.text.at(j) : QChar());
            }
            i = j;
        }
        return out;
    }

    const QByteArray &m_data;
    const TaReplace &m_list;
    QString *m_markerText;
    std::vector<Group> m_groups;
    std::vector<Story> m_stories;
    std::vector<Edit> m_edits;
    QHash<int, int> m_fontCharsets;
    QHash<int, int> m_fontCodePages;
    std::vector<QString> m_instructions; // of each field, by its number
    int m_codePage = 1252;
    int m_skip = 0;
    qint64 m_bareWordEnd = -1;
    bool m_pieceOpen = false;
    qint64 m_pieceBegin = 0;
    qint64 m_pieceEnd = 0;
    qint64 m_pieceLastBegin = -1;
    std::size_t m_pieceFirstChar = 0;
    QString m_pieceText;
    bool m_pieceAfterBareWord = false;
    int m_pieceUc = 1;
    bool m_leadOpen = false; // a double-byte character's lead byte waits for its trail byte
    unsigned char m_lead = 0;
    qint64 m_leadBegin = 0;
    int m_leadCodePage = 0;
    std::optional<QString> m_unreadable; // the first code page of text nothing here decodes
};

} // namespace

bool FillRtf(const QByteArray &rtf, const TaReplace &list, QByteArray &output, QString *markerText)
{
    RtfScanner scanner(rtf, list, markerText);
    scanner.Run();
    std::vector<Edit> &edits = scanner.Edits();
    if (edits.empty())
        return false;
    std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.begin < b.begin; });
    QByteArray out;
    out.reserve(rtf.size() + rtf.size() / 8);
    qint64 at = 0;
    for (const Edit &edit : edits) {
        out.append(rtf.constData() + at, edit.begin - at);
        out += edit.text;
        at = edit.end;
    }
    out.append(rtf.constData() + at, rtf.size() - at);
    output = std::move(out);
    return true;
}
