// Template inspection: the markers a template holds as the real office reads
// it (split runs, headers and footers, a table at the very start of the body)
// in .doc, .rtf, .docx and .odt, and the four groups of the report.
#include "office_fixture.h"

#include "common/errors.h"
#include "docs/inspection/template_inspection.h"
#include "docs/inspection/template_marker_fields.h"
#include "docs/inspection/template_markers.h"
#include "docs/office/word_application.h"

#include <QDir>
#include <QFile>
#include <QSet>

namespace {

// Wraps the text in one ODF paragraph and escapes it, so an "&" that starts a marker, or stands
// alone as in "Смит & Ко.", is written as "&amp;" and stays literal text in the XML.
QString P(const QString &text)
{
    return QStringLiteral("<text:p>") + text.toHtmlEscaped() + QStringLiteral("</text:p>\n");
}

// A paragraph whose middle part is bold: a marker split across formatting runs.
QString Split(const QString &before, const QString &bold, const QString &after)
{
    // Each part is escaped on its own, so in the first case "&Ф", "И" and "О, его подпись &фио."
    // land in three runs and the reader sees &ФИО only if it joins the runs back together.
    return QStringLiteral("<text:p>%1<text:span text:style-name=\"B\">%2</text:span>%3</text:p>\n")
        .arg(before.toHtmlEscaped(), bold.toHtmlEscaped(), after.toHtmlEscaped());
}

// Builds a one-row table with one cell per string; the table name and the repeated-column count
// both come from the cell count, so two cells give table "T2" with number-columns-repeated="2".
QString Table(const QStringList &cells)
{
    QString xml = QStringLiteral("<table:table table:name=\"T%1\"><table:table-column table:number-columns-repeated=\"%2\"/>"
                                 "<table:table-row>")
                      .arg(cells.size())
                      .arg(cells.size());
    // Each cell holds a single paragraph made by P, so markers in cells are escaped exactly like
    // body text.
    for (const QString &cell : cells)
        xml += QStringLiteral("<table:table-cell office:value-type=\"string\">") + P(cell)
            + QStringLiteral("</table:table-cell>");
    // The returned XML ends with a newline, so it can be followed directly by further paragraphs,
    // as the table cases do.
    return xml + QStringLiteral("</table:table-row></table:table>\n");
}


// Turns the inspection's prefix pairs into "shorter<longer" strings, the same form
// TemplateCase::prefixes uses; the inspection's order is kept, so comparisons with these lines
// depend on order.
QStringList PrefixLines(const QList<NamePrefix> &prefixes)
{
    QStringList lines;
    for (const NamePrefix &prefix : prefixes)
        lines << prefix.shorter + QLatin1Char('<') + prefix.longer;
    return lines;
}

const QString kLatinA = QStringLiteral("A"); // U+0041, looks like the Cyrillic А

// One document for the format test: body, header and footer are ODF fragments handed to
// FlatOdtWithBody, fields are the field names given to InspectTemplate, and the remaining lists
// are the expected findings.
struct TemplateCase {
    const char *title;
    QString body;
    QString header;
    QString footer;
    QStringList fields;
    QStringList markers; // expected, any order, upper case
    // withoutField and mixed are compared as upper-case sets; notInTemplate and prefixes are
    // compared as ordered lists.
    QStringList withoutField;
    QStringList notInTemplate;
    QStringList prefixes; // "shorter<longer"
    QStringList mixed;
};

// In the first case "&ФИО" and "&фио" are expected as one marker, because names that differ only
// in case count once; in the Latin case the marker has no field, the Cyrillic field АДРЕС goes
// unused, and the marker is also reported as mixed.
QList<TemplateCase> TemplateCases()
{
    return {
        {"marker split across formatting runs, lower case",
         Split(QStringLiteral("Клиент: &Ф"), QStringLiteral("И"), QStringLiteral("О, его подпись &фио.")), {}, {},
         {QStringLiteral("ФИО")}, {QStringLiteral("ФИО")}, {}, {}, {}, {}},
        {"markers in the header and the footer only", P(QStringLiteral("Текст без маркеров, Смит & Ко.")),
         QStringLiteral("Организация: &ОРГ"), QStringLiteral("Город: &ГОРОД_1"),
         {QStringLiteral("ОРГ"), QStringLiteral("ГОРОД_1")}, {QStringLiteral("ОРГ"), QStringLiteral("ГОРОД_1")}, {}, {}, {},
         {}},
        {"table at the very start of the body",
         Table({QStringLiteral("ИНН &ИНН"), QStringLiteral("КПП &КПП")}) + P(QStringLiteral("Подпись &ФИО")), {}, {},
         {QStringLiteral("ИНН"), QStringLiteral("КПП"), QStringLiteral("ФИО")},
         {QStringLiteral("ИНН"), QStringLiteral("КПП"), QStringLiteral("ФИО")}, {}, {}, {}, {}},
        {"Latin look-alike letter in a marker", P(QStringLiteral("Адрес: &") + kLatinA + QStringLiteral("ДРЕС.")), {}, {},
         {QStringLiteral("АДРЕС")}, {kLatinA + QStringLiteral("ДРЕС")}, {kLatinA + QStringLiteral("ДРЕС")},
         {QStringLiteral("АДРЕС")}, {}, {kLatinA + QStringLiteral("ДРЕС")}},
        {"a name that begins another", P(QStringLiteral("Подписано &ДАТА, родился &ДАТАРОЖДЕНИЯ.")), {}, {},
         {QStringLiteral("ДАТА"), QStringLiteral("ДАТАРОЖДЕНИЯ")}, {QStringLiteral("ДАТА"), QStringLiteral("ДАТАРОЖДЕНИЯ")},
         {}, {}, {QStringLiteral("ДАТА<ДАТАРОЖДЕНИЯ")}, {}},
        {"markers in a text frame and in a table in the middle",
         QStringLiteral("<text:p><draw:frame xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
                        " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" draw:name=\"Рамка\""
                        " text:anchor-type=\"paragraph\" svg:width=\"6cm\" svg:height=\"2cm\"><draw:text-box>")
             + P(QStringLiteral("ОКПО &ОКПО")) + QStringLiteral("</draw:text-box></draw:frame>Текст письма</text:p>\n")
             + Table({QStringLiteral("Банк &БАНК")}) + P(QStringLiteral("Конец &ФИО")),
         {}, {}, {QStringLiteral("ОКПО"), QStringLiteral("БАНК"), QStringLiteral("ФИО")},
         {QStringLiteral("ОКПО"), QStringLiteral("БАНК"), QStringLiteral("ФИО")}, {}, {}, {}, {}},
        {"a field the template never uses", P(QStringLiteral("Уважаемый &ФИО!")), {}, {},
         {QStringLiteral("ФИО"), QStringLiteral("ТЕЛЕФОН")}, {QStringLiteral("ФИО")}, {}, {QStringLiteral("ТЕЛЕФОН")}, {},
         {}},
        {"a marker with no field", P(QStringLiteral("Уважаемый &ФИО, ваш ИНН &ИНН.")), {}, QStringLiteral("стр. &НОМДОК"),
         {QStringLiteral("ФИО"), QStringLiteral("НОМДОК")}, {QStringLiteral("ФИО"), QStringLiteral("ИНН"), QStringLiteral("НОМДОК")},
         {QStringLiteral("ИНН")}, {}, {}, {}},
    };
}

// The parameter is the file extension the template is saved in.
class TemplateInspectionFormatTest : public OfficeTest, public ::testing::WithParamInterface<const char *> {};

} // namespace

