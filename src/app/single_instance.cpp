#include "app/single_instance.h"

#include "common/errors.h"
#include "common/file_utils.h"

#include <QFile>
#include <QHash>
#include <QLocalSocket>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The object of this process that holds the lock, per title.
QHash<QString, TOneProgram *> &Holders()
{
    static QHash<QString, TOneProgram *> holders;
    return holders;
}

} // namespace

TOneProgram::TOneProgram(QObject *parent)
    : QObject(parent)
{
}

TOneProgram::~TOneProgram()
{
    for (auto it = Holders().begin(); it != Holders().end();) {
        if (it.value() == this)
            it = Holders().erase(it);
        else
            ++it;
    }
}

QString TOneProgram::InstanceDir()
{
    // Not $HOME nor any other variable: every copy of the user finds the same folder.
    const passwd *entry = ::getpwuid(::geteuid());
    const QString home = entry && entry->pw_dir ? QFile::decodeName(entry->pw_dir) : QString();
    if (!home.isEmpty() && home != QStringLiteral("/")) {
        struct stat status {};
        if (::stat(QFile::encodeName(home).constData(), &status) == 0 && S_ISDIR(status.st_mode)
            && status.st_uid == ::geteuid()) {
            ::mkdir(QFile::encodeName(home + QStringLiteral("/.cache")).constData(), 0700); // its mode is the user's
            try {
                return NormalizeDir(EnsurePrivateFolder(home + QStringLiteral("/.cache/ormena")));
            } catch (const OrmenaError &) {
                // refused below by the runtime folder's own checks, or taken instead
            }
        }
    }
    return GetRuntimeDir();
}

QString TOneProgram::LockPath(const QString &title)
{
    return InstanceDir() + QStringLiteral("/%1.lock").arg(title);
}

QString TOneProgram::ServerName(const QString &title)
{
    return InstanceDir() + QStringLiteral("/%1.socket").arg(title);
}

bool TOneProgram::Acquire(const QString &title)
{
    if (TOneProgram *holder = Holders().value(title); holder && holder != this) {
        // Taken at the start, before anything touched the database: the lock
        // and the socket pass to this object, and so do the requests to come.
        m_lock = std::move(holder->m_lock);
        m_server = std::move(holder->m_server);
        m_server->disconnect(holder);
        Listen();
        Holders().insert(title, this);
        return true;
    }
    const QString socketPath = ServerName(title);
    m_lock = std::make_unique<QLockFile>(LockPath(title));
    m_lock->setStaleLockTime(0); // a lock left by a crashed copy is recognised by its dead process
    if (!m_lock->tryLock(0)) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(1000)) {
            socket.write("activate\n");
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
        }
        m_lock.reset();
        return false;
    }
    m_server = std::make_unique<QLocalServer>();
    // Only the user may connect, even should the folder's mode change later.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours: a socket file still there was left by a killed copy.
    QLocalServer::removeServer(socketPath);
    m_server->listen(socketPath);
    Listen();
    Holders().insert(title, this);
    return true;
}

void TOneProgram::Listen()
{
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            Q_EMIT ActivationRequested();
        }
    });
}
