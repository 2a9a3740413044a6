// The fill engine against the office on small templates made byte by byte
// for the faults real documents showed: each is filled by the engine and by
// the office's replace-all, the office reads both results back, and every
// story's text must be the same. Index text is the one place the two differ,
// by the engine's contract. A template the engine cannot read goes to the office.
#include "fill_faults_fixture.h"
#include "office_fixture.h"

#include "common/message_box_presenter.h"
#include "docs/fill/engine_template_filler.h"
#include "docs/fill/fill_engine.h"
#include "docs/fill/office_template_filler.h"
#include "docs/fill/zip_package.h"
#include "docs/generation/word_automation.h"

#include <QFile>

#include <string_view>

namespace {

struct Template {
    const char *name;
    const char *extension;
    QByteArray data;
};

const TaReplace kList{{QStringLiteral("&NAME"), QStringLiteral("Иванов")},
                      {QStringLiteral("&名前"), QStringLiteral("Петров")}};

QByteArray WRun(const QByteArray &text)
{
    return "<w:r><w:t>" + text + "</w:t></w:r>";
}

QByteArray Para(const QByteArray &runs)
{
    return "<w:p>" + runs + "</w:p>";
}

QByteArray Field(const QByteArray &instruction, const QByteArray &result)
{
    return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> " + instruction
        + " </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" + result
        + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

std::vector<Template> Templates()
{
    const QByteArray header = QByteArray("<w:hdr xmlns:w=\"") + kWordMainNs + "\">" + Para(WRun("Шапка &amp;NAME"))
        + "</w:hdr>";
    const QByteArray comments = QByteArray("<w:comments xmlns:w=\"") + kWordMainNs
        + "\"><w:comment w:id=\"0\" w:author=\"a\"><w:p><w:r><w:t>заметка</w:t></w:r></w:p></w:comment></w:comments>";
    const QByteArray docxBody
        = Para(WRun("Договор &amp;NAME")) // the main part under another name
        + Para(WRun("Заметка &amp;NA") + "<w:commentRangeStart w:id=\"0\"/><w:commentRangeEnd w:id=\"0\"/>"
               "<w:r><w:commentReference w:id=\"0\"/></w:r>" + WRun("ME."))
        + Para(WRun("Ссылка &amp;NA") + Field("HYPERLINK \"http://example.org/\"", WRun("ME")) + WRun(" конец."))
        + "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId1\"/></w:sectPr>";
    const QByteArray jisHead = "\\ansi\\ansicpg932\\deff0{\\fonttbl{\\f0\\fnil\\fcharset128 MS Mincho;}"
                               "{\\f1\\fcharset0 Arial;}}";
    const QByteArray rtfBody
        = "\\pard\\f1 Hyperlink &NA{\\field{\\*\\fldinst HYPERLINK \"http://example.org/\"}{\\fldrslt ME}} "
          "\\'93quoted\\'94.\\par\n"
          "\\pard Comment &NA{\\*\\atrfstart 1}{\\*\\atrfend 1}{\\*\\atnid a}{\\*\\atnauthor a}\\chatn"
          "{\\*\\annotation{\\*\\atnref 1}\\pard note\\par}ME.\\par\n"
          "\\pard Cell &NA\\cell ME.\\par\n"
          "\\pard\\f0 \\'82\\'a0&\\'96\\'bc\\'91O\\'82\\'a0\\par\n"
          "\\pard\\f1 \\trowd\\cellx4000\\pard\\intbl outer\\par\\itap2 &NAME nested\\nestcell"
          "{\\*\\nesttableprops\\trowd\\cellx2000\\nestrow}{\\nonesttables\\par}\\itap1 \\cell\\row\\pard end\\par";
    return {
        {"docx", "docx",
         MakeDocx("/word/document2.xml", docxBody,
                  {{"header", "header1.xml", "word/header1.xml", header},
                   {"comments", "comments.xml", "word/comments.xml", comments}})},
        {"rtf", "rtf", MakeRtf(jisHead, rtfBody)},
        // Text a writer put inside a nested table's row properties.
        {"rtf nested table properties", "rtf",
         MakeRtf("\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 Arial;}}",
                 "\\f0\\trowd\\cellx4000\\pard\\intbl outer\\par\\pard\\intbl\\itap2 cell\\nestcell"
                 "{\\*\\nesttableprops\\trowd\\cellx2000 &NAME \\'c8\\'ec\\'ff\\nestrow}{\\nonesttables\\par}"
                 "\\pard\\intbl\\itap1 \\cell\\row\\pard &NAME end\\par")},
    };
}

QList<QPair<QString, QString>> Stories(LibreOfficeClient &office, const QString &path)
{
    const WordProcessor::DocumentId document = office.OpenDocument(path);
    const QList<QPair<QString, QString>> stories = office.StoryTexts(document);
    office.CloseDocument(document);
    return stories;
}

QString WriteFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    return path;
}

class FillEngineOfficeFaultsTest : public OfficeTest {};

} // namespace

