// Reading the corpus test's documents without the office: the text of every
// story of a .docx, .odt or .rtf (paragraphs, tables, headers, footers, notes,
// text boxes) as one string. The reading is simpler than the office's, so the
// test compares how often each name and value occur before and after a fill,
// which does not depend on how the unchanged text is read. Fails with
// OrmenaError when a package cannot be read.
#pragma once

#include "docs/fill/fill_engine.h"

#include <QByteArray>
#include <QString>

// Every story's text; paragraphs end with '\n'.
QString CorpusText(const QByteArray &data, FillFormat format);