TEST(TemplateMarkersTest, MarkersAreAmpersandAndANameEachOnceInOrder)
{
    struct Case {
        QString text;
        QStringList expected;
    };
    // Traced cases: a lone "&" before a space gives nothing, and in "a&&b" only "b" comes out; "_"
    // and digits belong to a name, while punctuation, a newline or "-" ends it; a repeat in
    // another case is dropped and the first spelling is kept unchanged, so "ёлка" stays lower
    // case.
    const QList<Case> cases = {
        {QStringLiteral(""), {}},
        {QStringLiteral("нет маркеров & здесь, a&&b"), {QStringLiteral("b")}},
        {QStringLiteral("&ФИО и &фио, &Фио."), {QStringLiteral("ФИО")}},
        {QStringLiteral("&ДАТА_2,&ДАТА2;&ДАТА"), {QStringLiteral("ДАТА_2"), QStringLiteral("ДАТА2"), QStringLiteral("ДАТА")}},
        {QStringLiteral("&ИНН\n&КПП-&ОГРН"), {QStringLiteral("ИНН"), QStringLiteral("КПП"), QStringLiteral("ОГРН")}},
        {QStringLiteral("&") + kLatinA + QStringLiteral("ДРЕС &ёлка"), {kLatinA + QStringLiteral("ДРЕС"), QStringLiteral("ёлка")}},
    };
    for (const Case &test : cases)
        EXPECT_EQ(MarkersInText(test.text), test.expected) << test.text.toStdString();
}

