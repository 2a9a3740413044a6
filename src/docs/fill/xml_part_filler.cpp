#include "docs/fill/xml_part_filler.h"

#include "common/errors.h"
#include "docs/fill/paragraph_text.h"
#include "docs/fill/xml_scanner.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The namespaces the filler looks at; every other one is Other. A binding
// knows its namespace once, so names are told apart without comparing URIs.
enum class Ns { None, Other, Word, OdfText, OdfOffice, Compatibility, Xml };

Ns NamespaceOf(std::string_view uri)
{
    static const struct {
        std::string_view uri;
        Ns ns;
    } known[] = {
        {"http://schemas.openxmlformats.org/wordprocessingml/2006/main", Ns::Word},
        {"http://purl.oclc.org/ooxml/wordprocessingml/main", Ns::Word}, // Strict Open XML
        {"urn:oasis:names:tc:opendocument:xmlns:text:1.0", Ns::OdfText},
        {"urn:oasis:names:tc:opendocument:xmlns:office:1.0", Ns::OdfOffice},
        {"http://schemas.openxmlformats.org/markup-compatibility/2006", Ns::Compatibility},
        {"http://www.w3.org/XML/1998/namespace", Ns::Xml},
    };
    for (const auto &k : known)
        if (k.uri == uri)
            return k.ns;
    return uri.empty() ? Ns::None : Ns::Other;
}

// An element or attribute name: namespace, local name, prefix.
struct Name {
    Ns ns = Ns::None;
    std::string_view local;
    std::string_view prefix;
};

// Prefixes and local names are a few characters: compared inline, without
// a library call.
bool Same(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// The prefix of "prefix:local", or an empty view when there is none.
std::string_view PrefixOf(std::string_view name, std::size_t &colon)
{
    colon = 0;
    while (colon < name.size() && name[colon] != ':')
        ++colon;
    return colon < name.size() ? name.substr(0, colon) : std::string_view();
}

template <std::size_t N>
bool OneOf(std::string_view value, const std::string_view (&list)[N])
{
    for (const std::string_view &item : list)
        if (Same(item, value))
            return true;
    return false;
}

// What an element is to the filler.
enum class Kind {
    Other,
    Paragraph,   // w:p, text:p, text:h
    Run,         // w:r
    WordText,    // w:t inside a run: its characters are a piece
    Instruction, // w:instrText inside a run: a field's instruction, not text
    OdfSpan,     // text:p, text:h, text:span, text:a: direct characters are pieces
    TextInput,   // text:text-input: its direct characters are its own stretch of text, as stored
    Skipped,     // nothing below is the document's visible text (comments, deleted changes)
};

struct Element {
    Kind kind;
    bool skipped;            // this or an ancestor is Skipped
    std::size_t bindings;    // namespace bindings in scope before this element
};

// A namespace prefix declared by an xmlns attribute ("" for the default
// namespace); an empty URI takes a default namespace back.
struct Binding {
    std::string_view prefix;
    Ns ns;
};

struct Edit {
    qint64 begin;
    qint64 end;
    QByteArray text;
};

// Where a piece's text lies in the part. Its characters are the part's bytes
// from begin to end, unless it held a reference or a carriage return: then
// they are decoded into the paragraph's buffer.
struct PieceSource {
    bool stop = false;       // a character of its own, no text
    int field = -1;          // a stop that is a field's mark (w:fldChar): the field's number
    bool decoded = false;    // the characters are text[decodedBegin, decodedEnd) of the paragraph
    qint64 begin = 0;
    qint64 end = 0;
    std::size_t decodedBegin = 0;
    std::size_t decodedEnd = 0;
    qint64 tagEnd = -1;      // end of the w:t start tag, for xml:space
    qint64 spaceBegin = -1;  // the value of the w:t's own xml:space attribute, when it has one
    qint64 spaceEnd = -1;
    bool preserve = true;    // the w:t keeps its spaces already
    bool raw = false;        // an input field's text: read and written with its spaces as they stand
    std::string_view prefix; // prefix of the element names to write
};

// A paragraph's pieces are kept as offsets into the part; their text is built
// only for a paragraph that holds the character every name holds. The
// vectors are kept from paragraph to paragraph.
struct OpenParagraph {
    std::vector<PieceSource> sources; // in the paragraph's order, stops included
    std::string decoded;              // characters of pieces that held references
    bool mayChange = false;
    bool holdsMarkerSign = false; // a piece holds "&": a marker may be left in it
    void Clear()
    {
        sources.clear();
        decoded.clear();
        mayChange = false;
        holdsMarkerSign = false;
    }
};

// The text as UTF-8 without lone surrogates, which no encoding can carry.
QByteArray Utf8WithoutLoneSurrogates(const QString &text)
{
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSurrogate(); }))
        return text.toUtf8();
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!c.isSurrogate()) {
            clean += c;
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            clean += c;
            clean += text.at(++i);
        }
    }
    return clean.toUtf8();
}

