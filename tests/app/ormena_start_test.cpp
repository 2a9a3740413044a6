// The launcher creates a new working folder for its owner alone and leaves an
// existing one as it is.
#include "common/file_utils.h"
#include "support/temp_workspace.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// ModeOf keeps the permission and special bits, masked with 07777. It returns 0 when stat fails,
// so a folder that was never created cannot compare equal to 0700.
mode_t ModeOf(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// The launcher script runs under /bin/sh with ORMENA_PROGRAM set to /bin/true, which exits 0 at
// once. A run longer than 30 seconds returns -1.
int RunLauncher(const QString &home, const QString &demo)
{
    QProcess launcher;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORMENA_HOME"), home);
    env.insert(QStringLiteral("ORMENA_DEMO_DIR"), demo);
    env.insert(QStringLiteral("ORMENA_PROGRAM"), QStringLiteral("/bin/true"));
    launcher.setProcessEnvironment(env);
    ScopedUmask usual(022);
    launcher.start(QStringLiteral("/bin/sh"), {QStringLiteral(ORMENA_SOURCE_DIR "/packaging/ormena-start")});
    if (!launcher.waitForFinished(30000))
        return -1;
    return launcher.exitCode();
}

} // namespace

// The fresh path lies two levels below a folder that does not exist yet. The existing folder is
// set to 0755 beforehand and must still be 0755 after the launcher runs over it.
TEST(OrmenaStart, ANewWorkingFolderIs0700AndAnExistingOneKeepsItsMode)
{
    TempWorkspace ws;
    const QString fresh = ws.File(QStringLiteral("home/Ormena"));
    ASSERT_EQ(RunLauncher(fresh, ws.File(QStringLiteral("no-demo"))), 0);
    EXPECT_EQ(ModeOf(fresh), 0700u);
    EXPECT_TRUE(QDir(fresh + QStringLiteral("/Shablon")).exists());

    const QString existing = ws.File(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(existing));
    ASSERT_EQ(::chmod(QFile::encodeName(existing).constData(), 0755), 0);
    ASSERT_EQ(RunLauncher(existing, ws.File(QStringLiteral("no-demo"))), 0);
    EXPECT_EQ(ModeOf(existing), 0755u);
}
