/*
 * Picks a filler for a template: a file-level flag forces the word processor for every path,
 * otherwise FillEngineReads decides by extension and first bytes. MakeTemplateFiller then builds
 * the matching filler around the caller's WordProcessor.
 */
#include "docs/fill/fill_route.h"

#include "docs/fill/engine_template_filler.h"
#include "docs/fill/fill_engine.h"
#include "docs/fill/office_template_filler.h"

namespace {

bool g_fillThroughWordProcessor = false;

} // namespace

FillRoute FillRouteFor(const QString &templatePath)
{
    // Checked first, so the setting overrides even formats the engine reads.
    if (g_fillThroughWordProcessor)
        return FillRoute::WordProcessor;
    return FillEngineReads(templatePath) ? FillRoute::Engine : FillRoute::WordProcessor;
}

std::unique_ptr<TemplateFiller> MakeTemplateFiller(FillRoute route, WordProcessor &word, bool keepOpen)
{
    if (route == FillRoute::Engine)
        return std::make_unique<EngineTemplateFiller>(word, keepOpen);
    return std::make_unique<OfficeTemplateFiller>(word, keepOpen);
}

void SetFillThroughWordProcessor(bool on)
{
    g_fillThroughWordProcessor = on;
}

bool FillThroughWordProcessor()
{
    return g_fillThroughWordProcessor;
}