// Appends the characters XML can carry, escaped; the others (C0 controls but
// tab and line ends, U+FFFE, U+FFFF, lone surrogates) are dropped. With
// odfSpace, a space that is not a single one between two other characters
// is written as odfSpace (OpenDocument's text:s): white space in characters
// collapses on reading.
void AppendEscaped(QByteArray &out, const QString &text, const QByteArray *odfSpace = nullptr)
{
    const QByteArray utf8 = Utf8WithoutLoneSurrogates(text);
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.constData());
    const qsizetype n = utf8.size();
    out.reserve(out.size() + n + 16);
    qsizetype run = 0; // start of the bytes not yet copied
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        const bool control = c < 0x20 && c != 0x9 && c != 0xA && c != 0xD;
        const bool noncharacter = c == 0xEF && i + 2 < n && p[i + 1] == 0xBF && (p[i + 2] == 0xBE || p[i + 2] == 0xBF);
        const bool space = odfSpace && c == ' ' && !(i > 0 && p[i - 1] != ' ' && i + 1 < n && p[i + 1] != ' ');
        if (c != '&' && c != '<' && c != '>' && !control && !noncharacter && !space)
            continue;
        out.append(utf8.constData() + run, i - run);
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (space)
            out += *odfSpace;
        else if (noncharacter)
            i += 2;
        run = i + 1;
    }
    out.append(utf8.constData() + run, n - run);
}

