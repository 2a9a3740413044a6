// Handing finished files over without ever replacing anything: every kind of
// entry at the name is left alone, on one file system and across two (a real
// small tmpfs), the result is whole and 0600 whatever the umask, a full disk
// fails with a Russian reason naming the target and leaves nothing, another
// process creating the same names at the same time loses nothing, and the
// replacement of a chosen file keeps the old one until the new one is whole.
#include "common/errors.h"
#include "common/exclusive_publish.h"
#include "common/file_utils.h"
#include "support/small_tmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Returns the file's bytes, or the marker "<missing>" when it cannot be opened, so a vanished
// target fails an equality check instead of reading as an empty file.
QByteArray Read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates or truncates the file and writes all of content; a failed ASSERT returns only from this
// helper, so callers keep running after it.
void Write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
}

// Takes the permission bits (mode & 07777) of the entry itself, without following a link; 01000000
// lies outside 07777, so a missing path can never equal an expected mode such as 0600.
unsigned ModeOf(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & 07777) : 01000000;
}

// One way a publish can travel: to a folder on the same file system as the source, or to the tmpfs
// using the cross-device copy named by copy.
struct Route {
    const char *name;
    bool otherFileSystem;
    CrossDeviceCopy copy;
};

// Each test that loops over kRoutes runs its checks three times: on one file system, then onto the
// tmpfs with the unnamed and then the named copy.
const Route kRoutes[] = {
    {"one file system", false, CrossDeviceCopy::Unnamed},
    {"other file system, unnamed copy", true, CrossDeviceCopy::Unnamed},
    {"other file system, named copy", true, CrossDeviceCopy::Named},
};

class ExclusivePublishTest : public ::testing::Test {
protected:
    // Sources go into private and same-file-system targets into out, both under one temporary
    // root; the tmpfs mount may fail, so every test that uses it checks Mounted() first.
    void SetUp() override
    {
        privateDir = root.filePath(QStringLiteral("private"));
        sameDir = root.filePath(QStringLiteral("out"));
        QDir().mkpath(privateDir);
        QDir().mkpath(sameDir);
        tmpfs = std::make_unique<SmallTmpfs>(root.filePath(QStringLiteral("tmpfs")), 8192);
    }

    // The output folder of a route; empty (and the test skipped) when no tmpfs can be had.
    QString OutputFor(const Route &route) const { return route.otherFileSystem ? tmpfs->path() : sameDir; }

    // Writes a source file into the private folder and returns its path; calls with the same name
    // overwrite the earlier source.
    QString Source(const QByteArray &content, const QString &name = QStringLiteral("work.docx"))
    {
        const QString path = privateDir + QLatin1Char('/') + name;
        Write(path, content);
        return path;
    }

    // Holds every folder above, so they all go when the fixture is destroyed.
    QTemporaryDir root;
    QString privateDir;
    QString sameDir;
    std::unique_ptr<SmallTmpfs> tmpfs;
};

} // namespace

TEST_F(ExclusivePublishTest, NoEntryAtTheNameIsEverReplacedOpenedOrFollowed)
{
    if (!tmpfs->Mounted())
        GTEST_SKIP() << tmpfs->Reason().toStdString();
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    for (const Route &route : kRoutes) {
        SCOPED_TRACE(route.name);
        const QString out = OutputFor(route);
        // victim and missing lie outside the output folder, so a write or chmod made through one
        // of the links would show up there.
        const QString victim = elsewhere + QStringLiteral("/victim.docx");
        const QString missing = elsewhere + QStringLiteral("/not-there.docx");
        Write(victim, "victim");
        const unsigned victimMode = ModeOf(victim);
        // Four kinds of entry take the names: a regular file, a dangling link, a link to victim
        // and a folder.
        Write(out + QStringLiteral("/file.docx"), "theirs");
        ASSERT_TRUE(QFile::link(missing, out + QStringLiteral("/dangling.docx")));
        ASSERT_TRUE(QFile::link(victim, out + QStringLiteral("/link.docx")));
        ASSERT_TRUE(QDir(out).mkdir(QStringLiteral("folder.docx")));

        for (const QString &name : {QStringLiteral("file.docx"), QStringLiteral("dangling.docx"),
                                   QStringLiteral("link.docx"), QStringLiteral("folder.docx")}) {
            SCOPED_TRACE(name.toStdString());
            // A fresh source is made for each name, because a successful publish would move it
            // away.
            const QString work = Source("ours");
            // All four kinds must give NameTaken.
            EXPECT_EQ(PublishWithoutReplacing(work, out + QLatin1Char('/') + name, route.copy), PublishResult::NameTaken);
            EXPECT_EQ(Read(work), QByteArray("ours")) << "the source must stay for the next name";
        }
        EXPECT_EQ(Read(out + QStringLiteral("/file.docx")), QByteArray("theirs"));
        EXPECT_EQ(QFileInfo(out + QStringLiteral("/dangling.docx")).symLinkTarget(), missing);
        // The dangling link points at missing, so anything created through it would make missing
        // exist.
        EXPECT_FALSE(QFileInfo::exists(missing)) << "written through a dangling link";
        EXPECT_EQ(Read(victim), QByteArray("victim"));
        // An unchanged mode shows that no chmod went through link.docx to the victim.
        EXPECT_EQ(ModeOf(victim), victimMode);
        EXPECT_TRUE(QFileInfo(out + QStringLiteral("/folder.docx")).isDir());
        // Only the four planted entries remain; Hidden is included, so a dot-named temporary file
        // left behind would also raise the count.
        EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(), 4);
        // Empties the folder before the next route, because the two tmpfs routes share one folder;
        // rmdir is tried only when remove fails, as it does for folder.docx.
        for (const QString &entry : QDir(out).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (!QDir(out).remove(entry))
                QDir(out).rmdir(entry);
        }
    }
}

