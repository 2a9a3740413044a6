#include "docs/xml_part_filler.h"

#include "common/errors.h"
#include "docs/paragraph_text.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kWordMain = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kWordStrict = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr std::string_view kOdfText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view kOdfOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kCompatibility = "http://schemas.openxmlformats.org/markup-compatibility/2006";
constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";

// An element or attribute name: namespace, local name, prefix.
struct Name {
    std::string_view ns;
    std::string_view local;
    std::string_view prefix;
};

template <std::size_t N>
bool OneOf(std::string_view value, const std::string_view (&list)[N])
{
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// What an element is to the filler.
enum class Kind {
    Other,
    Paragraph,   // w:p, text:p, text:h
    Run,         // w:r
    WordText,    // w:t inside a run: its characters are a piece
    OdfSpan,     // text:p, text:h, text:span, text:a: direct characters are pieces
    Skipped,     // nothing below is the document's visible text (comments, deleted changes)
};

struct Element {
    Kind kind;
    bool skipped;            // this or an ancestor is Skipped
    std::size_t bindings;    // namespace bindings in scope before this element
};

// A namespace prefix declared by an xmlns attribute ("" for the default namespace).
struct Binding {
    std::string prefix;
    std::string uri;
};

struct Edit {
    qint64 begin;
    qint64 end;
    QByteArray text;
};

// Where a piece's text lies in the part.
struct PieceSource {
    QByteArray raw;          // the piece's characters, UTF-8, as the parser gave them
    bool stop = false;       // a character of its own, no text
    qint64 begin = 0;
    qint64 end = 0;
    qint64 tagEnd = -1;      // end of the w:t start tag, for xml:space
    bool preserve = true;    // the w:t keeps its spaces already
    QByteArray prefix;       // prefix of the element names to write
};

// A paragraph's pieces are kept as the parser gave them; their text is built
// only for a paragraph that holds the character every name holds.
struct OpenParagraph {
    std::vector<PieceSource> sources; // in the paragraph's order, stops included
    bool mayChange = false;
};

bool IsXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// Characters XML can carry, escaped; others (control characters) are dropped.
void AppendEscaped(QByteArray &out, const QString &text)
{
    const bool surrogates = std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); });
    if (!surrogates) {
        // Every character is one UTF-16 unit: the forbidden ones are the C0
        // controls (one byte each in UTF-8) and U+FFFE, U+FFFF (EF BF BE, EF BF BF).
        const QByteArray utf8 = text.toUtf8();
        const auto *p = reinterpret_cast<const unsigned char *>(utf8.constData());
        const qsizetype n = utf8.size();
        out.reserve(out.size() + n + 16);
        for (qsizetype i = 0; i < n; ++i) {
            const unsigned char c = p[i];
            switch (c) {
            case '&': out += "&amp;"; continue;
            case '<': out += "&lt;"; continue;
            case '>': out += "&gt;"; continue;
            case 0x9:
            case 0xA:
            case 0xD: out += static_cast<char>(c); continue;
            default: break;
            }
            if (c < 0x20)
                continue;
            if (c == 0xEF && i + 2 < n && p[i + 1] == 0xBF && (p[i + 2] == 0xBE || p[i + 2] == 0xBF)) {
                i += 2;
                continue;
            }
            out += static_cast<char>(c);
        }
        return;
    }
    for (const char32_t c : text.toUcs4()) {
        if (!IsXmlChar(c))
            continue;
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += QString::fromUcs4(&c, 1).toUtf8();
        }
    }
}

QByteArray Tag(const QByteArray &prefix, const char *local, const char *rest = "")
{
    QByteArray tag = "<";
    if (!prefix.isEmpty())
        tag += prefix + ':';
    return tag + local + rest;
}

// Splits text at line breaks ("\r\n", "\r", "\n") and tabs: kind 'n', 't' or 0 for text.
template <typename Sink>
void ForEachFragment(const QString &text, Sink sink)
{
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r' && c != u'\t')
            continue;
        sink(0, text.mid(from, i - from));
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        sink(c == u'\t' ? 't' : 'n', QString());
        from = i + 1;
    }
    sink(0, text.mid(from));
}

