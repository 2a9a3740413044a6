// Document production through the word processor: attach to it or start it,
// create an empty document, open a document for the operator, and fill a copy
// of a template with a replacement list. Each operation shows its own wait
// window and reports its own failures in the program's message boxes.
#pragma once

#include "docs/fill/fill_route.h"
#include "docs/fill/replace_list.h"
#include "docs/office/word_application.h"

#include <QString>

#include <functional>
#include <memory>

// Creates an empty document saved at path (Word 97 format for ".doc", the
// format the extension names otherwise). False, after a message box, on failure.
bool CreateWordDocument(const QString &path);

// Opens path for the operator, shows it maximised and in front and returns
// once the operator has closed it, or after a message box on failure.
void OpenWordDocument(const QString &path);

// Copies the template to WorkingCopyPath(template), fills the copy with the
// list in production order (OrderForProduction: a name that begins another
// name waits for the longer one, the rest in list order; FillRouteFor says by
// which route), shows it
// and returns once the operator has closed it. result is the copy's path when
// the document was produced, empty otherwise. A template found nowhere and a
// word processor that cannot be started fail to the caller; every later
// failure ends in the production error box.
void FillTemplateCopy(const QString &templatePath, const TaReplace &list, QString &result);

// Shows a filled file in the word processor and returns once the operator has
// closed it; alreadyOpen says the word processor holds it open already (the
// word-processor route), otherwise it is opened first.
void ShowFilledDocument(WordProcessor &word, const QString &path, bool alreadyOpen);

// Shows the open documents whose file is path and returns once all of them are
// closed; returns at once when none is open. The program keeps repainting
// behind the caller's wait window meanwhile.
void WaitForDocumentWindow(const QString &path);

// The working copy of a template: "tmp_" + its file name in the private
// temporary folder.
QString WorkingCopyPath(const QString &templatePath);

// True while WaitForDocumentWindow waits for the operator (the idle watcher
// must not count that time as the program being idle).
bool DocumentWaitActive();

// Runs inside every document wait once it is in place, instead of (or before)
// the operator closing the document. Tests close the document through the
// word processor here; null restores the plain wait.
using DocumentWaitHook = std::function<void(WordProcessor &word, const QString &path)>;
void SetDocumentWaitHook(DocumentWaitHook hook);