TEST(TemplateInspectionTest, GroupsCompareTrimmedAndCaseBlindAndTheReportNamesEveryFinding)
{
    // The fields and markers differ only in case and surrounding spaces, so all four groups come
    // out empty.
    const TemplateInspection clean =
        InspectTemplate({QStringLiteral("фио"), QStringLiteral("Инн")}, {QStringLiteral(" ФИО "), QStringLiteral("ИНН")});
    EXPECT_TRUE(clean.IsClean());
    const QString cleanReport = InspectionReportText(QStringLiteral("Договор"), QStringLiteral("/t/d.doc"), clean);
    EXPECT_TRUE(cleanReport.contains(QStringLiteral("Расхождений не найдено."))) << cleanReport.toStdString();
    // Each of the four groups prints "нет" on its own indented line when it is empty.
    EXPECT_EQ(cleanReport.count(QStringLiteral("    нет\n")), 4);

    // Traced: ДАТА matches ДАТА and ДатаРождения matches ДАТАРОЖДЕНИЯ regardless of case; the
    // Latin-A marker matches no field, so the field АДРЕС stays unused; ИНН has no field, and the
    // field ИН is unused.
    const TemplateInspection bad = InspectTemplate(
        {QStringLiteral("ДАТА"), QStringLiteral("ДатаРождения"), kLatinA + QStringLiteral("ДРЕС"), QStringLiteral("ИНН")},
        {QStringLiteral("ДАТА"), QStringLiteral("ДАТАРОЖДЕНИЯ"), QStringLiteral("АДРЕС"), QStringLiteral("ИН")});
    EXPECT_FALSE(bad.IsClean());
    EXPECT_EQ(bad.markersWithoutField, QStringList({kLatinA + QStringLiteral("ДРЕС"), QStringLiteral("ИНН")}));
    EXPECT_EQ(bad.fieldsNotInTemplate, QStringList({QStringLiteral("АДРЕС"), QStringLiteral("ИН")}));
    // A prefix among a marker and a field counts too: "&ИНН" would lose its start to the field ИН.
    EXPECT_EQ(PrefixLines(bad.prefixes), QStringList({QStringLiteral("ДАТА<ДатаРождения"), QStringLiteral("ИН<ИНН")}));
    EXPECT_EQ(bad.mixedMarkers, QStringList({kLatinA + QStringLiteral("ДРЕС")}));
    // Markers are printed with their "&" and fields without it; the prefix line keeps the marker's
    // spelling as read, ДатаРождения, and the mixed line names the Latin letters found.
    const QString report = InspectionReportText(QStringLiteral("Договор"), QStringLiteral("/t/d.doc"), bad);
    for (const QString &line :
         {QStringLiteral("Проверка шаблона \"Договор\""), QStringLiteral("Файл: /t/d.doc"), QStringLiteral("    &ИНН\n"),
          QStringLiteral("    АДРЕС\n"), QStringLiteral("    ДАТА — начало имени ДатаРождения\n"),
          QStringLiteral("    &") + kLatinA + QStringLiteral("ДРЕС (латинские буквы: A)\n")})
        EXPECT_TRUE(report.contains(line)) << line.toStdString() << "\n" << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("Расхождений не найдено.")));
}