// The characters of a w:t element; a tab or line break closes the element and
// continues the text after a w:tab or w:br in the same run.
QByteArray EncodeWordText(const QString &text, const QByteArray &prefix)
{
    const QByteArray p = prefix.isEmpty() ? QByteArray() : prefix + ':';
    QByteArray out;
    ForEachFragment(text, [&](char kind, const QString &fragment) {
        if (kind == 0)
            AppendEscaped(out, fragment);
        else
            out += "</" + p + "t><" + p + (kind == 't' ? "tab" : "br") + "/><" + p + "t xml:space=\"preserve\">";
    });
    return out;
}

// OpenDocument text: white space in characters collapses on reading, so every
// space that is not a single one between two other characters is a text:s.
QByteArray EncodeOdfText(const QString &text, const QByteArray &prefix)
{
    QByteArray out;
    ForEachFragment(text, [&](char kind, const QString &fragment) {
        if (kind != 0) {
            out += Tag(prefix, kind == 't' ? "tab" : "line-break", "/>");
            return;
        }
        for (qsizetype i = 0; i < fragment.size(); ++i) {
            if (fragment.at(i) != u' ') {
                qsizetype j = i;
                while (j < fragment.size() && fragment.at(j) != u' ')
                    ++j;
                AppendEscaped(out, fragment.mid(i, j - i));
                i = j - 1;
                continue;
            }
            const bool single =
                i > 0 && fragment.at(i - 1) != u' ' && i + 1 < fragment.size() && fragment.at(i + 1) != u' ';
            out += single ? QByteArray(" ") : Tag(prefix, "s", "/>");
        }
    });
    return out;
}

class PartFiller {
public:
    PartFiller(XmlDialect dialect, const PreparedReplace &list) : m_dialect(dialect), m_list(list) {}

    void Run(const QByteArray &xml, const QString &partName)
    {
        // Namespaces are resolved here rather than by expat: expat would build
        // the full name of every element and attribute, and only a few are looked at.
        XML_Parser parser = XML_ParserCreate(nullptr);
        if (!parser)
            throw OrmenaError(QStringLiteral("Недостаточно памяти для чтения шаблона"));
        m_parser = parser;
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &PartFiller::OnStart, &PartFiller::OnEnd);
        XML_SetCharacterDataHandler(parser, &PartFiller::OnCharacters);
        XML_SetCdataSectionHandler(parser, &PartFiller::OnCdataStart, &PartFiller::OnCdataEnd);
        XML_SetStartDoctypeDeclHandler(parser, &PartFiller::OnDoctype);
        const XML_Status status = XML_Parse(parser, xml.constData(), static_cast<int>(xml.size()), XML_TRUE);
        QString reason;
        if (m_doctype)
            reason = QStringLiteral("недопустимое объявление типа документа (DOCTYPE)");
        else if (m_unbound)
            reason = QString::fromUtf8(XML_ErrorString(XML_ERROR_UNBOUND_PREFIX));
        else if (status != XML_STATUS_OK)
            reason = QString::fromUtf8(XML_ErrorString(XML_GetErrorCode(parser)));
        // The line is counted over the whole text read so far: only for an error.
        XML_Size line = 0;
        XML_Size column = 0;
        if (!reason.isEmpty()) {
            line = XML_GetCurrentLineNumber(parser);
            column = XML_GetCurrentColumnNumber(parser);
        }
        XML_ParserFree(parser);
        if (!reason.isEmpty())
            throw OrmenaError(QStringLiteral("Шаблон повреждён: ошибка XML в части «%1» (строка %2, позиция %3): %4")
                                  .arg(partName)
                                  .arg(line)
                                  .arg(column + 1)
                                  .arg(reason));
    }

    std::vector<Edit> &Edits() { return m_edits; }

