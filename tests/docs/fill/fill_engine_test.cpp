// The fill engine without the office: the run-joining rules, what the XML and
// RTF writers put in place of a marker, a package's untouched parts, and
// every kind of damaged template ending in a Russian reason with nothing written.
#include "common/errors.h"
#include "docs/fill/fill_engine.h"
#include "docs/fill/paragraph_text.h"
#include "docs/fill/rtf_filler.h"
#include "docs/fill/xml_part_filler.h"
#include "docs/fill/zip_package.h"
#include "zip_fixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <isa-l/crc.h>

#include <random>
#include <vector>

namespace {

// ---------------------------------------------------------------- paragraph text

struct ParagraphCase {
    // Shown in the trace of a failing case.
    const char *name;
    std::vector<const char *> pieces; // "|" is a stop (tab, break, anchor)
    TaReplace list;
    // Expected text of each piece after Apply, one per input piece. "|" here is a stop, which
    // reads back as U+FFFC.
    std::vector<const char *> expected;
};

// Each case builds a ParagraphText from pieces, applies the list and compares piece by piece. The
// piece count never changes: the value lands in the piece holding the match's first character, and
// the other pieces the match covered lose their share of it.
TEST(ParagraphTextTest, AppliesPairsAsTheWordProcessorDoes)
{
    // Builds a TReplace from UTF-8 literals.
    const auto R = [](const char *find, const char *replace) {
        return TReplace{QString::fromUtf8(find), QString::fromUtf8(replace)};
    };
    // "Not searched again by its own pair": the search resumes after the inserted value, so "&А"
    // replaced by "&А&А" does not loop. "Chained": a later pair does see an earlier pair's value.
    // An empty find text would match everywhere, so it is skipped.
    const std::vector<ParagraphCase> cases{
        {"split over runs: the value goes to the first run", {"Фамилия: &Фам", "илия", "."},
         {R("&Фамилия", "Петров")}, {"Фамилия: Петров", "", "."}},
        {"split over three runs", {"&Ф", "И", "О!"}, {R("&ФИО", "Иванов")}, {"Иванов", "", "!"}},
        {"letter case ignored, Cyrillic included", {"&фио и &ФиО и &ФИО"}, {R("&ФИО", "И")}, {"И и И и И"}},
        {"inside a longer word", {"пред&ФИОпосле"}, {R("&ФИО", "-")}, {"пред-после"}},
        {"a name that begins another, applied first", {"&ДатаРождения"},
         {R("&Дата", "1.2"), R("&ДатаРождения", "3.4")}, {"1.2Рождения"}},
        {"the longer name first", {"&ДатаРождения &Дата"}, {R("&ДатаРождения", "3.4"), R("&Дата", "1.2")},
         {"3.4 1.2"}},
        {"chained values", {"&А"}, {R("&А", "x &Б y"), R("&Б", "z")}, {"x z y"}},
        {"the value is not searched again by its own pair", {"&А &А"}, {R("&А", "&А&А")}, {"&А&А &А&А"}},
        {"a stop is never crossed", {"&Ф", "|", "ИО"}, {R("&ФИО", "x")}, {"&Ф", "|", "ИО"}},
        {"empty find text does nothing", {"abc"}, {R("", "x")}, {"abc"}},
        {"empty value removes the marker over runs", {"a&Б", "ыл", "b"}, {R("&Был", "")}, {"a", "", "b"}},
    };
    for (const ParagraphCase &c : cases) {
        SCOPED_TRACE(c.name);
        ParagraphText paragraph;
        for (const char *piece : c.pieces) {
            // A lone "|" becomes a stop; any other piece is text, even an empty one.
            if (QByteArray(piece) == "|")
                paragraph.AddStop();
            else
                paragraph.AddText(QString::fromUtf8(piece));
        }
        paragraph.Apply(c.list);
        ASSERT_EQ(paragraph.Pieces().size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            // A stop's piece text is U+FFFC, so an expected "|" is compared against that
            // character.
            const QString expected = QByteArray(c.expected[i]) == "|" ? QString(QChar(0xFFFC))
                                                                       : QString::fromUtf8(c.expected[i]);
            EXPECT_EQ(paragraph.Pieces()[i].text.toStdString(), expected.toStdString()) << "piece " << i;
        }
    }
}

// Random paragraphs, split into random pieces, filled by random lists: the
// text must be what a plain search-and-replace over the joined, case-folded
// text gives. Lists whose names all hold "&" take the path that looks only at
// the places of "&"; the others take the path of neighbouring pairs.
TEST(ParagraphTextTest, MatchesAPlainReplaceOnRandomText)
{
    // Ten characters, "&" twice, so about one in five drawn characters is "&". There are upper and
    // lower Latin and Cyrillic letters, ё included, for case folding, plus a space.
    const QString alphabet = QStringLiteral("&&aAбБёЁ x");
    // A fixed seed, so a failing round number reproduces the same input.
    std::mt19937 random(20261212);
    // Both bounds are inclusive.
    const auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    // A string of pick(from, to) characters drawn from the alphabet.
    const auto word = [&](int from, int to) {
        QString text;
        for (int n = pick(from, to); n > 0; --n)
            text += alphabet.at(pick(0, static_cast<int>(alphabet.size()) - 1));
        return text;
    };
    for (int round = 0; round < 20000; ++round) {
        // Even rounds give names that start with "&" and may be just "&". Odd rounds give names of
        // one to three random characters, which may or may not hold "&".
        const bool marked = round % 2 == 0;
        TaReplace list;
        for (int n = pick(1, 4); n > 0; --n)
            list.append({(marked ? QStringLiteral("&") : QString()) + word(marked ? 0 : 1, 3), word(0, 3)});
        ParagraphText paragraph;
        QString expected;
        // One to four pieces of up to six characters; empty pieces are allowed.
        for (int n = pick(1, 4); n > 0; --n) {
            const QString piece = word(0, 6);
            paragraph.AddText(piece);
            expected += piece;
        }
        // The reference model searches a case-folded copy and replaces at the same index in the
        // original. This relies on FoldCase keeping each string's length, or the two would drift
        // apart.
        QString folded = FoldCase(expected);
        for (const TReplace &pair : list) {
            const QString find = FoldCase(pair.FindText);
            // The search resumes at the match plus the value's length, so the value is not
            // searched again by its own pair. Example: "&а" replaced by "&А&А" at 0 resumes at 4.
            // An empty find text stops the loop at once.
            for (qsizetype at = folded.indexOf(find); !find.isEmpty() && at >= 0;
                 at = folded.indexOf(find, at + pair.ReplaceText.size())) {
                expected.replace(at, find.size(), pair.ReplaceText);
                folded.replace(at, find.size(), FoldCase(pair.ReplaceText));
            }
        }
        paragraph.Apply(list);
        // Only the joined text is checked, not how it is spread over the pieces.
        ASSERT_EQ(paragraph.Text().toStdString(), expected.toStdString()) << "round " << round;
    }
}

// ---------------------------------------------------------------- XML parts

const char *kWordNs = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

// Wraps a body in a minimal w:document with the w namespace.
QByteArray WordDocument(const QByteArray &body)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document ") + kWordNs
        + "><w:body>" + body + "</w:body></w:document>";
}