QByteArray Tag(std::string_view prefix, const char *local, const char *rest = "")
{
    QByteArray tag = "<";
    if (!prefix.empty())
        tag.append(prefix.data(), static_cast<qsizetype>(prefix.size())).append(':');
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

// White space as XML has it: what a reader drops at the edges of a w:t
// without xml:space="preserve" (and the office shows inside it as a space).
bool IsXmlWhite(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// A tab or line break a replacement brought into a piece: written as w:tab or
// w:br. The template's own white space in a w:t is no tab or break.
bool IsBroughtBreak(const QString &text, const std::vector<int> &origin, qsizetype i)
{
    const QChar c = text.at(i);
    return (c == u'\t' || c == u'\n' || c == u'\r') && origin[static_cast<std::size_t>(i)] < 0;
}

// The characters of a w:t element. A tab or line break a replacement brought
// closes the element and continues the text after a w:tab or w:br in the same
// run; one the element held is written back as it was stored (a carriage
// return was a reference: a bare one would be read as a line feed).
QByteArray EncodeWordText(const QString &text, const std::vector<int> &origin, std::string_view prefix)
{
    QByteArray p(prefix.data(), static_cast<qsizetype>(prefix.size()));
    if (!p.isEmpty())
        p += ':';
    QByteArray out;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool brought = IsBroughtBreak(text, origin, i);
        if (!brought && c != u'\r')
            continue;
        AppendEscaped(out, text.mid(from, i - from));
        if (!brought) {
            out += "&#13;";
        } else {
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n' && IsBroughtBreak(text, origin, i + 1))
                ++i;
            out += "</" + p + "t><" + p + (c == u'\t' ? "tab" : "br") + "/><" + p + "t xml:space=\"preserve\">";
        }
        from = i + 1;
    }
    AppendEscaped(out, text.mid(from));
    return out;
}

// The characters that stay in the original w:t: those before the first tab
// or line break a replacement brought.
QStringView FirstFragment(const QString &text, const std::vector<int> &origin)
{
    qsizetype end = 0;
    while (end < text.size() && !IsBroughtBreak(text, origin, end))
        ++end;
    return QStringView(text).left(end);
}

qsizetype LeadingWhite(QStringView text)
{
    qsizetype n = 0;
    while (n < text.size() && IsXmlWhite(text.at(n)))
        ++n;
    return n;
}

qsizetype TrailingWhite(QStringView text)
{
    qsizetype n = 0;
    while (n < text.size() && IsXmlWhite(text.at(text.size() - 1 - n)))
        ++n;
    return n;
}

// A changed w:t without xml:space="preserve". Readers dropped the white space
// at the edges of its text; shown is its new text without those characters
// of the template, and needsPreserve says whether the new text has white
// space at its edges (or a run of spaces inside) that a reader would drop but
// the replacement brought there. Then the element gets the attribute and is
// written as shown, so that the edges it had stay dropped.
struct WordTextForm {
    QString shown;
    std::vector<int> origin;
    bool needsPreserve = false;
    bool broughtBreak = false; // the text goes on in elements that keep their spaces
    std::vector<qsizetype> from; // for each character of shown, its index in the new text
};

WordTextForm FormOfWordText(const QString &was, const QString &now, const std::vector<int> &origin)
{
    WordTextForm form;
    const qsizetype lead = LeadingWhite(was);
    const qsizetype trail = lead == was.size() ? 0 : TrailingWhite(was);
    form.shown.reserve(now.size());
    form.origin.reserve(origin.size());
    for (qsizetype i = 0; i < now.size(); ++i) {
        const int o = origin[static_cast<std::size_t>(i)];
        if (o >= 0 && (o < lead || o >= was.size() - trail))
            continue;
        form.shown += now.at(i);
        form.origin.push_back(o);
        form.from.push_back(i);
        form.broughtBreak = form.broughtBreak || IsBroughtBreak(now, origin, i);
    }
    const QStringView first = FirstFragment(form.shown, form.origin);
    const QStringView wasShown = QStringView(was).mid(lead, was.size() - lead - trail);
    form.needsPreserve = LeadingWhite(first) > 0 || TrailingWhite(first) > 0
        || (first.contains(QLatin1String("  ")) && !wasShown.contains(QLatin1String("  ")));
    return form;
}

// OpenDocument text: white space in characters collapses on reading, so every
// space that is not a single one between two other characters is a text:s.
QByteArray EncodeOdfText(const QString &text, std::string_view prefix)
{
    QByteArray out;
    const QByteArray space = Tag(prefix, "s", "/>");
    ForEachFragment(text, [&](char kind, const QString &fragment) {
        if (kind != 0)
            out += Tag(prefix, kind == 't' ? "tab" : "line-break", "/>");
        else
            AppendEscaped(out, fragment, &space);
    });
    return out;
}

class PartFiller : public XmlScanHandler {
public:
    PartFiller(XmlDialect dialect, const PreparedReplace &list, std::string_view xml, QString *markerText)
        : m_xml(xml), m_dialect(dialect), m_list(list), m_markerText(markerText)
    {
    }

    void Run(const QString &partName)
    {
        XmlScanError error;
        if (ScanXml(m_xml, *this, error))
            return;
        // The scan stops only at a fault of its own or at an unbound prefix.
        const QString reason = m_unbound ? QStringLiteral("префикс имени «%1» не объявлен").arg(m_unboundPrefix)
                                         : error.reason;
        throw OrmenaError(TemplatePartFault(partName, m_xml, error.offset, reason));
    }

    std::vector<Edit> &Edits() { return m_edits; }
    bool DataBound() const { return m_dataBound; }

    bool StartElement(std::string_view rawName, const std::vector<XmlAttribute> &attributes, qint64 tagEnd) override
    {
        const std::size_t bindings = m_bindings.size();
        if (!Bind(attributes))
            return false;
        const Name name = Resolve(rawName, true);
        if (m_unbound)
            return false;
        const bool skipped = Skipped();
        Kind kind = skipped ? Kind::Other : Classify(name);
        if (kind == Kind::Paragraph) {
            if (m_depth == m_paragraphs.size())
                m_paragraphs.emplace_back();
            m_paragraphs[m_depth++].Clear();
            m_prefix = name.prefix;
        } else if (kind == Kind::WordText) {
            m_tagEnd = tagEnd;
            m_preserve = false;
            m_spaceBegin = m_spaceEnd = -1;
            for (const XmlAttribute &a : attributes) {
                const Name attribute = Resolve(a.name, false);
                if (attribute.ns == Ns::Xml && attribute.local == "space") {
                    m_preserve = XmlAttributeValue(a) == "preserve";
                    // Its value is what a change to "preserve" rewrites: a
                    // second xml:space would make the part not well-formed.
                    m_spaceBegin = a.raw.data() - m_xml.data();
                    m_spaceEnd = m_spaceBegin + static_cast<qint64>(a.raw.size());
                }
            }
            m_prefix = name.prefix;
        } else if (kind == Kind::OdfSpan) {
            m_prefix = name.prefix;
        } else if (kind == Kind::TextInput) {
            // The field's text is searched on its own, as the office does.
            Stop();
            m_prefix = name.prefix;
        } else if (kind == Kind::Other && !skipped && IsStop(name)) {
            Stop(FieldMark(name, attributes));
        } else if (m_dialect == XmlDialect::WordprocessingML && name.ns == Ns::Word && name.local == "dataBinding") {
            m_dataBound = true;
        }
        m_stack.push_back(Element{kind, skipped || kind == Kind::Skipped, bindings});
        return true;
    }

    bool EndElement() override
    {
        const Element element = m_stack.back();
        m_stack.pop_back();
        if (m_bindings.size() != element.bindings) {
            m_bindings.resize(element.bindings);
            m_cacheValid = false;
        }
        if (element.kind == Kind::Paragraph)
            EndParagraph();
        else if (element.kind == Kind::TextInput)
            Stop();
        return true;
    }

    void Characters(std::string_view raw, qint64 begin, bool plain) override
    {
        if (Parent() == Kind::Instruction && !Skipped() && !m_fieldStack.empty()) {
            std::string &instruction = m_instructions[static_cast<std::size_t>(m_fieldStack.back())];
            if (instruction.size() < 64) // the field's kind is its first word
                AppendXmlText(raw, instruction);
            return;
        }
        if (m_depth == 0 || Skipped() || !ParentHoldsText())
            return;
        OpenParagraph &paragraph = m_paragraphs[m_depth - 1];
        PieceSource source;
        source.begin = begin;
        source.end = begin + static_cast<qint64>(raw.size());
        source.prefix = m_prefix;
        if (m_dialect == XmlDialect::WordprocessingML) {
            source.tagEnd = m_tagEnd;
            source.spaceBegin = m_spaceBegin;
            source.spaceEnd = m_spaceEnd;
            source.preserve = m_preserve;
        } else {
            source.raw = Parent() == Kind::TextInput;
        }
        std::string_view text = raw;
        if (!plain) {
            source.decoded = true;
            source.decodedBegin = paragraph.decoded.size();
            AppendXmlText(raw, paragraph.decoded);
            source.decodedEnd = paragraph.decoded.size();
            text = std::string_view(paragraph.decoded).substr(source.decodedBegin);
        }
        paragraph.sources.push_back(source);
        const char required = m_list.RequiredByte();
        if (!required || text.find(required) != std::string_view::npos)
            paragraph.mayChange = true;
        if (m_markerText && text.find('&') != std::string_view::npos)
            paragraph.holdsMarkerSign = true;
    }

    void CdataSection(std::string_view text) override
    {
        // Text in a CDATA section is kept as it stands and never searched.
        if (!text.empty() && m_depth > 0 && !Skipped() && ParentHoldsText())
            Stop();
    }

private:
    Kind Parent() const { return m_stack.empty() ? Kind::Other : m_stack.back().kind; }
    // The element whose direct characters are pieces of the paragraph's text.
    bool ParentHoldsText() const
    {
        const Kind parent = Parent();
        if (m_dialect == XmlDialect::WordprocessingML)
            return parent == Kind::WordText;
        return parent == Kind::OdfSpan || parent == Kind::Paragraph || parent == Kind::TextInput;
    }
    bool Skipped() const { return !m_stack.empty() && m_stack.back().skipped; }

    // The namespace a prefix stands for in the current element, or null when
    // no xmlns attribute in scope declares it.
    const Ns *Lookup(std::string_view prefix)
    {
        if (m_cacheValid && Same(m_cachePrefix, prefix))
            return m_cacheNs;
        const Ns *ns = nullptr;
        for (auto binding = m_bindings.rbegin(); binding != m_bindings.rend(); ++binding)
            if (Same(binding->prefix, prefix)) {
                ns = &binding->ns;
                break;
            }
        m_cacheValid = true;
        m_cachePrefix = prefix;
        m_cacheNs = ns;
        return ns;
    }

    // Splits "prefix:local" and finds its namespace; an element without a
    // prefix is in the default namespace, an attribute in none.
    Name Resolve(std::string_view all, bool element)
    {
        Name name;
        std::size_t colon = 0;
        PrefixOf(all, colon);
        if (colon == all.size()) {
            name.local = all;
            if (element)
                if (const Ns *ns = Lookup(std::string_view()))
                    name.ns = *ns;
            return name;
        }
        name.prefix = all.substr(0, colon);
        name.local = all.substr(colon + 1);
        if (Same(name.prefix, "xml")) {
            name.ns = Ns::Xml;
        } else if (const Ns *ns = Lookup(name.prefix); ns && *ns != Ns::None) {
            name.ns = *ns;
        } else if (!m_unbound) {
            m_unbound = true;
            m_unboundPrefix = QString::fromUtf8(name.prefix.data(), static_cast<qsizetype>(name.prefix.size()));
        }
        return name;
    }

    // Takes the element's xmlns attributes into scope and checks the prefixes
    // of the others; false when one is not declared.
    bool Bind(const std::vector<XmlAttribute> &attributes)
    {
        bool declared = false;
        for (const XmlAttribute &a : attributes) {
            if (a.name == "xmlns") {
                m_bindings.push_back(Binding{std::string_view(), NamespaceOf(XmlAttributeValue(a))});
                declared = true;
            } else if (a.name.substr(0, 6) == "xmlns:") {
                m_bindings.push_back(Binding{a.name.substr(6), NamespaceOf(XmlAttributeValue(a))});
                declared = true;
            }
        }
        if (declared)
            m_cacheValid = false;
        // Attributes mostly share one prefix: each other one is looked up once.
        std::string_view checked;
        for (const XmlAttribute &a : attributes) {
            std::size_t colon = 0;
            const std::string_view prefix = PrefixOf(a.name, colon);
            if (colon == a.name.size() || Same(prefix, "xmlns") || (!checked.empty() && Same(prefix, checked)))
                continue;
            Resolve(a.name, false);
            if (m_unbound)
                break;
            checked = prefix;
        }
        return !m_unbound;
    }

    Kind Classify(const Name &name) const
    {
        if (m_dialect == XmlDialect::WordprocessingML) {
            if (name.ns != Ns::Word)
                return Kind::Other;
            if (name.local == "p")
                return Kind::Paragraph;
            if (name.local == "r")
                return Kind::Run;
            if (name.local == "t" && Parent() == Kind::Run)
                return Kind::WordText;
            if (name.local == "instrText" && Parent() == Kind::Run)
                return Kind::Instruction;
            return Kind::Other;
        }
        // The office reads an input field's text from its characters alone:
        // what its child elements hold is not shown.
        if (Parent() == Kind::TextInput)
            return Kind::Skipped;
        if (name.ns == Ns::OdfOffice && name.local == "annotation")
            return Kind::Skipped;
        if (name.ns != Ns::OdfText)
            return Kind::Other;
        if (name.local == "p" || name.local == "h")
            return Kind::Paragraph;
        if (name.local == "tracked-changes" || name.local == "note-citation")
            return Kind::Skipped;
        if ((name.local == "span" || name.local == "a") && ParentHoldsText())
            return Kind::OdfSpan;
        if (name.local == "text-input" && ParentHoldsText())
            return Kind::TextInput;
        return Kind::Other;
    }

    // An element inside a paragraph's text that stands for a character of its own.
    bool IsStop(const Name &name) const
    {
        if (m_depth == 0)
            return false;
        if (m_dialect == XmlDialect::WordprocessingML) {
            // A comment's anchor (w:commentReference) is no stop: the office's
            // search runs across it.
            static const std::string_view stops[] = {
                "tab", "br", "cr", "sym", "noBreakHyphen", "softHyphen", "footnoteReference", "endnoteReference",
                "drawing", "pict", "object", "fldChar", "ptab", "separator", "continuationSeparator",
                "annotationRef", "footnoteRef", "endnoteRef", "pgNum", "dayShort", "monthShort",
                "yearShort", "dayLong", "monthLong", "yearLong", "ruby"};
            if (Parent() != Kind::Run)
                return false;
            if (name.ns == Ns::Compatibility)
                return name.local == "AlternateContent";
            return name.ns == Ns::Word && OneOf(name.local, stops);
        }
        if (!ParentHoldsText())
            return false;
        // Marks without a character of their own keep the text around them joined.
        static const std::string_view marks[] = {
            "bookmark", "bookmark-start", "bookmark-end", "reference-mark", "reference-mark-start",
            "reference-mark-end", "soft-page-break", "change", "change-start", "change-end", "toc-mark",
            "toc-mark-start", "toc-mark-end", "alphabetical-index-mark", "alphabetical-index-mark-start",
            "alphabetical-index-mark-end", "user-index-mark", "user-index-mark-start", "user-index-mark-end"};
        if (name.ns == Ns::OdfText && OneOf(name.local, marks))
            return false;
        if (name.ns == Ns::OdfOffice && name.local == "annotation-end")
            return false;
        return true;
    }

    void Stop(int field = -1)
    {
        PieceSource stop;
        stop.stop = true;
        stop.field = field;
        m_paragraphs[m_depth - 1].sources.push_back(stop);
    }

    // A w:fldChar opens, separates or closes a complex field: the number of
    // the field it belongs to, or -1 for any other element.
    int FieldMark(const Name &name, const std::vector<XmlAttribute> &attributes)
    {
        if (m_dialect != XmlDialect::WordprocessingML || name.local != "fldChar")
            return -1;
        std::string type;
        for (const XmlAttribute &a : attributes) {
            const Name attribute = Resolve(a.name, false);
            if (attribute.ns == Ns::Word && attribute.local == "fldCharType")
                type = XmlAttributeValue(a);
        }
        if (type == "begin") {
            m_fieldStack.push_back(static_cast<int>(m_instructions.size()));
            m_instructions.emplace_back();
            return m_fieldStack.back();
        }
        if (m_fieldStack.empty())
            return -1;
        const int field = m_fieldStack.back();
        if (type == "end")
            m_fieldStack.pop_back();
        return field;
    }

    // The office reads a hyperlink field as linked text: its marks join the
    // text before, in and after the link.
    bool IsHyperlinkField(int field) const
    {
        if (field < 0)
            return false;
        const std::string &instruction = m_instructions[static_cast<std::size_t>(field)];
        std::size_t at = instruction.find_first_not_of(" \t\r\n");
        if (at == std::string::npos)
            return false;
        std::string word;
        while (at < instruction.size() && instruction[at] != ' ' && instruction[at] != '\t' && instruction[at] != '\\')
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(instruction[at++])));
        return word == "HYPERLINK";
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

    void EndParagraph()
    {
        OpenParagraph &paragraph = m_paragraphs[--m_depth];
        // A paragraph that cannot change and holds no "&" has no marker left.
        if (!paragraph.mayChange && !paragraph.holdsMarkerSign)
            return;
        const bool odf = m_dialect == XmlDialect::OpenDocument;
        ParagraphText text;
        // A .docx writes back the characters no match touched as they were
        // stored; an OpenDocument paragraph is written anew.
        if (!odf)
            text.TrackOrigins();
        m_original.clear();
        bool ignoreSpace = true; // OpenDocument: the next white space is dropped
        for (const PieceSource &source : paragraph.sources) {
            if (source.stop) {
                if (IsHyperlinkField(source.field))
                    text.AddText(QString());
                else
                    text.AddStop();
                ignoreSpace = false;
                continue;
            }
            const QString characters = source.decoded
                ? DecodeCheckedUtf8(std::string_view(paragraph.decoded).substr(
                    source.decodedBegin, source.decodedEnd - source.decodedBegin))
                : DecodeCheckedUtf8(m_xml.substr(static_cast<std::size_t>(source.begin),
                                                 static_cast<std::size_t>(source.end - source.begin)));
            if (odf) {
                text.AddText(source.raw ? characters : CollapseSpaces(characters, ignoreSpace));
            } else {
                m_original.resize(paragraph.sources.size());
                m_original[static_cast<std::size_t>(&source - paragraph.sources.data())] = characters;
                text.AddText(characters);
            }
        }
        const bool changed = paragraph.mayChange && text.Apply(m_list);
        // The text after the pairs: a replacement may also have brought an "&".
        if (m_markerText)
            text.AppendTextWithMarkers(*m_markerText);
        if (!changed)
            return;
        const auto &pieces = text.Pieces();
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const PieceSource &source = paragraph.sources[i];
            if (source.stop || !pieces[i].editable)
                continue;
            // OpenDocument rewrites every piece of a changed paragraph: the
            // collapse of spaces runs over piece borders.
            if (odf) {
                QByteArray encoded;
                if (source.raw)
                    AppendEscaped(encoded, pieces[i].text);
                else
                    encoded = EncodeOdfText(pieces[i].text, source.prefix);
                m_edits.push_back(Edit{source.begin, source.end, encoded});
                continue;
            }
            if (source.preserve) {
                if (pieces[i].changed)
                    m_edits.push_back(Edit{source.begin, source.end,
                                           EncodeWordText(pieces[i].text, pieces[i].origin, source.prefix)});
                continue;
            }
            // Text split by a comment is several pieces of one element, whose
            // edges are those of the element's whole text.
            std::size_t end = i + 1;
            while (end < pieces.size() && !paragraph.sources[end].stop && pieces[end].editable
                   && paragraph.sources[end].tagEnd == source.tagEnd)
                ++end;
            WriteWordText(paragraph, pieces, i, end);
            i = end - 1;
        }
    }

    // A text element without xml:space="preserve", pieces [first, end) of the
    // paragraph. It keeps lacking the attribute, and its text its form,
    // unless its new text has spaces a reader would otherwise drop.
    void WriteWordText(const OpenParagraph &paragraph, const std::vector<ParagraphText::Piece> &pieces,
                       std::size_t first, std::size_t end)
    {
        QString was;
        QString now;
        std::vector<int> origin; // in the element's text
        std::vector<std::size_t> pieceOf;
        std::vector<qsizetype> indexIn; // in its piece
        bool changed = false;
        for (std::size_t k = first; k < end; ++k) {
            changed = changed || pieces[k].changed;
            const int base = static_cast<int>(was.size());
            was += m_original[k];
            now += pieces[k].text;
            for (qsizetype c = 0; c < pieces[k].text.size(); ++c) {
                const int o = pieces[k].origin[static_cast<std::size_t>(c)];
                origin.push_back(o < 0 ? -1 : o + base);
                pieceOf.push_back(k);
                indexIn.push_back(c);
            }
        }
        if (!changed)
            return;
        const PieceSource &element = paragraph.sources[first];
        const WordTextForm form = FormOfWordText(was, now, origin);
        if (form.needsPreserve) {
            if (element.spaceBegin >= 0)
                m_edits.push_back(Edit{element.spaceBegin, element.spaceEnd, QByteArray("preserve")});
            else
                m_edits.push_back(Edit{element.tagEnd - 1, element.tagEnd - 1, QByteArray(" xml:space=\"preserve\"")});
        }
        const bool reshaped = form.needsPreserve || form.broughtBreak;
        for (std::size_t k = first; k < end; ++k) {
            const PieceSource &source = paragraph.sources[k];
            if (!reshaped) {
                if (pieces[k].changed)
                    m_edits.push_back(Edit{source.begin, source.end,
                                           EncodeWordText(pieces[k].text, pieces[k].origin, source.prefix)});
                continue;
            }
            // The piece as shown: the element's edges it held are dropped.
            QString shown;
            std::vector<int> shownOrigin;
            for (std::size_t s = 0; s < form.from.size(); ++s) {
                const auto at = static_cast<std::size_t>(form.from[s]);
                if (pieceOf[at] != k)
                    continue;
                shown += now.at(form.from[s]);
                shownOrigin.push_back(pieces[k].origin[static_cast<std::size_t>(indexIn[at])]);
            }
            if (!pieces[k].changed && shown.size() == pieces[k].text.size())
                continue;
            m_edits.push_back(Edit{source.begin, source.end, EncodeWordText(shown, shownOrigin, source.prefix)});
        }
    }

    std::string_view m_xml;
    XmlDialect m_dialect;
    const PreparedReplace &m_list;
    QString *m_markerText;
    std::vector<Element> m_stack;
    // Open paragraphs (a text box's paragraph sits inside another): the first
    // m_depth entries; the rest are kept for their storage.
    std::vector<OpenParagraph> m_paragraphs;
    std::size_t m_depth = 0;
    std::vector<Edit> m_edits;
    std::vector<QString> m_original; // the text of each piece of a changed paragraph before the change
    bool m_unbound = false; // a prefix no xmlns attribute declares
    QString m_unboundPrefix;
    std::vector<Binding> m_bindings;
    bool m_cacheValid = false;
    std::string_view m_cachePrefix;
    const Ns *m_cacheNs = nullptr;
    // the text element the characters belong to
    qint64 m_tagEnd = -1;
    qint64 m_spaceBegin = -1;
    qint64 m_spaceEnd = -1;
    bool m_preserve = true;
    std::string_view m_prefix;
    // Complex fields: the instruction of each by its number, and those open.
    std::vector<std::string> m_instructions;
    std::vector<int> m_fieldStack;
    bool m_dataBound = false; // a content control shows a value of the package's data (w:dataBinding)
};