private:
    static void OnStart(void *self, const XML_Char *name, const XML_Char **attributes)
    {
        static_cast<PartFiller *>(self)->Start(name, attributes);
    }
    static void OnEnd(void *self, const XML_Char *) { static_cast<PartFiller *>(self)->End(); }
    static void OnCharacters(void *self, const XML_Char *text, int length)
    {
        static_cast<PartFiller *>(self)->Characters(text, length);
    }
    static void OnCdataStart(void *self) { static_cast<PartFiller *>(self)->m_cdata = true; }
    static void OnCdataEnd(void *self) { static_cast<PartFiller *>(self)->m_cdata = false; }
    static void OnDoctype(void *self, const XML_Char *, const XML_Char *, const XML_Char *, int)
    {
        auto *filler = static_cast<PartFiller *>(self);
        filler->m_doctype = true;
        XML_StopParser(filler->m_parser, XML_FALSE);
    }

    Kind Parent() const { return m_stack.empty() ? Kind::Other : m_stack.back().kind; }
    // The element whose direct characters are pieces of the paragraph's text.
    bool ParentHoldsText() const
    {
        const Kind parent = Parent();
        if (m_dialect == XmlDialect::WordprocessingML)
            return parent == Kind::WordText;
        return parent == Kind::OdfSpan || parent == Kind::Paragraph;
    }
    bool Skipped() const { return !m_stack.empty() && m_stack.back().skipped; }

    // The namespace a prefix stands for in the current element, or null when
    // no xmlns attribute in scope declares it.
    const std::string *Lookup(std::string_view prefix)
    {
        if (m_cacheValid && m_cachePrefix == prefix)
            return m_cacheUri;
        const std::string *uri = nullptr;
        for (auto binding = m_bindings.rbegin(); binding != m_bindings.rend(); ++binding)
            if (binding->prefix == prefix) {
                uri = &binding->uri;
                break;
            }
        m_cacheValid = true;
        m_cachePrefix.assign(prefix);
        m_cacheUri = uri;
        return uri;
    }

    // Splits "prefix:local" and finds its namespace; an element without a
    // prefix is in the default namespace, an attribute in none.
    Name Resolve(const char *raw, bool element)
    {
        static const std::string xmlNs(kXmlNs);
        std::string_view all(raw);
        Name name;
        const std::size_t colon = all.find(':');
        if (colon == std::string_view::npos) {
            name.local = all;
            if (element)
                if (const std::string *uri = Lookup(std::string_view()))
                    name.ns = *uri;
            return name;
        }
        name.prefix = all.substr(0, colon);
        name.local = all.substr(colon + 1);
        if (name.prefix == "xml") {
            name.ns = xmlNs;
        } else if (const std::string *uri = Lookup(name.prefix); uri && !uri->empty()) {
            name.ns = *uri;
        } else {
            m_unbound = true;
            XML_StopParser(m_parser, XML_FALSE);
        }
        return name;
    }

    // Takes the element's xmlns attributes into scope and checks the prefixes
    // of the others; false once the parse is stopped.
    bool Bind(const char **attributes)
    {
        bool declared = false;
        for (const char **a = attributes; *a; a += 2) {
            const std::string_view attribute(a[0]);
            if (attribute == "xmlns") {
                m_bindings.push_back(Binding{std::string(), a[1]});
                declared = true;
            } else if (attribute.substr(0, 6) == "xmlns:") {
                m_bindings.push_back(Binding{std::string(attribute.substr(6)), a[1]});
                declared = true;
            }
        }
        if (declared)
            m_cacheValid = false;
        for (const char **a = attributes; *a && !m_unbound; a += 2) {
            const std::string_view attribute(a[0]);
            if (attribute.find(':') != std::string_view::npos && attribute.substr(0, 6) != "xmlns:")
                Resolve(a[0], false);
        }
        return !m_unbound;
    }

    void Start(const char *rawName, const char **attributes)
    {
        FinishPiece();
        const std::size_t bindings = m_bindings.size();
        if (!Bind(attributes))
            return;
        const Name name = Resolve(rawName, true);
        if (m_unbound)
            return;
        const bool skipped = Skipped();
        Kind kind = skipped ? Kind::Other : Classify(name);
        if (kind == Kind::Paragraph) {
            m_paragraphs.emplace_back();
            m_prefix = QByteArray(name.prefix.data(), static_cast<qsizetype>(name.prefix.size()));
        } else if (kind == Kind::WordText) {
            m_tagEnd = XML_GetCurrentByteIndex(m_parser) + XML_GetCurrentByteCount(m_parser);
            m_preserve = false;
            for (const char **a = attributes; *a; a += 2) {
                const Name attribute = Resolve(a[0], false);
                if (attribute.ns == kXmlNs && attribute.local == "space")
                    m_preserve = std::strcmp(a[1], "preserve") == 0;
            }
            m_prefix = QByteArray(name.prefix.data(), static_cast<qsizetype>(name.prefix.size()));
        } else if (kind == Kind::OdfSpan) {
            m_prefix = QByteArray(name.prefix.data(), static_cast<qsizetype>(name.prefix.size()));
        } else if (kind == Kind::Other && !skipped && IsStop(name)) {
            Stop();
        }
        m_stack.push_back(Element{kind, skipped || kind == Kind::Skipped, bindings});
    }

    Kind Classify(const Name &name) const
    {
        if (m_dialect == XmlDialect::WordprocessingML) {
            if (name.ns != kWordMain && name.ns != kWordStrict)
                return Kind::Other;
            if (name.local == "p")
                return Kind::Paragraph;
            if (name.local == "r")
                return Kind::Run;
            if (name.local == "t" && Parent() == Kind::Run)
                return Kind::WordText;
            return Kind::Other;
        }
        if (name.ns == kOdfOffice && name.local == "annotation")
            return Kind::Skipped;
        if (name.ns != kOdfText)
            return Kind::Other;
        if (name.local == "p" || name.local == "h")
            return Kind::Paragraph;
        if (name.local == "tracked-changes" || name.local == "note-citation")
            return Kind::Skipped;
        if ((name.local == "span" || name.local == "a") && ParentHoldsText())
            return Kind::OdfSpan;
        return Kind::Other;
    }

    // An element inside a paragraph's text that stands for a character of its own.
    bool IsStop(const Name &name) const
    {
        if (m_paragraphs.empty())
            return false;
        if (m_dialect == XmlDialect::WordprocessingML) {
            static const std::string_view stops[] = {
                "tab", "br", "cr", "sym", "noBreakHyphen", "softHyphen", "footnoteReference", "endnoteReference",
                "drawing", "pict", "object", "fldChar", "ptab", "separator", "continuationSeparator",
                "annotationRef", "commentReference", "footnoteRef", "endnoteRef", "pgNum", "dayShort", "monthShort",
                "yearShort", "dayLong", "monthLong", "yearLong", "ruby"};
            if (Parent() != Kind::Run)
                return false;
            if (name.ns == kCompatibility)
                return name.local == "AlternateContent";
            return (name.ns == kWordMain || name.ns == kWordStrict) && OneOf(name.local, stops);
        }
        if (!ParentHoldsText())
            return false;
        // Marks without a character of their own keep the text around them joined.
        static const std::string_view marks[] = {
            "bookmark", "bookmark-start", "bookmark-end", "reference-mark", "reference-mark-start",
            "reference-mark-end", "soft-page-break", "change", "change-start", "change-end", "toc-mark",
            "toc-mark-start", "toc-mark-end", "alphabetical-index-mark", "alphabetical-index-mark-start",
            "alphabetical-index-mark-end", "user-index-mark", "user-index-mark-start", "user-index-mark-end"};
        if (name.ns == kOdfText && OneOf(name.local, marks))
            return false;
        if (name.ns == kOdfOffice && name.local == "annotation-end")
            return false;
        return true;
    }

    void Stop()
    {
        PieceSource stop;
        stop.stop = true;
        m_paragraphs.back().sources.push_back(std::move(stop));
    }

    void Characters(const char *text, int length)
    {
        if (Skipped() || m_paragraphs.empty())
            return;
        if (!ParentHoldsText())
            return;
        if (m_cdata) {
            // Text in a CDATA section is kept as it stands and never searched.
            FinishPiece();
            Stop();
            return;
        }
        const qint64 at = XML_GetCurrentByteIndex(m_parser);
        const qint64 count = XML_GetCurrentByteCount(m_parser);
        if (m_pieceOpen && at != m_pieceEnd)
            FinishPiece();
        if (!m_pieceOpen) {
            m_pieceOpen = true;
            m_pieceBegin = at;
            m_pieceText.clear();
        }
        m_pieceEnd = at + count;
        m_pieceText.append(text, length);
        const char required = m_list.RequiredByte();
        if (!required || std::memchr(text, required, static_cast<std::size_t>(length)))
            m_paragraphs.back().mayChange = true;
    }

    void FinishPiece()
    {
        if (!m_pieceOpen)
            return;
        m_pieceOpen = false;
        PieceSource source;
        source.raw = m_pieceText;
        source.begin = m_pieceBegin;
        source.end = m_pieceEnd;
        source.prefix = m_prefix;
        if (m_dialect == XmlDialect::WordprocessingML) {
            source.tagEnd = m_tagEnd;
            source.preserve = m_preserve;
        }
        m_paragraphs.back().sources.push_back(std::move(source));
    }

    // What the reader of an OpenDocument file makes of the characters: white
    // space becomes one space, none at the start of the paragraph or after
    // another space.
    static QString CollapseSpaces(const QString &text, bool &ignoreSpace)
    {
        QString out;
        out.reserve(text.size());
        for (const QChar c : text) {
            if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
                if (!ignoreSpace)
                    out += u' ';
                ignoreSpace = true;
            } else {
                out += c;
                ignoreSpace = false;
            }
        }
        return out;
    }

    void End()
    {
        FinishPiece();
        if (m_unbound)
            return;
        const Element element = m_stack.back();
        m_stack.pop_back();
        if (m_bindings.size() != element.bindings) {
            m_bindings.resize(element.bindings);
            m_cacheValid = false;
        }
        if (element.kind == Kind::Paragraph)
            EndParagraph();
    }

    void EndParagraph()
    {
        OpenParagraph paragraph = std::move(m_paragraphs.back());
        m_paragraphs.pop_back();
        if (!paragraph.mayChange)
            return;
        const bool odf = m_dialect == XmlDialect::OpenDocument;
        ParagraphText text;
        bool ignoreSpace = true; // OpenDocument: the next white space is dropped
        for (const PieceSource &source : paragraph.sources) {
            if (source.stop) {
                text.AddStop();
                ignoreSpace = false;
            } else if (odf) {
                text.AddText(CollapseSpaces(QString::fromUtf8(source.raw), ignoreSpace));
            } else {
                text.AddText(QString::fromUtf8(source.raw));
            }
        }
        if (!text.Apply(m_list))
            return;
        const auto &pieces = text.Pieces();
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const PieceSource &source = paragraph.sources[i];
            // OpenDocument rewrites every piece of a changed paragraph: the
            // collapse of spaces runs over piece borders.
            if (!pieces[i].editable || !(pieces[i].changed || odf))
                continue;
            if (odf) {
                m_edits.push_back(Edit{source.begin, source.end, EncodeOdfText(pieces[i].text, source.prefix)});
                continue;
            }
            if (!source.preserve)
                m_edits.push_back(Edit{source.tagEnd - 1, source.tagEnd - 1, QByteArray(" xml:space=\"preserve\"")});
            m_edits.push_back(Edit{source.begin, source.end, EncodeWordText(pieces[i].text, source.prefix)});
        }
    }

    XmlDialect m_dialect;
    const PreparedReplace &m_list;
    XML_Parser m_parser = nullptr;
    std::vector<Element> m_stack;
    std::vector<OpenParagraph> m_paragraphs;
    std::vector<Edit> m_edits;
    bool m_cdata = false;
    bool m_doctype = false;
    bool m_unbound = false; // a prefix no xmlns attribute declares
    std::vector<Binding> m_bindings;
    bool m_cacheValid = false;
    std::string m_cachePrefix;
    const std::string *m_cacheUri = nullptr;
    // the piece being read
    bool m_pieceOpen = false;
    qint64 m_pieceBegin = 0;
    qint64 m_pieceEnd = 0;
    QByteArray m_pieceText;
    // the text element the characters belong to
    qint64 m_tagEnd = -1;
    bool m_preserve = true;
    QByteArray m_prefix;
};

} // namespace

bool FillXmlPart(const QByteArray &xml, XmlDialect dialect, const TaReplace &list, const QString &partName,
                 QByteArray &output)
{
    if (xml.size() > std::numeric_limits<int>::max())
        throw OrmenaError(QStringLiteral("Часть «%1» шаблона слишком велика").arg(partName));
    const PreparedReplace prepared(list);
    PartFiller filler(dialect, prepared);
    filler.Run(xml, partName);
    std::vector<Edit> &edits = filler.Edits();
    if (edits.empty())
        return false;
    std::stable_sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.begin < b.begin; });
    QByteArray out;
    out.reserve(xml.size() + xml.size() / 8);
    qint64 at = 0;
    for (const Edit &edit : edits) {
        out.append(xml.constData() + at, edit.begin - at);
        out += edit.text;
        at = edit.end;
    }
    out.append(xml.constData() + at, xml.size() - at);
    output = std::move(out);
    return true;
}
