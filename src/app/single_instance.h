// Keeps one running copy of Ormena per user. The lock file and the local
// socket live in the user's private runtime folder (GetRuntimeDir), so no
// other user can squat their names, and copies started with different
// temporary folders still find each other. A second copy asks the first one
// to come to the front.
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
    // taken over. Throws OrmenaError when the private runtime folder is not
    // private (another user's, a link, a mode that cannot be made 0700).
    bool acquire(const QString &title);
    bool holdsLock() const { return m_lock && m_lock->isLocked(); }

    static QString lockPath(const QString &title);
    // The local socket's full path (a file name in the private runtime folder).
    static QString serverName(const QString &title);

Q_SIGNALS:
    // Another instance was started and asks this one to come to the front.
    void activationRequested();

private:
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
