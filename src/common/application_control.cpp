#include "common/application_control.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace {
bool g_requested = false;
bool g_loopRunning = false;
int g_exitCode = 0;
}

void RequestTermination(int exitCode)
{
    g_requested = true;
    if (g_exitCode == 0)
        g_exitCode = exitCode;
    if (g_loopRunning) {
        // exit(), not quit(): quit() first asks every window to close, and a
        // window that refuses (a wait window protects itself) would drop the
        // request. exit() ends the main loop and every loop nested in it.
        QCoreApplication::exit(g_exitCode);
        return;
    }
    // Before the main loop runs (during start-up) a modal box may hold its own
    // loop: close it, so a request made over it (the idle countdown) takes
    // effect instead of waiting for the operator's answer.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

bool TerminationRequested()
{
    return g_requested;
}

void TerminateApplication()
{
    RequestTermination();
    QCoreApplication::processEvents();
}

int RunMessageLoop()
{
    if (g_requested) {
        // The loop takes its first turn and finds the request.
        QCoreApplication::processEvents();
        return g_exitCode;
    }
    g_loopRunning = true;
    const int result = QCoreApplication::exec();
    g_loopRunning = false;
    return result != 0 ? result : g_exitCode;
}

void ResetTerminationRequest()
{
    g_requested = false;
    g_exitCode = 0;
}
