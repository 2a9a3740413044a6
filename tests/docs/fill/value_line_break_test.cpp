// A value typed on several lines (an address) reaches the produced document as
// manual line breaks inside its paragraph, in every template format, through
// the real office.
#include "office_fixture.h"

#include "common/message_box_presenter.h"
#include "docs/generation/word_automation.h"

#include <QFile>

namespace {

// Closes every document open at path, as the operator closing its window would.
void CloseAll(WordProcessor &word, const QString &path)
{
    for (WordProcessor::DocumentId document : word.DocumentsAt(path))
        word.CloseDocument(document);
}

// The document saved again as RTF by the office, where a manual line break is
// "\line" and a paragraph end is "\par".
QByteArray AsRtf(WordProcessor &word, const QString &path)
{
    const WordProcessor::DocumentId document = word.OpenDocument(path);
    const QString rtf = path + QStringLiteral(".check.rtf");
    word.SaveAs(document, rtf);
    word.CloseDocument(document);
    QFile file(rtf);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

class ValueLineBreakTest : public OfficeTest, public ::testing::WithParamInterface<const char *> {};

} // namespace

TEST_P(ValueLineBreakTest, LineBreaksOfAValueBecomeLineBreaksInTheDocument)
{
    const QString extension = QString::fromLatin1(GetParam());
    WordProcessor &word = GetWordApplication();
    const QString templatePath = MakeDocument(word, templateDir, QStringLiteral("Адрес"), extension,
                                              FlatOdt({QStringLiteral("Адрес: &amp;АДРЕС."), QStringLiteral("Конец")},
                                                      QString(), QString()));
    const QByteArray before = AsRtf(word, templatePath);
    ASSERT_FALSE(before.isEmpty());
    ASSERT_FALSE(before.contains("\\line")) << "the template itself has no line break";

    SetDocumentWaitHook([](WordProcessor &w, const QString &path) { CloseAll(w, path); });
    ScriptedMessageBoxes boxes;
    QString result;
    FillTemplateCopy(templatePath,
                     {{QStringLiteral("&АДРЕС"), QStringLiteral("г. Тверь,\nул. Мира, д. 5,\nкв. 7")}}, result);
    SetDocumentWaitHook({});
    ASSERT_TRUE(boxes.Shown().isEmpty()) << boxes.Shown().value(0).text.toStdString();
    ASSERT_FALSE(result.isEmpty());

    const QByteArray produced = AsRtf(word, result);
    EXPECT_EQ(produced.count("\\line"), 2) << produced.toStdString();
    // Still the template's two paragraphs: the breaks split no paragraph.
    EXPECT_EQ(produced.count("\\par") - produced.count("\\pard"), before.count("\\par") - before.count("\\pard"));
    const QString text = ReadText(word, result);
    EXPECT_TRUE(text.contains(QStringLiteral("кв. 7."))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1Char('\r'))) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Formats, ValueLineBreakTest, ::testing::Values("doc", "rtf", "docx", "odt"));
