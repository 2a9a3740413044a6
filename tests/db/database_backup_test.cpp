// The backup unit on real files: a copy holds the same rows and is private, a
// copy taken while another connection writes is one consistent state, the
// rotation keeps the newest copy of each day, week and month, a failed copy
// (full disk, read-only folder) is reported and changes nothing, and a restore
// puts a copy in place keeping the replaced file as one more copy.
#include "common/message_box_presenter.h"
#include "common/settings_store.h"
#include "db/database_backup.h"
#include "db/db_test_support.h"
#include "db/engine/database_errors.h"
#include "db/engine_fixture.h"
#include "db/schema/check_database.h"
#include "db/schema/database_migration.h"
#include "support/sql_helpers.h"
#include "support/temp_workspace.h"

#include <QDir>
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
#include <unistd.h>

namespace {

// The files of a folder, hidden ones included, without the lock files by
// which Ormena's processes announce the databases they have open.
QStringList FilesIn(const QString &folder)
{
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    files.removeIf([](const QString &name) { return name.startsWith(QLatin1Char('.')) && name.endsWith(QLatin1String(".lock")); });
    return files;
}

class DatabaseBackupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScriptedMessageBoxes quiet;
        CheckDatabase(); // Ormena.mdb in the workspace (the current folder)
    }

    QString Db() const { return ws.File(QStringLiteral("Ormena.mdb")); }
    QString Folder() const { return ws.File(QStringLiteral("Backup")); }

    // Adds documents with values, `count` of them, in one transaction.
    void AddDocuments(int count, const QString &prefix = QStringLiteral("Документ"))
    {
        auto connection = ConnectionOn(Db());
        DbTransaction transaction(*connection);
        if (QueryScalar(*connection, QStringLiteral("SELECT count(*) FROM Shablon")).toInt() == 0)
            RunSql(*connection, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'd.rtf')"));
        const int first = QueryScalar(*connection, QStringLiteral("SELECT count(*) FROM Fio")).toInt();
        for (int i = 1; i <= count; ++i) {
            RunSql(*connection, QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, ?, ?)"),
                   {first + i, QStringLiteral("%1 %2").arg(prefix).arg(first + i)});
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
        for (const QString &table : {QStringLiteral("Fio"), QStringLiteral("FioValue"), QStringLiteral("Shablon"),
                                     QStringLiteral("ShablonFld"), QStringLiteral("SprField")})
            for (const QString &row : QueryRows(*connection, QStringLiteral("SELECT * FROM %1 ORDER BY Id").arg(table)))
                rows.append(table + QLatin1Char(':') + row);
        return rows;
    }

    static BackupClock At(const QString &when)
    {
        const QDateTime time = QDateTime::fromString(when, QStringLiteral("yyyy-MM-dd HH:mm"));
        return [time] { return time; };
    }

    QStringList CopyNames() const
    {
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
    return info.st_mode & 07777;
}