// Writes xml with the edits made into output; false (output untouched) when there are none.
bool ApplyEdits(const QByteArray &xml, std::vector<Edit> &edits, QByteArray &output)
{
    if (edits.empty())
        return false;
    std::stable_sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) { return a.begin < b.begin; });
    // Written into output's own memory: a caller filling one template after
    // another hands the same buffer back and nothing is allocated anew.
    QByteArray &out = output;
    out.resize(0);
    out.reserve(xml.size() + xml.size() / 8);
    qint64 at = 0;
    for (const Edit &edit : edits) {
        out.append(xml.constData() + at, edit.begin - at);
        out += edit.text;
        at = edit.end;
    }
    out.append(xml.constData() + at, xml.size() - at);
    return true;
}

// The data a content control bound to it shows (a custom XML item, the
// document properties): the text of each element between two tags (its
// character data and CDATA sections, a comment between them left out) is
// filled as a paragraph is, so the office shows the filled value. An
// attribute's value is not filled; with markerText, one that holds "&" is
// read for markers left, as the filled text is.
class DataFiller : public XmlScanHandler {
public:
    DataFiller(const PreparedReplace &list, std::string_view xml, QString *markerText)
        : m_xml(xml), m_list(list), m_markerText(markerText)
    {
    }

    void Run(const QString &partName)
    {
        XmlScanError error;
        if (ScanXml(m_xml, *this, error)) {
            Flush();
            return;
        }
        throw OrmenaError(TemplatePartFault(partName, m_xml, error.offset, error.reason));
    }

