// Reading the corpus test's documents without the office: the text of every
// story of a .docx, .odt or .rtf (paragraphs, tables, headers, footers, notes,
// text boxes) as one string, and the words of a text counted. The reading is
// simpler than the office's, so the test compares what a fill changed in the
// words, which is the same however the unchanged text is read. Fails with
// OrmenaError when a package cannot be read.
#pragma once

#include "docs/fill_engine.h"

#include <QByteArray>
#include <QHash>
#include <QString>

// Every story's text; paragraphs end with '\n'.
QString CorpusText(const QByteArray &data, FillFormat format);

// The words of text (split at white space) and how many times each occurs.
QHash<QString, int> CountWords(const QString &text);

// How the words changed from before to after: word -> count after minus count
// before, words whose count did not change left out.
QHash<QString, int> WordChange(const QHash<QString, int> &before, const QHash<QString, int> &after);
