/*
 * Tries the fill engine first; only FillNeedsOffice sends the template to the word processor,
 * after a log line, while any other error leaves Fill unhandled. Each call clears the route flag
 * and the markers first, so both describe the last call.
 */
#include "docs/fill/engine_template_filler.h"

#include "docs/fill/fill_engine.h"
#include "docs/fill/fill_needs_office.h"
#include "docs/fill/office_template_filler.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcFillRoute, "ormena.fill.route")

EngineTemplateFiller::EngineTemplateFiller(WordProcessor &word, bool keepOpen) : m_word(word), m_keepOpen(keepOpen) {}

void EngineTemplateFiller::Fill(const QString &templatePath, const TaReplace &list, const QString &outputPath,
                                const Progress &progress)
{
    m_filledByOffice = false;
    m_markersLeft.reset();
    try {
        FillEngine engine;
        engine.Fill(templatePath, list, outputPath, progress);
        m_markersLeft = engine.MarkersLeft();
        return;
    } catch (const FillNeedsOffice &e) {
        qCInfo(lcFillRoute).noquote() << "Шаблон заполняется через LibreOffice:" << templatePath << "-" << e.Message();
    }
    // The office is connected only on this fallback, never by the constructor, so an engine-filled
    // template needs no word processor at all.
    if (!m_word.IsConnected())
        m_word.Connect();
    OfficeTemplateFiller(m_word, m_keepOpen).Fill(templatePath, list, outputPath, progress);
    m_filledByOffice = true;
}
