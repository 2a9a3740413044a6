// The engine's route of filling a template: the program's own fill engine,
// and, for a template the engine reads but cannot fill faithfully, the word
// processor in its place, with a note in the log. A damaged template fails
// with the engine's Russian reason and is never handed on.
#pragma once

#include "docs/fill/template_filler.h"
#include "docs/office/word_processor.h"

class EngineTemplateFiller : public TemplateFiller {
public:
    // keepOpen: as OfficeTemplateFiller, for a template the word processor fills.
    explicit EngineTemplateFiller(WordProcessor &word, bool keepOpen = false);

    void Fill(const QString &templatePath, const TaReplace &list, const QString &outputPath,
              const Progress &progress = {}) override;

    // True when the last Fill went to the word processor.
    bool FilledByOffice() const { return m_filledByOffice; }
    // The engine's markers left; nullopt when the word processor filled.
    std::optional<QStringList> MarkersLeft() const override { return m_markersLeft; }

private:
    std::optional<QStringList> m_markersLeft;
    WordProcessor &m_word;
    bool m_keepOpen;
    bool m_filledByOffice = false;
};
