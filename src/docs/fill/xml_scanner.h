// A reader of the XML that template parts hold, for a filler that rewrites a
// few byte ranges of a part and copies the rest. It reports start tags, end
// tags and character data with their byte offsets, and checks that the part is
// well-formed: UTF-8 with only the characters XML allows, tags that nest,
// quoted attributes, known references, one root element. A document type
// declaration is refused (no template part has one; its entities could blow
// up), and so is any encoding other than UTF-8.
//
// Names are checked for their ASCII characters only: a name with a character
// beyond ASCII that XML does not allow in names passes (Word and Writer write
// ASCII names).
//
// It reads several times faster than a general parser because it builds no
// names, no attribute table and no decoded text the handler does not ask for.
#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

struct XmlAttribute {
    std::string_view name;
    std::string_view raw; // as written between the quotes
    bool plain = true;    // raw holds no reference, tab or line end: it is the value
};

// The value of an attribute: references decoded, white space normalised.
std::string XmlAttributeValue(const XmlAttribute &attribute);
// Appends character data: references decoded, line ends made "\n".
void AppendXmlText(std::string_view raw, std::string &out);

class XmlScanHandler {
public:
    virtual ~XmlScanHandler() = default;
    // tagEnd: the offset just past the start tag's '>'. Returning false stops
    // the scan; the handler keeps its own reason.
    virtual bool StartElement(std::string_view name, const std::vector<XmlAttribute> &attributes, qint64 tagEnd) = 0;
    // Also called for an empty-element tag ("<x/>"), right after its start.
    virtual bool EndElement() = 0;
    // The character data between two pieces of markup, raw from offset begin;
    // plain when it holds no reference and no carriage return.
    virtual void Characters(std::string_view raw, qint64 begin, bool plain) = 0;
    // A CDATA section's text as written (its line ends not made "\n"),
    // inside the root element.
    virtual void CdataSection(std::string_view raw) = 0;
};

struct XmlScanError {
    qint64 offset = 0; // where the fault was found
    QString reason;    // empty when the handler stopped the scan
};

// Reads the whole of xml; false with error filled when it is not well-formed
// or the handler stopped.
bool ScanXml(std::string_view xml, XmlScanHandler &handler, XmlScanError &error);

// The characters of UTF-8 that a scan has checked (a part's text, or what
// AppendXmlText made of it), as UTF-16: one pass without the checks a
// general decoder makes. A sequence cut at the end is left out.
QString DecodeCheckedUtf8(std::string_view utf8);

// Line and column (both from 1, the column in characters) of a byte offset.
void XmlLineAndColumn(std::string_view xml, qint64 offset, qint64 &line, qint64 &column);
// The message for a template part whose XML is at fault, at a line and column
// or at a byte offset of the part.
QString TemplatePartFault(const QString &part, qint64 line, qint64 column, const QString &reason);
QString TemplatePartFault(const QString &part, std::string_view xml, qint64 offset, const QString &reason);