TEST_F(ExclusivePublishTest, ThePublishedFileIsWholeAndOwnerOnlyWhateverTheUmask)
{
    if (!tmpfs->Mounted())
        GTEST_SKIP() << tmpfs->Reason().toStdString();
    // With umask 022 in force, a plain create would leave the file readable by group and others,
    // so the 0600 check below shows that the mode is set explicitly.
    ScopedUmask open(022);
    QByteArray content;
    // Numbers 0 to 19999, each followed by a space: 88890 digits plus 20000 spaces, 108890 bytes.
    for (int i = 0; i < 20000; ++i)
        content += QByteArray::number(i) + ' ';
    for (const Route &route : kRoutes) {
        SCOPED_TRACE(route.name);
        const QString work = Source(content);
        // The source is made 0644, so a target that kept the source's mode would fail the 0600
        // check.
        ASSERT_TRUE(QFile::setPermissions(work, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        const QString target = OutputFor(route) + QStringLiteral("/1 Договор.docx");
        ASSERT_EQ(PublishWithoutReplacing(work, target, route.copy), PublishResult::Published);
        EXPECT_EQ(Read(target), content);
        EXPECT_EQ(ModeOf(target), 0600u);
        // Success on every route means a move: no copy of the private working file stays behind.
        EXPECT_FALSE(QFileInfo::exists(work)) << "the source is moved, not copied";
        ASSERT_TRUE(QFile::remove(target));
    }
}

TEST_F(ExclusivePublishTest, AFullDiskFailsWithTheTargetsNameAndLeavesNothingUnderIt)
{
    // A second tmpfs, separate from the fixture's, so filling it affects no other test.
    SmallTmpfs full(root.filePath(QStringLiteral("full")), 64);
    if (!full.Mounted())
        GTEST_SKIP() << full.Reason().toStdString();
    Write(full.path() + QStringLiteral("/earlier.docx"), "earlier");
    ASSERT_TRUE(full.Fill());
    for (const CrossDeviceCopy copy : {CrossDeviceCopy::Unnamed, CrossDeviceCopy::Named}) {
        const QString work = Source(QByteArray(20000, 'x'));
        const QString target = full.path() + QStringLiteral("/2 Акт.docx");
        // Returning normally counts as a failure; a thrown OrmenaError must carry the target's
        // path and the no-space reason, and must not carry the private source path.
        try {
            PublishWithoutReplacing(work, target, copy);
            ADD_FAILURE() << "a copy onto a full disk was reported as written";
        } catch (const OrmenaError &error) {
            EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Не могу записать файл\r") + target))
                << error.Message().toStdString();
            EXPECT_TRUE(error.Message().contains(QStringLiteral("На диске недостаточно места"))) << error.Message().toStdString();
            EXPECT_FALSE(error.Message().contains(work)) << "the private working file is no concern of the operator";
        }
        // After the failure no entry of any kind may be left at the target name, not even a link.
        EXPECT_FALSE(QFileInfo::exists(target) || QFileInfo(target).isSymLink());
        EXPECT_EQ(Read(work).size(), 20000) << "the source stays when the copy fails";
        // The count must stay what it was right after Fill(), so a partial copy under any name
        // would raise it.
        EXPECT_EQ(QDir(full.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }
    EXPECT_EQ(Read(full.path() + QStringLiteral("/earlier.docx")), QByteArray("earlier"));
}

// Two processes at once: a child creates files at the very names the parent
// publishes to, as another program or another run would; every name ends up
// with exactly one of the two files, and the parent's answers match.
TEST_F(ExclusivePublishTest, AnotherProcessCreatingTheSameNamesMeanwhileLosesNothing)
{
    if (!tmpfs->Mounted())
        GTEST_SKIP() << tmpfs->Reason().toStdString();
    // With 300 names the parent goes forward and the child goes backward, so the two meet
    // somewhere in the middle and contend for names there.
    constexpr int kNames = 300;
    for (const Route &route : kRoutes) {
        SCOPED_TRACE(route.name);
        const QString out = OutputFor(route);
        QList<QByteArray> targets;
        for (int i = 0; i < kNames; ++i)
            targets << QFile::encodeName(out + QStringLiteral("/%1 Акт.docx").arg(i));
        QStringList sources;
        for (int i = 0; i < kNames; ++i)
            sources << Source("ours " + QByteArray::number(i), QStringLiteral("work%1.docx").arg(i));
        // The pipe is a start gate: the child blocks in read until the parent closes the write
        // end, and read then returns at end of file.
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(gate[1]);
            char byte;
            (void)!::read(gate[0], &byte, 1);
            // From the last name backwards: each side takes its own share,
            // and where the two meet they race for the same names.
            for (auto target = targets.crbegin(); target != targets.crend(); ++target) {
                // O_EXCL creates the file only when nothing is at the name, so the child never
                // replaces a file the parent has published.
                const int fd = ::open(target->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd >= 0) {
                    (void)!::write(fd, "theirs", 6);
                    ::fsync(fd); // as slow as a careful writer
                    ::close(fd);
                }
            }
            ::_exit(0);
        }
        ::close(gate[0]);
        ::close(gate[1]); // both start now
        QList<PublishResult> results;
        for (int i = 0; i < kNames; ++i)
            results << PublishWithoutReplacing(sources.at(i), QFile::decodeName(targets.at(i)), route.copy);
        int status = 0;
        // Waiting for the child before reading means no file is still being written during the
        // checks.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        int ours = 0;
        for (int i = 0; i < kNames; ++i) {
            const QByteArray content = Read(QFile::decodeName(targets.at(i)));
            // Published requires the parent's exact content and NameTaken requires the child's, so
            // an empty, mixed or overwritten file fails either way.
            if (results.at(i) == PublishResult::Published) {
                ++ours;
                EXPECT_EQ(content, "ours " + QByteArray::number(i)) << "name " << i << " was replaced";
            } else {
                EXPECT_EQ(content, QByteArray("theirs")) << "name " << i;
            }
        }
        // Exactly one file per name: neither side left a temporary or extra file.
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), kNames);
        std::printf("[          ] %s: %d of %d names published, the rest were taken\n", route.name, ours, kNames);
        for (const QString &entry : QDir(out).entryList(QDir::Files | QDir::Hidden))
            QDir(out).remove(entry);
        // Sources whose names were taken are still in the private folder and are removed, because
        // the next route reuses the same source names.
        for (const QString &entry : QDir(privateDir).entryList(QDir::Files))
            QDir(privateDir).remove(entry);
    }
}

TEST_F(ExclusivePublishTest, AChosenFileIsReplacedInOneStepAndKeptWhenTheNewOneDoesNotFit)
{
    SmallTmpfs full(root.filePath(QStringLiteral("full")), 64);
    if (!full.Mounted())
        GTEST_SKIP() << full.Reason().toStdString();
    ScopedUmask open(022);
    // Room enough: replaced, 0600, nothing left beside it.
    const QString chosen = full.path() + QStringLiteral("/договор.pdf");
    // Room enough: the 8000-byte file fits on the tmpfs beside the 4096-byte old one.
    Write(chosen, QByteArray(4096, 'o'));
    const QString fits = Source(QByteArray(8000, 'n'), QStringLiteral("fits.pdf"));
    ReplaceFileWhole(fits, chosen);
    EXPECT_EQ(Read(chosen), QByteArray(8000, 'n'));
    EXPECT_EQ(ModeOf(chosen), 0600u);
    EXPECT_FALSE(QFileInfo::exists(fits));

    // The disk full: the old file frees less than the new one needs.
    Write(chosen, QByteArray(4096, 'o'));
    // Once the disk is full, freeing the 4096-byte old file cannot make room for 40000 bytes, so
    // the replacement must fail before the old file is touched.
    ASSERT_TRUE(full.Fill());
    const QString large = Source(QByteArray(40000, 'n'), QStringLiteral("large.pdf"));
    try {
        ReplaceFileWhole(large, chosen);
        ADD_FAILURE() << "a replacement that did not fit was reported as done";
    } catch (const OrmenaError &error) {
        EXPECT_TRUE(error.Message().contains(chosen)) << error.Message().toStdString();
        EXPECT_TRUE(error.Message().contains(QStringLiteral("На диске недостаточно места"))) << error.Message().toStdString();
    }
    EXPECT_EQ(Read(chosen), QByteArray(4096, 'o'));
    // The count must match the state right after Fill(): chosen plus whatever Fill() created.
    EXPECT_EQ(QDir(full.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "a half copy was left beside it";

    // One file system: a plain rename over it.
    const QString sameChosen = sameDir + QStringLiteral("/акт.pdf");
    Write(sameChosen, "old");
    // The source path returned by Source is passed straight in; on one file system the replacement
    // must also come out 0600.
    ReplaceFileWhole(Source("new", QStringLiteral("same.pdf")), sameChosen);
    EXPECT_EQ(Read(sameChosen), QByteArray("new"));
    EXPECT_EQ(ModeOf(sameChosen), 0600u);
}
