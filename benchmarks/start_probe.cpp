// Preloaded (LD_PRELOAD) into the real program by start_bench: once the main
// window is visible and the program's own message loop runs (not a nested one
// of the start), and the events pending then (the first layout and paint) are
// done, it writes "shown" and its peak memory in kB to the descriptor
// ORMENA_START_PROBE_FD names and ends the process at once. A dialog that waits for an answer during the start
// is written instead ("dialog: <text>"), since the start would never end.
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <unistd.h>

namespace {

void Report(const QByteArray &text, int status)
{
    const int fd = qEnvironmentVariableIntValue("ORMENA_START_PROBE_FD");
    const QByteArray line = text + '\n';
    if (fd > 0 && ::write(fd, line.constData(), static_cast<size_t>(line.size())) < 0)
        status = 2;
    ::_exit(status);
}

// The process's peak resident memory so far (VmHWM), in kB. Read here rather
// than from the starter's wait: a child started by posix_spawn shares the
// starter's memory until its exec, and the kernel carries that peak over
// into the child's ru_maxrss.
QByteArray PeakKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return "?";
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0);
    return "?";
}

void Look()
{
    bool shown = false;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        if (widget->inherits("TfMain"))
            shown = true;
        else if (auto *box = qobject_cast<QMessageBox *>(widget))
            Report("dialog: " + box->text().toUtf8().replace('\r', ' ').replace('\n', ' '), 1);
    }
    if (shown && QThread::currentThread()->loopLevel() == 1) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        Report("shown " + PeakKilobytes(), 0);
    }
    QTimer::singleShot(1, qApp, Look);
}

void Arm()
{
    if (qEnvironmentVariableIsSet("ORMENA_START_PROBE_FD"))
        QTimer::singleShot(0, qApp, Look);
}

} // namespace

__attribute__((constructor)) static void RegisterStartProbe()
{
    qAddPreRoutine(Arm);
}
