// The markers of a template as the word processor reads it: "&" followed by
// letters, digits and "_", from the body, its tables, the headers, footers and
// text frames. A marker split across formatting runs counts whole, because the
// text of a paragraph is read, not its runs.
#pragma once

#include "docs/fill/markers_in_text.h"
#include "docs/office/word_processor.h"

#include <QString>
#include <QStringList>


// The whole text of a document file as the word processor reads it. The file
// is opened hidden and read-only in intent, and closed again in every case.
// Fails with a Russian message when the word processor cannot read it.
QString ReadDocumentText(const QString &path);

// The markers of a template file (see MarkersInText).
QStringList ReadTemplateMarkers(const QString &path);

// The markers still in an open document (a produced one): the same rule.
QStringList MarkersLeftIn(WordProcessor &word, WordProcessor::DocumentId document);
