/*
 * Opens the template in the word processor, runs one ReplaceAll per pair in list order, reporting
 * progress before each, and saves the result. Any OrmenaError closes the document while the
 * connection holds and is rethrown.
 */
#include "docs/fill/office_template_filler.h"

#include "common/errors.h"

OfficeTemplateFiller::OfficeTemplateFiller(WordProcessor &word, bool keepOpen) : m_word(word), m_keepOpen(keepOpen) {}

void OfficeTemplateFiller::Fill(const QString &templatePath, const TaReplace &list, const QString &outputPath,
                                const Progress &progress)
{
    const WordProcessor::DocumentId document = m_word.OpenDocument(templatePath);
    bool keep = false;
    try {
        for (int k = 0; k < list.size(); ++k) {
            if (progress)
                progress(k, list.at(k));
            m_word.ReplaceAll(document, list.at(k).FindText, list.at(k).ReplaceText);
        }
        m_word.SaveAs(document, outputPath);
        // Set only after SaveAs succeeds, so keepOpen applies to a saved document alone; any
        // failure before this closes it.
        keep = m_keepOpen;
    } catch (const OrmenaError &) {
        // A half-filled document must not stay open where a later show would find it.
        if (m_word.IsConnected()) {
            try {
                m_word.CloseDocument(document);
            } catch (const OrmenaError &) {
                // closed already
            }
        }
        throw;
    }
    if (!keep)
        m_word.CloseDocument(document);
}
