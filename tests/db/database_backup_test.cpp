// The backup unit on real files: a copy holds the same rows and is private, a
// copy taken while another connection writes is one consistent state, the
// rotation keeps the newest copy of each day, week and month, a failed copy
// (full disk, read-only folder) is reported and changes nothing, and a restore
// puts a copy in place keeping the replaced file under a name rotation leaves
// alone. A restore refuses what is not a sound Ormena database, a copy named
// later than now is neither rotated nor taken for the newest, a file named
// like a copy that is empty or foreign is no copy, a save by another
// connection goes through while a long copy runs, and a full disk during a
// restore is named.
#include "common/message_box_presenter.h"
#include "common/settings_store.h"
#include "db/database_backup.h"
#include "db/db_test_support.h"
#include "db/engine/database_errors.h"
#include "db/engine_fixture.h"
#include "db/schema/check_database.h"
#include "db/schema/database_migration.h"
#include "support/small_tmpfs.h"
#include "support/sql_helpers.h"
#include "support/temp_workspace.h"

#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The files of a folder, hidden ones included, without the lock files by
// which Ormena's processes announce the databases they have open.
QStringList FilesIn(const QString &folder)
{
    // Hidden files are listed too, so a leftover temporary whose name starts with a dot is seen;
    // only names that both start with a dot and end in .lock are dropped, so .tmp-123-aB3dEf
    // stays.
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    files.removeIf([](const QString &name) { return name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".lock")); });
    return files;
}

// Each test starts from a fresh workspace, where SetUp makes the database file that the copies and
// restores work on.
class DatabaseBackupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Boxes raised by the check are captured, so none is shown.
        ScriptedMessageBoxes quiet;
        CheckDatabase(); // Ormena.mdb in the workspace (the current folder)
    }

    // The Backup folder sits in the workspace beside the database file.
    QString Db() const { return ws.File(QStringLiteral("Ormena.mdb")); }
    QString Folder() const { return ws.File(QStringLiteral("Backup")); }

    // Adds documents with values, `count` of them, in one transaction.
    void AddDocuments(int count, const QString &prefix = QStringLiteral("Документ"))
    {
        auto connection = ConnectionOn(Db());
        // All rows go in one transaction, committed after the loop.
        DbTransaction transaction(*connection);
        // A template is added only if there is none, so Shablon_Id 1 below exists on the first
        // call and is not repeated on later calls.
        if (QueryScalar(*connection, QStringLiteral("SELECT count(*) FROM Shablon")).toInt() == 0)
            RunSql(*connection, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'd.rtf')"));
        // Numbers continue after the documents already present: 50 documents and then 25 more give
        // 1 to 50 and 51 to 75.
        const int first = QueryScalar(*connection, QStringLiteral("SELECT count(*) FROM Fio")).toInt();
        for (int i = 1; i <= count; ++i) {
            RunSql(*connection, QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, ?, ?)"),
                   {first + i, QStringLiteral("%1 %2").arg(prefix).arg(first + i)});
            // The value row takes the id just given to its document row, with field 1.
            RunSql(*connection,
                   QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_) VALUES (1, ?, 1, 1, ?)"),
                   {connection->LastInsertId(), QStringLiteral("Значение %1").arg(first + i)});
        }
        transaction.Commit();
    }

    // Every row of every table, for comparing a copy with its original.
    static QStringList Rows(const QString &path)
    {
        auto connection = ConnectionOn(path, QStringLiteral("Read"));
        QStringList rows;
        // Each table is read ordered by Id and each row is prefixed with its table, so two lists
        // are equal only when every table holds the same rows in the same order.
        for (const QString &table : {QStringLiteral("Fio"), QStringLiteral("FioValue"), QStringLiteral("Shablon"),
                                     QStringLiteral("ShablonFld"), QStringLiteral("SprField")})
            for (const QString &row : QueryRows(*connection, QStringLiteral("SELECT * FROM %1 ORDER BY Id").arg(table)))
                rows.append(table + QLatin1Char(':') + row);
        return rows;
    }

    static BackupClock At(const QString &when)
    {
        // The clock always returns this time with seconds 0, so 09:05 gives a copy name ending
        // 09-05-00.
        const QDateTime time = QDateTime::fromString(when, QStringLiteral("yyyy-MM-dd HH:mm"));
        return [time] { return time; };
    }

    QStringList CopyNames() const
    {
        // Names in the order Copies() lists them, newest first.
        QStringList names;
        for (const BackupCopy &copy : TDatabaseBackup(Db()).Copies())
            names.append(QFileInfo(copy.path).fileName());
        return names;
    }

    TempWorkspace ws;
};

mode_t Mode(const QString &path)
{
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    // Keeps the permission bits and drops the file type; a failed stat leaves info zeroed, so the
    // mode reads 0 and any expectation fails.
    return info.st_mode & 07777;
}