struct XmlCase {
    const char *name;
    QByteArray input;
    TaReplace list;
    // FillXmlPart must then report no change.
    QByteArray expected; // empty: nothing changes
};

// Each case fills one WordprocessingML part. The return value says whether anything changed, and
// the output is compared only when it did. The "\r\n", "\n" and "\t" case expects each line break
// as w:br and the tab as w:tab, with the following text in a new w:t. In the text-box case, the
// outer "&Ф" and "ИО" are not joined across the drawing.
TEST(XmlPartFillerTest, RewritesOnlyTheTextOfTheMarkers)
{
    const TaReplace fio{{QStringLiteral("&ФИО"), QStringLiteral("Иванов")}};
    const QByteArray bold = "<w:rPr><w:b/></w:rPr>";
    const QByteArray red = "<w:rPr><w:color w:val=\"FF0000\"/></w:rPr>";
    const std::vector<XmlCase> cases{
        {"a bold-split marker keeps its first character's formatting",
         WordDocument("<w:p><w:r><w:t>a &amp;Ф</w:t></w:r><w:r>" + bold + "<w:t>ИО</w:t></w:r><w:r>" + bold
                      + "<w:t>b</w:t></w:r></w:p>"),
         fio,
         WordDocument("<w:p><w:r><w:t>a Иванов</w:t></w:r><w:r>" + bold + "<w:t></w:t></w:r><w:r>" + bold
                      + "<w:t>b</w:t></w:r></w:p>")},
        {"a coloured marker stays coloured, the rest of the paragraph untouched",
         WordDocument("<w:p><w:r><w:t>x</w:t></w:r><w:r>" + red
                      + "<w:t xml:space=\"preserve\">&amp;ФИО</w:t></w:r><w:r><w:t>y</w:t></w:r></w:p>"),
         fio,
         WordDocument("<w:p><w:r><w:t>x</w:t></w:r><w:r>" + red
                      + "<w:t xml:space=\"preserve\">Иванов</w:t></w:r><w:r><w:t>y</w:t></w:r></w:p>")},
        {"special characters escaped, line breaks and tabs of the format",
         WordDocument("<w:p><w:r><w:t xml:space=\"preserve\">&amp;А</w:t></w:r></w:p>"),
         {{QStringLiteral("&А"), QStringLiteral("<a & b>\r\nc\nd\te")}},
         WordDocument("<w:p><w:r><w:t xml:space=\"preserve\">&lt;a &amp; b&gt;</w:t><w:br/><w:t "
                      "xml:space=\"preserve\">c</w:t><w:br/><w:t xml:space=\"preserve\">d</w:t><w:tab/><w:t "
                      "xml:space=\"preserve\">e</w:t></w:r></w:p>")},
        {"a tab between the parts of a name stops the match",
         WordDocument("<w:p><w:r><w:t>&amp;Ф</w:t><w:tab/><w:t>ИО</w:t></w:r></w:p>"), fio, QByteArray()},
        {"a text box inside a paragraph is its own paragraph",
         WordDocument("<w:p><w:r><w:t>&amp;Ф</w:t></w:r><w:r><w:drawing><w:txbxContent><w:p><w:r><w:t>&amp;ФИО</w:t>"
                      "</w:r></w:p></w:txbxContent></w:drawing></w:r><w:r><w:t>ИО</w:t></w:r></w:p>"),
         fio,
         WordDocument("<w:p><w:r><w:t>&amp;Ф</w:t></w:r><w:r><w:drawing><w:txbxContent><w:p><w:r><w:t>"
                      "Иванов</w:t></w:r></w:p></w:txbxContent></w:drawing></w:r><w:r><w:t>ИО</w:t>"
                      "</w:r></w:p>")},
        {"deleted text and field codes are not the document's text",
         WordDocument("<w:p><w:r><w:delText>&amp;ФИО</w:delText><w:instrText>&amp;ФИО</w:instrText></w:r></w:p>"), fio,
         QByteArray()},
    };
    for (const XmlCase &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray output;
        // "doc" is the part name that would appear in an error message.
        const bool changed = FillXmlPart(c.input, XmlDialect::WordprocessingML, c.list, QStringLiteral("doc"), output);
        EXPECT_EQ(changed, !c.expected.isEmpty());
        if (changed) {
            EXPECT_EQ(output.toStdString(), c.expected.toStdString());
        }
    }
}

