// The word-processor route of filling a template: the office opens the
// template hidden, runs one replace-all per pair and saves the result. Serves
// every format the office reads, the old .doc included.
#pragma once

#include "docs/fill/template_filler.h"
#include "docs/office/word_processor.h"

class OfficeTemplateFiller : public TemplateFiller {
public:
    // keepOpen leaves the filled document open (hidden) in the office, so
    // that showing it afterwards needs no second load; otherwise it is closed.
    explicit OfficeTemplateFiller(WordProcessor &word, bool keepOpen = false);

    void Fill(const QString &templatePath, const TaReplace &list, const QString &outputPath,
              const Progress &progress = {}) override;

private:
    WordProcessor &m_word;
    bool m_keepOpen;
};
