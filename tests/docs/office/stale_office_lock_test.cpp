// Working copies whose office lock was left by an office killed mid-way: the
// start-up clean-up removes the copy and its stale lock, and keeps those an
// office still running holds, or that another machine's office holds; before
// a new copy is shown, only a stale lock beside it goes.
#include "office_fixture.h"

#include "docs/generation/working_copies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

void Write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QString LockOf(const QString &folder, const QString &name)
{
    return folder + QStringLiteral("/.~lock.") + name + QLatin1Char('#');
}

} // namespace

class StaleOfficeLockTest : public OfficeTest {};

TEST_F(StaleOfficeLockTest, ALockOfAKilledOfficeGoesWithItsCopyAndLiveOnesStay)
{
    const QString folder = workspace->File(QStringLiteral("private"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString source = MakeDocument(Client(), workspace->path(), QStringLiteral("source"), QStringLiteral("odt"),
                                        FlatOdt({QStringLiteral("values")}, QString(), QString()));
    for (const char *name : {"tmp_killed.odt", "tmp_killed_too.odt", "tmp_running.odt", "tmp_elsewhere.odt"})
        ASSERT_TRUE(QFile::copy(source, folder + QLatin1Char('/') + QLatin1String(name)));

    // An office of its own opens the first copy and is killed while it has it open.
    LibreOfficeSettings settings = TestOfficeSettings();
    settings.pipeName = QStringLiteral("ormena-stale-lock-%1").arg(::getpid());
    settings.profileDir = workspace->File(QStringLiteral("killed-profile"));
    {
        LibreOfficeClient killed(settings);
        killed.Connect();
        killed.OpenDocument(folder + QStringLiteral("/tmp_killed.odt"));
        killed.OpenDocument(folder + QStringLiteral("/tmp_killed_too.odt"));
        const qint64 pid = killed.OfficeProcessId();
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(QFileInfo::exists(LockOf(folder, QStringLiteral("tmp_killed.odt"))));
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        ASSERT_TRUE(ProcessGone(pid));
    }
    ASSERT_TRUE(QFileInfo::exists(LockOf(folder, QStringLiteral("tmp_killed.odt"))));

    // The test's office, still running, holds the second.
    const WordProcessor::DocumentId running = Client().OpenDocument(folder + QStringLiteral("/tmp_running.odt"));
    ASSERT_TRUE(QFileInfo::exists(LockOf(folder, QStringLiteral("tmp_running.odt"))));
    // An office of another machine (a shared folder) holds the third.
    Write(LockOf(folder, QStringLiteral("tmp_elsewhere.odt")),
          ",operator,another-machine,13.12.2026 09:00,file:///home/operator/.config/libreoffice/4;");

    // Before a new copy of a name is shown, only a stale lock beside it goes.
    EXPECT_TRUE(RemoveStaleOfficeLock(folder + QStringLiteral("/tmp_killed_too.odt")));
    EXPECT_FALSE(QFileInfo::exists(LockOf(folder, QStringLiteral("tmp_killed_too.odt"))));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/tmp_killed_too.odt")));
    EXPECT_FALSE(RemoveStaleOfficeLock(folder + QStringLiteral("/tmp_running.odt")));
    EXPECT_FALSE(RemoveStaleOfficeLock(folder + QStringLiteral("/tmp_elsewhere.odt")));
    EXPECT_TRUE(RemoveStaleOfficeLock(folder + QStringLiteral("/tmp_never_shown.odt")));

    const QStringList removed = RemoveLeftoverWorkingCopies(folder);
    EXPECT_EQ(removed, (QStringList{QStringLiteral("tmp_killed.odt"), QStringLiteral("tmp_killed_too.odt")}));
    EXPECT_FALSE(QFileInfo::exists(LockOf(folder, QStringLiteral("tmp_killed.odt"))));
    for (const QString &name : {QStringLiteral("tmp_running.odt"), QStringLiteral("tmp_elsewhere.odt")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + name));
        EXPECT_TRUE(QFileInfo::exists(LockOf(folder, name)));
    }
    Client().CloseDocument(running);
}
