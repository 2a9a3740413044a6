// The fill engine against the word-processor route, through the real office:
// one template with every story and every kind of marker, made by the office
// in each format the engine fills, filled both ways; the office then reads
// both results back and every story's text must be the same. Also the
// formatting the engine keeps, and the package parts it leaves alone.
#include "office_fixture.h"

#include "common/errors.h"
#include "docs/fill/fill_engine.h"
#include "docs/fill/office_template_filler.h"
#include "docs/fill/zip_package.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

namespace {

// Escapes "&", "<" and ">" as entities so the text can sit inside the hand-built XML; "&ФИО"
// becomes "&amp;ФИО", which the office reads back as the literal marker.
QString X(const QString &text)
{
    return text.toHtmlEscaped();
}

// Body opening with a table; split, coloured, case-varied, prefix, chained,
// special and multi-line markers; a footnote and a text frame; headers
// (default and even pages) and a footer.
QString DifferentialTemplateXml()
{
    // B and R are declared in the automatic styles below. Wrapping part of a marker in one of
    // these spans splits it over runs with different formatting, as in a plain "&Фам" followed by
    // a bold "илия".
    const QString bold = QStringLiteral("<text:span text:style-name=\"B\">%1</text:span>");
    const QString red = QStringLiteral("<text:span text:style-name=\"R\">%1</text:span>");
    // Each entry is the inner XML of one body paragraph. Only text passed through X is escaped, so
    // the footnote and frame markup stays live. Those stories carry their own markers: the
    // footnote body, the text box, and the text after the frame.
    const QStringList paragraphs{
        X(QStringLiteral("Договор с &ФИО, далее &фио и &ФиО.")),
        X(QStringLiteral("Фамилия: &Фам")) + bold.arg(X(QStringLiteral("илия"))) + QStringLiteral("."),
        X(QStringLiteral("Цвет: ")) + red.arg(X(QStringLiteral("&Горо"))) + QStringLiteral("д."),
        X(QStringLiteral("Родился &ДатаРождения, подписано &Дата.")),
        X(QStringLiteral("Цепочка: &Цепь.")),
        X(QStringLiteral("Спец: &Спец")),
        X(QStringLiteral("Строки: &Многострочный конец")),
        X(QStringLiteral("В слове: пред&ФИОпосле")),
        X(QStringLiteral("Сноска"))
            + QStringLiteral("<text:note text:id=\"n1\" text:note-class=\"footnote\"><text:note-citation>1</text:note-citation>"
                             "<text:note-body><text:p>%1</text:p></text:note-body></text:note>.")
                  .arg(X(QStringLiteral("Примечание &ФИО"))),
        QStringLiteral("<draw:frame draw:name=\"Рамка1\" text:anchor-type=\"paragraph\" svg:width=\"6cm\" svg:height=\"2cm\">"
                       "<draw:text-box><text:p>%1</text:p></draw:text-box></draw:frame>%2")
            .arg(X(QStringLiteral("В рамке: &Город")), X(QStringLiteral("После рамки &Орг."))),
        X(QStringLiteral("Пробелы: [&Пусто] [&Пробелы] конец")),
    };
    // The body opens with a two-cell table, so the document starts with a table, not a paragraph.
    // The second cell holds a marker split as "&Долж" plus a bold "ность".
    QString body = QStringLiteral(
                       "<table:table table:name=\"T1\"><table:table-column table:number-columns-repeated=\"2\"/>"
                       "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>%1</text:p></table:table-cell>"
                       "<table:table-cell office:value-type=\"string\"><text:p>%2</text:p></table:table-cell>"
                       "</table:table-row></table:table>\n")
                       .arg(X(QStringLiteral("&ФИО")),
                            X(QStringLiteral("Должность: &Долж")) + bold.arg(X(QStringLiteral("ность"))));
    // Each paragraph goes in its own text:p, one per line, after the table.
    for (const QString &paragraph : paragraphs)
        body += QStringLiteral("<text:p>%1</text:p>\n").arg(paragraph);
    // A flat OpenDocument text. %1 fills the default header, %2 the even-page header
    // (header-left), %3 the footer and %4 the body. A multi-argument arg() substitutes all four in
    // one pass, so a placeholder-like sequence inside an earlier value is not substituted again.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
               " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
               " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
               " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
               " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
               " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
               " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
               " office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
               "<office:automatic-styles>\n"
               "<style:style style:name=\"B\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/></style:style>\n"
               "<style:style style:name=\"R\" style:family=\"text\"><style:text-properties fo:color=\"#ff0000\"/></style:style>\n"
               "<style:page-layout style:name=\"pm1\"><style:page-layout-properties fo:page-width=\"21cm\""
               " fo:page-height=\"29.7cm\" fo:margin-top=\"2cm\" fo:margin-bottom=\"2cm\" fo:margin-left=\"2cm\""
               " fo:margin-right=\"2cm\"/><style:header-style/><style:footer-style/></style:page-layout>\n"
               "</office:automatic-styles>\n"
               "<office:master-styles><style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\">\n"
               "<style:header><text:p>%1</text:p></style:header>\n"
               "<style:header-left><text:p>%2</text:p></style:header-left>\n"
               "<style:footer><text:p>%3</text:p></style:footer>\n"
               "</style:master-page></office:master-styles>\n"
               "<office:body><office:text>\n%4</office:text></office:body>\n"
               "</office:document>\n")
        .arg(X(QStringLiteral("Шапка: &Орг")), X(QStringLiteral("Чётная шапка: &ФИО")),
             X(QStringLiteral("Подвал: &Город")), body);
}

