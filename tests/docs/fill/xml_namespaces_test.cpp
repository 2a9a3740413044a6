#include "common/errors.h"
#include "docs/fill/xml_part_filler.h"

#include <gtest/gtest.h>

#include <vector>

// Word's elements are found by their namespace, whatever prefix a template
// gives it; a prefix that nothing declares makes the part malformed.
TEST(XmlNamespacesTest, ElementsAreFoundByTheirNamespaceNotTheirPrefix)
{
    const TaReplace list{{QStringLiteral("&ФИО"), QStringLiteral("Иванов")}};
    const QByteArray word("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
    struct Case {
        const char *name;
        QByteArray input;
        QByteArray expected; // empty: nothing is replaced
    };
    const std::vector<Case> cases{
        {"another prefix",
         "<x:document xmlns:x=\"" + word + "\"><x:body><x:p><x:r><x:t>&amp;ФИО</x:t></x:r></x:p></x:body></x:document>",
         "<x:document xmlns:x=\"" + word
             + "\"><x:body><x:p><x:r><x:t>Иванов</x:t></x:r></x:p></x:body></x:document>"},
        {"default namespace",
         "<document xmlns=\"" + word + "\"><body><p><r><t xml:space=\"preserve\">&amp;ФИО</t></r></p></body></document>",
         "<document xmlns=\"" + word + "\"><body><p><r><t xml:space=\"preserve\">Иванов</t></r></p></body></document>"},
        {"the prefix bound to another namespace inside",
         "<w:document xmlns:w=\"" + word + "\"><w:p><w:r><w:t>a</w:t></w:r>"
             "<w:x xmlns:w=\"urn:other\"><w:p><w:r><w:t>&amp;ФИО</w:t></w:r></w:p></w:x></w:p></w:document>",
         QByteArray()},
        {"the binding ends with its element",
         "<d><w:x xmlns:w=\"urn:other\"/><w:document xmlns:w=\"" + word
             + "\"><w:p><w:r><w:t>&amp;ФИО</w:t></w:r></w:p></w:document></d>",
         "<d><w:x xmlns:w=\"urn:other\"/><w:document xmlns:w=\"" + word
             + "\"><w:p><w:r><w:t>Иванов</w:t></w:r></w:p></w:document></d>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray output;
        const bool changed =
            FillXmlPart(c.input, XmlDialect::WordprocessingML, list, QStringLiteral("word/document.xml"), output);
        EXPECT_EQ(changed, !c.expected.isEmpty());
        if (changed) {
            EXPECT_EQ(output.toStdString(), c.expected.toStdString());
        }
    }
    const std::vector<QByteArray> unbound{
        "<w:document><w:p/></w:document>",
        "<w:document xmlns:w=\"" + word + "\"><w:p q:a=\"1\"/></w:document>",
        "<d><w:x xmlns:w=\"urn:other\"/><w:p/></d>",
    };
    for (const QByteArray &input : unbound) {
        QByteArray output;
        try {
            FillXmlPart(input, XmlDialect::WordprocessingML, list, QStringLiteral("word/document.xml"), output);
            ADD_FAILURE() << "accepted: " << input.toStdString();
        } catch (const OrmenaError &e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Шаблон повреждён: ошибка XML в части «word/document.xml»")))
                << e.Message().toStdString();
        }
    }
}