TEST_F(FillEngineOfficeFaultsTest, RealDocumentFaultsAreFilledAsTheOfficeFillsThem)
{
    LibreOfficeClient &office = Client();
    for (const Template &t : Templates()) {
        SCOPED_TRACE(t.name);
        const QString extension = QString::fromLatin1(t.extension);
        const QString templatePath = WriteFile(templateDir + QStringLiteral("/шаблон.") + extension, t.data);
        const QString byEngine = templateDir + QStringLiteral("/engine.") + extension;
        const QString byOffice = templateDir + QStringLiteral("/office.") + extension;
        FillEngine().Fill(templatePath, kList, byEngine);
        OfficeTemplateFiller(office).Fill(templatePath, kList, byOffice);
        const auto engineStories = Stories(office, byEngine);
        const auto officeStories = Stories(office, byOffice);
        ASSERT_EQ(engineStories.size(), officeStories.size());
        QString all;
        for (qsizetype i = 0; i < engineStories.size(); ++i) {
            SCOPED_TRACE(officeStories[i].first.toStdString());
            EXPECT_EQ(engineStories[i].second.toStdString(), officeStories[i].second.toStdString());
            all += engineStories[i].second;
        }
        // Not two unfilled copies.
        EXPECT_FALSE(all.contains(QStringLiteral("&NA"))) << all.toStdString();
        EXPECT_TRUE(all.contains(QStringLiteral("Иванов"))) << all.toStdString();
    }
}

// The office's replace-all passes index text by; the engine fills it, as its
// contract says: the entry then reads as its filled heading does.
TEST_F(FillEngineOfficeFaultsTest, IndexTextIsFilledByTheEngineAndLeftByTheOffice)
{
    LibreOfficeClient &office = Client();
    const QByteArray odt = MakeOdt(
        "<text:table-of-content text:name=\"T\" text:protected=\"true\"><text:table-of-content-source text:outline-level=\"1\"/>"
        "<text:index-body><text:p>&amp;NAME 1</text:p></text:index-body></text:table-of-content>"
        "<text:h text:outline-level=\"1\">&amp;NAME</text:h>",
        "", {QStringLiteral("content.xml"), QStringLiteral("styles.xml")});
    const QString templatePath = WriteFile(templateDir + QStringLiteral("/оглавление.odt"), odt);
    const QString byEngine = templateDir + QStringLiteral("/engine.odt");
    const QString byOffice = templateDir + QStringLiteral("/office.odt");
    FillEngine().Fill(templatePath, kList, byEngine);
    OfficeTemplateFiller(office).Fill(templatePath, kList, byOffice);
    const QString engineBody = Stories(office, byEngine).value(0).second;
    const QString officeBody = Stories(office, byOffice).value(0).second;
    EXPECT_EQ(engineBody.toStdString(), "Иванов 1\nИванов\n");
    EXPECT_EQ(officeBody.toStdString(), "&NAME 1\nИванов\n");
}

// "&名前" in Mac Japanese, a code page the office reads and the C library's
// converter does not.
QByteArray MacJapaneseRtf()
{
    return MakeRtf("\\ansi\\ansicpg10001", "Hello &\\'96\\'bc\\'91O, &NAME.\\par");
}

