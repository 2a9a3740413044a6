// Small templates made byte by byte for the fill engine's tests of faults
// seen in real documents: zip packages with the relationships and content
// types the office needs to open them, and RTF text in a few code pages.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "zip_fixture.h"

#include <vector>

extern const char *const kWordMainNs;

// A story of a .docx besides its main part: the relationship's type (last
// segment: "header", "footer", "footnotes", "comments"; "customXml" for a
// custom XML item, which is no story; "core-properties",
// "extended-properties", "custom-properties" for document properties, which
// the package's own relationships name), its target as the
// relationships write it, the part's name in the package, and
// the part's root element with its content.
struct DocxStory {
    QByteArray type;
    QByteArray target;
    QByteArray part;
    QByteArray xml;
};

// A .docx the office opens: package relationships naming mainTarget
// ("/word/document2.xml" or "word/document.xml") as the main part, whose body
// is body (w:p elements; a w:sectPr referring to r:id="rId1".. may follow),
// the stories related to it as rId1, rId2, ..., and extra unrelated parts.
QByteArray MakeDocx(const QByteArray &mainTarget, const QByteArray &body, const std::vector<DocxStory> &stories = {},
                    const std::vector<ArchivePart> &extra = {});

// An .odt the office opens: content.xml with body inside office:text,
// styles.xml with a header paragraph, and a manifest listing manifestParts.
QByteArray MakeOdt(const QByteArray &body, const QByteArray &header, const QStringList &manifestParts);

// The text between "{\rtf1" ... "}" of a small RTF document: head (code page
// and font table) and body.
QByteArray MakeRtf(const QByteArray &head, const QByteArray &body);
