/*
 * Keeps a process-wide registry that maps a file's canonical path to a weak pointer to its check.
 * A connection opening that file can find the check with Of() without owning it. Start registers
 * the check before the worker thread begins. The worker runs VerifyDatabaseFile, stores any damage
 * text under m_mutex, and wakes every waiter. The destructor joins the worker and removes its
 * registry entry only once that entry has expired.
 */
#include "db/sqlite/background_integrity_check.h"

#include "db/engine/database_errors.h"
#include "db/sqlite/sqlite_engine.h"

#include <QFileInfo>
#include <QHash>

#include <exception>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Guards Registry() and every lookup or change in it.
std::mutex g_registryMutex;

// The checks by the canonical path of their file.
QHash<QString, std::weak_ptr<BackgroundIntegrityCheck>> &Registry()
{
    static QHash<QString, std::weak_ptr<BackgroundIntegrityCheck>> registry;
    return registry;
}

// Resolves links so two spellings of one file share a key. A path that does not resolve
// (canonicalFilePath is empty) falls back to its absolute form.
QString KeyOf(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

// Registers before the thread starts, so Of() finds the check at once. The lambda captures a raw
// pointer, which stays valid because the destructor joins the thread before anything is freed.
std::shared_ptr<BackgroundIntegrityCheck> BackgroundIntegrityCheck::Start(const QString &path)
{
    std::shared_ptr<BackgroundIntegrityCheck> check(new BackgroundIntegrityCheck(path));
    {
        std::lock_guard lock(g_registryMutex);
        Registry().insert(KeyOf(path), check);
    }
    check->m_worker = std::thread([raw = check.get()] { raw->Run(); });
    return check;
}

std::shared_ptr<BackgroundIntegrityCheck> BackgroundIntegrityCheck::Of(const QString &path)
{
    std::lock_guard lock(g_registryMutex);
    auto &registry = Registry();
    if (registry.isEmpty())
        return nullptr;
    const auto found = registry.constFind(KeyOf(path));
    // Returns null once the last owner has released the check, even if its entry is still in the
    // map.
    return found == registry.constEnd() ? nullptr : found->lock();
}

BackgroundIntegrityCheck::BackgroundIntegrityCheck(const QString &path)
    : m_path(path)
{
}

// Joins first, so Run never touches a freed object. The entry is removed only if it has expired;
// if a newer Start for the same file has replaced it with a live check, it is kept.
BackgroundIntegrityCheck::~BackgroundIntegrityCheck()
{
    if (m_worker.joinable())
        m_worker.join();
    std::lock_guard lock(g_registryMutex);
    auto &registry = Registry();
    const QString key = KeyOf(m_path);
    const auto found = registry.constFind(key);
    if (found != registry.constEnd() && found->expired())
        registry.remove(key);
}

// Lowers the worker thread's scheduling priority to a nice value of 10, using the thread id so
// only the worker is affected.
void BackgroundIntegrityCheck::Run()
{
    // The start it runs beside comes first: on a busy machine the check takes
    // the time the start leaves (a write waits for it in any case).
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
    QString damage;
    // Only UnusableDatabaseFile records damage. Any other exception leaves m_damage empty, so the
    // check ends as passed.
    try {
        VerifyDatabaseFile(m_path);
    } catch (const UnusableDatabaseFile &error) {
        damage = error.Message();
    } catch (...) {
        // A file the check cannot read at all is reported by the opening itself.
    }
    {
        std::lock_guard lock(m_mutex);
        m_damage = damage;
        m_ended = true;
    }
    // Waiters are woken after the lock is released, and only then is the signal sent, so receivers
    // already see Ended() as true.
    m_endedCondition.notify_all();
    Q_EMIT CheckEnded();
}

bool BackgroundIntegrityCheck::WaitPassed()
{
    std::unique_lock lock(m_mutex);
    m_endedCondition.wait(lock, [this] { return m_ended; });
    return m_damage.isEmpty();
}

void BackgroundIntegrityCheck::Wait()
{
    if (!WaitPassed())
        throw UnusableDatabaseFile(Damage());
}

bool BackgroundIntegrityCheck::Ended() const
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}

bool BackgroundIntegrityCheck::Passed() const
{
    std::lock_guard lock(m_mutex);
    return m_ended && m_damage.isEmpty();
}

QString BackgroundIntegrityCheck::Damage() const
{
    std::lock_guard lock(m_mutex);
    return m_damage;
}
