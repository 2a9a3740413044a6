// The markers left in a produced document, against a real headless office:
// the quick search that says "none left" must never miss a marker the text
// read-back sees, wherever it sits, in every format; and what it tells is
// exactly what the read-back finds.
#include "office_fixture.h"

#include "common/errors.h"
#include "docs/inspection/template_markers.h"
#include "docs/office/word_application.h"

#include <QSet>

namespace {

// Builds flat OpenDocument bodies that each put markers in one place (split formatting runs, table
// cells, header, footer, text frame, drawing shape, text field). Each body is written as a
// document in the format under test and opened in the office. Three views of it are then compared:
// the markers the text read-back holds, the office's quick match search, and MarkersLeftIn.
// Placements supplies the cases, and P and Table wrap text in the XML. kDrawNamespaces is spliced
// into the frame and shape elements so their draw and svg prefixes resolve inside the body. Each
// case's document is closed before the next one is made.
const QString kDrawNamespaces = QStringLiteral(" xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
                                               " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\"");

// Escapes the text before wrapping it, so a marker written as &ИНН lands in the XML as &amp;ИНН
// and no markup inside the text is ever interpreted; that is why the run-splitting case writes its
// paragraph by hand.
QString P(const QString &text)
{
    return QStringLiteral("<text:p>") + text.toHtmlEscaped() + QStringLiteral("</text:p>\n");
}

// Builds a one-row, one-column table named T1 whose single string cell holds the text as a
// paragraph; a case that puts it first in the body checks a table with no paragraph before it.
QString Table(const QString &cell)
{
    return QStringLiteral("<table:table table:name=\"T1\"><table:table-column/><table:table-row>"
                          "<table:table-cell office:value-type=\"string\">")
        + P(cell) + QStringLiteral("</table:table-cell></table:table-row></table:table>\n");
}


// One case: XML for the body, plain texts for header and footer (empty where the case puts nothing
// there), and the marker names without their ampersand that the .odt read-back must yield.
struct Placement {
    const char *title;
    QString body;
    QString header;
    QString footer;
    QStringList markers; // as the .odt reads back, any order
};

QList<Placement> Placements()
{
    // A paragraph with no ampersand at all, used as filler around tables and as the whole body
    // where the marker sits in the header or footer.
    const QString plain = P(QStringLiteral("Договор без маркеров."));
    // The first case must stay first: the broken-pattern check runs only when number is 1, and it
    // expects no markers, so the search must answer a clean no. Each ampersand there is followed
    // by a space, a guillemet, a comma or a hyphen, never a letter, digit or underscore, so none
    // matches the marker pattern below.
    return {
        {"nothing left: ampersands that begin no marker", P(QStringLiteral("Смит & Ко, «&», R&, &-1.")),
         QStringLiteral("Шапка & подпись"), QStringLiteral("Подвал &"), {}},
        {"body, split across formatting runs",
         QStringLiteral("<text:p>Клиент: &amp;Ф<text:span text:style-name=\"B\">И</text:span>О.</text:p>\n"), {}, {},
         {QStringLiteral("ФИО")}},
        {"table at the very start of the body", Table(QStringLiteral("ИНН &ИНН")) + plain, {}, {},
         {QStringLiteral("ИНН")}},
        {"table cell in the middle", plain + Table(QStringLiteral("Банк &БАНК_2")) + plain, {}, {},
         {QStringLiteral("БАНК_2")}},
        {"header only", plain, QStringLiteral("Организация: &ОРГ"), {}, {QStringLiteral("ОРГ")}},
        {"footer only", plain, {}, QStringLiteral("стр. &НОМДОК"), {QStringLiteral("НОМДОК")}},
        {"text frame only",
         QStringLiteral("<text:p><draw:frame") + kDrawNamespaces
             + QStringLiteral(" draw:name=\"Рамка\" text:anchor-type=\"paragraph\" svg:width=\"6cm\" svg:height=\"2cm\">"
                              "<draw:text-box>")
             + P(QStringLiteral("ОКПО &ОКПО")) + QStringLiteral("</draw:text-box></draw:frame>Текст письма</text:p>\n"),
         {}, {}, {QStringLiteral("ОКПО")}},
        {"drawing shape only",
         QStringLiteral("<text:p><draw:custom-shape") + kDrawNamespaces
             + QStringLiteral(" draw:name=\"Фигура\" text:anchor-type=\"paragraph\" svg:width=\"6cm\" svg:height=\"2cm\">")
             + P(QStringLiteral("Печать &ПЕЧАТЬ"))
             + QStringLiteral("<draw:enhanced-geometry svg:viewBox=\"0 0 21600 21600\" draw:type=\"rectangle\"/>"
                              "</draw:custom-shape>Текст письма</text:p>\n"),
         {}, {}, {QStringLiteral("ПЕЧАТЬ")}},
        {"text field only",
         QStringLiteral("<text:variable-decls><text:variable-decl office:value-type=\"string\" text:name=\"поле\"/>"
                        "</text:variable-decls><text:p>Поле: <text:variable-set text:name=\"поле\""
                        " office:value-type=\"string\" office:string-value=\"&amp;ПОЛЕ\">&amp;ПОЛЕ</text:variable-set>."
                        "</text:p>\n"),
         {}, {}, {QStringLiteral("ПОЛЕ")}},
    };
}

// Runs once per extension listed in INSTANTIATE_TEST_SUITE_P; GetParam yields that extension as a
// C string.
class LeftMarkersTest : public OfficeTest, public ::testing::WithParamInterface<const char *> {};

} // namespace

