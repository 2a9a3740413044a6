// The second step of the search by name: when no document's name begins with
// the text, the first document (in the list's present order) whose name
// contains it, letter case ignored, becomes the current one.
#pragma once

class QString;
class TfData;

// True when a document was found and made current; the current document stays otherwise.
bool FindDocumentContaining(TfData &data, const QString &text);
// "Найти далее": the next document after the current one (or, backwards, the
// one before it) whose name contains the text, letter case ignored, going
// round the list's end. True when one was found and made current; the current
// document stays otherwise (also when it is the only one that matches).
bool FindNextDocumentContaining(TfData &data, const QString &text, bool forward);