// Text in a code page nothing here reads: the engine's route hands the
// template to the office, which fills it; nothing is left unfilled.
TEST_F(FillEngineOfficeFaultsTest, ATemplateTheEngineCannotReadIsFilledThroughTheOffice)
{
    LibreOfficeClient &office = Client();
    const QString templatePath = WriteFile(templateDir + QStringLiteral("/кодировка.rtf"),
                                           MacJapaneseRtf());
    const QString output = templateDir + QStringLiteral("/out.rtf");
    EngineTemplateFiller filler(office);
    filler.Fill(templatePath, kList, output);
    EXPECT_TRUE(filler.FilledByOffice());
    const QString text = ReadText(office, output);
    EXPECT_TRUE(text.contains(QStringLiteral("Hello Петров, Иванов"))) << text.toStdString();
    EXPECT_TRUE(office.DocumentsAt(output).isEmpty());
}

// F10 on such a template: the office fills it and the document it left open
// is the one shown, not a second copy of it.
TEST_F(FillEngineOfficeFaultsTest, F10ShowsTheDocumentTheOfficeFilledInsteadOfTheEngine)
{
    const QString templatePath = WriteFile(templateDir + QStringLiteral("/кодировка.rtf"),
                                           MacJapaneseRtf());
    int open = -1;
    QString shown;
    SetDocumentWaitHook([&](WordProcessor &w, const QString &path) {
        const QList<WordProcessor::DocumentId> documents = w.DocumentsAt(path);
        open = static_cast<int>(documents.size());
        shown = documents.isEmpty() ? QString() : w.DocumentText(documents.first());
        for (WordProcessor::DocumentId document : documents)
            w.CloseDocument(document);
    });
    ScriptedMessageBoxes boxes;
    QString result;
    FillTemplateCopy(templatePath, kList, result);
    SetDocumentWaitHook(nullptr);
    EXPECT_TRUE(boxes.Shown().isEmpty());
    EXPECT_FALSE(result.isEmpty());
    EXPECT_EQ(open, 1);
    EXPECT_TRUE(shown.contains(QStringLiteral("Hello Петров, Иванов"))) << shown.toStdString();
}

