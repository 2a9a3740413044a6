// Where the copies go when "Backup" beside the database cannot be the user's
// own: a symbolic link, a plain file, another user's folder, a working folder
// that is read-only. The copy is made in the user's private data folder, the
// reason is named in words of its own, and the thing at "Backup" is left as
// it was.
#include "common/message_box_presenter.h"
#include "db/database_backup.h"
#include "db/db_test_support.h"
#include "db/schema/check_database.h"
#include "support/sql_helpers.h"
#include "support/temp_workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <iostream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class BackupPlaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScriptedMessageBoxes quiet;
        CheckDatabase();
        qputenv("XDG_DATA_HOME", QFile::encodeName(ws.File(QStringLiteral("data"))));
    }
    void TearDown() override { qunsetenv("XDG_DATA_HOME"); }

    QString Db() const { return ws.File(QStringLiteral("Ormena.mdb")); }
    QString Beside() const { return ws.File(QStringLiteral("Backup")); }
    QString Private() const { return ws.File(QStringLiteral("data/ormena/backup")); }

    TempWorkspace ws;
};

mode_t Mode(const QString &path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

} // namespace

TEST_F(BackupPlaceTest, ABackupFolderThatCannotBeTheUsersOwnIsNamedAndTheCopiesGoToAPrivateOne)
{
    const QString elsewhere = ws.File(QStringLiteral("elsewhere"));
    struct Case {
        const char *name;
        std::function<bool()> prepare; // false: the case cannot be made here
        QString reason;
    };
    const QList<Case> cases = {
        {"a symbolic link",
         [&] { return QDir().mkpath(elsewhere) && QFile::link(elsewhere, Beside()); },
         QStringLiteral("это символическая ссылка, а не папка")},
        {"a plain file",
         [&] {
             QFile file(Beside());
             return file.open(QIODevice::WriteOnly);
         },
         QStringLiteral("это файл, а не папка")},
        {"another user's folder",
         [&] {
             return ::geteuid() == 0 && QDir().mkpath(Beside())
                 && ::chown(QFile::encodeName(Beside()).constData(), 65534, 65534) == 0;
         },
         QStringLiteral("её создал другой пользователь (uid 65534)")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(Beside());
        QDir(Beside()).removeRecursively();
        QDir(ws.File(QStringLiteral("data"))).removeRecursively();
        if (!c.prepare()) {
            std::cout << "skipped: " << c.name << " (needs root)\n";
            continue;
        }
        const QFileInfo before(Beside());
        TDatabaseBackup backup(Db(), [] { return QDateTime(QDate(2026, 12, 13), QTime(9, 0)); });
        BackupCopy copy;
        try {
            copy = backup.MakeCopy();
        } catch (const OrmenaError &error) {
            ADD_FAILURE() << "no copy: " << error.Message().toStdString();
            continue;
        }
        EXPECT_TRUE(copy.path.startsWith(Private() + QLatin1Char('/'))) << copy.path.toStdString();
        EXPECT_EQ(Mode(QFileInfo(copy.path).absolutePath()), 0700u);
        EXPECT_EQ(Mode(copy.path), 0600u);
        EXPECT_EQ(backup.Copies().size(), 1);
        const QString notice = backup.FolderNotice();
        EXPECT_TRUE(notice.contains(c.reason)) << notice.toStdString();
        EXPECT_TRUE(notice.contains(QDir::toNativeSeparators(QFileInfo(copy.path).absolutePath()))) << notice.toStdString();
        EXPECT_FALSE(notice.contains(QStringLiteral("временных файлов"))) << notice.toStdString();
        // The thing at "Backup" is left as it was, and nothing went into it.
        const QFileInfo after(Beside());
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.isFile(), before.isFile());
        EXPECT_TRUE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

TEST_F(BackupPlaceTest, AReadOnlyWorkingFolderIsNamedAsSuch)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a read-only folder is a tmpfs remounted read-only as root";
    const QString folder = ws.File(QStringLiteral("ro"));
    QDir().mkpath(folder);
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                    QStringLiteral("size=4m,mode=0700"), QStringLiteral("tmpfs"), folder})
        != 0)
        GTEST_SKIP() << "mount is not allowed here";
    const QString db = folder + QStringLiteral("/Ormena.mdb");
    const bool ready = QFile::copy(Db(), db)
        && QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), folder}) == 0;
    if (ready) {
        TDatabaseBackup backup(db);
        try {
            const BackupCopy copy = backup.MakeCopy();
            EXPECT_TRUE(copy.path.startsWith(Private() + QLatin1Char('/'))) << copy.path.toStdString();
            EXPECT_TRUE(QuickCheckProblems(copy.path).isEmpty());
        } catch (const OrmenaError &error) {
            ADD_FAILURE() << "no copy: " << error.Message().toStdString();
        }
        const QString notice = backup.FolderNotice();
        EXPECT_TRUE(notice.contains(QStringLiteral("папка базы данных \"%1\" доступна только для чтения").arg(folder)))
            << notice.toStdString();
    }
    QProcess::execute(QStringLiteral("umount"), {folder});
    ASSERT_TRUE(ready) << "the read-only folder could not be made";
}

// A damaged database on another file system than the private folder (a
// stick, a tmpfs) whose "Backup" cannot be used: the damaged file is kept
// there by a byte copy, since no link crosses file systems, and the good copy
// is put in place.
TEST_F(BackupPlaceTest, ADamagedDatabaseOnAnotherFileSystemIsRestoredWithItsFileKeptInThePrivateFolder)
{
    QTemporaryDir stick(QStringLiteral("/dev/shm/ormena-stick-XXXXXX"));
    struct stat here {}, there {};
    if (!stick.isValid() || ::stat(QFile::encodeName(ws.path()).constData(), &here) != 0
        || ::stat(QFile::encodeName(stick.path()).constData(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no other file system at /dev/shm";
    const QString db = stick.path() + QStringLiteral("/Ormena.mdb");
    ASSERT_TRUE(QFile::copy(Db(), db));
    {
        QFile blocker(stick.path() + QStringLiteral("/Backup")); // a plain file: copies go to the private folder
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    TDatabaseBackup backup(db, [] { return QDateTime(QDate(2026, 12, 13), QTime(9, 0)); });
    const BackupCopy copy = backup.MakeCopy();
    ASSERT_TRUE(copy.path.startsWith(Private() + QLatin1Char('/'))) << copy.path.toStdString();
    QByteArray damage(4096, '\x5a');
    {
        QFile file(db);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damage);
    }
    QString saved;
    try {
        saved = backup.Restore(copy.path);
    } catch (const OrmenaError &error) {
        FAIL() << "not restored: " << error.Message().toStdString();
    }
    EXPECT_EQ(FileBytes(db), FileBytes(copy.path));
    EXPECT_TRUE(saved.startsWith(Private() + QLatin1Char('/'))) << saved.toStdString();
    EXPECT_EQ(FileBytes(saved), damage);
}