// A tmpfs mounted over a folder for the scope (root only); Mounted() false otherwise.
class ScopedTmpfs {
public:
    // Without root nothing is mounted and m_mounted stays false; otherwise the mount point is made
    // and a zero exit status from mount counts as mounted.
    ScopedTmpfs(const QString &where, const QString &options) : m_where(where)
    {
        if (::geteuid() != 0)
            return;
        QDir().mkpath(where);
        m_mounted = QProcess::execute(QStringLiteral("mount"),
                                      {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), options,
                                       QStringLiteral("tmpfs"), where})
            == 0;
    }
    ~ScopedTmpfs()
    {
        // Unmounts only what this object mounted.
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {m_where});
    }
    bool Mounted() const { return m_mounted; }

private:
    QString m_where;
    bool m_mounted = false;
};

} // namespace

TEST_F(DatabaseBackupTest, ACopyIsPrivateNamedByItsTimeAndHoldsTheSameRows)
{
    AddDocuments(300);
    TDatabaseBackup backup(Db(), At(QStringLiteral("2026-12-13 09:05")));
    const BackupCopy copy = backup.MakeCopy();

    EXPECT_EQ(copy.path, Folder() + QStringLiteral("/Ormena_2026-12-13_09-05-00.mdb"));
    // The folder is made owner-only and the copy is readable and writable by its owner only.
    EXPECT_EQ(Mode(Folder()), 0700u);
    EXPECT_EQ(Mode(copy.path), 0600u);
    EXPECT_TRUE(QuickCheckProblems(copy.path).isEmpty());
    EXPECT_EQ(Rows(copy.path), Rows(Db()));
    EXPECT_EQ(DocumentCount(copy.path), 300);
    // Nothing but the copy is left in the folder (no temporary, no journal).
    EXPECT_EQ(FilesIn(Folder()), QStringList{QFileInfo(copy.path).fileName()});

    // A second copy in the same second gets its own name; the listing is newest first.
    const BackupCopy second = backup.MakeCopy();
    EXPECT_EQ(QFileInfo(second.path).fileName(), QStringLiteral("Ormena_2026-12-13_09-05-00_2.mdb"));
    EXPECT_EQ(CopyNames(), (QStringList{QStringLiteral("Ormena_2026-12-13_09-05-00_2.mdb")}))
        << "the older copy of the same day goes in the rotation";
}

TEST_F(DatabaseBackupTest, AnOpenFolderOfOthersIsMadePrivate)
{
    QDir().mkpath(Folder());
    // Owner read, write and execute plus read and execute for others: 0705.
    ASSERT_TRUE(QFile::setPermissions(Folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                      | QFileDevice::ReadOther | QFileDevice::ExeOther));
    // Making a copy tightens the existing folder to 0700.
    TDatabaseBackup(Db()).MakeCopy();
    EXPECT_EQ(Mode(Folder()), 0700u);
}

