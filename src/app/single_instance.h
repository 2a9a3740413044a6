// Keeps one running copy of Ormena per user, and so one per database. The
// lock file and the local socket live in a private folder fixed for the user
// (InstanceDir: in the home folder the password database names), so no other
// user can squat their names, and copies started with different temporary or
// runtime folders (TMPDIR, XDG_RUNTIME_DIR, HOME) still find each other. A
// second copy asks the first one to come to the front.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <memory>

class TOneProgram : public QObject {
    Q_OBJECT
public:
    explicit TOneProgram(QObject *parent = nullptr);
    ~TOneProgram() override;

    // Takes the lock. False when another instance holds it; that instance has
    // then been asked to come to the front. A lock left by a killed process is
    // taken over, and so is one that another object of this process holds
    // (the start takes it before anything opens the database; the main window
    // takes it over). Throws OrmenaError when the private runtime folder is
    // not private (another user's, a link, a mode that cannot be made 0700).
    bool Acquire(const QString &title);
    bool HoldsLock() const { return m_lock && m_lock->isLocked(); }

    static QString LockPath(const QString &title);
    // The local socket's full path (a file name in InstanceDir).
    static QString ServerName(const QString &title);
    // The folder of the lock and the socket: <home>/.cache/ormena, the home
    // folder taken from the password database rather than the environment,
    // made private (0700, the user's own). When that folder cannot be had
    // (no home, not the user's), the private runtime folder (GetRuntimeDir).
    // Throws OrmenaError when neither is private.
    static QString InstanceDir();

Q_SIGNALS:
    // Another instance was started and asks this one to come to the front.
    void ActivationRequested();

private:
    void Listen();

    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
