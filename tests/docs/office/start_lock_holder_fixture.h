// Another program that holds the office start lock of a profile: a child of
// the test program (OfficeStartLockChild.DISABLED_HoldUntilKilled) that takes
// the lock and keeps it until it is killed.
#pragma once

#include <QProcess>
#include <QString>

// Starts the holder for the profile folder; true once it says it holds the
// lock, false when it has not within waitMs (another holder has it).
bool StartLockHolder(QProcess &holder, const QString &profileDir, int waitMs);
// Kills the holder and waits for it.
void StopLockHolder(QProcess &holder);
