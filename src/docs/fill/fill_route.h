// The choice of filler for a template: the program's own fill engine or the
// word processor, by the template's format and the operator's setting.
#pragma once

#include "docs/fill/template_filler.h"
#include "docs/office/word_processor.h"

#include <QString>

#include <memory>

// How a template is filled: by the program's own fill engine (.docx, .odt,
// .fodt, .rtf) or by the word processor (.doc and anything else, and every
// format while SetFillThroughWordProcessor is on).
enum class FillRoute { Engine, WordProcessor };
FillRoute FillRouteFor(const QString &templatePath);
// The filler of a route; keepOpen leaves the word processor's filled document
// open for ShowFilledDocument. The engine's route hands a template the engine
// cannot fill faithfully to the word processor (EngineTemplateFiller).
std::unique_ptr<TemplateFiller> MakeTemplateFiller(FillRoute route, WordProcessor &word, bool keepOpen = false);
// The settings-window option "fill through the word processor" (off by default).
void SetFillThroughWordProcessor(bool on);
bool FillThroughWordProcessor();
