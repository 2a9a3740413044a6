// The fill engine on what real documents hold and templates made here did
// not: a main part under another name, field results, code pages beyond the
// DBF ones, starred groups with text, bytes outside the markers, the office's
// matching rules, and templates handed to the word processor.
#include "fill_faults_fixture.h"

#include "common/errors.h"
#include "docs/fill/engine_template_filler.h"
#include "docs/fill/fill_engine.h"
#include "docs/fill/fill_needs_office.h"
#include "docs/fill/package_parts.h"
#include "docs/fill/rtf_filler.h"
#include "docs/fill/xml_part_filler.h"
#include "docs/fill/zip_package.h"
#include "docs/office/libreoffice_client.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The pair most tests fill; "Иванов" in the output shows a match.
const TaReplace kName{{QStringLiteral("&NAME"), QStringLiteral("Иванов")}};

// No xml:space, so the white-space tests see edges a reader drops.
QByteArray WRun(const QByteArray &text)
{
    return "<w:r><w:t>" + text + "</w:t></w:r>";
}

QByteArray Para(const QByteArray &runs)
{
    return "<w:p>" + runs + "</w:p>";
}

// A whole header or footer part: the given root in the Word namespace with one paragraph.
QByteArray Story(const char *root, const QByteArray &text)
{
    return QByteArray("<w:") + root + " xmlns:w=\"" + kWordMainNs + "\">" + Para(WRun(text)) + "</w:" + root + ">";
}

// Reads one part of a package with a 1 MiB (1 << 20 bytes) limit.
QByteArray PartOf(const QByteArray &package, const QString &name)
{
    return ZipPackage(package).Read(name, 1 << 20);
}

// ---------------------------------------------------------------- packages

TEST(FillEngineFaultsTest, TheMainPartAndItsStoriesAreFoundByTheRelationships)
{
    const QByteArray sect = "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId1\"/>"
                            "<w:footerReference w:type=\"default\" r:id=\"rId2\"/></w:sectPr>";
    // The main part is named with a leading slash. The header target escapes a space as %20,
    // resolving to "word/header one.xml", and the footer target "/word/sub/../f.xml" resolves to
    // "word/f.xml". word/header9.xml is stored but no relationship names it.
    const QByteArray docx = MakeDocx(
        "/word/document2.xml", Para(WRun("Договор &amp;NAME")) + sect,
        {{"header", "header%20one.xml", "word/header one.xml", Story("hdr", "Шапка &amp;NAME")},
         {"footer", "/word/sub/../f.xml", "word/f.xml", Story("ftr", "Подвал &amp;NAME")}},
        {{"word/header9.xml", Story("hdr", "Ничья &amp;NAME")}});
    const QByteArray filled = FillEngine::FillData(docx, FillFormat::Docx, kName);
    EXPECT_TRUE(PartOf(filled, QStringLiteral("word/document2.xml")).contains("Договор Иванов"));
    EXPECT_TRUE(PartOf(filled, QStringLiteral("word/header one.xml")).contains("Шапка Иванов"));
    EXPECT_TRUE(PartOf(filled, QStringLiteral("word/f.xml")).contains("Подвал Иванов"));
    // A part no relationship names is no story of the document.
    EXPECT_EQ(PartOf(filled, QStringLiteral("word/header9.xml")), PartOf(docx, QStringLiteral("word/header9.xml")));

    struct Case {
        const char *name;
        QByteArray target;
        QByteArray expected;
    };
    // With an empty base, targets resolve from the package root; "../x.xml" would leave the
    // package, so it resolves to an empty name.
    const std::vector<Case> targets{
        {"relative", "word/document2.xml", "word/document2.xml"},
        {"absolute", "/word/document2.xml", "word/document2.xml"},
        {"with a dot folder and an escape", "./word/doc%20ument.xml", "word/doc ument.xml"},
        {"out of the package", "../x.xml", ""},
    };
    for (const Case &c : targets) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ResolvePartTarget(QString(), QString::fromUtf8(c.target)).toStdString(), c.expected.toStdString());
    }
    // Resolved against the folder of the base part: from word/, "../customXml/item.xml" is
    // "customXml/item.xml".
    EXPECT_EQ(ResolvePartTarget(QStringLiteral("word/document.xml"), QStringLiteral("../customXml/item.xml")),
              QStringLiteral("customXml/item.xml"));

    // Relationships naming a part the package lacks: damaged, with the part's name.
    std::vector<ArchivePart> parts{
        {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"http://purl.oclc.org/ooxml/officeDocument/relationships/"
                        "officeDocument\" Target=\"word/document3.xml\"/></Relationships>"},
        {"word/document.xml", "<w:document/>"},
    };
    try {
        FillEngine::FillData(ZipOf(parts), FillFormat::Docx, kName);
        ADD_FAILURE() << "accepted";
    } catch (const OrmenaError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Шаблон повреждён: в пакете нет основной части word/document3.xml"));
    }
}

// Content the office imports from another file on opening is out of the engine's reach.
TEST(FillEngineFaultsTest, AMainPartThatImportsAnotherFileNeedsTheOffice)
{
    // An altChunk refers, through an aFChunk relationship, to an HTML part holding a marker; the
    // engine hands such a template to the office.
    const QByteArray docx = MakeDocx("word/document.xml", Para(WRun("&amp;NAME")) + "<w:altChunk r:id=\"rId1\"/>",
                                     {{"aFChunk", "chunk.htm", "word/chunk.htm", "<html>&amp;NAME</html>"}});
    EXPECT_THROW(FillEngine::FillData(docx, FillFormat::Docx, kName), FillNeedsOffice);
}

