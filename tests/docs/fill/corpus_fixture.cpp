/*
 * Extracts the plain text of .docx, .odt, flat .fodt and .rtf bytes so the corpus test can count
 * names and values without the office. CorpusText picks a reader by format. For packages it opens
 * the zip and passes each story part to a namespace-aware stream reader: a WordprocessingML reader
 * that keeps w:t text and a few break elements, or an OpenDocument reader that tracks paragraph
 * depth. RTF goes through a hand-written tokenizer. It keeps a stack of group states and buffers
 * bytes so iconv can decode them in the code page of the current font. All readers append to one
 * QString, ending each paragraph with '\n'.
 */
#include "corpus_fixture.h"

#include "docs/fill/zip_package.h"

#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

// Matches both the transitional and the strict main namespace by their endings, so parts of either
// kind are read; no other URI counts as Word's.
bool IsWordNamespace(QStringView uri)
{
    return uri.endsWith(u"wordprocessingml/2006/main") || uri.endsWith(u"ooxml/wordprocessingml/main");
}

// The text of one WordprocessingML part; empty for parts that hold no story.
void ReadWordPart(const QByteArray &xml, QString &out)
{
    QXmlStreamReader reader(xml);
    bool story = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = reader.name();
            if (!story) {
                story = IsWordNamespace(reader.namespaceUri())
                    && (name == u"document" || name == u"hdr" || name == u"ftr" || name == u"footnotes"
                        || name == u"endnotes");
                if (!story)
                    return;
                continue;
            }
            // The fallback of an alternative holds the same text again.
            if (name == u"Fallback") {
                // Only the local name is tested, so a Fallback in any namespace is dropped with
                // its whole subtree, paragraph ends included.
                reader.skipCurrentElement();
                continue;
            }
            // Elements of other namespaces add nothing themselves but are not skipped, so the loop
            // still reaches the Word elements nested inside them.
            if (!IsWordNamespace(reader.namespaceUri()))
                continue;
            if (name == u"t") {
                const bool preserve = reader.attributes().value(QStringLiteral("http://www.w3.org/XML/1998/namespace"),
                                                                QStringLiteral("space"))
                    == u"preserve";
                // IncludeChildElements also gathers the text of nested elements and leaves the
                // reader on the w:t end tag. Without xml:space="preserve" the edges are trimmed,
                // so " a " becomes "a".
                const QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                out += preserve ? text : text.trimmed();
            } else if (name == u"tab") {
                out += QLatin1Char('\t');
            } else if (name == u"br" || name == u"cr") {
                out += QLatin1Char('\n');
            } else if (name == u"noBreakHyphen") {
                // U+2011, the same character ReadRtf gives for \_, so both formats read a
                // non-breaking hyphen alike.
                out += QChar(0x2011);
            }
        } else if (token == QXmlStreamReader::EndElement && story && reader.name() == u"p"
                   && IsWordNamespace(reader.namespaceUri())) {
            // Each w:p of the story ends its own line, table cell paragraphs included.
            out += QLatin1Char('\n');
        }
    }
}

// Compared with namespaceUri(), so any prefix the part binds to these URIs is recognised.
const QString kText = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kOffice = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");

