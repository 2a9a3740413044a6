/*
 * Uses the visible main window among the top-level widgets to keep wait windows over it and
 * centred on it. ScopedDocumentWaitWindow hides every visible wait form when built, shows its own
 * document message, and when destroyed closes that form and shows the hidden ones again.
 */
#include "common/document_wait_window.h"

#include "common/wait_form.h"
#include "common/window_placement.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QWindow>

namespace {

// The program's main window, over which the wait window must stay.
QWidget *MainWindow()
{
    // The first visible QMainWindow wins; hidden ones are skipped, so before the main window shows
    // nothing is found and the callers do nothing.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(widget) && widget->isVisible())
            return widget;
    return nullptr;
}

} // namespace

void KeepOverMainWindow(QWidget *window)
{
    QWidget *main = MainWindow();
    if (!window || !main || main == window || !main->windowHandle())
        return;
    // winId() creates the native window, so windowHandle() below is not null and the transient
    // parent can be set.
    window->winId();
    if (QWindow *handle = window->windowHandle())
        handle->setTransientParent(main->windowHandle());
}

void PlaceOverMainWindow(QWidget *window)
{
    QWidget *main = MainWindow();
    if (!window || !main || main == window)
        return;
    CentreOver(window, main);
}

QString ScopedDocumentWaitWindow::Message(const QString &path)
{
    return QStringLiteral("Документ открыт в LibreOffice Writer:\r") + QDir::toNativeSeparators(path)
        + QStringLiteral("\rПрограмма ожидает, когда Вы закроете его в LibreOffice Writer...");
}

ScopedDocumentWaitWindow::ScopedDocumentWaitWindow(const QString &path)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *form = qobject_cast<TWaitForm *>(widget);
        if (form && form->isVisible()) {
            form->hide();
            // Kept as QPointer so that a form deleted while hidden reads as null and is not shown
            // again.
            m_hidden.append(form);
        }
    }
    m_form = ShowWaitForm(Message(path), QStringLiteral("Ожидайте!"), wsAnimation);
    // Not raised: the office's window, shown after this one, stays in front of it.
    PlaceOverMainWindow(m_form);
}

ScopedDocumentWaitWindow::~ScopedDocumentWaitWindow()
{
    // The own form is closed before the others return, so only one wait window is ever visible.
    CloseWaitForm(m_form);
    for (const QPointer<TWaitForm> &form : m_hidden)
        if (form)
            form->show();
}
