// The one wait window shown while a produced or opened document is open in
// LibreOffice Writer: the wait windows of the operation that led there are
// hidden meanwhile, so the operator sees a single window that says what the
// program waits for. It sits over the program's main window, inside that
// window's screen, and is never raised above the office's window or above
// other programs: it is shown before the document is, and stays a transient
// of the main window without a stays-on-top hint.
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
// Centres the window over the program's main window (when one is shown),
// moved as little as needed to lie whole within the main window's screen.
void PlaceOverMainWindow(QWidget *window);

class ScopedDocumentWaitWindow {
public:
    explicit ScopedDocumentWaitWindow(const QString &path);
    ~ScopedDocumentWaitWindow();
    ScopedDocumentWaitWindow(const ScopedDocumentWaitWindow &) = delete;
    ScopedDocumentWaitWindow &operator=(const ScopedDocumentWaitWindow &) = delete;

    TWaitForm *Form() const { return m_form; }
    static QString Message(const QString &path);

private:
    QList<QPointer<TWaitForm>> m_hidden;
    TWaitForm *m_form = nullptr;
};