// The text of the paragraphs and headings of an OpenDocument part.
void ReadOdfPart(const QByteArray &xml, QString &out)
{
    QXmlStreamReader reader(xml);
    // Above zero only inside a text:p or text:h; characters, spaces, tabs and line breaks are
    // taken only there.
    int depth = 0; // of paragraphs
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = reader.name();
            const QStringView ns = reader.namespaceUri();
            if ((ns == kOffice && name == u"annotation") || (ns == kText && name == u"tracked-changes")) {
                // Comments and tracked-change regions are skipped whole, so their paragraphs and
                // deleted text never reach the output.
                reader.skipCurrentElement();
            } else if (ns == kText && (name == u"p" || name == u"h")) {
                // A paragraph opened inside another, as in a note body, first ends the outer
                // paragraph's line.
                if (depth > 0)
                    out += QLatin1Char('\n');
                ++depth;
            } else if (depth > 0 && ns == kText && name == u"s") {
                const QStringView count = reader.attributes().value(kText, QStringLiteral("c"));
                // text:c="3" gives three spaces; a missing attribute, or one that toInt() reads as
                // 0 or less (a non-number included), gives one.
                out += QString(count.isEmpty() ? 1 : std::max(1, count.toInt()), QLatin1Char(' '));
            } else if (depth > 0 && ns == kText && name == u"tab") {
                out += QLatin1Char('\t');
            } else if (depth > 0 && ns == kText && name == u"line-break") {
                out += QLatin1Char('\n');
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (reader.namespaceUri() == kText && (reader.name() == u"p" || reader.name() == u"h")) {
                // Closing a nested paragraph returns depth to the outer one's level; every p or h
                // end adds '\n'.
                --depth;
                out += QLatin1Char('\n');
            }
        } else if (token == QXmlStreamReader::Characters && depth > 0) {
            // Characters outside any paragraph are dropped.
            out += reader.text();
        }
    }
}

// The code page of an RTF font character set.
int CodePageOfCharset(int charset)
{
    // Maps an \fcharsetN of the font table to a code page number for Decode. Every unlisted value
    // yields 0, which the caller reads as "use the document's code page".
    switch (charset) {
    case 0: return 1252;
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    default: return 0; // symbol and unknown sets: the document's code page
    }
}

// Decodes with iconv into UTF-16LE. Page 10000 is requested as MACINTOSH and any other N as "CPN"
// (932 becomes "CP932"). A name iconv cannot open falls back to CP1252.
QString Decode(const QByteArray &bytes, int codePage)
{
    const QByteArray name = codePage == 10000 ? QByteArray("MACINTOSH") : "CP" + QByteArray::number(codePage);
    iconv_t converter = iconv_open("UTF-16LE", name.constData());
    if (converter == reinterpret_cast<iconv_t>(-1))
        converter = iconv_open("UTF-16LE", "CP1252");
    QByteArray in = bytes;
    // Leaves four output bytes per input byte plus 8 spare, so the whole input converts without
    // running out of room.
    QByteArray outBytes(in.size() * 4 + 8, '\0');
    char *inPtr = in.data();
    std::size_t inLeft = static_cast<std::size_t>(in.size());
    char *outPtr = outBytes.data();
    std::size_t outLeft = static_cast<std::size_t>(outBytes.size());
    while (inLeft > 0) {
        // iconv also returns -1 for a lead byte with no trail at the end of the input. In that
        // case one byte is dropped too, so each round advances and the loop ends.
        if (iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
            // A byte the code page lacks is skipped.
            ++inPtr;
            --inLeft;
        }
    }
    iconv_close(converter);
    const qsizetype written = outBytes.size() - static_cast<qsizetype>(outLeft);
    // written counts bytes produced; halving gives UTF-16 units, so "ab" in CP1252 gives 4 bytes
    // and 2 QChars.
    return QString(reinterpret_cast<const QChar *>(outBytes.constData()), written / 2);
}

