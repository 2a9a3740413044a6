// The working database is created for its owner alone, and an older file that
// others can read is named once at start.
#include "app/database_access_warning.h"
#include "common/errors.h"
#include "common/file_utils.h"
#include "common/message_box_presenter.h"
#include "db/schema/check_database.h"
#include "db/schema/database_schema.h"
#include "db/sqlite/sqlite_engine.h"
#include "support/second_user.h"
#include "support/temp_workspace.h"

#include <QFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps only the permission and special bits (07777), read with lstat so a link at the path
// reports its own mode and not its target's. A path that can't be read gives 0, which fails every
// mode comparison below.
mode_t ModeOf(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

} // namespace

TEST(DatabaseFileMode, ANewDatabaseIsTheOwnersAloneWhateverTheMask)
{
    TempWorkspace ws;
    // Under the usual 022 mask, a file opened with mode 0666 would come out 0644. Expecting
    // exactly 0600 shows that the group and other bits are cleared whatever the mask allows.
    ScopedUmask usual(022);
    CheckDatabase();
    const QString path = ws.File(kDatabaseFileName);
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_FALSE(ReadableByOthers(path));
}

TEST(DatabaseFileMode, ALinkAtTheNameIsNotFollowed)
{
    TempWorkspace ws;
    const QString target = ws.File(QStringLiteral("elsewhere.mdb"));
    const QString path = ws.File(QStringLiteral("New.mdb"));
    // The link points at a name that does not exist yet. So if creation followed the link, the
    // target file would appear, which the final check rules out.
    ASSERT_TRUE(QFile::link(target, path));
    EXPECT_THROW(CreateSqliteDatabaseFile(path), OrmenaError);
    EXPECT_FALSE(QFile::exists(target));
}

// Another user of the machine tries to read the operator's new database.
TEST(DatabaseFileMode, AnotherUserCannotReadTheNewDatabase)
{
    SecondUser attacker;
    // Stops the test when no second account is available to run code as.
    SKIP_WITHOUT_SECOND_USER(attacker);
    SharedFolder shared;
    ScopedUmask usual(022);
    const QString path = shared.File(kDatabaseFileName);
    CreateSqliteDatabaseFile(path);
    const QByteArray native = QFile::encodeName(path);
    // The lambda runs as the second user and returns 1 only if the open succeeds, so 0 means the
    // read was refused.
    EXPECT_EQ(attacker.Run([&] { return ::open(native.constData(), O_RDONLY) < 0 ? 0 : 1; }), 0);
}

TEST(DatabaseFileMode, AnOlderFileReadableByOthersIsNamedOnceAndKeepsItsMode)
{
    TempWorkspace ws;
    const QString path = ws.File(kDatabaseFileName);
    CreateSqliteDatabaseFile(path);
    {
        // A freshly created file is 0600, so no box may appear. The inner scope ends this recorder
        // before the second one starts counting.
        ScriptedMessageBoxes boxes;
        WarnWhenReadableByOthers(path);
        EXPECT_TRUE(boxes.Shown().isEmpty());
    }
    // Widens the file to 0644 to stand for an older database created before the owner-only mode.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    ScriptedMessageBoxes boxes;
    WarnWhenReadableByOthers(path);
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_TRUE(boxes.Shown()[0].text.contains(QStringLiteral("доступен для чтения другим пользователям")));
    EXPECT_TRUE(boxes.Shown()[0].text.contains(path));
    EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Предупреждение!"));
    // The warning only reports the mode; it leaves the file's 0644 as it was.
    EXPECT_EQ(ModeOf(path), 0644u);
}
