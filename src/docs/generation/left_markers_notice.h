// After a document is produced: the markers of the template's own form ("&"
// and a name) still in it are told to the operator in one non-modal notice,
// before the document is printed. Production itself is not changed by it.
#pragma once

#include "docs/office/word_processor.h"

#include <QString>
#include <QStringList>

// The notice text for the markers left (without "&").
QString LeftMarkersNoticeText(const QStringList &markers);

// Reads the produced document's text and shows the notice when markers are
// left. A failure to read is only logged: the document is there all the same.
void NoticeMarkersLeft(WordProcessor &word, WordProcessor::DocumentId document);
