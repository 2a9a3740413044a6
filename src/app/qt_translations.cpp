/*
 * Puts Qt's own texts into Russian for as long as a TRussianQtTexts object lives, installing Qt's
 * qtbase translation when one is found, plus a small translator coded here for texts it lacks. Qt
 * consults the translator installed last first, so the coded texts are tried first and fall
 * through to Qt's file.
 */
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace {

// Texts Qt's Russian translation does not carry (contexts newer than it).
class TMissingQtTexts : public QTranslator {
public:
    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (qstrcmp(context, "QAbstractFileIconProvider") == 0) {
            if (qstrcmp(sourceText, "Folder") == 0)
                return QStringLiteral("Папка");
            if (qstrcmp(sourceText, "Drive") == 0)
                return QStringLiteral("Диск");
        }
        // An empty result tells Qt this translator has no text, so the next one is asked.
        return QString();
    }
    bool isEmpty() const override { return false; }
};

} // namespace

TRussianQtTexts::TRussianQtTexts() : m_qt(std::make_unique<QTranslator>()), m_missing(std::make_unique<TMissingQtTexts>())
{
    m_loaded = m_qt->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (m_loaded)
        QCoreApplication::installTranslator(m_qt.get());
    // Installed even when the file is missing.
    QCoreApplication::installTranslator(m_missing.get());
}

TRussianQtTexts::~TRussianQtTexts()
{
    QCoreApplication::removeTranslator(m_missing.get());
    if (m_loaded)
        QCoreApplication::removeTranslator(m_qt.get());
}