// A reader collapses consecutive spaces, so around a value the engine writes spaces as text:s, the
// template's own spaces included. Example: "a " + "" + " b" becomes "a", text:s, the empty span,
// text:s, "b". The value's "\n" becomes text:line-break, and its last space stays literal before
// "]". The "&Два" in the note citation stays as it is.
TEST(XmlPartFillerTest, OpenDocumentSpacesSurviveTheReadersCollapse)
{
    const QByteArray head = "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>";
    const QByteArray tail = "</office:text></office:body></office:document-content>";
    const QByteArray input = head
        + "<text:p>a <text:span text:style-name=\"B\">&amp;Пус</text:span>то b</text:p>"
          "<text:p>[&amp;Два]<text:note><text:note-citation>&amp;Два</text:note-citation></text:note></text:p>"
        + tail;
    const TaReplace list{{QStringLiteral("&Пусто"), QString()},
                         {QStringLiteral("&Два"), QStringLiteral("  x  y\nz ")}};
    QByteArray output;
    // "content.xml" is the name reported if the part were refused.
    ASSERT_TRUE(FillXmlPart(input, XmlDialect::OpenDocument, list, QStringLiteral("content.xml"), output));
    // "a " + "" + " b" must still read as two spaces; the note's citation is not text.
    EXPECT_EQ(output.toStdString(),
              (head
               + "<text:p>a<text:s/><text:span text:style-name=\"B\"></text:span><text:s/>b</text:p>"
                 "<text:p>[<text:s/><text:s/>x<text:s/><text:s/>y<text:line-break/>z ]<text:note>"
                 "<text:note-citation>&amp;Два</text:note-citation></text:note></text:p>"
               + tail)
                  .toStdString());
}

