// The one wait window shown while a produced or opened document is open in
// LibreOffice Writer: the wait windows of the operation that led there are
// hidden meanwhile, so the operator sees a single window, kept in front of the
// program's main window, that says what the program waits for.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>

class QWidget;
class TWaitForm;

// Makes the window a transient of the program's main window (when one is
// shown), so the window manager keeps it above the main window, but not above
// other programs' windows. Every wait window is placed so.
void KeepOverMainWindow(QWidget *window);

class ScopedDocumentWaitWindow {
public:
    explicit ScopedDocumentWaitWindow(const QString &path);
    ~ScopedDocumentWaitWindow();
    ScopedDocumentWaitWindow(const ScopedDocumentWaitWindow &) = delete;
    ScopedDocumentWaitWindow &operator=(const ScopedDocumentWaitWindow &) = delete;

    TWaitForm *form() const { return m_form; }
    static QString Message(const QString &path);

private:
    QList<QPointer<TWaitForm>> m_hidden;
    TWaitForm *m_form = nullptr;
};