TEST(FillEngineFaultsTest, AnOpenDocumentsPartsAreThoseItsManifestLists)
{
    // The manifest lists both parts, so the header text in styles.xml is filled.
    const QByteArray listed = MakeOdt("<text:p>Тело &amp;NAME</text:p>", "Шапка &amp;NAME",
                                      {QStringLiteral("content.xml"), QStringLiteral("styles.xml")});
    const QByteArray filled = FillEngine::FillData(listed, FillFormat::Odt, kName);
    EXPECT_TRUE(PartOf(filled, QStringLiteral("content.xml")).contains("Тело Иванов"));
    EXPECT_TRUE(PartOf(filled, QStringLiteral("styles.xml")).contains("Шапка Иванов"));
    // The content is read though the manifest leaves it out; styles it does not list are not the document's.
    const QByteArray unlisted = MakeOdt("<text:p>Тело &amp;NAME</text:p>", "Шапка &amp;NAME", {});
    const QByteArray filledUnlisted = FillEngine::FillData(unlisted, FillFormat::Odt, kName);
    EXPECT_TRUE(PartOf(filledUnlisted, QStringLiteral("content.xml")).contains("Тело Иванов"));
    EXPECT_EQ(PartOf(filledUnlisted, QStringLiteral("styles.xml")), PartOf(unlisted, QStringLiteral("styles.xml")));
}

// ---------------------------------------------------------------- .docx text

struct XmlCase {
    const char *name;
    QByteArray body;
    QByteArray expected; // empty: nothing changes
};

// Wraps a body in a main document part with the Word namespace bound to w.
QByteArray WordPart(const QByteArray &body)
{
    return QByteArray("<w:document xmlns:w=\"") + kWordMainNs + "\"><w:body>" + body + "</w:body></w:document>";
}

// FillXmlPart reports whether it changed the part. An empty expected value means it must report no
// change, and the output is not compared. Otherwise the whole output part must equal the expected
// part byte for byte.
void CheckXmlCases(const std::vector<XmlCase> &cases, const TaReplace &list)
{
    for (const XmlCase &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray output;
        const bool changed = FillXmlPart(WordPart(c.body), XmlDialect::WordprocessingML, list, QStringLiteral("doc"),
                                         output);
        EXPECT_EQ(changed, !c.expected.isEmpty());
        if (changed) {
            EXPECT_EQ(output.toStdString(), WordPart(c.expected).toStdString());
        }
    }
}

TEST(FillEngineFaultsTest, WordTextKeepsItsSpaceHandlingUnlessTheValueNeedsIt)
{
    // &C has an empty value, to bring the spaces around it together.
    const TaReplace list{{QStringLiteral("&A"), QStringLiteral("x")},
                         {QStringLiteral("&B"), QStringLiteral(" y ")},
                         {QStringLiteral("&C"), QString()}};
    // Cases where the value brings no edge white space must not gain xml:space. Cases that do gain
    // it, or have an existing xml:space set to "preserve". The test does not match on the prefix:
    // it finds the attribute by namespace, so s:space is rewritten too. Also ' preserve ' with a
    // trailing space is not read as preserve and is rewritten to 'preserve', keeping its single
    // quotes.
    CheckXmlCases(
        {
            {"edge spaces a reader dropped stay dropped", Para(WRun("hlinkHover:&amp;A ")),
             Para(WRun("hlinkHover:x "))},
            {"no spaces, no attribute", Para(WRun("&amp;A")), Para(WRun("x"))},
            {"a value with spaces at the edge needs the attribute", Para(WRun("&amp;B")),
             Para("<w:r><w:t xml:space=\"preserve\"> y </w:t></w:r>")},
            {"two spaces brought together", Para(WRun("a &amp;C b")),
             Para("<w:r><w:t xml:space=\"preserve\">a  b</w:t></w:r>")},
            {"an element that had the attribute keeps it", Para("<w:r><w:t xml:space=\"preserve\"> &amp;A</w:t></w:r>"),
             Para("<w:r><w:t xml:space=\"preserve\"> x</w:t></w:r>")},
            // The element's own attribute takes the new value: a second one
            // makes the part not well-formed.
            {"an attribute saying default is set to preserve", Para("<w:r><w:t xml:space=\"default\">&amp;B</w:t></w:r>"),
             Para("<w:r><w:t xml:space=\"preserve\"> y </w:t></w:r>")},
            {"a value preserve with a space is no preserve", Para("<w:r><w:t xml:space='preserve '>&amp;B</w:t></w:r>"),
             Para("<w:r><w:t xml:space='preserve'> y </w:t></w:r>")},
            // A comment splits the element's text, not its edges: the tab
            // before it is the element's leading white space, dropped.
            {"an edge in the piece before a comment stays dropped",
             Para("<w:r><w:t>\t<!--c-->&amp;B|</w:t></w:r>"),
             Para("<w:r><w:t xml:space=\"preserve\"><!--c--> y |</w:t></w:r>")},
            {"an edge in the piece after a comment stays dropped", Para("<w:r><w:t>&amp;B<!--c-->| \n</w:t></w:r>"),
             Para("<w:r><w:t xml:space=\"preserve\"> y <!--c-->|</w:t></w:r>")},
            {"another prefix bound to the XML namespace",
             Para("<w:r><w:t xmlns:s=\"http://www.w3.org/XML/1998/namespace\" s:space=\"default\">&amp;B</w:t></w:r>"),
             Para("<w:r><w:t xmlns:s=\"http://www.w3.org/XML/1998/namespace\" s:space=\"preserve\"> y </w:t></w:r>")},
        },
        list);
}