// The list is applied in this order. "&Цепь" comes first, so its value "см. &Город" is then filled
// by the "&Город" pair. "&Дата" comes before "&ДатаРождения", so the longer marker ends up as
// "01.02.2024Рождения". "&Спец" holds characters special to XML, RTF and pattern replacing.
// "&Многострочный" holds a newline and a tab. "&Пусто" is empty, and "&Пробелы" has doubled and
// edge spaces.
TaReplace DifferentialPairs()
{
    return {
        {QStringLiteral("&Цепь"), QStringLiteral("см. &Город")}, // replaced again by a later pair
        {QStringLiteral("&ФИО"), QStringLiteral("Иванов Иван")},
        {QStringLiteral("&Фамилия"), QStringLiteral("Петров")},
        {QStringLiteral("&Дата"), QStringLiteral("01.02.2024")}, // also takes the start of &ДатаРождения
        {QStringLiteral("&ДатаРождения"), QStringLiteral("03.04.1990")},
        {QStringLiteral("&Город"), QStringLiteral("Москва")},
        {QStringLiteral("&Орг"), QStringLiteral("ООО «Ромашка & сыновья»")},
        {QStringLiteral("&Должность"), QStringLiteral("Инженер")},
        {QStringLiteral("&Спец"), QStringLiteral("a&b <c> \\d {e} \"f\" 'g' $1 ^p")},
        {QStringLiteral("&Многострочный"), QStringLiteral("первая\nвторая\tпосле табуляции")},
        {QStringLiteral("&Пусто"), QString()},
        {QStringLiteral("&Пробелы"), QStringLiteral("  два  пробела ")},
    };
}

// Keys are the office route's text of the even-page stories, which it leaves unfilled. Values are
// the text the engine must produce for them, including the newline that ends each read-back story
// text.
const QHash<QString, QString> kEvenPageFilled{
    {QStringLiteral("Чётная шапка: &ФИО\n"), QStringLiteral("Чётная шапка: Иванов Иван\n")},
    {QStringLiteral("Подвал: &Город\n"), QStringLiteral("Подвал: Москва\n")},
};

// Parameterised by file extension. OfficeTest supplies Client() and templateDir.
class FillEngineOfficeTest : public OfficeTest, public ::testing::WithParamInterface<const char *> {};