// A value is written literally: markup characters escaped, and the characters
// XML cannot carry (C0 controls, U+FFFE, a lone surrogate) left out, in both
// dialects; a character beyond the BMP is kept.
TEST(XmlPartFillerTest, ValuesAreEscapedAndCharactersXmlCannotCarryAreDropped)
{
    // 0x01 is a C0 control, 0xFFFE a noncharacter, and 0xD800 a high surrogate with no low
    // surrogate after it. U+1F600 is a valid surrogate pair, followed by markup characters and two
    // spaces.
    const QString value = QStringLiteral("a") + QChar(0x01) + QStringLiteral("b") + QChar(0xFFFE) + QChar(0xD800)
        + QStringLiteral("c\U0001F600<&>  d");
    const TaReplace list{{QStringLiteral("&А"), value}};
    const QByteArray odfHead = "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>";
    const QByteArray odfTail = "</office:text></office:body></office:document-content>";
    struct Case {
        XmlDialect dialect;
        QByteArray input;
        QByteArray expected;
    };
    // Both dialects keep "abc", the emoji (as its four UTF-8 bytes) and the escaped markup.
    // WordprocessingML keeps the two spaces literal under xml:space="preserve", while OpenDocument
    // writes each as text:s.
    const std::vector<Case> cases{
        {XmlDialect::WordprocessingML, WordDocument("<w:p><w:r><w:t>&amp;А</w:t></w:r></w:p>"),
         WordDocument("<w:p><w:r><w:t xml:space=\"preserve\">abc\xF0\x9F\x98\x80&lt;&amp;&gt;  d</w:t></w:r></w:p>")},
        {XmlDialect::OpenDocument, odfHead + "<text:p>&amp;А</text:p>" + odfTail,
         odfHead + "<text:p>abc\xF0\x9F\x98\x80&lt;&amp;&gt;<text:s/><text:s/>d</text:p>" + odfTail},
    };
    for (const Case &c : cases) {
        QByteArray output;
        ASSERT_TRUE(FillXmlPart(c.input, c.dialect, list, QStringLiteral("part"), output));
        EXPECT_EQ(output.toStdString(), c.expected.toStdString());
    }
}

TEST(XmlPartFillerTest, BadXmlAndDocumentTypesAreRefused)
{
    const TaReplace list{{QStringLiteral("&А"), QStringLiteral("Б")}};
    // An unclosed paragraph, an undefined entity, a document type that declares entities, and
    // empty input. Each must be refused with a message naming the part.
    const std::vector<QByteArray> inputs{
        WordDocument("<w:p><w:r><w:t>&amp;А</w:t></w:r>"),                        // unclosed
        WordDocument("<w:p><w:r><w:t>&amp;А &bad;</w:t></w:r></w:p>"),            // unknown entity
        QByteArray("<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaa\">]><x>&a;</x>"), // entities
        QByteArray(),
    };
    for (const QByteArray &input : inputs) {
        QByteArray output;
        // ADD_FAILURE is reached only if FillXmlPart returns instead of throwing.
        try {
            FillXmlPart(input, XmlDialect::WordprocessingML, list, QStringLiteral("word/document.xml"), output);
            ADD_FAILURE() << "accepted: " << input.toStdString();
        } catch (const OrmenaError &e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Шаблон повреждён: ошибка XML в части «word/document.xml»")))
                << e.Message().toStdString();
        }
    }
}

