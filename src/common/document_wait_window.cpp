#include "common/document_wait_window.h"

#include "common/wait_form.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QWindow>

namespace {

// The program's main window, over which the wait window must stay.
QWidget *MainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(widget) && widget->isVisible())
            return widget;
    return nullptr;
}

} // namespace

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
            m_hidden.append(form);
        }
    }
    m_form = ShowWaitForm(Message(path), QStringLiteral("Ожидайте!"), wsAnimation);
    if (!m_form)
        return;
    // A window the window manager keeps above the main window (but not above
    // the office's), so it never slips behind the greyed-out main window.
    if (QWidget *main = MainWindow()) {
        m_form->winId();
        if (QWindow *handle = m_form->windowHandle())
            handle->setTransientParent(main->windowHandle());
    }
    m_form->raise();
}

ScopedDocumentWaitWindow::~ScopedDocumentWaitWindow()
{
    CloseWaitForm(m_form);
    for (const QPointer<TWaitForm> &form : m_hidden)
        if (form)
            form->show();
}
