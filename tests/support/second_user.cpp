/*
 * Creates a throwaway local account and a world-writable scratch folder for tests, and removes
 * both on destruction. SecondUser adds the account with useradd only when running as root, records
 * a skip reason at each failure, and deletes the account whenever useradd succeeded. Run forks a
 * child that takes on that account's ids before calling the action.
 */
#include "support/second_user.h"

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QUuid>

#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Merges stderr into stdout so a failure message can be reported. Returns false on a 30-second
// timeout, a crash or a nonzero exit code.
bool RunTool(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return false;
    if (output)
        *output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

SecondUser::SecondUser()
{
    if (::geteuid() != 0) {
        m_reason = QStringLiteral("needs root to create a second local user (CI runs as root)");
        return;
    }
    // The name is the prefix plus the first 10 hex digits of a fresh UUID, so repeated runs do not
    // collide.
    m_name = QStringLiteral("ormtest") + QUuid::createUuid().toString(QUuid::Id128).left(10);
    QString output;
    if (!RunTool(QStringLiteral("useradd"),
                 {QStringLiteral("--system"), QStringLiteral("--no-create-home"), QStringLiteral("--user-group"),
                  QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), m_name},
                 &output)) {
        m_reason = QStringLiteral("useradd failed: ") + output;
        return;
    }
    // This is set before the lookup so the destructor still deletes the account if the lookup
    // fails. m_uid then stays 0, which Run refuses.
    m_created = true;
    const struct passwd *entry = ::getpwnam(m_name.toLocal8Bit().constData());
    if (!entry) {
        m_reason = QStringLiteral("the new user is not found");
        return;
    }
    m_uid = entry->pw_uid;
    m_gid = entry->pw_gid;
}

SecondUser::~SecondUser()
{
    if (m_created)
        RunTool(QStringLiteral("userdel"), {m_name});
}

int SecondUser::Run(const std::function<int()> &action) const
{
    if (!m_created || m_uid == 0)
        return -1;
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // The supplementary groups and the gid must be dropped while still root, because setuid to
        // a non-root user removes the right to change them. Exit code 250 marks a failed drop.
        if (::setgroups(0, nullptr) != 0 || ::setgid(m_gid) != 0 || ::setuid(m_uid) != 0)
            ::_exit(250);
        ::_exit(action() & 0xff);
    }
    int status = 0;
    // A child killed by a signal also gives -1.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

SharedFolder::SharedFolder()
{
    QByteArray pattern = QByteArrayLiteral("/tmp/ormena-shared-XXXXXX");
    // mkdtemp fills in the XXXXXX in place. Mode 01777 lets anyone create entries but only delete
    // their own. If either call fails, m_path stays empty and the destructor removes nothing.
    if (::mkdtemp(pattern.data()) && ::chmod(pattern.constData(), 01777) == 0)
        m_path = QString::fromLocal8Bit(pattern);
}

SharedFolder::~SharedFolder()
{
    if (!m_path.isEmpty())
        QDir(m_path).removeRecursively();
}