    std::vector<Edit> &Edits() { return m_edits; }

    bool StartElement(std::string_view, const std::vector<XmlAttribute> &attributes, qint64) override
    {
        Flush();
        if (m_markerText)
            for (const XmlAttribute &a : attributes)
                if (a.raw.find('&') != std::string_view::npos) {
                    *m_markerText += DecodeCheckedUtf8(XmlAttributeValue(a));
                    *m_markerText += QLatin1Char('\n');
                }
        return true;
    }

    bool EndElement() override
    {
        Flush();
        return true;
    }

    void Characters(std::string_view raw, qint64 begin, bool plain) override
    {
        Add(raw, begin, begin + static_cast<qint64>(raw.size()), plain, false);
    }

    void CdataSection(std::string_view raw) override
    {
        // The whole section, "<![CDATA[" to "]]>", is what a changed piece replaces.
        const qint64 begin = raw.data() - m_xml.data();
        Add(raw, begin - 9, begin + static_cast<qint64>(raw.size()) + 3, true, true);
    }

private:
    struct Piece {
        qint64 begin;
        qint64 end;
        QString text;
    };

    void Add(std::string_view raw, qint64 begin, qint64 end, bool plain, bool cdata)
    {
        const char required = m_list.RequiredByte();
        if (cdata || required == 0 || raw.find('&') != std::string_view::npos
            || raw.find(required) != std::string_view::npos)
            m_mayChange = true;
        if (plain) {
            m_pieces.push_back(Piece{begin, end, DecodeCheckedUtf8(raw)});
            return;
        }
        std::string decoded;
        AppendXmlText(raw, decoded);
        m_pieces.push_back(Piece{begin, end, DecodeCheckedUtf8(decoded)});
    }