// The text of an RTF document: body, headers, footers, notes, field results
// and shape text; the destinations that hold no shown text are skipped.
QString ReadRtf(const QByteArray &rtf)
{
    struct State {
        bool skip = false;
        int uc = 1;
        int font = -1;
        bool fontTable = false;
    };
    // A control word from this set marks the current group. fonttbl sets fontTable rather than
    // skip, so the entries inside still record their charsets.
    static const QSet<QByteArray> skipped{
        "fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "objdata", "themedata",
        "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "listtable", "listoverridetable",
        "rsidtbl", "generator", "fldinst", "bkmkstart", "bkmkend", "pntext", "listtext", "sp", "shprslt",
        "nonshppict", "filetbl", "revtbl", "userprops", "template", "xe", "tc", "pgdsctbl", "mmathPr",
        "wgrffmtfilter", "fchars", "lchars", "atnid", "atnauthor", "annotation", "atrfstart", "atrfend",
        "protusertbl", "docvar", "falt", "panose", "fname", "blipuid", "pnseclvl", "pntxta", "pntxtb"};
    // After \* any destination not named here hides its group; these starred destinations are
    // still read.
    static const QSet<QByteArray> starredRead{"shpinst", "shptxt", "nesttableprops"};
    std::vector<State> stack{State{}};
    QHash<int, int> fontCharsets;
    // Set by \ansicpg, \mac, \pc or \pca; used when the current font has no charset or one that
    // maps to 0.
    int documentCodePage = 1252;
    int defaultFont = -1;
    QString out;
    // Undecoded bytes, all in pendingCodePage. They are kept together so a double-byte character
    // decodes as one, whether written as two \'hh escapes or as an escape plus a literal trail
    // letter.
    QByteArray pending;
    int pendingCodePage = 1252;
    int skipChars = 0;
    bool starred = false;
    // The group's font, else the \deff font. With \ansicpg932 and {\f1\fcharset1 X;}, font 1 has
    // charset 1, which maps to 0, so 932 is used.
    auto codePage = [&]() {
        const int font = stack.back().font >= 0 ? stack.back().font : defaultFont;
        const int charset = fontCharsets.value(font, -1);
        const int page = charset >= 0 ? CodePageOfCharset(charset) : 0;
        return page ? page : documentCodePage;
    };
    auto flush = [&]() {
        if (!pending.isEmpty()) {
            out += Decode(pending, pendingCodePage);
            pending.clear();
        }
    };
    // Hidden groups and the font table add nothing. A byte in a new code page first decodes the
    // bytes held so far, so each side of a font switch is read in its own page.
    auto emitByte = [&](char byte) {
        if (stack.back().skip || stack.back().fontTable)
            return;
        if (skipChars > 0) {
            --skipChars;
            return;
        }
        const int page = codePage();
        if (!pending.isEmpty() && page != pendingCodePage)
            flush();
        pendingCodePage = page;
        pending += byte;
    };
    auto emitText = [&](const QString &text) {
        if (stack.back().skip || stack.back().fontTable)
            return;
        // Decodes held bytes first so the text keeps its place after them.
        flush();
        out += text;
    };
    const qsizetype n = rtf.size();
    for (qsizetype i = 0; i < n;) {
        const char c = rtf.at(i);
        if (c == '{') {
            // Flushes before pushing so bytes read under the outer state decode in its code page;
            // the new group inherits the outer group's font, uc and skip.
            flush();
            stack.push_back(stack.back());
            ++i;
            starred = false;
            continue;
        }
        if (c == '}') {
            flush();
            // The bottom state is never popped, so a stray '}' leaves the document-level state in
            // force.
            if (stack.size() > 1)
                stack.pop_back();
            ++i;
            skipChars = 0;
            continue;
        }
        // Bare line ends in RTF source are no text.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            emitByte(c);
            ++i;
            continue;
        }
        // A control word or symbol.
        ++i;
        if (i >= n)
            break;
        const char s = rtf.at(i);
        // A control symbol: a backslash and one non-letter.
        if (!std::isalpha(static_cast<unsigned char>(s))) {
            ++i;
            switch (s) {
            case '\'': {
                // \'hh needs two more characters; with fewer left nothing is emitted and i passes
                // n, ending the loop.
                const bool ok = i + 2 <= n;
                const int byte = ok ? rtf.mid(i, 2).toInt(nullptr, 16) : 0;
                i += 2;
                if (ok)
                    emitByte(static_cast<char>(byte));
                break;
            }
            case '*':
                starred = true;
                break;
            case '~':
                // A non-breaking space is read as an ordinary space.
                emitText(QStringLiteral(" "));
                break;
            case '_':
                emitText(QString(QChar(0x2011)));
                break;
            case '-':
                // An optional hyphen shows nothing.
                break;
            case '\n':
            case '\r':
                emitText(QStringLiteral("\n"));
                break;
            default:
                // \\, \{ and \} give the character itself.
                emitByte(s);
                break;
            }
            continue;
        }
        qsizetype start = i;
        while (i < n && std::isalpha(static_cast<unsigned char>(rtf.at(i))))
            ++i;
        const QByteArray word = rtf.mid(start, i - start);
        bool hasParam = false;
        int param = 0;
        start = i;
        if (i < n && (rtf.at(i) == '-' || std::isdigit(static_cast<unsigned char>(rtf.at(i))))) {
            ++i;
            while (i < n && std::isdigit(static_cast<unsigned char>(rtf.at(i))))
                ++i;
            param = rtf.mid(start, i - start).toInt(&hasParam);
        }
        if (i < n && rtf.at(i) == ' ')
            ++i;
        State &state = stack.back();
        // \* applies to the next control word only. When that word is not in starredRead, the
        // whole group is hidden, even for destinations this reader does not know.
        if (starred) {
            starred = false;
            if (!starredRead.contains(word)) {
                state.skip = true;
                continue;
            }
        }
        if (skipped.contains(word)) {
            if (word == "fonttbl")
                state.fontTable = true;
            else
                state.skip = true;
            continue;
        }
        if (state.fontTable) {
            // Each font entry sits in its own group: in {\f1\fcharset204 B;} the \f1 sets that
            // group's font and \fcharset204 maps font 1 to charset 204; the name text is never
            // emitted.
            if (word == "f" && hasParam)
                state.font = param;
            else if (word == "fcharset" && hasParam && state.font >= 0)
                fontCharsets.insert(state.font, param);
            continue;
        }
        if (word == "mac") {
            documentCodePage = 10000;
        } else if (word == "pc") {
            documentCodePage = 437;
        } else if (word == "pca") {
            documentCodePage = 850;
        } else if (word == "plain") {
            // Falls back to the \deff font through codePage().
            state.font = -1;
        } else if (word == "ansicpg" && hasParam) {
            documentCodePage = param;
        } else if (word == "deff" && hasParam) {
            defaultFont = param;
        } else if (word == "f" && hasParam) {
            state.font = param;
        } else if (word == "uc" && hasParam) {
            state.uc = param;
        } else if (word == "u" && hasParam) {
            emitText(QString(QChar(static_cast<char16_t>(param < 0 ? param + 65536 : param))));
            skipChars = state.uc;
        } else if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row"
                   || word == "cell" || word == "nestcell" || word == "nestrow" || word == "column") {
            // Paragraph, line, section, page, row, cell and column ends all read as one line end.
            emitText(QStringLiteral("\n"));
        } else if (word == "tab") {
            emitText(QStringLiteral("\t"));
        } else if (word == "emdash") {
            emitText(QString(QChar(0x2014)));
        } else if (word == "endash") {
            emitText(QString(QChar(0x2013)));
        } else if (word == "bullet") {
            emitText(QString(QChar(0x2022)));
        } else if (word == "lquote") {
            emitText(QString(QChar(0x2018)));
        } else if (word == "rquote") {
            emitText(QString(QChar(0x2019)));
        } else if (word == "ldblquote") {
            emitText(QString(QChar(0x201C)));
        } else if (word == "rdblquote") {
            emitText(QString(QChar(0x201D)));
        } else if (word == "bin" && hasParam) {
            // Steps over the N bytes of binary data so they are not read as text.
            i += param; // binary data
        }
    }
    // Decodes the bytes still held when the input ends.
    flush();
    return out;
}

} // namespace

QString CorpusText(const QByteArray &data, FillFormat format)
{
    QString out;
    switch (format) {
    case FillFormat::Docx: {
        ZipPackage package(data);
        static const QRegularExpression part(QStringLiteral("^word/[^/]+\\.xml$"));
        for (const QString &name : package.Names())
            if (part.match(name).hasMatch())
                ReadWordPart(package.Read(name, FillEngine::kMaxSize), out);
        break;
    }
    case FillFormat::Odt: {
        ZipPackage package(data);
        for (const QString &name : {QStringLiteral("content.xml"), QStringLiteral("styles.xml")})
            if (package.Contains(name))
                ReadOdfPart(package.Read(name, FillEngine::kMaxSize), out);
        break;
    }
    case FillFormat::Fodt:
        ReadOdfPart(data, out);
        break;
    case FillFormat::Rtf:
        out = ReadRtf(data);
        break;
    case FillFormat::None:
        break;
    }
    return out;
}
