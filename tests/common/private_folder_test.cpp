// The private temporary folder and the file writes that never follow a link,
// attacked by a second local user through a shared folder like /tmp.
#include "common/errors.h"
#include "common/file_utils.h"
#include "support/second_user.h"
#include "support/temp_workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets an environment variable (or removes it for a null value) for one scope.
class ScopedEnv {
public:
    // m_had tells a variable that was unset from one set to an empty value, since qgetenv gives an
    // empty array for both; a null value unsets the variable, and any other value is stored.
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_previous(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Puts back the earlier value, or removes the variable if it was not set before.
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; every caller passes a string
    // literal.
    const char *m_name;
    bool m_had;
    QByteArray m_previous;
};

// Permission bits of the entry itself, links not followed; 0 when nothing is there.
mode_t ModeOf(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

QByteArray Content(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void Write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The folder expected under a temporary base: base + "/ormena-" + the effective user id.
QString ExpectedTempDir(const QString &base)
{
    return base + QStringLiteral("/ormena-") + QString::number(::geteuid());
}

} // namespace

TEST(PrivateFolder, WithoutRuntimeDirItLiesInTheTemporaryFolderAndIsMade0700)
{
    TempWorkspace ws;
    // A default QByteArray is null, so XDG_RUNTIME_DIR is removed for this scope.
    ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray());
    ScopedEnv tmp("TMPDIR", QFile::encodeName(ws.path()));
    const QString dir = GetTempDir();
    EXPECT_EQ(dir, ExpectedTempDir(ws.path()));
    EXPECT_EQ(ModeOf(dir), 0700u);

    // An own folder with a wider mode is brought back to 0700.
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0777), 0);
    EXPECT_EQ(GetTempDir(), dir);
    EXPECT_EQ(ModeOf(dir), 0700u);
}

TEST(PrivateFolder, RuntimeDirIsUsedWhenSet)
{
    TempWorkspace ws;
    ScopedEnv runtime("XDG_RUNTIME_DIR", QFile::encodeName(ws.path()));
    // With a runtime folder set, the name is "<runtime>/ormena" with no user id, and the temporary
    // and runtime folders coincide.
    EXPECT_EQ(GetTempDir(), ws.path() + QStringLiteral("/ormena"));
    EXPECT_EQ(GetRuntimeDir(), ws.path() + QStringLiteral("/ormena"));
    EXPECT_EQ(ModeOf(ws.path() + QStringLiteral("/ormena")), 0700u);
}

TEST(PrivateFolder, RuntimeFolderDoesNotDependOnTmpdir)
{
    TempWorkspace ws;
    ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray());
    // Read before TMPDIR changes, so equality afterwards shows TMPDIR has no effect on it.
    const QString before = GetRuntimeDir();
    ScopedEnv tmp("TMPDIR", QFile::encodeName(ws.path()));
    EXPECT_EQ(GetRuntimeDir(), before);
    EXPECT_FALSE(GetRuntimeDir().startsWith(ws.path()));
}

TEST(PrivateFolder, ALinkInsteadOfTheFolderIsRefused)
{
    TempWorkspace ws;
    ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray());
    ScopedEnv tmp("TMPDIR", QFile::encodeName(ws.path()));
    const QString elsewhere = ws.File(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // A link at the expected name, pointing at a real folder of the same user.
    ASSERT_TRUE(QFile::link(elsewhere, ExpectedTempDir(ws.path())));
    try {
        // The call must throw, naming a symbolic link and the exact path.
        GetTempDir();
        FAIL() << "a link was accepted as the private folder";
    } catch (const OrmenaError &error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("символическая ссылка"))) << error.Message().toStdString();
        EXPECT_TRUE(error.Message().contains(ExpectedTempDir(ws.path())));
    }
}

// Another user creates the operator's folder first (open to everyone, or a
// link to a folder of theirs): the operator's documents would land where that
// user lists and deletes them, and refusing would stop production. The folder
// under the operator's own cache is taken instead, and the operator is told once.
TEST(PrivateFolder, ANameAnotherUserTookFirstIsLeftAloneForTheCacheFolder)
{
    SecondUser attacker;
    SKIP_WITHOUT_SECOND_USER(attacker);
    ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray());
    std::vector<QString> notices;
    // Notices are collected instead of shown, so their number and text can be checked at the end.
    SetPrivateFolderNotice([&](const QString &text) { notices.push_back(text); });

    struct Case {
        const char *name;
        bool link;
    };
    for (const Case c : {Case{"a folder open to everyone", false}, Case{"a link to a folder of theirs", true}}) {
        SCOPED_TRACE(c.name);
        SharedFolder shared;
        ASSERT_FALSE(shared.path().isEmpty());
        ScopedEnv tmp("TMPDIR", QFile::encodeName(shared.path()));
        const QString squatted = ExpectedTempDir(shared.path());
        const QByteArray squattedBytes = QFile::encodeName(squatted);
        const QByteArray theirs = QFile::encodeName(shared.File(QStringLiteral("theirs")));
        // The lambda gives 0 only when every call in it succeeds, and the test requires Run to
        // report 0.
        ASSERT_EQ(attacker.Run([&] {
            if (!c.link)
                return ::mkdir(squattedBytes.constData(), 0777) == 0 && ::chmod(squattedBytes.constData(), 0777) == 0 ? 0 : 1;
            // The second user makes a folder of their own in the shared folder and plants a link
            // to it at the expected name.
            return ::mkdir(theirs.constData(), 0777) == 0 && ::chmod(theirs.constData(), 0777) == 0
                    && ::symlink(theirs.constData(), squattedBytes.constData()) == 0
                ? 0
                : 1;
        }), 0);

        QString dir;
        try {
            dir = GetTempDir();
        } catch (const OrmenaError &error) {
            FAIL() << "refused: " << error.Message().toStdString();
        }
        EXPECT_FALSE(dir.startsWith(shared.path())) << dir.toStdString();
        // Instead of refusing, the folder moves under the operator's cache, is made 0700, and
        // TempDirPath reports the same path.
        EXPECT_TRUE(dir.endsWith(QStringLiteral("/.cache/ormena/temp"))) << dir.toStdString();
        EXPECT_EQ(ModeOf(dir), 0700u);
        EXPECT_EQ(TempDirPath(), dir);
        Write(dir + QStringLiteral("/probe.doc"), "document");
        QFile::remove(dir + QStringLiteral("/probe.doc"));
        // Nothing of the operator's went into theirs, and theirs is not ours to change.
        const QString listed = c.link ? shared.File(QStringLiteral("theirs")) : squatted;
        EXPECT_TRUE(QDir(listed).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        EXPECT_EQ(ModeOf(listed), 0777u);
    }
    // The hook is cleared before the checks, so a failed ASSERT cannot leave it set for later
    // tests.
    SetPrivateFolderNotice({});
    // Two cases ran, but only one notice may have arrived.
    ASSERT_EQ(notices.size(), 1u) << "the operator is told once";
    EXPECT_TRUE(notices[0].contains(QStringLiteral("занята другим пользователем"))) << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains(QStringLiteral("/.cache/ormena/temp"))) << notices[0].toStdString();
}

