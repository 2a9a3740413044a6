// Qt's own texts (file errors, the file dialog, the print preview) in Russian,
// for the window program and for the commands alike: Qt's Russian translation,
// and the few texts the operator sees that it lacks. Installed for the life of
// the object; a missing translation file leaves Qt's English, never an error.
#pragma once

#include <QTranslator>

#include <memory>

class TRussianQtTexts {
public:
    TRussianQtTexts();
    ~TRussianQtTexts();
    TRussianQtTexts(const TRussianQtTexts &) = delete;
    TRussianQtTexts &operator=(const TRussianQtTexts &) = delete;

    // True when Qt's own Russian translation was found and installed.
    bool QtTranslationLoaded() const { return m_loaded; }

private:
    std::unique_ptr<QTranslator> m_qt;
    std::unique_ptr<QTranslator> m_missing;
    bool m_loaded = false;
};