TEST(FillEngineFaultsTest, WordTextRunsAcrossCommentAnchorsAndHyperlinkFieldsAsInTheOffice)
{
    // The begin, instruction and separate runs of a field; %1 is the instruction. The text after
    // it up to the end run is the field's result.
    const QByteArray field = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\">"
                             " %1 </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>";
    const QByteArray end = "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
    // Copies field so each call substitutes its own instruction.
    const auto fieldOf = [&](const char *instruction) { return QByteArray(field).replace("%1", instruction); };
    // The whole replacement lands in the run where the match begins, and the runs it took "ME"
    // from are left with an empty w:t. A HYPERLINK field, in any letter case, lets a match run
    // into or out of its result; a PAGE field's boundary does not, so that part stays unchanged.
    CheckXmlCases(
        {
            {"a comment's anchor",
             Para(WRun("&amp;NA") + "<w:commentRangeEnd w:id=\"0\"/><w:r><w:commentReference w:id=\"0\"/></w:r>"
                  + WRun("ME")),
             Para("<w:r><w:t>Иванов</w:t></w:r><w:commentRangeEnd w:id=\"0\"/><w:r><w:commentReference w:id=\"0\"/>"
                  "</w:r><w:r><w:t></w:t></w:r>")},
            {"into a hyperlink field's text",
             Para(WRun("&amp;NA") + fieldOf("HYPERLINK \"http://x.ru/\"") + WRun("ME") + end),
             Para("<w:r><w:t>Иванов</w:t></w:r>" + fieldOf("HYPERLINK \"http://x.ru/\"") + "<w:r><w:t></w:t></w:r>"
                  + end)},
            {"out of a hyperlink field's text", Para(fieldOf("hyperlink \\l \"a\"") + WRun("&amp;NA") + end + WRun("ME")),
             Para(fieldOf("hyperlink \\l \"a\"") + "<w:r><w:t>Иванов</w:t></w:r>" + end + "<w:r><w:t></w:t></w:r>")},
            {"another field's boundary still stops the search", Para(WRun("&amp;NA") + fieldOf("PAGE") + WRun("ME") + end),
             QByteArray()},
        },
        kName);
}

// ---------------------------------------------------------------- RTF

struct RtfCase {
    const char *name;
    QByteArray input;
    QByteArray expected; // empty: nothing changes
};

// Like CheckXmlCases, for FillRtf; the output is printed when the change report is wrong.
void CheckRtfCases(const std::vector<RtfCase> &cases, const TaReplace &list)
{
    for (const RtfCase &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray output;
        const bool changed = FillRtf(c.input, list, output);
        EXPECT_EQ(changed, !c.expected.isEmpty()) << output.toStdString();
        if (changed) {
            EXPECT_EQ(output.toStdString(), c.expected.toStdString());
        }
    }
}

TEST(FillEngineFaultsTest, RtfFieldResultsAreText)
{
    CheckRtfCases(
        {
            {"a hyperlink's text, joined to the text before it",
             MakeRtf("", "&NA{\\field{\\*\\fldinst HYPERLINK \"http://x.ru/&NAME\"}{\\fldrslt ME link}}\\par"),
             MakeRtf("", "\\u1048?\\u1074?\\u1072?\\u1085?\\u1086?\\u1074?{\\field{\\*\\fldinst HYPERLINK "
                         "\"http://x.ru/&NAME\"}{\\fldrslt  link}}\\par")},
            {"a date's shown value",
             MakeRtf("", "{\\field{\\*\\fldinst DATE \\\\@ \"dd.MM.yyyy\"}{\\fldrslt &NAME}}\\par"),
             MakeRtf("", "{\\field{\\*\\fldinst DATE \\\\@ \"dd.MM.yyyy\"}{\\fldrslt \\u1048?\\u1074?\\u1072?\\u1085?"
                         "\\u1086?\\u1074?}}\\par")},
            {"another field's result stands apart from the text around it",
             MakeRtf("", "&NA{\\field{\\*\\fldinst PAGE}{\\fldrslt ME}}\\par"), QByteArray()},
        },
        kName);
}

TEST(FillEngineFaultsTest, RtfTextIsReadInEveryCodePageTheFormatAllows)
{
    // "&名前" in Shift-JIS: 名 is 96 BC; 前 is 91 4F, whose trail byte is the letter "O".
    const TaReplace japanese{{QStringLiteral("&名前"), QStringLiteral("Иванов")}};
    // Declares code page 932 and a font whose charset is 128.
    const QByteArray jisHead = "\\ansi\\ansicpg932{\\fonttbl{\\f0\\fnil\\fcharset128 MS Mincho;}}";
    // The bytes around the match, \'82\'a0 on each side, stay as written. In the second case
    // charset 1 gives no code page of its own, so the document's 932 is used.
    CheckRtfCases(
        {
            {"double-byte: escaped and literal trail bytes", MakeRtf(jisHead, "\\f0 \\'82\\'a0&\\'96\\'bc\\'91O\\'82\\'a0\\par"),
             MakeRtf(jisHead, "\\f0 \\'82\\'a0\\u1048?\\u1074?\\u1072?\\u1085?\\u1086?\\u1074?\\'82\\'a0\\par")},
            {"double-byte by the document's code page, a font of the default set",
             MakeRtf("\\ansi\\ansicpg932{\\fonttbl{\\f1\\fcharset1 X;}}", "\\f1 &\\'96\\'bc\\'91O\\par"),
             MakeRtf("\\ansi\\ansicpg932{\\fonttbl{\\f1\\fcharset1 X;}}",
                     "\\f1 \\u1048?\\u1074?\\u1072?\\u1085?\\u1086?\\u1074?\\par")},
        },
        japanese);
    // Greek (1253), Chinese (936: 名 is C3 FB), Korean (949: 名 is D9 A3), Big5 (950: 名 is A6 57).
    const TaReplace name{{QStringLiteral("&Ωx名"), QStringLiteral("ok")}};
    // Four fonts with different charsets. The match "&Ωx名" crosses groups in different fonts; the
    // replacement lands in the group where it starts, and the groups it took characters from are
    // left empty, as in {\f1 }.
    const QByteArray fonts = "{\\fonttbl{\\f0\\fcharset161 G;}{\\f1\\fcharset134 C;}{\\f2\\fcharset129 K;}"
                             "{\\f3\\fcharset136 B;}}";
    CheckRtfCases(
        {
            {"Greek and Chinese", MakeRtf(fonts, "{\\f0 &\\'d9}x{\\f1 \\'c3\\'fb}\\par"),
             MakeRtf(fonts, "{\\f0 ok}{\\f1 }\\par")},
            {"Korean", MakeRtf(fonts, "&{\\f0 \\'d9}x{\\f2 \\'d9\\'a3}\\par"), MakeRtf(fonts, "ok{\\f0 }{\\f2 }\\par")},
            {"Big5, trail byte a literal letter", MakeRtf(fonts, "{\\f0 &\\'d9x}{\\f3 \\'a6W}\\par"),
             MakeRtf(fonts, "{\\f0 ok}{\\f3 }\\par")},
        },
        name);
}