TEST_F(DatabaseBackupTest, RotationKeepsTheNewestCopyOfEachDayWeekAndMonth)
{
    // Newest first: Dec 1 (Tue, week 49), Nov 30 (Mon, week 49), Nov 27 18:00
    // and 09:00 (Fri, week 48), Nov 20 (week 47), Oct 31, Oct 15.
    const QStringList times = {QStringLiteral("2026-10-15 10:00"), QStringLiteral("2026-10-31 10:00"),
                               QStringLiteral("2026-11-20 10:00"), QStringLiteral("2026-11-27 09:00"),
                               QStringLiteral("2026-11-27 18:00"), QStringLiteral("2026-11-30 10:00"),
                               QStringLiteral("2026-12-01 10:00")};
    struct Case {
        const char *name;
        BackupPolicy policy;
        QStringList kept; // newest first
    };
    // With two of each, the two newest days keep the first two copies and the two newest weeks add
    // the later copy of the Friday; the months add nothing new. The defaults keep every copy but
    // the earlier of the two on one day, and monthly only keeps the newest of each of the two
    // newest months.
    const QList<Case> cases = {
        {"two of each", {2, 2, 2},
         {QStringLiteral("Ormena_2026-12-01_10-00-00.mdb"), QStringLiteral("Ormena_2026-11-30_10-00-00.mdb"),
          QStringLiteral("Ormena_2026-11-27_18-00-00.mdb")}},
        {"the defaults", {},
         {QStringLiteral("Ormena_2026-12-01_10-00-00.mdb"), QStringLiteral("Ormena_2026-11-30_10-00-00.mdb"),
          QStringLiteral("Ormena_2026-11-27_18-00-00.mdb"), QStringLiteral("Ormena_2026-11-20_10-00-00.mdb"),
          QStringLiteral("Ormena_2026-10-31_10-00-00.mdb"), QStringLiteral("Ormena_2026-10-15_10-00-00.mdb")}},
        {"monthly only", {0, 0, 2},
         {QStringLiteral("Ormena_2026-12-01_10-00-00.mdb"), QStringLiteral("Ormena_2026-11-30_10-00-00.mdb")}},
        {"none asked: the newest stays", {0, 0, 0}, {QStringLiteral("Ormena_2026-12-01_10-00-00.mdb")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder.
        QDir(Folder()).removeRecursively();
        // One real copy under each time's name (two of the same day could not
        // both come from MakeCopy: it rotates).
        const QString made = TDatabaseBackup(Db(), At(times.first())).MakeCopy().path;
        for (const QString &time : times.mid(1))
            ASSERT_TRUE(QFile::copy(made, Folder() + QStringLiteral("/Ormena_%1.mdb")
                                              .arg(QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd HH:mm"))
                                                       .toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")))));
        ASSERT_EQ(CopyNames().size(), times.size());
        // An empty text file in the folder, which the rotation must leave.
        QFile other(Folder() + QStringLiteral("/заметки.txt"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.close();

        // The rotation clock reads the newest copy's time.
        TDatabaseBackup(Db(), At(QStringLiteral("2026-12-01 10:00")), c.policy).Rotate();
        EXPECT_EQ(CopyNames(), c.kept);
        EXPECT_TRUE(other.exists()) << "files that are not copies stay";
    }
}

TEST_F(DatabaseBackupTest, ThePolicyNumbersComeFromTheSettings)
{
    // Without settings the numbers are 7 daily, 4 weekly and 12 monthly.
    EXPECT_EQ(BackupPolicyFromSettings().daily, 7);
    EXPECT_EQ(BackupPolicyFromSettings().weekly, 4);
    EXPECT_EQ(BackupPolicyFromSettings().monthly, 12);
    ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Backup")));
    SettingsKey()->WriteInteger(QStringLiteral("Daily"), 3);
    // A negative number and a non-number each fall back to their default, while the valid 3 is
    // taken.
    SettingsKey()->WriteInteger(QStringLiteral("Weekly"), -1);
    SettingsKey()->WriteString(QStringLiteral("Monthly"), QStringLiteral("много"));
    CloseSettingsKey();
    const BackupPolicy policy = BackupPolicyFromSettings();
    EXPECT_EQ(policy.daily, 3);
    EXPECT_EQ(policy.weekly, 4);
    EXPECT_EQ(policy.monthly, 12);
}

TEST_F(DatabaseBackupTest, ACopyTakenWhileAnotherConnectionWritesIsOneConsistentState)
{
    AddDocuments(2000); // enough pages for the copy to take a while
    std::atomic<bool> stop{false};
    std::atomic<int> batches{0};
    // Each transaction adds ten documents with one batch number: a consistent
    // copy holds whole batches only.
    std::thread writer([&] {
        auto connection = ConnectionOn(Db());
        for (int batch = 1; !stop; ++batch) {
            DbTransaction transaction(*connection);
            for (int i = 0; i < 10; ++i)
                RunSql(*connection, QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (2, ?, 'пакет')"),
                       {batch});
            transaction.Commit();
            ++batches;
        }
    });
    QStringList copies;
    for (int round = 0; round < 6; ++round) {
        // Each copy waits for three more committed batches, so the writer is still busy while
        // every copy is taken.
        while (batches < (round + 1) * 3)
            std::this_thread::yield();
        copies.append(ws.File(QStringLiteral("copy%1.mdb").arg(round)));
        WriteCheckedCopy(Db(), copies.last());
    }
    stop = true;
    writer.join();
    for (const QString &path : copies) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(QuickCheckProblems(path).isEmpty());
        auto connection = ConnectionOn(path, QStringLiteral("Read"));
        // A batch number with other than ten rows would show a copy caught inside a transaction.
        EXPECT_EQ(QueryScalar(*connection, QStringLiteral("SELECT count(*) FROM (SELECT Npp FROM Fio WHERE Shablon_Id = 2 "
                                                          "GROUP BY Npp HAVING count(*) <> 10)"))
                      .toInt(),
                  0);
        // Each copy holds at least one batch.
        EXPECT_GT(QueryScalar(*connection, QStringLiteral("SELECT count(*) FROM Fio WHERE Shablon_Id = 2")).toInt(), 0);
    }
}

TEST_F(DatabaseBackupTest, AFailedCopyIsReportedAndChangesNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a full or read-only folder is a tmpfs mounted as root";
    AddDocuments(3000); // a file of a few hundred kilobytes
    const QByteArray before = FileBytes(Db());
    struct Case {
        const char *name;
        QString options;
        QString message;
    };
    // A 64k tmpfs is smaller than the database, so the copy runs out of room; a read-only mount
    // refuses the write.
    const QList<Case> cases = {
        {"full disk", QStringLiteral("size=64k,mode=0700"), QStringLiteral("Нет места на диске")},
        {"read-only folder", QStringLiteral("ro,mode=0700"), QStringLiteral("Диск доступен только для чтения")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTmpfs tmpfs(Folder(), c.options);
        // GTEST_SKIP here ends the whole test, remaining cases included.
        if (!tmpfs.Mounted())
            GTEST_SKIP() << "mount is not allowed here";
        try {
            TDatabaseBackup(Db()).MakeCopy();
            ADD_FAILURE() << "the copy did not fail";
        } catch (const OrmenaError &error) {
            // The message must name the cause in words, ignoring case.
            EXPECT_TRUE(error.Message().contains(c.message, Qt::CaseInsensitive)) << error.Message().toStdString();
        }
        // The working file keeps its bytes and no journal is left beside it.
        EXPECT_EQ(FileBytes(Db()), before);
        EXPECT_FALSE(QFile::exists(Db() + QStringLiteral("-journal")));
        EXPECT_TRUE(FilesIn(Folder()).isEmpty()) << "no half copy is left";
    }
}

TEST_F(DatabaseBackupTest, ARestorePutsTheCopyInPlaceAndKeepsTheReplacedFile)
{
    AddDocuments(50, QStringLiteral("Старый"));
    const QStringList oldRows = Rows(Db());
    // The chosen copy holds the 50 old documents; 25 more are added after it.
    const BackupCopy chosen = TDatabaseBackup(Db(), At(QStringLiteral("2026-12-12 18:00"))).MakeCopy();
    AddDocuments(25, QStringLiteral("Новый"));
    const QStringList newRows = Rows(Db());
    ASSERT_NE(oldRows, newRows);

    const QString saved = TDatabaseBackup(Db(), At(QStringLiteral("2026-12-13 09:00"))).Restore(chosen.path);
    EXPECT_EQ(Rows(Db()), oldRows);
    EXPECT_EQ(Mode(Db()), 0600u);
    // The replaced file is saved in the copies' folder under the restore's clock time with
    // _before-restore.
    EXPECT_EQ(saved, Folder() + QStringLiteral("/Ormena_2026-12-13_09-00-00_before-restore.mdb"));
    EXPECT_EQ(Rows(saved), newRows) << "the replaced file is kept as a copy";
    EXPECT_TRUE(QFile::exists(chosen.path));
    // Two copies are listed: the chosen one and the saved file.
    EXPECT_EQ(CopyNames().size(), 2);
    // Nothing is left beside the database but the file and its folders.
    EXPECT_EQ(FilesIn(ws.path()), QStringList{QStringLiteral("Ormena.mdb")});

    // And the restore is undone by restoring the saved copy.
    TDatabaseBackup(Db(), At(QStringLiteral("2026-12-13 09:01"))).Restore(saved);
    // Restoring the saved file brings back the rows the first restore replaced.
    EXPECT_EQ(Rows(Db()), newRows);
}

TEST_F(DatabaseBackupTest, ADamagedCopyOrABusyDatabaseIsRefusedAndNothingChanges)
{
    AddDocuments(500);
    const BackupCopy copy = TDatabaseBackup(Db(), At(QStringLiteral("2026-12-12 18:00"))).MakeCopy();
    const QByteArray before = FileBytes(Db());

    // A damaged copy: one page in the middle overwritten.
    const QString damaged = ws.File(QStringLiteral("damaged.mdb"));
    ASSERT_TRUE(QFile::copy(copy.path, damaged));
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Rounds half the size down to a 4096-byte boundary: for a file of 1,000,000 bytes the
        // page written starts at 499,712.
        ASSERT_TRUE(file.seek(file.size() / 2 / 4096 * 4096));
        QByteArray noise(4096, '\0');
        // A fixed seed makes the noise the same on every run.
        QRandomGenerator random(5);
        for (char &byte : noise)
            byte = static_cast<char>(random.bounded(256));
        file.write(noise);
    }
    EXPECT_FALSE(QuickCheckProblems(damaged).isEmpty());
    // The damaged file fails the check and is refused, and the working file keeps its bytes.
    EXPECT_THROW(TDatabaseBackup(Db()).Restore(damaged), OrmenaError);
    EXPECT_EQ(FileBytes(Db()), before);

    // Another connection in the middle of a write transaction holds the file.
    auto other = ConnectionOn(Db());
    // The uncommitted insert keeps the other connection's write transaction open while the restore
    // runs.
    other->BeginTransaction();
    RunSql(*other, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Занято', 'z.rtf')"));
    try {
        TDatabaseBackup(Db()).Restore(copy.path);
        ADD_FAILURE() << "the restore did not wait for the other connection";
    } catch (const OrmenaError &error) {
        // The refusal names the database as busy.
        EXPECT_TRUE(error.Message().contains(QStringLiteral("занята"))) << error.Message().toStdString();
    }
    // Rolling back releases the file; the working file still has its bytes.
    other->Rollback();
    other->Close();
    EXPECT_EQ(FileBytes(Db()), before);
    // FilesIn lists files only, so the Backup folder does not appear, and no temporary is left
    // beside the database.
    EXPECT_EQ(FilesIn(ws.path()),
              (QStringList{QStringLiteral("damaged.mdb"), QStringLiteral("Ormena.mdb")}));
}

TEST_F(DatabaseBackupTest, ADamagedDatabaseIsKeptBesideTheCopiesWhenACopyReplacesIt)
{
    AddDocuments(500);
    const BackupCopy copy = TDatabaseBackup(Db(), At(QStringLiteral("2026-12-12 18:00"))).MakeCopy();
    const QStringList rows = Rows(Db());
    {
        QFile file(Db());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(file.size() / 2 / 4096 * 4096));
        // A page of constant bytes in the middle of the working file.
        file.write(QByteArray(4096, '\x5A'));
    }
    const QByteArray damaged = FileBytes(Db());
    ASSERT_FALSE(QuickCheckProblems(Db()).isEmpty());

    // The working file fails the check, yet the copy made before it is found as the newest sound
    // one.
    const std::optional<BackupCopy> good = TDatabaseBackup(Db()).NewestGoodCopy();
    ASSERT_TRUE(good);
    EXPECT_EQ(good->path, copy.path);
    const QString saved = TDatabaseBackup(Db(), At(QStringLiteral("2026-12-13 09:00"))).Restore(good->path);
    // The damaged file is kept under a name ending in .damaged, byte for byte.
    EXPECT_TRUE(saved.endsWith(QStringLiteral(".damaged"))) << saved.toStdString();
    EXPECT_EQ(FileBytes(saved), damaged);
    EXPECT_EQ(Rows(Db()), rows);
    // The .damaged file is not counted among the copies.
    EXPECT_EQ(CopyNames(), QStringList{QFileInfo(copy.path).fileName()}) << "a damaged file is not listed as a copy";
}

TEST_F(DatabaseBackupTest, AServerDatabaseIsCopiedToACheckedFile)
{
    ORMENA_SKIP_WITHOUT_SERVER(TestEngine::Postgres);
    TestDatabase server(TestEngine::Postgres, QString());
    AddDocuments(120);
    // The server receives the file's rows, so Rows(Db()) also describes what the server holds.
    MigrateDatabase(Db(), server.ConnectionString());
    const QStringList rows = Rows(Db());

    const BackupCopy copy =
        TDatabaseBackup(Db(), At(QStringLiteral("2026-12-13 09:05"))).MakeServerCopy(server.ConnectionString());
    // A server copy follows the same naming, permissions and check as a file copy.
    EXPECT_EQ(copy.path, Folder() + QStringLiteral("/Ormena_2026-12-13_09-05-00.mdb"));
    EXPECT_EQ(Mode(copy.path), 0600u);
    EXPECT_TRUE(QuickCheckProblems(copy.path).isEmpty());
    EXPECT_EQ(Rows(copy.path), rows);
    EXPECT_EQ(FilesIn(Folder()), QStringList{QFileInfo(copy.path).fileName()});

    // A server that cannot be reached: reported, nothing left behind.
    EXPECT_THROW(TDatabaseBackup(Db(), At(QStringLiteral("2026-12-13 09:06")))
                     .MakeServerCopy(QStringLiteral("host=127.0.0.1 port=1 dbname=ormena connect_timeout=2")),
                 OrmenaError);
    EXPECT_EQ(FilesIn(Folder()), QStringList{QFileInfo(copy.path).fileName()});
}

TEST_F(DatabaseBackupTest, TheDemonstrationFileIsNeverCopied)
{
    const QString demo = ws.File(QStringLiteral("OrmenaDemo.mdb"));
    // The content is the sound working database, so only the name can lead to the refusal.
    ASSERT_TRUE(QFile::copy(Db(), demo));
    try {
        TDatabaseBackup(demo).MakeCopy();
        ADD_FAILURE() << "the demonstration file was copied";
    } catch (const OrmenaError &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Демонстрационная база данных не копируется."));
    }
    // The refused copy does not even create the Backup folder.
    EXPECT_FALSE(QFileInfo::exists(Folder()));
}

TEST_F(DatabaseBackupTest, TheFileARestoreReplacesStaysThroughEveryRotation)
{
    AddDocuments(20, QStringLiteral("Старый"));
    const BackupCopy chosen = TDatabaseBackup(Db(), At(QStringLiteral("2026-12-12 18:00"))).MakeCopy();
    AddDocuments(10, QStringLiteral("Новый"));
    const QStringList replaced = Rows(Db());
    const QString saved = TDatabaseBackup(Db(), At(QStringLiteral("2026-12-13 09:00"))).Restore(chosen.path);
    EXPECT_TRUE(QFileInfo(saved).fileName().endsWith(QStringLiteral("_before-restore.mdb"))) << saved.toStdString();

    // Later copies of the same day and a rotation that keeps only the newest
    // copy: the file the restore replaced stays.
    TDatabaseBackup(Db(), At(QStringLiteral("2026-12-13 10:00")), {1, 0, 0}).MakeCopy();
    TDatabaseBackup(Db(), At(QStringLiteral("2026-12-13 11:00")), {1, 0, 0}).MakeCopy();
    // A rotation at a much later clock with nothing asked still keeps the newest copy, and the
    // saved file stays as well.
    TDatabaseBackup(Db(), At(QStringLiteral("2027-02-01 11:00")), {0, 0, 0}).Rotate();
    ASSERT_TRUE(QFile::exists(saved)) << "rotation removed the copy a restore kept";
    EXPECT_EQ(Rows(saved), replaced);
    // Listed newest first: the day's copy, then the saved file marked beforeRestore.
    const QList<BackupCopy> copies = TDatabaseBackup(Db(), At(QStringLiteral("2026-12-13 11:00"))).Copies();
    ASSERT_EQ(copies.size(), 2);
    EXPECT_EQ(copies.at(0).path, Folder() + QStringLiteral("/Ormena_2026-12-13_11-00-00.mdb"));
    EXPECT_FALSE(copies.at(0).beforeRestore);
    EXPECT_EQ(copies.at(1).path, saved);
    EXPECT_TRUE(copies.at(1).beforeRestore);
    // It is no day's copy: the day's first start still makes one.
    QFile::remove(copies.at(0).path);
    // Once the day's copy is removed, the saved file alone does not count as a copy of that day.
    EXPECT_FALSE(TDatabaseBackup(Db(), At(QStringLiteral("2026-12-13 12:00"))).HasCopyOfToday());
}

TEST_F(DatabaseBackupTest, ARestoreRefusesAFileThatIsNotASoundOrmenaDatabase)
{
    AddDocuments(300);
    const QByteArray before = FileBytes(Db());
    // Writes raw bytes under a workspace name and returns the file's path.
    const auto write = [this](const QString &name, const QByteArray &bytes) {
        QFile file(ws.File(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    // Makes a real SQLite file by running the given SQL and returns its path.
    const auto sqlite = [this](const QString &name, const char *sql) {
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open(ws.File(name).toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        return ws.File(name);
    };
    QString damaged = ws.File(QStringLiteral("damaged.mdb"));
    QFile::copy(Db(), damaged);
    {
        QFile file(damaged);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        file.seek(file.size() / 2 / 4096 * 4096);
        // A page of constant bytes in the middle of the copy.
        file.write(QByteArray(4096, '\x5A'));
    }
    struct Case {
        const char *name;
        QString path;
        QString reason;
    };
    // Each case names its own reason: no bytes, not SQLite, SQLite with unrelated tables, SQLite
    // with no tables at all, or a file that fails the check.
    const QList<Case> cases = {
        {"empty", write(QStringLiteral("empty.mdb"), QByteArray()), QStringLiteral("пуст")},
        {"text", write(QStringLiteral("text.mdb"), QByteArray("не база данных\n")), QStringLiteral("не является базой данных SQLite")},
        {"another program's", sqlite(QStringLiteral("other.mdb"), "CREATE TABLE notes(x); INSERT INTO notes VALUES (1)"),
         QStringLiteral("не является базой данных Ormena")},
        {"no tables", sqlite(QStringLiteral("bare.mdb"), "PRAGMA user_version = 1"),
         QStringLiteral("не является базой данных Ormena")},
        {"damaged", damaged, QStringLiteral("повреждён")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Handlers are tried in order, so an UnusableDatabaseFile lands in the first one and any
        // other OrmenaError counts as a failure.
        try {
            TDatabaseBackup(Db(), At(QStringLiteral("2026-12-13 09:00"))).Restore(c.path);
            ADD_FAILURE() << "the file was put in place";
        } catch (const UnusableDatabaseFile &error) {
            EXPECT_TRUE(error.Message().contains(c.reason)) << error.Message().toStdString();
            EXPECT_TRUE(error.Message().contains(QStringLiteral("База данных не изменена"))) << error.Message().toStdString();
        } catch (const OrmenaError &error) {
            ADD_FAILURE() << "not named as an unusable copy: " << error.Message().toStdString();
        }
        EXPECT_EQ(FileBytes(Db()), before);
        // A refused file saves nothing, so no Backup folder exists.
        EXPECT_FALSE(QFileInfo::exists(Folder())) << "nothing was saved for a refused copy";
    }
}

TEST_F(DatabaseBackupTest, ACopyNamedLaterThanNowIsNeitherRotatedNorTakenForTheNewest)
{
    const QString real = TDatabaseBackup(Db(), At(QStringLiteral("2026-12-01 10:00"))).MakeCopy().path;
    const QString older = Folder() + QStringLiteral("/Ormena_2026-11-30_10-00-00.mdb");
    const QString future = Folder() + QStringLiteral("/Ormena_2031-06-01_10-00-00.mdb");
    ASSERT_TRUE(QFile::copy(real, older));
    ASSERT_TRUE(QFile::copy(real, future));

    // The clock reads the real copy's day, with one daily copy asked and nothing else.
    const TDatabaseBackup now(Db(), At(QStringLiteral("2026-12-01 12:00")), {1, 0, 0});
    const QList<BackupCopy> listed = now.Copies();
    ASSERT_EQ(listed.size(), 3);
    // The future-dated file heads the listing by the time in its name but is flagged.
    EXPECT_EQ(listed.first().path, future);
    EXPECT_TRUE(listed.first().futureDated) << "the listing marks it";
    EXPECT_FALSE(listed.at(1).futureDated);
    ASSERT_TRUE(now.NewestGoodCopy());
    // NewestGoodCopy passes over the future-dated file to the real copy.
    EXPECT_EQ(now.NewestGoodCopy()->path, real);
    EXPECT_TRUE(now.HasCopyOfToday());
    EXPECT_FALSE(TDatabaseBackup(Db(), At(QStringLiteral("2026-12-02 08:00"))).HasCopyOfToday())
        << "a copy named in the future is no copy of today";

    // Rotate is called on a copy of the const object.
    TDatabaseBackup(now).Rotate();
    EXPECT_TRUE(QFile::exists(real)) << "the real newest copy was pushed out";
    // The older copy goes under daily 1; the future-dated one is not counted and stays.
    EXPECT_FALSE(QFile::exists(older));
    EXPECT_TRUE(QFile::exists(future)) << "a future-dated copy is left alone";
}

TEST_F(DatabaseBackupTest, AFileNamedLikeACopyThatIsEmptyOrForeignIsNoCopy)
{
    const QString good = TDatabaseBackup(Db(), At(QStringLiteral("2026-12-12 18:00"))).MakeCopy().path;
    // Three names later than the good copy, on the next day, so each would be the newest copy if
    // it were taken for one.
    const QStringList impostors = {Folder() + QStringLiteral("/Ormena_2026-12-13_08-00-00.mdb"),
                                   Folder() + QStringLiteral("/Ormena_2026-12-13_08-30-00.mdb"),
                                   Folder() + QStringLiteral("/Ormena_2026-12-13_08-45-00.mdb")};
    {
        // The block ends before the listing, so each QFile is closed and its bytes written first.
        QFile empty(impostors.at(0));
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        QFile text(impostors.at(1));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("заметки, не база данных\n");
        sqlite3 *db = nullptr;
        // The third is an SQLite file with one unrelated table.
        ASSERT_EQ(sqlite3_open(impostors.at(2).toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE notes(x)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    const TDatabaseBackup today(Db(), At(QStringLiteral("2026-12-13 09:00")), {1, 0, 0});
    EXPECT_EQ(CopyNames(), QStringList{QFileInfo(good).fileName()});
    // None of the three counts as a copy of the day.
    EXPECT_FALSE(today.HasCopyOfToday()) << "an empty or foreign file passed for today's copy";
    ASSERT_TRUE(today.NewestGoodCopy());
    EXPECT_EQ(today.NewestGoodCopy()->path, good);
    TDatabaseBackup(today).Rotate();
    EXPECT_TRUE(QFile::exists(good));
    for (const QString &path : impostors)
        EXPECT_TRUE(QFile::exists(path)) << "files that are not copies stay: " << path.toStdString();

    // An empty working file is not copied at all.
    ASSERT_TRUE(QFile::resize(Db(), 0));
    // The empty working file is refused as unusable, and no copy is added.
    EXPECT_THROW(TDatabaseBackup(Db(), At(QStringLiteral("2026-12-13 09:30"))).MakeCopy(), UnusableDatabaseFile);
    EXPECT_EQ(CopyNames(), QStringList{QFileInfo(good).fileName()});
}

TEST_F(DatabaseBackupTest, ASaveByAnotherConnectionGoesThroughWhileALongCopyRuns)
{
    AddDocuments(20000); // some megabytes: the copy takes many steps
    const QString target = ws.File(QStringLiteral("copy.mdb"));
    std::atomic<int> copying{0}; // 1 while the copy runs, 2 once it is done
    // Written by the copier thread and read only after join, which orders the two accesses.
    QString failure;
    std::thread copier([&] {
        copying = 1;
        try {
            WriteCheckedCopy(Db(), target);
        } catch (const OrmenaError &error) {
            failure = error.Message();
        }
        copying = 2;
    });
    // The saves begin only once the copier has started.
    while (copying == 0)
        std::this_thread::yield();
    // The operator's saves, one document at a time, through the program's own
    // connection (which waits up to five seconds for the file).
    auto connection = ConnectionOn(Db());
    int savedDuringCopy = 0;
    qint64 longestSave = 0;
    QElapsedTimer timer;
    // Each insert is timed; it counts as saved during the copy only when the copy is still running
    // after it returns.
    for (int i = 1; copying == 1; ++i) {
        timer.restart();
        EXPECT_NO_THROW(RunSql(*connection, QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (3, ?, 'сохранено')"),
                               {i}));
        longestSave = std::max(longestSave, timer.elapsed());
        if (copying == 1)
            ++savedDuringCopy;
    }
    copier.join();
    connection->Close();
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    // At least three saves must finish while the copy runs, so the copy cannot hold the file for
    // its whole length.
    EXPECT_GE(savedDuringCopy, 3) << "the saves waited for the whole copy (the longest save took " << longestSave << " ms)";
    EXPECT_TRUE(QuickCheckProblems(target).isEmpty());
    // The copy holds at least the 20000 seeded documents, plus any saves it caught.
    EXPECT_GE(DocumentCount(target), 20000);
}

TEST_F(DatabaseBackupTest, AFullDiskDuringARestoreIsNamedAndChangesNothing)
{
    SmallTmpfs disk(ws.File(QStringLiteral("disk")), 1024);
    // The test is skipped when SmallTmpfs could not mount, giving its reason.
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Reason().toStdString();
    // The database on the small disk, the copy to restore elsewhere and larger than the room left.
    const QString db = disk.path() + QStringLiteral("/Ormena.mdb");
    // The database goes onto the small disk before the 4000 documents are added, so it stays small
    // there while the copy to restore grows past 600 KiB.
    ASSERT_TRUE(QFile::copy(Db(), db));
    AddDocuments(4000, QStringLiteral("Большой"));
    const QString copy = ws.File(QStringLiteral("большая.mdb"));
    WriteCheckedCopy(Db(), copy);
    ASSERT_GT(QFileInfo(copy).size(), 600 * 1024);
    const QByteArray before = FileBytes(db);
    ASSERT_TRUE(disk.Fill(QStringLiteral("filler")));
    // Filling the disk and then shrinking the filler by 200 KiB leaves about that much room, less
    // than the copy needs.
    ASSERT_TRUE(QFile::resize(disk.path() + QStringLiteral("/filler"),
                              QFileInfo(disk.path() + QStringLiteral("/filler")).size() - 200 * 1024));

    try {
        TDatabaseBackup(db, At(QStringLiteral("2026-12-13 09:00"))).Restore(copy);
        ADD_FAILURE() << "the restore did not fail";
    } catch (const OrmenaError &error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("Нет места на диске"))) << error.Message().toStdString();
    }
    EXPECT_EQ(FileBytes(db), before);
    QStringList left = FilesIn(disk.path());
    // Sorted so the comparison does not depend on listing order; only the database and the filler
    // may remain.
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("Ormena.mdb"), QStringLiteral("filler")})) << "no half copy is left";
}

// The new file fits beside the database, the copy of the file it replaces does
// not fit into the copies' folder on the same disk: the restore says so in the
// operator's words (no SQLite text) and leaves the database as it was.
TEST_F(DatabaseBackupTest, ARestoreWhoseReplacedFileDoesNotFitIntoTheCopiesFolderSaysSo)
{
    SmallTmpfs disk(ws.File(QStringLiteral("disk")), 2048);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Reason().toStdString();
    // The copy to restore is taken before the documents are added, so it is small.
    const QString copy = ws.File(QStringLiteral("малая.mdb"));
    WriteCheckedCopy(Db(), copy);
    AddDocuments(4000, QStringLiteral("Большой"));
    const QString db = disk.path() + QStringLiteral("/Ormena.mdb");
    ASSERT_TRUE(QFile::copy(Db(), db));
    // The disk's database holds the 4000 extra documents and is over three times the copy's size.
    ASSERT_GT(QFileInfo(db).size(), 3 * QFileInfo(copy).size());
    const QByteArray before = FileBytes(db);
    ASSERT_TRUE(disk.Fill(QStringLiteral("filler")));
    // For example, a 3 MB database gives 1.5 MB of room: a copy under 1 MB fits with 64 KiB to
    // spare, but the 3 MB replaced file does not.
    const qint64 room = QFileInfo(db).size() / 2; // the small copy fits, the large file does not
    ASSERT_GT(room, QFileInfo(copy).size() + 64 * 1024);
    ASSERT_TRUE(QFile::resize(disk.path() + QStringLiteral("/filler"),
                              QFileInfo(disk.path() + QStringLiteral("/filler")).size() - room));

    try {
        TDatabaseBackup(db, At(QStringLiteral("2026-12-13 09:00"))).Restore(copy);
        ADD_FAILURE() << "the restore did not fail";
    } catch (const OrmenaError &error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("не поместилась в папку копий"))) << error.Message().toStdString();
        EXPECT_TRUE(error.Message().contains(QStringLiteral("База данных не изменена"))) << error.Message().toStdString();
        // The message must not carry the system's English text, checked by the word full.
        EXPECT_FALSE(error.Message().contains(QStringLiteral("full"))) << error.Message().toStdString();
    }
    EXPECT_EQ(FileBytes(db), before);
}

// A copy killed half-way leaves its full-size temporary (named with its process
// number) in the folder; the next copy into that folder removes it, and leaves
// a temporary whose process still runs alone. Both the Backup folder and a
// folder a copy is written into by name.
TEST_F(DatabaseBackupTest, TheNextCopyRemovesTheTemporaryOfAKilledCopy)
{
    // The child exits at once and is reaped, so its number names a finished process when the
    // temporaries are made; _exit skips the exit handlers and buffers the child inherited.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const QString out = ws.File(QStringLiteral("выгрузка"));
    QDir().mkpath(out);
    QDir().mkpath(Folder());
    for (const QString &folder : {Folder(), out}) {
        SCOPED_TRACE(folder.toStdString());
        // A temporary named with the finished process's number, which the next copy must remove
        // together with its journal.
        const QString dead = folder + QStringLiteral("/.tmp-%1-aB3dEf").arg(gone);
        // The parent of the test process is running, so its temporary must stay.
        const QString live = folder + QStringLiteral("/.tmp-%1-zZ9yY8").arg(::getppid());
        for (const QString &path : {dead, dead + QStringLiteral("-journal"), live}) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        }
        // The extra folder is written by name through WriteCheckedCopy, the Backup folder through
        // MakeCopy.
        if (folder == out)
            WriteCheckedCopy(Db(), out + QStringLiteral("/копия.mdb"));
        else
            TDatabaseBackup(Db()).MakeCopy();
        EXPECT_FALSE(QFile::exists(dead));
        EXPECT_FALSE(QFile::exists(dead + QStringLiteral("-journal")));
        EXPECT_TRUE(QFile::exists(live));
    }
}
