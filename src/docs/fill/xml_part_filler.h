// Applies a replacement list to one XML part of a template (WordprocessingML
// of a .docx, or OpenDocument text of an .odt, its styles, or a flat .fodt).
// The part is read in one streaming pass; only the text of paragraphs that
// change is rewritten, every other byte of the part stays as it was.
#pragma once

#include "docs/fill/replace_list.h"

#include <QByteArray>
#include <QString>

enum class XmlDialect { WordprocessingML, OpenDocument };

// Fills xml into output; false (output untouched) when nothing matched. Fails
// with OrmenaError naming partName when the XML is not well-formed or declares
// a document type (no template part has one; its entities could blow up).
// With markerText, the filled text of every paragraph that holds "&" is
// appended to it, a line end after each, in the part's order. With dataBound,
// whether the part holds a content control bound to the package's data
// (w:dataBinding): the office shows that data in its place, not the text
// the part stores there.
bool FillXmlPart(const QByteArray &xml, XmlDialect dialect, const TaReplace &list, const QString &partName,
                 QByteArray &output, QString *markerText = nullptr, bool *dataBound = nullptr);

// Fills the text of the elements of a data part a content control may be
// bound to (a custom XML item, the document properties), each element's text
// between two tags as a paragraph, so that the office shows the filled value;
// false (output untouched) when nothing matched. Attribute values stay as
// they are. Fails with OrmenaError naming partName as FillXmlPart does. With
// markerText, the filled text that holds "&" (and every attribute value
// holding it) is appended to it, a line end after each.
bool FillXmlDataPart(const QByteArray &xml, const TaReplace &list, const QString &partName, QByteArray &output,
                     QString *markerText = nullptr);
