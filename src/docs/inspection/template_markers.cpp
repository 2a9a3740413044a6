#include "docs/inspection/template_markers.h"

#include "common/errors.h"
#include "docs/fill/markers_in_text.h"
#include "docs/office/word_application.h"

namespace {

// Closes the document it holds when the reading is done or has failed.
class OpenedDocument {
public:
    OpenedDocument(WordProcessor &word, const QString &path) : m_word(word), m_id(word.OpenDocument(path)) {}
    ~OpenedDocument()
    {
        try {
            m_word.CloseDocument(m_id);
        } catch (const OrmenaError &) {
            // the office is gone: nothing is left open in it
        }
    }
    OpenedDocument(const OpenedDocument &) = delete;
    OpenedDocument &operator=(const OpenedDocument &) = delete;
    WordProcessor::DocumentId Id() const { return m_id; }

private:
    WordProcessor &m_word;
    WordProcessor::DocumentId m_id;
};

} // namespace

QString ReadDocumentText(const QString &path)
{
    WordProcessor &word = GetWordApplication();
    OpenedDocument document(word, path);
    return word.DocumentText(document.Id());
}

QStringList ReadTemplateMarkers(const QString &path)
{
    return MarkersInText(ReadDocumentText(path));
}

QStringList MarkersLeftIn(WordProcessor &word, WordProcessor::DocumentId document)
{
    // A produced document seldom has a marker left: the word processor's own
    // search says so at once, where reading the whole text back is the slow
    // part of showing the document. Only a hit reads the text, so the markers
    // told are those of the text read, in its order.
    if (!word.MayContainMatch(document, MarkerPattern()))
        return {};
    return MarkersInText(word.DocumentText(document));
}
