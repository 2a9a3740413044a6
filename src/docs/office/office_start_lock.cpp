#include "docs/office/office_start_lock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLockFile>
#include <QSet>

#include <mutex>

namespace {

constexpr int kPollMs = 50;

// The profiles whose start lock this process holds: QLockFile is not
// recursive, and a nested start in this process must not wait for itself.
std::mutex heldGuard;
QSet<QString> &HeldLocks()
{
    static QSet<QString> held;
    return held;
}

} // namespace

OfficeStartLock::OfficeStartLock(const QString &profileDir) : m_path(profileDir + QStringLiteral("/ormena-start.lock"))
{
}

OfficeStartLock::~OfficeStartLock()
{
    if (!m_lock)
        return;
    m_lock->unlock();
    const std::lock_guard guard(heldGuard);
    HeldLocks().remove(m_path);
}

bool OfficeStartLock::Acquire(int timeoutMs)
{
    {
        const std::lock_guard guard(heldGuard);
        if (HeldLocks().contains(m_path))
            return true;
    }
    auto lock = std::make_unique<QLockFile>(m_path);
    // Only a dead holder makes the lock stale: a start may take long on a busy machine.
    lock->setStaleLockTime(0);
    const QDeadlineTimer deadline(timeoutMs);
    while (!lock->tryLock(kPollMs)) {
        if (lock->error() != QLockFile::LockFailedError || deadline.hasExpired())
            return false;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    const std::lock_guard guard(heldGuard);
    HeldLocks().insert(m_path);
    m_lock = std::move(lock);
    return true;
}
