// The second step of the search by name: when no document's name begins with
// the text, the first document (in the list's present order) whose name
// contains it, letter case ignored, becomes the current one.
#pragma once

class QString;
class TfData;

// True when a document was found and made current; the current document stays otherwise.
bool FindDocumentContaining(TfData &data, const QString &text);