// Another user plants links, in a folder like /tmp, at the names the operator
// is about to write: every write replaces the link and leaves its target alone.
TEST(PrivateFiles, WritesReplaceALinkPlantedByAnotherUserInsteadOfFollowingIt)
{
    SecondUser attacker;
    SKIP_WITHOUT_SECOND_USER(attacker);
    SharedFolder shared;
    TempWorkspace ws;
    const QString operatorsFile = ws.File(QStringLiteral("operator.txt"));
    Write(operatorsFile, "the operator's own file");
    ASSERT_EQ(::chmod(QFile::encodeName(ws.path()).constData(), 0755), 0);
    const QString source = ws.File(QStringLiteral("template.doc"));
    Write(source, "template");

    struct Case {
        const char *name;
        std::function<void(const QString &)> write;
    };
    // Four writers reach the planted links: a copy with the third argument true, a plain copy,
    // WritePrivateFile, and RestrictToOwner, which must report false on a link.
    const std::vector<Case> cases = {
        {"tmp_copy.doc", [&](const QString &path) { EXPECT_TRUE(CopyFileRetry(source, path, true)); }},
        {"tmp_plain.doc", [&](const QString &path) { EXPECT_TRUE(CopyFileRetry(source, path)); }},
        {"tmp.doc", [&](const QString &path) { WritePrivateFile(path, "stored document"); }},
        {"tighten.doc", [&](const QString &path) { EXPECT_FALSE(RestrictToOwner(path)); }},
    };
    const QByteArray target = QFile::encodeName(operatorsFile);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = shared.File(QString::fromLatin1(c.name));
        const QByteArray link = QFile::encodeName(path);
        ASSERT_EQ(attacker.Run([&] { return ::symlink(target.constData(), link.constData()) == 0 ? 0 : 1; }), 0);
        ::chmod(target.constData(), 0644);
        c.write(path);
        EXPECT_EQ(Content(operatorsFile), QByteArray("the operator's own file"));
        EXPECT_EQ(ModeOf(operatorsFile), 0644u);
    }
    // The new files are the operator's own, and the private ones 0600.
    EXPECT_EQ(ModeOf(shared.File(QStringLiteral("tmp_copy.doc"))), 0600u);
    EXPECT_EQ(ModeOf(shared.File(QStringLiteral("tmp.doc"))), 0600u);
    EXPECT_TRUE(RegularFileIdentity(shared.File(QStringLiteral("tmp.doc"))).has_value());
    // RestrictToOwner did not replace the link, so no regular file sits at that name.
    EXPECT_FALSE(RegularFileIdentity(shared.File(QStringLiteral("tighten.doc"))).has_value());
}

TEST(PrivateFiles, NewFilesAre0600WhateverTheMaskAndLeaveNoPartsBehind)
{
    TempWorkspace ws;
    // umask 0 would leave a plain create open to everyone, so 0600 here proves the mode is set
    // explicitly.
    ScopedUmask open(0);
    const QString path = ws.File(QStringLiteral("stored.doc"));
    WritePrivateFile(path, "secret");
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(Content(path), QByteArray("secret"));
    WritePrivateFile(path, "again");
    EXPECT_EQ(Content(path), QByteArray("again"));
    // One file after two writes: no temporary parts were left beside it.
    EXPECT_EQ(QDir(ws.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    // A folder that cannot be written: a Russian message, nothing left.
    EXPECT_THROW(WritePrivateFile(ws.File(QStringLiteral("no/such/stored.doc")), "x"), OrmenaError);
}

TEST(PrivateFiles, RemovingALinkLeavesItsReadOnlyTargetAsItIs)
{
    TempWorkspace ws;
    const QString target = ws.File(QStringLiteral("operator.txt"));
    Write(target, "read-only");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0444), 0);
    const QString link = ws.File(QStringLiteral("tmp.doc"));
    ASSERT_TRUE(QFile::link(target, link));
    // Removing the link must not clear the read-only mode of the file it points to; the target
    // keeps 0444.
    EXPECT_TRUE(DeleteFileRetry(link, QStringLiteral("Удаление временного файла..."), true));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ModeOf(target), 0444u);
}