TEST(FillEngineFaultsTest, RtfInACodePageNothingReadsNeedsTheOffice)
{
    // A document code page the engine cannot decode, with a byte that would need it.
    const QByteArray rtf = MakeRtf("\\ansi\\ansicpg12345", "&NAME \\'e9\\par");
    QByteArray output;
    EXPECT_THROW(FillRtf(rtf, kName, output), FillNeedsOffice);
    EXPECT_THROW(FillEngine::FillData(rtf, FillFormat::Rtf, kName), FillNeedsOffice);
    // The same bytes in a symbol font are pictures, not text to decode.
    const QByteArray symbol = MakeRtf("{\\fonttbl{\\f2\\fcharset2 Symbol;}}", "&NAME {\\f2 \\'e9}\\par");
    EXPECT_TRUE(FillRtf(symbol, kName, output));
    // A damaged file is still refused as damaged, not handed on.
    try {
        // No closing brace: the file is damaged as well as in an unreadable code page.
        FillRtf("{\\rtf1\\ansicpg12345 \\'e9", kName, output);
        ADD_FAILURE() << "accepted";
    } catch (const FillNeedsOffice &) {
        ADD_FAILURE() << "a damaged file handed to the office";
    } catch (const OrmenaError &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Шаблон повреждён"))) << e.Message().toStdString();
    }
}

TEST(FillEngineFaultsTest, RtfGroupsAreReadOrSkippedByWhatTheyHold)
{
    CheckRtfCases(
        {
            {"nested table row properties with text in them, as the office reads them",
             MakeRtf("", "\\itap2 a\\nestcell{\\*\\nesttableprops\\trowd\\cellx100 &NAME\\nestrow}\\par"),
             MakeRtf("", "\\itap2 a\\nestcell{\\*\\nesttableprops\\trowd\\cellx100 \\u1048?\\u1074?\\u1072?\\u1085?\\u1086?"
                         "\\u1074?\\nestrow}\\par")},
            {"the Unicode half of \\upr is read, its ANSI copy is not",
             MakeRtf("", "{\\upr{&NAME}{\\*\\ud{&NAME}}}\\par"),
             MakeRtf("", "{\\upr{&NAME}{\\*\\ud{\\u1048?\\u1074?\\u1072?\\u1085?\\u1086?\\u1074?}}}\\par")},
            {"unknown starred groups, the copy for readers without nested tables, comments",
             MakeRtf("", "{\\*\\unknown &NAME}{\\nonesttables &NAME}{\\*\\annotation &NAME}\\par"), QByteArray()},
        },
        kName);
}

TEST(FillEngineFaultsTest, RtfOutsideTheMatchEveryCharacterStaysAsStored)
{
    // Font 0 has charset 1 (the document's 1252); font 1 has charset 204.
    const QByteArray head = "\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset1 A;}{\\f1\\fcharset204 B;}}";
    CheckRtfCases(
        {
            {"a quote in a default-set font before and after the match",
             MakeRtf(head, "\\f0 \\'93&NAME\\'94 and \\u8221\\'94\\par"),
             MakeRtf(head, "\\f0 \\'93\\u1048?\\u1074?\\u1072?\\u1085?\\u1086?\\u1074?\\'94 and \\u8221\\'94\\par")},
            {"Cyrillic bytes and escapes around two matches",
             MakeRtf(head, "\\f1 \\'c0 &NAME\\~\\'c1&name\\\\\\par"),
             MakeRtf(head, "\\f1 \\'c0 \\u1048?\\u1074?\\u1072?\\u1085?\\u1086?\\u1074?\\~\\'c1\\u1048?\\u1074?\\u1072?"
                           "\\u1085?\\u1086?\\u1074?\\\\\\par")},
        },
        kName);
}

TEST(FillEngineFaultsTest, RtfRunsAcrossACommentAnchorAndACellEndOutsideATable)
{
    // A comment anchor and a \cell outside a table do not stop a match. The anchor and \chatn stay
    // in place, and "ME" is taken from after them. Inside a table, \cell ends the cell's text:
    // \intbl, or \itap1 even after \itap0, puts the paragraph in a table, so those cases stay
    // unchanged.
    CheckRtfCases(
        {
            {"a comment's anchor", MakeRtf("", "&NA{\\*\\atnid x}\\chatn{\\*\\annotation c}ME\\par"),
             MakeRtf("", "\\u1048?\\u1074?\\u1072?\\u1085?\\u1086?\\u1074?{\\*\\atnid x}\\chatn{\\*\\annotation c}\\par")},
            {"a cell end outside a table", MakeRtf("", "&NA\\cell ME\\par"),
             MakeRtf("", "\\u1048?\\u1074?\\u1072?\\u1085?\\u1086?\\u1074?\\cell \\par")},
            {"a cell end in a table ends the cell's text", MakeRtf("", "\\intbl &NA\\cell ME\\row"), QByteArray()},
            {"a nesting level puts the paragraph in a table, level 0 does not take it out",
             MakeRtf("", "\\pard\\itap1 &NA\\cell\\pard\\intbl\\itap0 ME&NA\\cell ME\\row"), QByteArray()},
        },
        kName);
}