    // The text since the last tag, filled when it may hold a name: one that
    // holds the character every name holds, as it stands, as a reference or
    // inside a CDATA section.
    void Flush()
    {
        if (m_pieces.empty())
            return;
        if (m_mayChange) {
            ParagraphText text;
            for (const Piece &piece : m_pieces)
                text.AddText(piece.text);
            const bool changed = text.Apply(m_list);
            if (m_markerText)
                text.AppendTextWithMarkers(*m_markerText);
            if (changed)
                for (std::size_t i = 0; i < m_pieces.size(); ++i)
                    if (text.Pieces()[i].changed) {
                        QByteArray encoded;
                        AppendEscaped(encoded, text.Pieces()[i].text);
                        m_edits.push_back(Edit{m_pieces[i].begin, m_pieces[i].end, encoded});
                    }
        }
        m_pieces.clear();
        m_mayChange = false;
    }

    std::string_view m_xml;
    const PreparedReplace &m_list;
    QString *m_markerText;
    std::vector<Piece> m_pieces;
    bool m_mayChange = false;
    std::vector<Edit> m_edits;
};

} // namespace

bool FillXmlPart(const QByteArray &xml, XmlDialect dialect, const TaReplace &list, const QString &partName,
                 QByteArray &output, QString *markerText, bool *dataBound)
{
    const PreparedReplace prepared(list);
    PartFiller filler(dialect, prepared, std::string_view(xml.constData(), static_cast<std::size_t>(xml.size())),
                      markerText);
    filler.Run(partName);
    if (dataBound)
        *dataBound = filler.DataBound();
    return ApplyEdits(xml, filler.Edits(), output);
}

bool FillXmlDataPart(const QByteArray &xml, const TaReplace &list, const QString &partName, QByteArray &output,
                     QString *markerText)
{
    const PreparedReplace prepared(list);
    DataFiller filler(prepared, std::string_view(xml.constData(), static_cast<std::size_t>(xml.size())), markerText);
    filler.Run(partName);
    return ApplyEdits(xml, filler.Edits(), output);
}
