// The whole-file check of a database file run beside the start: a worker
// thread reads the file on a read-only connection of its own while the start
// goes on. Every connection of this process to that file holds its first write
// until the check has ended; after damage it refuses every write with the
// check's UnusableDatabaseFile, so nothing is ever written to a damaged file.
#pragma once

#include <QObject>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class BackgroundIntegrityCheck : public QObject {
    Q_OBJECT
public:
    // Starts checking the file at the path (which must exist). The check is
    // found by Of() for as long as someone holds the returned pointer.
    static std::shared_ptr<BackgroundIntegrityCheck> Start(const QString &path);
    // The running or ended check of the file at the path, null when there is none.
    static std::shared_ptr<BackgroundIntegrityCheck> Of(const QString &path);

    // Waits for the worker.
    ~BackgroundIntegrityCheck() override;
    BackgroundIntegrityCheck(const BackgroundIntegrityCheck &) = delete;
    BackgroundIntegrityCheck &operator=(const BackgroundIntegrityCheck &) = delete;

    QString path() const { return m_path; }
    // Blocks until the check has ended; throws UnusableDatabaseFile with the
    // message of the damage it found.
    void Wait();
    // Blocks until the check has ended; true when the file is sound.
    bool WaitPassed();
    bool Ended() const;
    // Ended, and the file is sound (does not block).
    bool Passed() const;
    // The message naming the damage, empty while running and for a sound file.
    QString Damage() const;

Q_SIGNALS:
    // Sent from the worker thread once the check has ended (connect queued).
    void CheckEnded();

private:
    explicit BackgroundIntegrityCheck(const QString &path);
    void Run();

    QString m_path;
    mutable std::mutex m_mutex;
    std::condition_variable m_endedCondition;
    bool m_ended = false;
    QString m_damage;
    std::thread m_worker;
};