// A line end in RTF text is no character: the fallback of a \uN after one
// still stands in for it, and goes with it when a match rewrites it.
TEST(FillEngineFaultsTest, RtfAUnicodeCharactersFallbackAfterALineEndIsNoCharacterOfItsOwn)
{
    const TaReplace list{{QStringLiteral("&ФИО"), QStringLiteral("Иванов")}};
    const QByteArray filled = "\\u1048?\\u1074?\\u1072?\\u1085?\\u1086?\\u1074?";
    CheckRtfCases(
        {
            {"the match's last character", MakeRtf("", "[&\\u1060\\'3f\\u1048\\'3f\\u1054\r\n\\'3f]\\par"),
             MakeRtf("", "[" + filled + "]\\par")},
            {"a character inside the match, a bare fallback", MakeRtf("", "[&\\u1060\n?\\u1048\\'3f\\u1054\\'3f]\\par"),
             MakeRtf("", "[" + filled + "]\\par")},
            {"untouched characters keep their line ends", MakeRtf("", "\\u1071\n\\'3f&\\u1060\\'3f\\u1048\\'3f\\u1054\\'3f"
                                                                       "\\u1071\n\\'3f\\par"),
             MakeRtf("", "\\u1071\n\\'3f" + filled + "\\u1071\n\\'3f\\par")},
        },
        list);
}

// ---------------------------------------------------------------- white space of .docx text

// Readers drop the white space at the edges of a w:t without
// xml:space="preserve" and read a line feed or tab inside it as a space.
// The filled element shows those characters as the template showed them.
TEST(FillEngineFaultsTest, WordTextShowsTheTemplatesWhiteSpaceAsReadersShowedIt)
{
    // &E brings a single space; &L brings a line break between two letters.
    const TaReplace list{{QStringLiteral("&NAME"), QStringLiteral("Иванов")},
                         {QStringLiteral("&E"), QStringLiteral(" ")},
                         {QStringLiteral("&L"), QStringLiteral("a\nb")}};
    // The opening of a run whose text keeps its white space.
    const QByteArray preserved = "<w:r><w:t xml:space=\"preserve\">";
    // A value's "\n" becomes a w:br between two w:t elements, and the second gains xml:space. A
    // line feed, tab or &#13; already in the template stays as text. White space a reader dropped
    // at an edge stays dropped after filling, as in "&L " ending in "b". When a comment splits the
    // text, the attribute is added once.
    CheckXmlCases(
        {
            {"a value that needs the attribute, a dropped space after it", Para(WRun("&amp;E ") + WRun("x")),
             Para(preserved + " </w:t></w:r>" + WRun("x"))},
            {"dropped white space before it", Para(WRun("x") + WRun(" \n&amp;E")),
             Para(WRun("x") + preserved + " </w:t></w:r>")},
            {"an inner space the match brought to the edge is shown", Para(WRun("&amp;E&amp;E\tb")),
             Para(preserved + "  \tb</w:t></w:r>")},
            {"text split by a comment gets the attribute once", Para(WRun("&amp;E<!--c-->&amp;E")),
             Para(preserved + " <!--c--> </w:t></w:r>")},
            {"a line feed of the template stays white space", Para(WRun("&amp;NAME\nконец")),
             Para(WRun("Иванов\nконец"))},
            {"so do a tab and a carriage return", Para(preserved + "\t&amp;NAME&#13;x</w:t></w:r>"),
             Para(preserved + "\tИванов&#13;x</w:t></w:r>")},
            {"a value's line break is a break, the template's line feed is not", Para(WRun("&amp;L\nz")),
             Para("<w:r><w:t>a</w:t><w:br/><w:t xml:space=\"preserve\">b\nz</w:t></w:r>")},
            {"a dropped space after a value's break stays dropped", Para(WRun("&amp;L ")),
             Para("<w:r><w:t>a</w:t><w:br/><w:t xml:space=\"preserve\">b</w:t></w:r>")},
        },
        list);
}

// ---------------------------------------------------------------- content controls bound to data