TEST_P(LeftMarkersTest, TheQuickSearchMissesNoMarkerTheTextHoldsAndTellsWhatTheTextHolds)
{
    const QString extension = QString::fromLatin1(GetParam());
    WordProcessor &word = GetWordApplication();
    int number = 0;
    for (const Placement &placement : Placements()) {
        SCOPED_TRACE(placement.title);
        // Numbers the file names so each case writes a new document instead of reusing a path; the
        // same counter singles out the first case below.
        const QString path = MakeDocument(word, templateDir, QStringLiteral("документ%1").arg(++number), extension,
                                          FlatOdtWithBody(placement.body, placement.header, placement.footer));
        // The file must really be in the requested format before anything else is judged, so a
        // mismatch stops this case here.
        ASSERT_EQ(FormatOf(path), extension);
        const WordProcessor::DocumentId document = word.OpenDocument(path);
        const QStringList read = MarkersInText(word.DocumentText(document));
        // The document really holds its marker where the case puts it (a
        // format may lose a shape or a field; the .odt keeps everything).
        if (extension == QLatin1String("odt")) {
            // Both sides go through UpperSet, so the order in which the read-back lists its
            // markers does not count.
            EXPECT_EQ(UpperSet(read), UpperSet(placement.markers)) << read.join(QLatin1Char(' ')).toStdString();
        }
        // It may say "maybe" where the text read has none (the search also sees
        // notes), but never "none" where it has one, nor "maybe" in a clean document.
        const bool maybe = word.MayContainMatch(document, QStringLiteral("&([\\p{L}\\p{N}_]+)"));
        // A marker in the read-back demands a "maybe". With none read back, only a case that
        // expects no marker demands a "no", so a format that lost its shape or field may answer
        // either way.
        if (!read.isEmpty()) {
            EXPECT_TRUE(maybe);
        } else if (placement.markers.isEmpty()) {
            EXPECT_FALSE(maybe);
        }
        // MarkersLeftIn must give exactly the read-back's markers in the same order, as both are
        // joined into one string before comparing.
        EXPECT_EQ(MarkersLeftIn(word, document).join(QLatin1Char(' ')).toStdString(),
                  read.join(QLatin1Char(' ')).toStdString());
        // Runs once, with the character class left unclosed; the search must reject the pattern
        // with its own error instead of answering.
        if (number == 1) {
            try {
                word.MayContainMatch(document, QStringLiteral("&([\\p{L}"));
                ADD_FAILURE() << "a broken pattern was searched";
            } catch (const OrmenaError &e) {
                EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Неверное регулярное выражение поиска:")))
                    << e.Message().toStdString();
            }
        }
        // Closed every round, so open documents do not pile up in the office across cases.
        word.CloseDocument(document);
    }
}

// Every case runs in each of these formats; each name is both the extension MakeDocument writes
// and what FormatOf must report.
INSTANTIATE_TEST_SUITE_P(Formats, LeftMarkersTest, ::testing::Values("odt", "docx", "doc", "rtf"));