TEST_P(TemplateInspectionFormatTest, EveryCaseIsReadAndReportedInEveryFormat)
{
    const QString extension = QString::fromLatin1(GetParam());
    WordProcessor &word = GetWordApplication();
    // The template directory may not exist yet in a fresh workspace.
    QDir().mkpath(templateDir);
    int number = 0;
    for (const TemplateCase &test : TemplateCases()) {
        SCOPED_TRACE(test.title);
        // The running number gives each case its own file name, so no case overwrites an earlier
        // document.
        const QString path = MakeDocument(word, templateDir, QStringLiteral("шаблон%1").arg(++number), extension,
                                          FlatOdtWithBody(test.body, test.header, test.footer));
        // Checks that the document really was saved in the requested format before reading it, so
        // a conversion failure is not mistaken for a reading failure.
        ASSERT_EQ(FormatOf(path), extension);
        const QStringList markers = ReadTemplateMarkers(path);
        // Compared as upper-case sets, because markers are checked by name here, not by the order
        // or case in which they were read.
        EXPECT_EQ(UpperSet(markers), UpperSet(test.markers)) << markers.join(QLatin1Char(' ')).toStdString();
        const TemplateInspection inspection = InspectTemplate(markers, test.fields);
        EXPECT_EQ(UpperSet(inspection.markersWithoutField), UpperSet(test.withoutField));
        // fieldsNotInTemplate is compared as an ordered list; in these cases it follows the order
        // of test.fields.
        EXPECT_EQ(inspection.fieldsNotInTemplate, test.notInTemplate);
        EXPECT_EQ(PrefixLines(inspection.prefixes), test.prefixes);
        EXPECT_EQ(UpperSet(inspection.mixedMarkers), UpperSet(test.mixed));
        // Reading leaves nothing open in the office.
        EXPECT_TRUE(word.DocumentsAt(path).isEmpty());
    }
}

// Every template case runs once for each of the four formats.
INSTANTIATE_TEST_SUITE_P(Formats, TemplateInspectionFormatTest, ::testing::Values("doc", "rtf", "docx", "odt"));

class TemplateReadFailureTest : public OfficeTest {};

TEST_F(TemplateReadFailureTest, AFileTheOfficeCannotReadFailsWithAMessage)
{
    // Two inputs that must fail: a file named .doc whose content is not a document, and a path
    // that does not exist.
    const QString junk = workspace->File(QStringLiteral("испорчен.doc"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xD0\xCF\x11\xE0 not a document at all");
    file.close();
    for (const QString &path : {junk, workspace->File(QStringLiteral("нет такого.doc"))}) {
        SCOPED_TRACE(path.toStdString());
        // A successful read fails the test and prints what was read; only OrmenaError is caught,
        // so any other exception propagates out of the test.
        try {
            const QStringList markers = ReadTemplateMarkers(path);
            ADD_FAILURE() << "read: " << markers.join(QLatin1Char(' ')).toStdString();
        } catch (const OrmenaError &e) {
            // The office's own reason, with the file named.
            EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
        }
    }
}

TEST(MarkerFieldsQuestionTest, ListsEveryNameOnceByGroupAndMarksLatinLookAlikes)
{
    // The plan has one field from the dictionary, two new fields, one of them with a Latin
    // look-alike, and one name that is too long.
    MarkerFieldPlan plan;
    plan.fromDictionary << MarkerFieldPlan::DictionaryField{QStringLiteral("АДРЕС"), 6, 6};
    plan.newFields << QStringLiteral("ИНН") << kLatinA + QStringLiteral("ДРЕС2");
    plan.tooLong << QStringLiteral("ОЧЕНЬДЛИННОЕИМЯПОЛЯШАБЛОНА");
    const QString question = MarkerFieldsQuestion(plan);
    // The question separates lines with "\r"; each group heading is followed by its names, each
    // indented by four spaces.
    for (const QString &part :
         {QStringLiteral("Поля из справочника полей:\r    АДРЕС\r"),
          QStringLiteral("Новые поля справочника (описание заполните потом):\r    ИНН\r    ") + kLatinA
              + QStringLiteral("ДРЕС2 (смешаны латинские и русские буквы: A)\r"),
          QStringLiteral("Не будут добавлены: имя поля не длиннее 20 символов:\r    ОЧЕНЬДЛИННОЕИМЯПОЛЯШАБЛОНА\r")})
        EXPECT_TRUE(question.contains(part)) << part.toStdString() << "\n" << question.toStdString();
    // ИНН appears in exactly one group.
    EXPECT_EQ(question.count(QStringLiteral("    ИНН\r")), 1);
}