// A content control bound to the package's data (w:dataBinding) shows, in the
// office, the value it reads from the custom XML item; the copy the story
// stores is thrown away on opening. The engine fills the item's text, so the
// office shows the filled value.
TEST(FillEngineFaultsTest, TheDataABoundContentControlShowsIsFilled)
{
    // A plain-text control bound by w:dataBinding to an element of the custom XML item whose
    // itemID equals its storeItemID. The control shows "Показ &NAME" as its stored copy.
    const QByteArray control = "<w:sdt><w:sdtPr><w:dataBinding w:prefixMappings=\"xmlns:ns0='urn:x'\" "
                               "w:xpath=\"/ns0:root[1]/ns0:name[1]\" w:storeItemID=\"{1B2C3D4E-0000-0000-0000-000000000001}\"/>"
                               "<w:text/></w:sdtPr><w:sdtContent>" + WRun("Показ &amp;NAME") + "</w:sdtContent></w:sdt>";
    // Builds a package whose main part relates the item at customXml/item1.xml. Its properties
    // part is stored with no relationship. The item's root also has an attribute a="&amp;NAME".
    const auto docxWith = [&](const QByteArray &value) {
        return MakeDocx("word/document.xml", Para(WRun("Договор &amp;NAME")) + Para(control),
                        {{"customXml", "../customXml/item1.xml", "customXml/item1.xml",
                          "<root xmlns=\"urn:x\" a=\"&amp;NAME\"><name>" + value + "</name></root>"}},
                        {{"customXml/itemProps1.xml", "<ds:datastoreItem ds:itemID=\"{1B2C3D4E-0000-0000-0000-000000000001}\" "
                                                      "xmlns:ds=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                                      "customXml\"/>"}});
    };
    // The expected filled item begins with this declaration, then the root up to the bound
    // element's text.
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                            "<root xmlns=\"urn:x\" a=\"&amp;NAME\"><name>";
    struct Case {
        const char *name;
        QByteArray value;
        QByteArray filled; // the item's element as filled; empty: the item stays as it was
    };
    // A reference &#38; reads as '&' and CDATA as its text, so both match. "&Name" matches in
    // another letter case. A comment inside the marker stays in place after the value. In the last
    // case the text reads "Связ &NAM<E>", so no marker is present and the item stays byte for
    // byte.
    const std::vector<Case> cases{
        {"a marker in the bound value", "Связ &amp;NAME", "Связ Иванов"},
        {"a marker written as a reference", "Связ &#38;NAME", "Связ Иванов"},
        {"a marker in a CDATA section, in another letter case", "<![CDATA[Связ &Name]]>", "Связ Иванов"},
        {"a marker split by a comment", "Связ &amp;NA<!-- x -->ME.", "Связ Иванов<!-- x -->."},
        {"no marker: the office shows the value as it is", "Связ &amp;NAM&lt;E&gt;", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray docx = docxWith(c.value);
        // Filled by FillData with the markers it finds left.
        QStringList markersLeft;
        const QByteArray filled = FillEngine::FillData(docx, FillFormat::Docx, kName, FillEngine::kMaxSize, &markersLeft);
        EXPECT_TRUE(PartOf(filled, QStringLiteral("word/document.xml")).contains("Договор Иванов"));
        const QByteArray item = PartOf(filled, QStringLiteral("customXml/item1.xml"));
        if (c.filled.isEmpty())
            EXPECT_EQ(item, PartOf(docx, QStringLiteral("customXml/item1.xml")));
        else
            EXPECT_EQ(item.toStdString(), (head + c.filled + "</name></root>").toStdString());
        // An attribute's value is not filled: its marker is reported as left.
        EXPECT_TRUE(markersLeft.contains(QStringLiteral("NAME"))) << markersLeft.join(' ').toStdString();
    }
    // A control without a binding is text like any other.
    const QByteArray unbound = MakeDocx("word/document.xml",
                                        Para("<w:sdt><w:sdtPr><w:text/></w:sdtPr><w:sdtContent>" + WRun("&amp;NAME")
                                             + "</w:sdtContent></w:sdt>"),
                                        {}, {{"customXml/item1.xml", "<root>&amp;NAME</root>"}});
    // With no binding the item is not used: the control's own text is filled like any run.
    EXPECT_TRUE(PartOf(FillEngine::FillData(unbound, FillFormat::Docx, kName), QStringLiteral("word/document.xml"))
                    .contains("Иванов"));
}

// The office finds the data a control shows by the relationships: the custom
// XML items by the main part's, wherever they are stored, the document
// properties by the package's; the engine fills those. A part nothing
// relates is shown by no control and stays as it is.
TEST(FillEngineFaultsTest, BoundDataIsWhatTheRelationshipsName)
{
    const QByteArray control = "<w:sdt><w:sdtPr><w:dataBinding w:xpath=\"/r[1]\" "
                               "w:storeItemID=\"{1B2C3D4E-0000-0000-0000-000000000001}\"/><w:text/></w:sdtPr>"
                               "<w:sdtContent>" + WRun("Показ") + "</w:sdtContent></w:sdt>";
    const QByteArray body = Para(WRun("Договор &amp;NAME")) + Para(control);
    // An item root matching the binding's xpath /r[1], holding a marker.
    const QByteArray marked = "<r>Связ &amp;NAME</r>";
    // Core properties with a marker in the title.
    const QByteArray core = "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
                            "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Заголовок "
                            "&amp;NAME</dc:title></cp:coreProperties>";
    // related are parts the package relates; unrelated are stored with no relationship. filled
    // says whether part must end up holding "Иванов".
    struct Case {
        const char *name;
        std::vector<DocxStory> related;
        std::vector<ArchivePart> unrelated;
        const char *part;
        bool filled;
    };
    // Items stored outside customXml and properties under another name are found through their
    // relationships. The same parts stored but related by nothing stay unfilled.
    const std::vector<Case> cases{
        {"an item stored outside customXml", {{"customXml", "../Data/item1.xml", "Data/item1.xml", marked}}, {},
         "Data/item1.xml", true},
        {"document properties stored under another name", {{"core-properties", "props/core.xml", "props/core.xml", core}},
         {}, "props/core.xml", true},
        {"an item nothing relates", {}, {{"customXml/item1.xml", marked}}, "customXml/item1.xml", false},
        {"properties nothing relates", {}, {{"docProps/app.xml", marked}}, "docProps/app.xml", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray docx = MakeDocx("word/document.xml", body, c.related, c.unrelated);
        const QByteArray filled = FillEngine::FillData(docx, FillFormat::Docx, kName);
        EXPECT_TRUE(PartOf(filled, QStringLiteral("word/document.xml")).contains("Договор Иванов"));
        const QString part = QString::fromUtf8(c.part);
        EXPECT_EQ(PartOf(filled, part).contains("Иванов"), c.filled) << PartOf(filled, part).toStdString();
    }
}

// Bound data expands nothing: a document type declaration in it (whose
// entities could spell a marker, or make a few bytes into gigabytes) is
// refused as in a story; and more data than the engine reads goes to the office.
TEST(FillEngineFaultsTest, BoundDataWithADoctypeIsRefusedAndItsReadIsCapped)
{
    const QByteArray control = "<w:sdt><w:sdtPr><w:dataBinding w:xpath=\"/r[1]\" "
                               "w:storeItemID=\"{1B2C3D4E-0000-0000-0000-000000000001}\"/><w:text/></w:sdtPr>"
                               "<w:sdtContent>" + WRun("Показ") + "</w:sdtContent></w:sdt>";
    const QByteArray body = Para(WRun("Договор &amp;NAME")) + Para(control);
    // Relates a custom XML item at part, with a target one folder up, as the main part's folder
    // sees it.
    const auto item = [](const char *part, const QByteArray &xml) {
        return DocxStory{"customXml", QByteArray("../") + part, part, xml};
    };
    struct Case {
        const char *name;
        QByteArray xml;
    };
    // An entity repeated 1000 times, an entity whose text spells a marker, and a bare declaration
    // are all refused with the same damage message. Being refused does not depend on what the
    // declaration holds.
    const std::vector<Case> cases{
        {"an entity used many times", "<!DOCTYPE r [<!ENTITY e \"" + QByteArray(400, 'A') + "\">]><r>"
                                          + QByteArray("&e;").repeated(1000) + "</r>"},
        {"an entity that spells a marker", "<!DOCTYPE r [<!ENTITY m \"&#38;#38;NAME\">]><r>&m;</r>"},
        {"a declaration without entities", "<!DOCTYPE r><r>Связ</r>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray docx = MakeDocx("word/document.xml", body, {item("customXml/item1.xml", c.xml)});
        try {
            FillEngine::FillData(docx, FillFormat::Docx, kName);
            ADD_FAILURE() << "accepted";
        } catch (const FillNeedsOffice &e) {
            ADD_FAILURE() << "sent to the office: " << e.Message().toStdString();
        } catch (const OrmenaError &e) {
            EXPECT_EQ(e.Message().toStdString(),
                      "Шаблон повреждён: ошибка XML в части «customXml/item1.xml» (строка 2, позиция 1): "
                      "недопустимое объявление типа документа (DOCTYPE)");
        }
    }
    // Items of 9 MB with an "&" but no marker: two are more than the engine
    // reads as XML, one is read and found to hold none. Without an "&" they
    // are not read as XML at all.
    const QByteArray withAmpersand = "<r>" + QByteArray("<a>t&amp;xt</a>").repeated(9 * 1024 * 1024 / 15) + "</r>";
    const QByteArray plain = "<r>" + QByteArray("<a>text</a>").repeated(9 * 1024 * 1024 / 11) + "</r>";
    // Two such items are more than the engine reads as XML, so the template goes to the office.
    EXPECT_THROW(FillEngine::FillData(MakeDocx("word/document.xml", body,
                                               {item("customXml/item1.xml", withAmpersand),
                                                item("customXml/item2.xml", withAmpersand)}),
                                      FillFormat::Docx, kName),
                 FillNeedsOffice);
    // One item with '&', or two items without any, are filled without the office.
    for (const std::vector<DocxStory> &items :
         {std::vector<DocxStory>{item("customXml/item1.xml", withAmpersand)},
          std::vector<DocxStory>{item("customXml/item1.xml", plain), item("customXml/item2.xml", plain)}})
        EXPECT_TRUE(PartOf(FillEngine::FillData(MakeDocx("word/document.xml", body, items), FillFormat::Docx, kName),
                           QStringLiteral("word/document.xml"))
                    .contains("Договор Иванов"));
}

// ---------------------------------------------------------------- OpenDocument input fields

// The office reads an input field's text from its characters as they stand
// (spaces kept, child elements left out) and its replace-all fills it; a
// search does not run into or out of the field.
TEST(FillEngineFaultsTest, OpenDocumentInputFieldsAreFilled)
{
    // &B brings spaces at both edges, to show the field's spaces kept as they stand.
    const TaReplace list{{QStringLiteral("&NAME"), QStringLiteral("Иванов")},
                         {QStringLiteral("&B"), QStringLiteral(" y ")}};
    // An input field with the given content as its text.
    const auto input = [](const QByteArray &content) {
        return "<text:text-input text:description=\"d\">" + content + "</text:text-input>";
    };
    struct Case {
        const char *name;
        QByteArray body;
        QByteArray expected; // empty: nothing changes
    };
    // In the span case " y " followed by "  z" gives " y   z", three spaces in a row. A child
    // span's text is left out of the field's text, so "&NA" and "ME" around it join into a match
    // and the span stays. A match cannot cross the field's start or end, so those cases stay
    // unchanged.
    const std::vector<Case> cases{
        {"the field's text", "<text:p>Поле:" + input("&amp;NAME") + ".</text:p>",
         "<text:p>Поле:" + input("Иванов") + ".</text:p>"},
        {"in a span, spaces as they stand", "<text:p><text:span>" + input("&amp;B  z") + "</text:span></text:p>",
         "<text:p><text:span>" + input(" y   z") + "</text:span></text:p>"},
        {"what a child element holds is not the field's text",
         "<text:p>" + input("&amp;NA<text:span>x</text:span>ME") + "</text:p>",
         "<text:p>" + input("Иванов<text:span>x</text:span>") + "</text:p>"},
        {"no search into the field", "<text:p>&amp;NA" + input("ME") + "</text:p>", QByteArray()},
        {"nor out of it", "<text:p>" + input("&amp;NA") + "ME</text:p>", QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray odt = MakeOdt(c.body, "", {QStringLiteral("content.xml")});
        const QByteArray content = PartOf(FillEngine::FillData(odt, FillFormat::Odt, list), QStringLiteral("content.xml"));
        const QByteArray expected = c.expected.isEmpty() ? c.body : c.expected;
        // The body is expected between the office:text tags unchanged except for the match.
        EXPECT_TRUE(content.contains("<office:text>" + expected + "</office:text>")) << content.toStdString();
    }
}

// Index text is filled like the headings it repeats (the contract of the engine).
TEST(FillEngineFaultsTest, TablesOfContentsAndBibliographiesAreFilled)
{
    // One marker in a table of contents' index body, one in a bibliography's.
    const QByteArray odt = MakeOdt("<text:table-of-content text:name=\"T\"><text:index-body><text:p>&amp;NAME 1"
                                   "</text:p></text:index-body></text:table-of-content><text:bibliography text:name=\"B\">"
                                   "<text:index-body><text:p>&amp;NAME</text:p></text:index-body></text:bibliography>",
                                   "", {QStringLiteral("content.xml")});
    const QByteArray content = PartOf(FillEngine::FillData(odt, FillFormat::Odt, kName), QStringLiteral("content.xml"));
    EXPECT_EQ(QString::fromUtf8(content).count(QStringLiteral("Иванов")), 2) << content.toStdString();

    // A TOC field whose end run comes in the second paragraph, so both paragraphs are its result;
    // both are filled, giving 2.
    const QByteArray toc = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> TOC \\o \"1-3\" "
                           "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>";
    QByteArray output;
    ASSERT_TRUE(FillXmlPart(WordPart(Para(toc + WRun("&amp;NAME 1")) + Para(WRun("&amp;NAME 2")
                                     + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>")),
                            XmlDialect::WordprocessingML, kName, QStringLiteral("doc"), output));
    EXPECT_EQ(QString::fromUtf8(output).count(QStringLiteral("Иванов")), 2) << output.toStdString();
}

// ---------------------------------------------------------------- the route

TEST(FillEngineFaultsTest, ADamagedTemplateOnTheEnginesRouteIsRefusedWithoutTheOffice)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Шаблон.rtf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // An unclosed group in a code page the engine cannot read: damaged, and with a code page that
    // would otherwise hand it on.
    file.write("{\\rtf1\\ansicpg12345 \\'e9 &NAME");
    file.close();
    // Default settings; the checks below show it is never connected.
    LibreOfficeClient office(LibreOfficeSettings{});
    EngineTemplateFiller filler(office);
    try {
        filler.Fill(path, kName, dir.filePath(QStringLiteral("out.rtf")));
        ADD_FAILURE() << "accepted";
    } catch (const OrmenaError &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Шаблон повреждён"))) << e.Message().toStdString();
    }
    EXPECT_FALSE(office.IsConnected());
    EXPECT_FALSE(filler.FilledByOffice());
    // A refused fill writes no output file.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out.rtf"))));
}

} // namespace

// Tracked changes: deleted text is not printed and is kept byte for byte,
// with its markers; a match runs across a deletion as the printed text reads,
// and inserted text is text.
TEST(FillEngineFaultsTest, DeletedTextOfTrackedChangesIsKeptAndPrintedTextIsFilled)
{
    // A deletion holding a whole marker in w:delText.
    const QByteArray deletion = "<w:del w:id=\"1\" w:author=\"a\"><w:r><w:delText>&amp;NAME</w:delText></w:r></w:del>";
    // In the first paragraph "&NA" and "ME." lie on either side of the deletion. The second
    // paragraph is only the deletion. The third is an insertion holding a marker.
    const QByteArray docx = MakeDocx(
        "word/document.xml",
        Para(WRun("Договор &amp;NA") + deletion + WRun("ME.")) + Para(deletion)
            + Para("<w:ins w:id=\"2\" w:author=\"a\">" + WRun("Вставка &amp;NAME") + "</w:ins>"));
    const QByteArray body = PartOf(FillEngine::FillData(docx, FillFormat::Docx, kName), QStringLiteral("word/document.xml"));
    // The match runs across the deletion, which stays byte for byte between the value and ".".
    EXPECT_TRUE(body.contains(Para(WRun("Договор Иванов") + deletion + WRun(".")))) << body.toStdString();
    EXPECT_TRUE(body.contains(Para(deletion))) << body.toStdString();
    EXPECT_TRUE(body.contains("<w:ins w:id=\"2\" w:author=\"a\">" + WRun("Вставка Иванов") + "</w:ins>"))
        << body.toStdString();

    // An OpenDocument changed region whose deleted paragraph holds a marker.
    const QByteArray region = "<text:tracked-changes><text:changed-region text:id=\"c1\"><text:deletion>"
                              "<text:p>старый &amp;NAME</text:p></text:deletion></text:changed-region>"
                              "</text:tracked-changes>";
    // The paragraph's text:change anchor refers to the region c1; the marker before it is printed
    // text and is filled.
    const QByteArray odt = MakeOdt(region + "<text:p>Договор &amp;NAME<text:change text:change-id=\"c1\"/>.</text:p>",
                                   "", {QStringLiteral("content.xml"), QStringLiteral("styles.xml")});
    const QByteArray content = PartOf(FillEngine::FillData(odt, FillFormat::Odt, kName), QStringLiteral("content.xml"));
    // The deleted paragraph is kept byte for byte, marker and all.
    EXPECT_TRUE(content.contains(region)) << content.toStdString();
    EXPECT_TRUE(content.contains("<text:p>Договор Иванов<text:change text:change-id=\"c1\"/>.</text:p>"))
        << content.toStdString();
}