// Opens the file in the office, reads every story as a (name, text) pair in the office's order,
// and closes the document before returning.
QList<QPair<QString, QString>> Stories(LibreOfficeClient &office, const QString &path)
{
    const WordProcessor::DocumentId document = office.OpenDocument(path);
    const QList<QPair<QString, QString>> stories = office.StoryTexts(document);
    office.CloseDocument(document);
    return stories;
}

} // namespace

// One template in the given format is filled twice, by the engine and by the office's own filler,
// into separate files. The office then reads both back, and they are compared story by story.
TEST_P(FillEngineOfficeTest, EveryStoryReadsAsTheWordProcessorRouteLeavesIt)
{
    const QString extension = QString::fromLatin1(GetParam());
    LibreOfficeClient &office = Client();
    QString templatePath;
    // A flat template is written straight from the XML. Any other format is produced by the office
    // from the same XML.
    if (extension == QLatin1String("fodt")) {
        templatePath = templateDir + QStringLiteral("/Разница.fodt");
        QFile file(templatePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(DifferentialTemplateXml().toUtf8());
    } else {
        templatePath = MakeDocument(office, templateDir, QStringLiteral("Разница"), extension, DifferentialTemplateXml());
    }
    const TaReplace list = DifferentialPairs();
    const QString byEngine = templateDir + QStringLiteral("/engine.") + extension;
    const QString byOffice = templateDir + QStringLiteral("/office.") + extension;
    // Same template, same list; the two outputs differ only in their file names.
    FillEngine().Fill(templatePath, list, byEngine);
    OfficeTemplateFiller(office).Fill(templatePath, list, byOffice);

    const auto engineStories = Stories(office, byEngine);
    const auto officeStories = Stories(office, byOffice);
    // The stories must line up index by index. Names are compared too, so a missing or shifted
    // story fails here rather than comparing unrelated texts.
    ASSERT_EQ(engineStories.size(), officeStories.size());
    for (qsizetype i = 0; i < engineStories.size(); ++i) {
        SCOPED_TRACE(officeStories[i].first.toStdString());
        EXPECT_EQ(engineStories[i].first, officeStories[i].first);
        const QString officeText = officeStories[i].second;
        // The office's replace-all never reaches the even-page header and
        // footer; the engine fills them as every other story.
        const bool evenPage = officeStories[i].first.endsWith(QLatin1String("TextLeft"));
        if (evenPage && kEvenPageFilled.contains(officeText))
            EXPECT_EQ(engineStories[i].second.toStdString(), kEvenPageFilled.value(officeText).toStdString());
        else
            EXPECT_EQ(engineStories[i].second.toStdString(), officeText.toStdString());
    }
    // Not two unchanged copies: every marker is gone and the values are there.
    QString all;
    // Joins all engine story texts for the checks below.
    for (const auto &story : engineStories)
        all += story.second;
    // "&Д" catches any leftover of "&Дата", "&ДатаРождения" or the split "&Должность". No value
    // contains "&Д": the "&" in the organisation value is followed by a space.
    EXPECT_FALSE(all.contains(QLatin1Char('&') + QStringLiteral("Д"))) << all.toStdString();
    // Case-insensitive, so the "&фио" and "&ФиО" spellings count as leftovers too.
    EXPECT_FALSE(all.contains(QStringLiteral("&ФИО"), Qt::CaseInsensitive)) << all.toStdString();
    // "01.02.2024Рождения" shows the shorter name took the longer marker, "Цепочка: см. Москва."
    // shows a chained value was filled, and the last two show the footnote and frame stories were
    // filled.
    for (const char *expected : {"Иванов Иван", "Москва", "ООО «Ромашка & сыновья»", "Инженер", "01.02.2024Рождения",
                                 "Цепочка: см. Москва.", "Примечание Иванов Иван", "В рамке: Москва"})
        EXPECT_TRUE(all.contains(QString::fromUtf8(expected))) << expected << "\n" << all.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Formats, FillEngineOfficeTest, ::testing::Values("docx", "odt", "rtf"));
