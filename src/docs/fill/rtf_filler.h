// Applies a replacement list to an RTF template. A small token scanner walks
// the groups and control words once, keeps the text of every story (body,
// tables, headers and footers, footnotes, text boxes, field results) by
// paragraph, and only the text pieces that change are written anew; every
// other byte stays.
#pragma once

#include "docs/fill/replace_list.h"

#include <QByteArray>

// Fills rtf into output; false (output untouched) when nothing matched. Fails
// with OrmenaError when the data is not RTF or is cut off, and with
// FillNeedsOffice when text stands in a code page nothing here decodes.
// Characters of a changed piece that no match touched are written back as
// they were stored.
// With markerText, the filled text of every paragraph that holds "&" is
// appended to it, a line end after each, in the order the paragraphs end.
bool FillRtf(const QByteArray &rtf, const TaReplace &list, QByteArray &output, QString *markerText = nullptr);