// A tmpfs mounted over a folder for the scope (root only); Mounted() false otherwise.
class ScopedTmpfs {
public:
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
    ASSERT_TRUE(QFile::setPermissions(Folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                      | QFileDevice::ReadOther | QFileDevice::ExeOther));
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
        QDir(Folder()).removeRecursively();
        // One real copy under each time's name (two of the same day could not
        // both come from MakeCopy: it rotates).
        const QString made = TDatabaseBackup(Db(), At(times.first())).MakeCopy().path;
        for (const QString &time : times.mid(1))
            ASSERT_TRUE(QFile::copy(made, Folder() + QStringLiteral("/Ormena_%1.mdb")
                                              .arg(QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd HH:mm"))
                                                       .toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")))));
        ASSERT_EQ(CopyNames().size(), times.size());
        QFile other(Folder() + QStringLiteral("/заметки.txt"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.close();

        TDatabaseBackup(Db(), At(QStringLiteral("2026-12-01 10:00")), c.policy).Rotate();
        EXPECT_EQ(CopyNames(), c.kept);
        EXPECT_TRUE(other.exists()) << "files that are not copies stay";
    }
}

TEST_F(DatabaseBackupTest, ThePolicyNumbersComeFromTheSettings)
{
    EXPECT_EQ(BackupPolicyFromSettings().daily, 7);
    EXPECT_EQ(BackupPolicyFromSettings().weekly, 4);
    EXPECT_EQ(BackupPolicyFromSettings().monthly, 12);
    ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Backup")));
    SettingsKey()->WriteInteger(QStringLiteral("Daily"), 3);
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
        EXPECT_EQ(QueryScalar(*connection, QStringLiteral("SELECT count(*) FROM (SELECT Npp FROM Fio WHERE Shablon_Id = 2 "
                                                          "GROUP BY Npp HAVING count(*) <> 10)"))
                      .toInt(),
                  0);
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
    const QList<Case> cases = {
        {"full disk", QStringLiteral("size=64k,mode=0700"), QStringLiteral("Нет места на диске")},
        {"read-only folder", QStringLiteral("ro,mode=0700"), QString::fromLocal8Bit(std::strerror(EROFS))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTmpfs tmpfs(Folder(), c.options);
        if (!tmpfs.Mounted())
            GTEST_SKIP() << "mount is not allowed here";
        try {
            TDatabaseBackup(Db()).MakeCopy();
            ADD_FAILURE() << "the copy did not fail";
        } catch (const OrmenaError &error) {
            EXPECT_TRUE(error.Message().contains(c.message, Qt::CaseInsensitive)) << error.Message().toStdString();
        }
        EXPECT_EQ(FileBytes(Db()), before);
        EXPECT_FALSE(QFile::exists(Db() + QStringLiteral("-journal")));
        EXPECT_TRUE(FilesIn(Folder()).isEmpty()) << "no half copy is left";
    }
}

TEST_F(DatabaseBackupTest, ARestorePutsTheCopyInPlaceAndKeepsTheReplacedFile)
{
    AddDocuments(50, QStringLiteral("Старый"));
    const QStringList oldRows = Rows(Db());
    const BackupCopy chosen = TDatabaseBackup(Db(), At(QStringLiteral("2026-12-12 18:00"))).MakeCopy();
    AddDocuments(25, QStringLiteral("Новый"));
    const QStringList newRows = Rows(Db());
    ASSERT_NE(oldRows, newRows);

    const QString saved = TDatabaseBackup(Db(), At(QStringLiteral("2026-12-13 09:00"))).Restore(chosen.path);
    EXPECT_EQ(Rows(Db()), oldRows);
    EXPECT_EQ(Mode(Db()), 0600u);
    EXPECT_EQ(saved, Folder() + QStringLiteral("/Ormena_2026-12-13_09-00-00.mdb"));
    EXPECT_EQ(Rows(saved), newRows) << "the replaced file is kept as a copy";
    EXPECT_TRUE(QFile::exists(chosen.path));
    EXPECT_EQ(CopyNames().size(), 2);
    // Nothing is left beside the database but the file and its folders.
    EXPECT_EQ(FilesIn(ws.path()), QStringList{QStringLiteral("Ormena.mdb")});

    // And the restore is undone by restoring the saved copy.
    TDatabaseBackup(Db(), At(QStringLiteral("2026-12-13 09:01"))).Restore(saved);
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
        ASSERT_TRUE(file.seek(file.size() / 2 / 4096 * 4096));
        QByteArray noise(4096, '\0');
        QRandomGenerator random(5);
        for (char &byte : noise)
            byte = static_cast<char>(random.bounded(256));
        file.write(noise);
    }
    EXPECT_FALSE(QuickCheckProblems(damaged).isEmpty());
    EXPECT_THROW(TDatabaseBackup(Db()).Restore(damaged), OrmenaError);
    EXPECT_EQ(FileBytes(Db()), before);

    // Another connection in the middle of a write transaction holds the file.
    auto other = ConnectionOn(Db());
    other->BeginTransaction();
    RunSql(*other, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Занято', 'z.rtf')"));
    try {
        TDatabaseBackup(Db()).Restore(copy.path);
        ADD_FAILURE() << "the restore did not wait for the other connection";
    } catch (const OrmenaError &error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("занята"))) << error.Message().toStdString();
    }
    other->Rollback();
    other->Close();
    EXPECT_EQ(FileBytes(Db()), before);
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
        file.write(QByteArray(4096, '\x5A'));
    }
    const QByteArray damaged = FileBytes(Db());
    ASSERT_FALSE(QuickCheckProblems(Db()).isEmpty());

    const std::optional<BackupCopy> good = TDatabaseBackup(Db()).NewestGoodCopy();
    ASSERT_TRUE(good);
    EXPECT_EQ(good->path, copy.path);
    const QString saved = TDatabaseBackup(Db(), At(QStringLiteral("2026-12-13 09:00"))).Restore(good->path);
    EXPECT_TRUE(saved.endsWith(QStringLiteral(".damaged"))) << saved.toStdString();
    EXPECT_EQ(FileBytes(saved), damaged);
    EXPECT_EQ(Rows(Db()), rows);
    EXPECT_EQ(CopyNames(), QStringList{QFileInfo(copy.path).fileName()}) << "a damaged file is not listed as a copy";
}

TEST_F(DatabaseBackupTest, AServerDatabaseIsCopiedToACheckedFile)
{
    ORMENA_SKIP_WITHOUT_SERVER(TestEngine::Postgres);
    TestDatabase server(TestEngine::Postgres, QString());
    AddDocuments(120);
    MigrateDatabase(Db(), server.ConnectionString());
    const QStringList rows = Rows(Db());

    const BackupCopy copy =
        TDatabaseBackup(Db(), At(QStringLiteral("2026-12-13 09:05"))).MakeServerCopy(server.ConnectionString());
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
    ASSERT_TRUE(QFile::copy(Db(), demo));
    try {
        TDatabaseBackup(demo).MakeCopy();
        ADD_FAILURE() << "the demonstration file was copied";
    } catch (const OrmenaError &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Демонстрационная база данных не копируется."));
    }
    EXPECT_FALSE(QFileInfo::exists(Folder()));
}
