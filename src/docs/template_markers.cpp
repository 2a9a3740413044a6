#include "docs/template_markers.h"

#include "common/errors.h"
#include "docs/word_automation.h"

#include <QRegularExpression>
#include <QSet>

QStringList MarkersInText(const QString &text)
{
    // \p{L} and \p{N} take Cyrillic and Latin letters and every digit alike.
    static const QRegularExpression marker(QStringLiteral("&([\\p{L}\\p{N}_]+)"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QStringList markers;
    QSet<QString> seen;
    for (auto it = marker.globalMatch(text); it.hasNext();) {
        const QString name = it.next().captured(1);
        const QString key = name.toCaseFolded();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        markers << name;
    }
    return markers;
}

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
    WordProcessor::DocumentId id() const { return m_id; }

private:
    WordProcessor &m_word;
    WordProcessor::DocumentId m_id;
};

} // namespace

QString ReadDocumentText(const QString &path)
{
    WordProcessor &word = GetWordApplication();
    OpenedDocument document(word, path);
    return word.DocumentText(document.id());
}

QStringList ReadTemplateMarkers(const QString &path)
{
    return MarkersInText(ReadDocumentText(path));
}

QStringList MarkersLeftIn(WordProcessor &word, WordProcessor::DocumentId document)
{
    return MarkersInText(word.DocumentText(document));
}