// ---------------------------------------------------------------- RTF

TEST(RtfFillerTest, FillsEveryStoryAndKeepsTheRest)
{
    struct Case {
        const char *name;
        QByteArray input;
        QByteArray expected;
    };
    // The first value holds braces, a backslash and a newline, which must be escaped or turned
    // into RTF control words. "&A" is Latin.
    const TaReplace list{{QStringLiteral("&ФИО"), QStringLiteral("Ян {1}\\\nБ")}, {QStringLiteral("&A"), QStringLiteral("b")}};
    const std::vector<Case> cases{
        {"a marker over groups, code page 1251, value with special characters",
         "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 Times;}}\\f0 x &\\'d4{\\b \\'c8}\\'ce y\\par}",
         "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 Times;}}\\f0 x \\u1071?\\u1085? \\{1\\}\\\\\\line "
         "\\u1041?{\\b } y\\par}"},
        {"Unicode escapes with their fallbacks; header and footnote stories",
         "{\\rtf1\\uc1{\\header &\\u1060?\\u1048?\\u1054?}&A{\\footnote &a}\\par}",
         "{\\rtf1\\uc1{\\header \\u1071?\\u1085? \\{1\\}\\\\\\line \\u1041?}b{\\footnote b}\\par}"},
        {"a control word right before the value gets its delimiter", "{\\rtf1{\\b&A}}", "{\\rtf1{\\b b}}"},
        {"hidden destinations and field instructions untouched",
         "{\\rtf1{\\*\\generator &A}{\\field{\\*\\fldinst &A}{\\fldrslt x}}{\\info{\\title &A}}}", ""},
        {"a paragraph end stops the match", "{\\rtf1 &\\par A}", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray output;
        const bool changed = FillRtf(c.input, list, output);
        EXPECT_EQ(changed, !c.expected.isEmpty());
        if (changed) {
            EXPECT_EQ(output.toStdString(), c.expected.toStdString());
        }
    }
}

// LibreOffice reads two literal spaces in a row as U+2006 and a space, so a
// value's space never meets another literal space, inside the value or at its
// edges with the template's own text.
TEST(RtfFillerTest, NoTwoLiteralSpacesMeetAroundAValue)
{
    const TaReplace list{{QStringLiteral("&Конец"), QStringLiteral("b ")},
                         {QStringLiteral("&Начало"), QStringLiteral(" c")},
                         {QStringLiteral("&Три"), QStringLiteral("d   e")}};
    struct Case {
        const char *name;
        QByteArray input;
        QByteArray expected;
    };
    const std::vector<Case> cases{
        {"a value's last space before the template's space", "{\\rtf1 x &\\u1050?\\u1086?\\u1085?\\u1077?\\u1094? y}",
         "{\\rtf1 x b\\u32? y}"},
        {"a value's first space after the template's space", "{\\rtf1 x &\\u1053?\\u1072?\\u1095?\\u1072?\\u1083?\\u1086?}",
         "{\\rtf1 x \\u32?c}"},
        {"a run of spaces inside a value", "{\\rtf1 x&\\u1058?\\u1088?\\u1080?y}", "{\\rtf1 xd \\u32? ey}"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray output;
        ASSERT_TRUE(FillRtf(c.input, list, output));
        EXPECT_EQ(output.toStdString(), c.expected.toStdString());
    }
}

TEST(RtfFillerTest, DamagedRtfIsRefused)
{
    const TaReplace list{{QStringLiteral("&А"), QStringLiteral("Б")}};
    // An unclosed group, no RTF header, a cut-off hex escape, a \bin count longer than the data,
    // and 5000 nested groups. Each must be refused with the damaged-template prefix.
    for (const QByteArray &input : {QByteArray("{\\rtf1 text"), QByteArray("not rtf"), QByteArray("{\\rtf1 \\'4"), QByteArray("{\\rtf1 \\bin99 ab}"),
                                    QByteArray(5000, '{').prepend("{\\rtf1")}) {
        QByteArray output;
        try {
            FillRtf(input, list, output);
            ADD_FAILURE() << "accepted: " << input.left(40).toStdString();
        } catch (const OrmenaError &e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Шаблон повреждён: "))) << e.Message().toStdString();
        }
    }
}

// ---------------------------------------------------------------- packages

std::vector<ArchivePart> DocxParts()
{
    // The marker sits in the document and header stories, inside an XML comment in styles, and as
    // raw bytes in an image part. Only the two stories may change.
    return {
        {"[Content_Types].xml", "<Types/>"},
        {"word/document.xml", WordDocument("<w:p><w:r><w:t>Договор с &amp;ФИО</w:t></w:r></w:p>")},
        {"word/header1.xml", QByteArray("<w:hdr ") + kWordNs + "><w:p><w:r><w:t>&amp;ФИО</w:t></w:r></w:p></w:hdr>"},
        {"word/styles.xml", QByteArray("<w:styles ") + kWordNs + "><!-- &amp;ФИО --></w:styles>"},
        {"word/media/image1.png", QByteArray("\x89PNG\r\n\x1a\n&ФИО binary", 20), true},
    };
}

TEST(FillEnginePackageTest, FillsTheStoriesAndLeavesEveryOtherPartAsItWas)
{
    // ZipOf packs the parts into archive bytes.
    const QByteArray docx = ZipOf(DocxParts());
    const TaReplace list{{QStringLiteral("&ФИО"), QStringLiteral("Иванов")}};
    // Fills the package bytes in memory, with no files involved.
    const QByteArray filled = FillEngine::FillData(docx, FillFormat::Docx, list);
    ZipPackage before(docx);
    ZipPackage after(filled);
    // The filled package keeps the same part names in the same order.
    ASSERT_EQ(after.Names(), before.Names());
    for (const QString &name : before.Names()) {
        SCOPED_TRACE(name.toStdString());
        // Each read is bounded by 1 MiB.
        const QByteArray was = before.Read(name, 1 << 20);
        const QByteArray is = after.Read(name, 1 << 20);
        // The two stories must each hold the value exactly once. Every other part, the styles
        // comment and the image bytes included, must be byte-identical.
        if (name == QLatin1String("word/document.xml") || name == QLatin1String("word/header1.xml"))
            EXPECT_EQ(QString::fromUtf8(is).count(QStringLiteral("Иванов")), 1) << is.toStdString();
        else
            EXPECT_EQ(is, was);
    }
    // Nothing to replace: the very same bytes.
    EXPECT_EQ(FillEngine::FillData(docx, FillFormat::Docx, {{QStringLiteral("&Нет"), QStringLiteral("x")}}), docx);
}

TEST(FillEnginePackageTest, DamagedPackagesAreRefusedWithTheirReason)
{
    const QByteArray docx = ZipOf(DocxParts());
    QByteArray flipped = docx;
    // Flips bits of one byte, 40 bytes past the first occurrence of the main part's name, damaging
    // the archive without changing its size.
    flipped[docx.indexOf("word/document.xml") + 40] ^= 0x5A;
    const std::vector<ArchivePart> odfEncrypted{
        {"mimetype", "application/vnd.oasis.opendocument.text", true},
        {"content.xml", "garbage"},
        {"META-INF/manifest.xml", "<manifest:manifest><manifest:encryption-data/></manifest:manifest>"},
    };
    // The directory's CRC of the main part no longer matches its intact data.
    const QByteArray mainPart = DocxParts()[1].data;
    // CRC-32 of the main part's uncompressed bytes, as a zip records it.
    const quint32 crc = crc32_gzip_refl(0, reinterpret_cast<const unsigned char *>(mainPart.constData()),
                                        static_cast<std::uint64_t>(mainPart.size()));
    // The CRC's four bytes in host order.
    const QByteArray crcBytes(reinterpret_cast<const char *>(&crc), 4);
    QByteArray wrongCrc = docx;
    // Every occurrence of those four bytes gets its low bit flipped, in the local header and in
    // the directory alike.
    for (qsizetype at = wrongCrc.indexOf(crcBytes); at >= 0; at = wrongCrc.indexOf(crcBytes, at + 4))
        wrongCrc[at] = static_cast<char>(wrongCrc[at] ^ 0x01);
    std::vector<ArchivePart> badXml = DocxParts();
    // A main part that is not well-formed XML.
    badXml[1].data = WordDocument("<w:p><w:r><w:t>unclosed");
    std::vector<ArchivePart> bomb = DocxParts();
    // 4 MiB of spaces compresses small but unpacks beyond the 1 MiB bound passed to FillData
    // below.
    bomb[1].data = WordDocument(QByteArray(4 << 20, ' '));
    struct Case {
        const char *name;
        QByteArray data;
        FillFormat format;
        const char *reason;
    };
    // Each reason is a message prefix, checked with startsWith. The compound-file case is only
    // that file signature followed by zeros.
    const std::vector<Case> cases{
        {"not a zip", QByteArray(3000, 'x'), FillFormat::Docx, "Шаблон повреждён: файл не является zip-архивом"},
        {"cut in half", docx.left(docx.size() / 2), FillFormat::Docx, "Шаблон повреждён: "},
        {"a damaged byte", flipped, FillFormat::Docx, "Шаблон повреждён: "},
        {"a part whose CRC does not match", wrongCrc, FillFormat::Docx,
         "Шаблон повреждён: архив повреждён (не совпадает контрольная сумма)"},
        {"no main part", ZipOf({{"a.xml", "<a/>"}}), FillFormat::Docx, "Шаблон повреждён: в пакете нет"},
        {"bad XML", ZipOf(badXml), FillFormat::Docx, "Шаблон повреждён: ошибка XML в части «word/document.xml»"},
        {"a part that unpacks beyond the bound", ZipOf(bomb), FillFormat::Docx, "Шаблон повреждён: часть"},
        {"an encrypted zip", ZipOf(DocxParts(), "пароль"), FillFormat::Docx, "Шаблон защищён паролем"},
        {"an encrypted OOXML (compound file)", QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, 0),
         FillFormat::Docx, "Шаблон защищён паролем"},
        {"an encrypted OpenDocument", ZipOf(odfEncrypted), FillFormat::Odt, "Шаблон защищён паролем"},
    };
    const TaReplace list{{QStringLiteral("&ФИО"), QStringLiteral("Иванов")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The last argument bounds a part's unpacked size.
            FillEngine::FillData(c.data, c.format, list, 1 << 20);
            ADD_FAILURE() << "accepted";
        } catch (const OrmenaError &e) {
            EXPECT_TRUE(e.Message().startsWith(QString::fromUtf8(c.reason))) << e.Message().toStdString();
        }
    }
}

// The template is the first 200 bytes of a valid package, so the fill must fail. The output file
// already exists with "previous".
TEST(FillEnginePackageTest, AFailedFillWritesNothing)
{
    QTemporaryDir dir;
    const QString templatePath = dir.filePath(QStringLiteral("Шаблон.docx"));
    const QString output = dir.filePath(QStringLiteral("Результат.docx"));
    QFile bad(templatePath);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(ZipOf(DocxParts()).left(200));
    bad.close();
    QFile previous(output);
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("previous");
    previous.close();

    // Fill works on paths, reading the template and writing the output file.
    EXPECT_THROW(FillEngine().Fill(templatePath, {{QStringLiteral("&ФИО"), QStringLiteral("x")}}, output), OrmenaError);
    QFile after(output);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // The earlier output is left as it was.
    EXPECT_EQ(after.readAll(), QByteArray("previous"));
    // Only the template and the old output remain, hidden files included, so the failed fill left
    // no temporary file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// A flat OpenDocument template is filled straight from its XML. The lowercase "&фио" matches the
// uppercase marker.
TEST(FillEnginePackageTest, FlatOpenDocumentIsFilledAndTheOutputIsTheOwnersOnly)
{
    QTemporaryDir dir;
    const QString templatePath = dir.filePath(QStringLiteral("Шаблон.fodt"));
    QFile file(templatePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
               "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>"
               "<text:p>&amp;ФИО</text:p></office:text></office:body></office:document>");
    file.close();
    const QString output = dir.filePath(QStringLiteral("out.fodt"));
    FillEngine().Fill(templatePath, {{QStringLiteral("&фио"), QStringLiteral("Иванов")}}, output);
    QFile result(output);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_TRUE(result.readAll().contains("<text:p>Иванов</text:p>"));
    // Neither group nor others may read the output.
    EXPECT_EQ(result.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

} // namespace
