#include "docs/fill/xml_scanner.h"
#include "docs/fill/xml_trace_fixture.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <vector>

// Well-formed parts read as expat reads them, event for event.
TEST(XmlScannerTest, ReportsWhatExpatReports)
{
    struct Case {
        const char *name;
        std::string xml;
        const char *events;
    };
    const std::vector<Case> cases{
        {"declaration, BOM and nesting",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<a><b x=\"1\" y='2'/>t</a>",
         "S[a]S[b x=1 y=2]ET[t]E"},
        {"references in text and attributes",
         "<a v=\"&lt;&#x41;&#66;&amp;&quot;&apos;\">&amp;Поле &lt;&gt; &#1046;&#x1F600;</a>",
         "S[a v=<AB&\"']T[&Поле <> Ж\xF0\x9F\x98\x80]E"},
        {"line ends in text become LF, white space in attributes a space",
         "<a v=\"1\r\n2\t3\n4&#10;5\">x\r\ny\rz\n</a>", "S[a v=1 2 3 4\n5]T[x\ny\nz\n]E"},
        {"comments and processing instructions cut no text", "<a>x<!-- c -->y<?pi data?>z</a>", "S[a]T[xyz]E"},
        {"CDATA keeps markup as text", "<a>x<![CDATA[<&amp;>]]>y</a>", "S[a]T[x]C[<&amp;>]T[y]E"},
        {"misc around the root", "<!-- c --> <?pi?>\n<a/>\n<!-- d -->\n", "S[a]E"},
        {"names with prefixes, dots and digits", "<w:t.x-1 xml:space=\"preserve\"> a </w:t.x-1>",
         "S[w:t.x-1 xml:space=preserve]T[ a ]E"},
        {"spaces around = and before >", "<a  x = \"1\"\n\ty\t=\t'2' ></a >", "S[a x=1 y=2]E"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const XmlTrace ours = ScannerTrace(c.xml);
        const XmlTrace expat = ExpatTrace(c.xml);
        EXPECT_TRUE(ours.wellFormed);
        EXPECT_TRUE(expat.wellFormed);
        EXPECT_EQ(ours.events, c.events);
        EXPECT_EQ(ours.events, expat.events);
    }
}

// Every fault is refused with a Russian reason and the place it was found,
// and expat refuses it too: nothing a strict reader rejects gets through.
TEST(XmlScannerTest, RefusesWhatIsNotWellFormed)
{
    struct Case {
        std::string xml;
        qint64 line;
        qint64 column;
    };
    const std::vector<Case> cases{
        {"", 1, 1},
        {"  \n ", 2, 2},
        {"<a><b></a>", 1, 7},                       // mismatched
        {"<a>\n<b>", 2, 4},                         // truncated
        {"<a>&bad;</a>", 1, 4},                     // unknown entity
        {"<a>R&D</a>", 1, 5},                       // bare ampersand
        {"<a>&#0;</a>", 1, 4},                      // reference to no character
        {"<a>&#xD800;</a>", 1, 4},                  // surrogate
        {"<a>&#12a;</a>", 1, 4},
        {"<a>x]]>y</a>", 1, 5},
        {"<a x=\"<\"/>", 1, 7},
        {"<a x=1/>", 1, 6},
        {"<a x/>", 1, 5},
        {"<a x=\"1\"y=\"2\"/>", 1, 9},
        {"<a x=\"1\" x=\"2\"/>", 1, 9},
        {"<a x=\"1/>", 1, 10},
        {"<1a/>", 1, 2},
        {"<a></a><b/>", 1, 8},                      // two roots
        {"<a/>x", 1, 5},                            // text after the root
        {"x<a/>", 1, 1},
        {"<?xml version=\"1.0\"?><!DOCTYPE a><a/>", 1, 22},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", 1, 30},
        {"<?xml encoding=\"UTF-8\"?><a/>", 1, 1},
        {" <?xml version=\"1.0\"?><a/>", 1, 2},     // declaration not at the start
        {"<a><!-- a -- b --></a>", 1, 11},
        {"<a><!-- a </a>", 1, 15},
        {"<![CDATA[x]]><a/>", 1, 1},
        {"<a>\x01</a>", 1, 4},                      // control character
        {"<a>\xEF\xBF\xBE</a>", 1, 4},              // U+FFFE
        {"<a>\xC0\x80</a>", 1, 4},                  // overlong
        {"<a>\xED\xA0\x80</a>", 1, 4},              // surrogate in UTF-8
        {"<a>\xD0</a>", 1, 4},                      // cut sequence
        {"<a>\x80</a>", 1, 4},                      // lone continuation byte
        {std::string("\xFF\xFE<\0a\0/\0>\0", 10), 1, 1}, // UTF-16
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml);
        const std::string_view xml(c.xml);
        struct Ignore : XmlScanHandler {
            bool StartElement(std::string_view, const std::vector<XmlAttribute> &, qint64) override { return true; }
            bool EndElement() override { return true; }
            void Characters(std::string_view, qint64, bool) override {}
            void CdataSection(std::string_view) override {}
        } handler;
        XmlScanError error;
        EXPECT_FALSE(ScanXml(xml, handler, error));
        EXPECT_FALSE(error.reason.isEmpty());
        EXPECT_FALSE(error.reason.contains(QRegularExpression(QStringLiteral("[a-z]{4}")))) << error.reason.toStdString();
        qint64 line = 0;
        qint64 column = 0;
        XmlLineAndColumn(xml, error.offset, line, column);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(column, c.column);
        // expat reads Latin-1 and UTF-16 too; this reader wants UTF-8 only.
        if (c.xml.find("ISO-8859-1") == std::string::npos && c.xml.rfind("\xFF\xFE", 0) == std::string::npos) {
            EXPECT_FALSE(ExpatTrace(xml).wellFormed);
        }
    }
}

// A handler that stops the scan ends it at once, without a reason of the scanner's.
TEST(XmlScannerTest, AHandlerStopsTheScan)
{
    struct StopAtB : XmlScanHandler {
        int starts = 0;
        bool StartElement(std::string_view name, const std::vector<XmlAttribute> &, qint64) override
        {
            ++starts;
            return name != "b";
        }
        bool EndElement() override { return true; }
        void Characters(std::string_view, qint64, bool) override {}
        void CdataSection(std::string_view) override {}
    } handler;
    XmlScanError error;
    EXPECT_FALSE(ScanXml("<a><b/><c/></a>", handler, error));
    EXPECT_TRUE(error.reason.isEmpty());
    EXPECT_EQ(handler.starts, 2);
}