// Templates other programs made, with what they store differently from the
// office's own files: white space in a .docx's text, a content control bound
// to a custom XML item, an OpenDocument input field, an RTF fallback after a
// line end. The engine's route (which fills the data the bound control shows)
// and the office's replace-all give the same text, which is the one written here.
TEST_F(FillEngineOfficeFaultsTest, TemplatesOfOtherProgramsShowWhatTheOfficesFillShows)
{
    LibreOfficeClient &office = Client();
    const TaReplace list{{QStringLiteral("&NAME"), QStringLiteral("Иванов")},
                         {QStringLiteral("&E"), QStringLiteral(" ")},
                         {QStringLiteral("&ФИО"), QStringLiteral("Петров")}};
    const QByteArray itemId = "{1B2C3D4E-0000-0000-0000-000000000001}";
    const QByteArray control = "<w:sdt><w:sdtPr><w:dataBinding w:prefixMappings=\"xmlns:ns0='urn:x'\" "
                               "w:xpath=\"/ns0:root[1]/ns0:name[1]\" w:storeItemID=\"" + itemId + "\"/><w:text/>"
                               "</w:sdtPr><w:sdtContent>" + WRun("Показ &amp;NAME") + "</w:sdtContent></w:sdt>";
    const std::vector<ArchivePart> itemParts{
        {"customXml/_rels/item1.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/customXmlProps\" "
         "Target=\"itemProps1.xml\"/></Relationships>"},
        {"customXml/itemProps1.xml", "<ds:datastoreItem ds:itemID=\"" + itemId + "\" xmlns:ds=\"http://schemas."
                                     "openxmlformats.org/officeDocument/2006/customXml\"><ds:schemaRefs/></ds:datastoreItem>"}};
    const auto input = [](const QByteArray &content) {
        return "<text:text-input text:description=\"d\">" + content + "</text:text-input>";
    };
    struct Case {
        const char *name;
        const char *extension;
        QByteArray data;
        bool byOffice; // the engine's route hands it to the office
        const char *text;
    };
    const std::vector<Case> cases{
        {"a value that needs xml:space beside a dropped space", "docx",
         MakeDocx("word/document.xml", Para(WRun("[&amp;E ") + WRun("x]"))), false, "[ x]"},
        {"a line feed in a w:t", "docx", MakeDocx("word/document.xml", Para(WRun("[&amp;NAME\nконец]"))), false,
         "[Иванов конец]"},
        {"a content control bound to a custom XML item", "docx",
         MakeDocx("word/document.xml", Para(WRun("[") + control + WRun("]")),
                  {{"customXml", "../customXml/item1.xml", "customXml/item1.xml",
                    "<root xmlns=\"urn:x\"><name>Связ &amp;NAME</name></root>"}},
                  itemParts),
         false, "[Связ Иванов]"},
        {"input fields", "odt",
         MakeOdt("<text:p>[" + input("&amp;NAME") + "]</text:p><text:p>[&amp;NA" + input("ME") + "]</text:p>", "",
                 {QStringLiteral("content.xml"), QStringLiteral("styles.xml")}),
         false, "[Иванов]\n[&NAME]"},
        {"a fallback after a line end", "rtf",
         MakeRtf("\\ansi\\ansicpg1251", "[&\\u1060\\'3f\\u1048\\'3f\\u1054\r\n\\'3f]\\par"), false, "[Петров]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString extension = QString::fromLatin1(c.extension);
        const QString templatePath = WriteFile(templateDir + QStringLiteral("/шаблон.") + extension, c.data);
        const QString byEngine = templateDir + QStringLiteral("/engine.") + extension;
        const QString byOffice = templateDir + QStringLiteral("/office.") + extension;
        EngineTemplateFiller engine(office);
        engine.Fill(templatePath, list, byEngine);
        EXPECT_EQ(engine.FilledByOffice(), c.byOffice);
        OfficeTemplateFiller(office).Fill(templatePath, list, byOffice);
        const QString officeText = ReadText(office, byOffice);
        EXPECT_EQ(ReadText(office, byEngine).toStdString(), officeText.toStdString());
        // The empty header and footer paragraphs of a document follow its body.
        EXPECT_EQ(officeText.trimmed().toStdString(), c.text);
    }

    // A control bound to the title of the document properties: the office's
    // replace-all fills the control, yet the document it saves shows the
    // title's marker; the engine fills the title, and the office shows it.
    const QByteArray titleControl =
        "<w:sdt><w:sdtPr><w:dataBinding w:prefixMappings=\"xmlns:ns0='http://purl.org/dc/elements/1.1/' "
        "xmlns:ns1='http://schemas.openxmlformats.org/package/2006/metadata/core-properties'\" "
        "w:xpath=\"/ns1:coreProperties[1]/ns0:title[1]\" w:storeItemID=\"{6C3C8BC8-F283-45AE-878A-BAB7291924A1}\"/>"
        "<w:text/></w:sdtPr><w:sdtContent>" + WRun("Заголовок &amp;NAME") + "</w:sdtContent></w:sdt>";
    const QString titled = WriteFile(
        templateDir + QStringLiteral("/заголовок.docx"),
        MakeDocx("word/document.xml", Para(WRun("[") + titleControl + WRun("]")),
                 {{"core-properties", "docProps/core.xml", "docProps/core.xml",
                   "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/"
                   "core-properties\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Заголовок "
                   "&amp;NAME</dc:title></cp:coreProperties>"}}));
    const QString titledByEngine = templateDir + QStringLiteral("/заголовок-engine.docx");
    EngineTemplateFiller engine(office);
    engine.Fill(titled, list, titledByEngine);
    EXPECT_FALSE(engine.FilledByOffice());
    EXPECT_EQ(ReadText(office, titledByEngine).trimmed().toStdString(), "[Заголовок Иванов]");
}
