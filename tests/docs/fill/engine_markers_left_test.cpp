// The markers the fill engine says are left in what it filled: read from the
// filled text of every story the way the word processor's reading of the
// produced document tells them, so that batch production needs no office to
// know them.
#include "fill_faults_fixture.h"

#include "docs/fill/engine_template_filler.h"
#include "docs/fill/fill_engine.h"
#include "docs/office/libreoffice_client.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// The one pair most cases fill; each case checks which other markers stay.
const TaReplace kName{{QStringLiteral("&NAME"), QStringLiteral("Иванов")}};

// Keeps spaces at the text's edges, so a space beside a marker is text that ends it.
QByteArray WRun(const QByteArray &text)
{
    return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

QByteArray Para(const QByteArray &runs)
{
    return "<w:p>" + runs + "</w:p>";
}

// A whole header or footer part: the given root in the Word namespace holding one paragraph.
QByteArray Story(const char *root, const QByteArray &text)
{
    return QByteArray("<w:") + root + " xmlns:w=\"" + kWordMainNs + "\">" + Para(WRun(text)) + "</w:" + root + ">";
}

// A body with a filled marker whose section refers, through rId1, to a header part stored as
// word/header1.xml holding the given text.
QByteArray Header(const QByteArray &text)
{
    return MakeDocx("word/document.xml",
                    Para(WRun("Договор &amp;NAME"))
                        + "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId1\"/></w:sectPr>",
                    {{"header", "header1.xml", "word/header1.xml", Story("hdr", text)}});
}

// Both parts are listed, so header text in styles.xml is part of the document.
const QStringList kOdtParts{QStringLiteral("content.xml"), QStringLiteral("styles.xml")};

// One case: a template, its format, the pairs filled and the markers expected left.
struct LeftCase {
    const char *name;
    FillFormat format;
    QByteArray data;
    TaReplace list;
    // Names without their '&', in the order first met, each once whatever its letter case.
    QStringList expected;
};

TEST(EngineMarkersLeftTest, TheMarkersLeftAreThoseTheFilledTextHolds)
{
    // Builds a QStringList from UTF-8 literals, since most expected names are Cyrillic.
    const auto L = [](std::initializer_list<const char *> names) {
        QStringList list;
        for (const char *name : names)
            list << QString::fromUtf8(name);
        return list;
    };
    // AT&T and R&D each leave the letters after '&', while "& " with a space leaves nothing. A
    // value bringing "&Фирма" leaves "Фирма". An entity reference inside a marker reads as its
    // character, so &#1055;оле is "Поле".
    const std::vector<LeftCase> cases{
        {"docx: nothing left", FillFormat::Docx, MakeDocx("word/document.xml", Para(WRun("Договор &amp;NAME"))), kName,
         {}},
        {"docx: no & anywhere", FillFormat::Docx, MakeDocx("word/document.xml", Para(WRun("Договор"))), kName, {}},
        {"docx: left in the body beside a replaced marker", FillFormat::Docx,
         MakeDocx("word/document.xml", Para(WRun("&amp;NAME, &amp;Адрес_2."))), kName, L({"Адрес_2"})},
        {"docx: left in a header", FillFormat::Docx, Header("Шапка &amp;Отдел"), kName, L({"Отдел"})},
        {"docx: a marker split over runs", FillFormat::Docx,
         MakeDocx("word/document.xml", Para(WRun("Итого: &amp;Су") + WRun("м") + WRun("ма"))), kName, L({"Сумма"})},
        {"docx: a stop ends a marker", FillFormat::Docx,
         MakeDocx("word/document.xml", Para(WRun("&amp;Да") + "<w:r><w:tab/></w:r>" + WRun("та"))), kName,
         L({"Да"})},
        {"docx: duplicates in another case are told once, first spelling kept", FillFormat::Docx,
         MakeDocx("word/document.xml",
                  Para(WRun("&amp;Отдел")) + Para(WRun("&amp;ОТДЕЛ и &amp;отдел")) + Para(WRun("&amp;Год"))),
         kName, L({"Отдел", "Год"})},
        {"docx: body, then its header, duplicates over stories once", FillFormat::Docx,
         MakeDocx("word/document.xml",
                  Para(WRun("&amp;Отдел"))
                      + "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId1\"/></w:sectPr>",
                  {{"header", "header1.xml", "word/header1.xml", Story("hdr", "&amp;отдел &amp;Шапка")}}),
         kName, L({"Отдел", "Шапка"})},
        {"docx: text like AT&T is told as the word processor tells it", FillFormat::Docx,
         MakeDocx("word/document.xml", Para(WRun("AT&amp;T и R&amp;D, но не &amp; одно"))), kName, L({"T", "D"})},
        {"docx: a value that brings a marker", FillFormat::Docx,
         MakeDocx("word/document.xml", Para(WRun("&amp;NAME"))),
         {{QStringLiteral("&NAME"), QStringLiteral("ООО &Фирма")}}, L({"Фирма"})},
        {"docx: a paragraph the pairs pass by still holds its marker", FillFormat::Docx,
         MakeDocx("word/document.xml", Para(WRun("#NAME &amp;Левый"))),
         {{QStringLiteral("#NAME"), QStringLiteral("x")}}, L({"Левый"})},
        {"docx: an empty list leaves every marker", FillFormat::Docx,
         MakeDocx("word/document.xml", Para(WRun("&amp;Один &amp;Два"))), {}, L({"Один", "Два"})},
        {"docx: a name with no & checks every paragraph", FillFormat::Docx,
         MakeDocx("word/document.xml", Para(WRun("Договор &amp;Номер")) + Para(WRun("&amp;NAME"))),
         {{QStringLiteral("Договор"), QStringLiteral("Контракт")}, {QStringLiteral("&NAME"), QStringLiteral("И")}},
         L({"Номер"})},
        {"docx: an entity reference inside a marker", FillFormat::Docx,
         MakeDocx("word/document.xml", Para(WRun("&amp;&#1055;оле"))), kName, L({"Поле"})},
        {"odt: nothing left", FillFormat::Odt, MakeOdt("<text:p>Тело &amp;NAME</text:p>", "&amp;NAME", kOdtParts),
         kName, {}},
        {"odt: left in the body and the header", FillFormat::Odt,
         MakeOdt("<text:p>&amp;NAME &amp;Тело</text:p>", "Шапка &amp;Шапка", kOdtParts), kName,
         L({"Тело", "Шапка"})},
        {"odt: a marker split over spans", FillFormat::Odt,
         MakeOdt("<text:p>&amp;Ост<text:span>ат</text:span>ок &amp;NAME</text:p>", "", kOdtParts), kName,
         L({"Остаток"})},
        {"odt: duplicates in another case", FillFormat::Odt,
         MakeOdt("<text:p>&amp;Дата</text:p><text:p>&amp;ДАТА</text:p>", "&amp;дата", kOdtParts), kName,
         L({"Дата"})},
        {"rtf: nothing left", FillFormat::Rtf, MakeRtf("", "\\pard &NAME\\par"), kName, {}},
        {"rtf: left beside a replaced marker and split over groups", FillFormat::Rtf,
         MakeRtf("", "\\pard &NAME &Rest\\par {\\b &Sp}lit and AT&T\\par"), kName, L({"Rest", "Split", "T"})},
        {"rtf: left in a header", FillFormat::Rtf,
         MakeRtf("", "{\\header \\pard &Head\\par}\\pard &NAME\\par"), kName, L({"Head"})},
        {"rtf: duplicates in another case", FillFormat::Rtf, MakeRtf("", "\\pard &Left\\par &LEFT &left\\par"),
         kName, L({"Left"})},
    };
    for (const LeftCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with an entry no case expects, so each case also checks that FillData replaces
        // the list rather than appending: "nothing left" must end with an empty list.
        QStringList left{QStringLiteral("не заполнено")};
        // The filled bytes are dropped; only the reported markers matter here.
        FillEngine::FillData(c.data, c.format, c.list, FillEngine::kMaxSize, &left);
        EXPECT_EQ(left, c.expected) << left.join(u',').toStdString();
    }
}

TEST(EngineMarkersLeftTest, TheEnginesFillerTellsTheMarkersOfItsLastFill)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("t.docx"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(MakeDocx("word/document.xml", Para(WRun("&amp;NAME &amp;Год"))));
    file.close();
    const QString out = dir.filePath(QStringLiteral("out.docx"));

    FillEngine engine;
    // Nothing is known before the first fill.
    EXPECT_EQ(engine.MarkersLeft(), std::nullopt);
    engine.Fill(path, kName, out);
    EXPECT_EQ(engine.MarkersLeft(), std::optional<QStringList>(QStringList{QStringLiteral("Год")}));
    // A failed fill knows nothing.
    EXPECT_ANY_THROW(engine.Fill(dir.filePath(QStringLiteral("нет.docx")), kName, out));
    EXPECT_EQ(engine.MarkersLeft(), std::nullopt);

    // The engine's route fills without the office and passes the engine's answer on.
    LibreOfficeClient word;
    // The client is never connected; the checks below show the engine route fills without it.
    EngineTemplateFiller filler(word);
    // "&год" differs in case from the template's "&Год" yet fills it, so the answer is an empty
    // list, not nullopt.
    filler.Fill(path, {{QStringLiteral("&NAME"), QStringLiteral("x")}, {QStringLiteral("&год"), QStringLiteral("1")}},
                out);
    EXPECT_FALSE(filler.FilledByOffice());
    EXPECT_FALSE(word.IsConnected());
    EXPECT_EQ(filler.MarkersLeft(), std::optional<QStringList>(QStringList{}));
}

} // namespace
