/*
 * Runs this test program again as a child limited to the disabled holder test, passes the profile
 * folder in ORMENA_START_LOCK_DIR, and waits for the child's "held" line; StopLockHolder kills the
 * child.
 */
#include "start_lock_holder_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>

bool StartLockHolder(QProcess &holder, const QString &profileDir, int waitMs)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORMENA_START_LOCK_DIR"), profileDir);
    holder.setProcessEnvironment(environment);
    holder.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_also_run_disabled_tests"),
                  QStringLiteral("--gtest_filter=OfficeStartLockChild.DISABLED_HoldUntilKilled")});
    const QDeadlineTimer deadline(waitMs);
    QByteArray said;
    while (!said.contains("held\n") && !deadline.hasExpired()) {
        // At least 1 ms is passed, so an expired (0) or unbounded (-1) remaining time never turns
        // into an unbounded wait; output is collected across reads because the line can arrive in
        // pieces.
        holder.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        said += holder.readAllStandardOutput();
    }
    return said.contains("held\n");
}

void StopLockHolder(QProcess &holder)
{
    holder.kill();
    holder.waitForFinished(10000);
}
