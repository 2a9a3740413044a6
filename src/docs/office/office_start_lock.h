// Lets one program at a time start the office on a profile. LibreOffice runs
// one office per profile, and on a new profile its first run sets the profile
// up and then starts itself again. An office started by a second program at
// that moment hands its command line over to the first run, and the second
// program's connection ends with it. So a program that must start the office
// first takes this lock, and a program that waits for it then finds the office
// the first one started, through the profile's pipe record.
#pragma once

#include <QString>

#include <memory>

class QLockFile;

class OfficeStartLock {
public:
    // The lock of the office profile in profileDir (the folder must exist).
    explicit OfficeStartLock(const QString &profileDir);
    ~OfficeStartLock(); // releases the lock when held
    OfficeStartLock(const OfficeStartLock &) = delete;
    OfficeStartLock &operator=(const OfficeStartLock &) = delete;

    // Waits at most timeoutMs for the lock while the program keeps repainting.
    // A lock left by a program that died is taken over. False when another
    // program still holds it at the end: the caller then goes on without it,
    // as it would with no lock at all. A second wait in a program that already
    // holds the profile's lock (a nested start) returns true at once.
    bool Acquire(int timeoutMs);

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
