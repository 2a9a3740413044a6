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

class DatabaseBackupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScriptedMessageBoxes quiet;
        CheckDatabase(); // Ormena.mdb in the workspace (the current folder)
    }

    QString db() const { return ws.file(QStringLiteral("Ormena.mdb")); }
    QString folder() const { return ws.file(QStringLiteral("Backup")); }

    // Adds documents with values, `count` of them, in one transaction.
    void addDocuments(int count, const QString &prefix = QStringLiteral("Документ"))
    {
        auto connection = ConnectionOn(db());
        DbTransaction transaction(*connection);
        if (QueryScalar(*connection, QStringLiteral("SELECT count(*) FROM Shablon")).toInt() == 0)
            RunSql(*connection, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'd.rtf')"));
        const int first = QueryScalar(*connection, QStringLiteral("SELECT count(*) FROM Fio")).toInt();
        for (int i = 1; i <= count; ++i) {
            RunSql(*connection, QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, ?, ?)"),
                   {first + i, QStringLiteral("%1 %2").arg(prefix).arg(first + i)});
            RunSql(*connection,
                   QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_) VALUES (1, ?, 1, 1, ?)"),
                   {connection->lastInsertId(), QStringLiteral("Значение %1").arg(first + i)});
        }
        transaction.commit();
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

    QStringList copyNames() const
    {
        QStringList names;
        for (const BackupCopy &copy : TDatabaseBackup(db()).copies())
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

// A tmpfs mounted over a folder for the scope (root only); mounted() false otherwise.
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
    bool mounted() const { return m_mounted; }

private:
    QString m_where;
    bool m_mounted = false;
};

} // namespace

TEST_F(DatabaseBackupTest, ACopyIsPrivateNamedByItsTimeAndHoldsTheSameRows)
{
    addDocuments(300);
    TDatabaseBackup backup(db(), At(QStringLiteral("2026-12-13 09:05")));
    const BackupCopy copy = backup.makeCopy();

    EXPECT_EQ(copy.path, folder() + QStringLiteral("/Ormena_2026-12-13_09-05-00.mdb"));
    EXPECT_EQ(Mode(folder()), 0700u);
    EXPECT_EQ(Mode(copy.path), 0600u);
    EXPECT_TRUE(QuickCheckProblems(copy.path).isEmpty());
    EXPECT_EQ(Rows(copy.path), Rows(db()));
    EXPECT_EQ(DocumentCount(copy.path), 300);
    // Nothing but the copy is left in the folder (no temporary, no journal).
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(copy.path).fileName()});

    // A second copy in the same second gets its own name; the listing is newest first.
    const BackupCopy second = backup.makeCopy();
    EXPECT_EQ(QFileInfo(second.path).fileName(), QStringLiteral("Ormena_2026-12-13_09-05-00_2.mdb"));
    EXPECT_EQ(copyNames(), (QStringList{QStringLiteral("Ormena_2026-12-13_09-05-00_2.mdb")}))
        << "the older copy of the same day goes in the rotation";
}

TEST_F(DatabaseBackupTest, AnOpenFolderOfOthersIsMadePrivate)
{
    QDir().mkpath(folder());
    ASSERT_TRUE(QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                      | QFileDevice::ReadOther | QFileDevice::ExeOther));
    TDatabaseBackup(db()).makeCopy();
    EXPECT_EQ(Mode(folder()), 0700u);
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
        QDir(folder()).removeRecursively();
        // One real copy under each time's name (two of the same day could not
        // both come from makeCopy: it rotates).
        const QString made = TDatabaseBackup(db(), At(times.first())).makeCopy().path;
        for (const QString &time : times.mid(1))
            ASSERT_TRUE(QFile::copy(made, folder() + QStringLiteral("/Ormena_%1.mdb")
                                              .arg(QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd HH:mm"))
                                                       .toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")))));
        ASSERT_EQ(copyNames().size(), times.size());
        QFile other(folder() + QStringLiteral("/заметки.txt"));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.close();

        TDatabaseBackup(db(), At(QStringLiteral("2026-12-01 10:00")), c.policy).rotate();
        EXPECT_EQ(copyNames(), c.kept);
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
    addDocuments(2000); // enough pages for the copy to take a while
    std::atomic<bool> stop{false};
    std::atomic<int> batches{0};
    // Each transaction adds ten documents with one batch number: a consistent
    // copy holds whole batches only.
    std::thread writer([&] {
        auto connection = ConnectionOn(db());
        for (int batch = 1; !stop; ++batch) {
            DbTransaction transaction(*connection);
            for (int i = 0; i < 10; ++i)
                RunSql(*connection, QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (2, ?, 'пакет')"),
                       {batch});
            transaction.commit();
            ++batches;
        }
    });
    QStringList copies;
    for (int round = 0; round < 6; ++round) {
        while (batches < (round + 1) * 3)
            std::this_thread::yield();
        copies.append(ws.file(QStringLiteral("copy%1.mdb").arg(round)));
        WriteCheckedCopy(db(), copies.last());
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
    addDocuments(3000); // a file of a few hundred kilobytes
    const QByteArray before = FileBytes(db());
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
        ScopedTmpfs tmpfs(folder(), c.options);
        if (!tmpfs.mounted())
            GTEST_SKIP() << "mount is not allowed here";
        try {
            TDatabaseBackup(db()).makeCopy();
            ADD_FAILURE() << "the copy did not fail";
        } catch (const OrmenaError &error) {
            EXPECT_TRUE(error.message().contains(c.message, Qt::CaseInsensitive)) << error.message().toStdString();
        }
        EXPECT_EQ(FileBytes(db()), before);
        EXPECT_FALSE(QFile::exists(db() + QStringLiteral("-journal")));
        EXPECT_TRUE(QDir(folder()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "no half copy is left";
    }
}

TEST_F(DatabaseBackupTest, ARestorePutsTheCopyInPlaceAndKeepsTheReplacedFile)
{
    addDocuments(50, QStringLiteral("Старый"));
    const QStringList oldRows = Rows(db());
    const BackupCopy chosen = TDatabaseBackup(db(), At(QStringLiteral("2026-12-12 18:00"))).makeCopy();
    addDocuments(25, QStringLiteral("Новый"));
    const QStringList newRows = Rows(db());
    ASSERT_NE(oldRows, newRows);

    const QString saved = TDatabaseBackup(db(), At(QStringLiteral("2026-12-13 09:00"))).restore(chosen.path);
    EXPECT_EQ(Rows(db()), oldRows);
    EXPECT_EQ(Mode(db()), 0600u);
    EXPECT_EQ(saved, folder() + QStringLiteral("/Ormena_2026-12-13_09-00-00.mdb"));
    EXPECT_EQ(Rows(saved), newRows) << "the replaced file is kept as a copy";
    EXPECT_TRUE(QFile::exists(chosen.path));
    EXPECT_EQ(copyNames().size(), 2);
    // Nothing is left beside the database but the file and its folders.
    EXPECT_EQ(QDir(ws.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Ormena.mdb")});

    // And the restore is undone by restoring the saved copy.
    TDatabaseBackup(db(), At(QStringLiteral("2026-12-13 09:01"))).restore(saved);
    EXPECT_EQ(Rows(db()), newRows);
}

TEST_F(DatabaseBackupTest, ADamagedCopyOrABusyDatabaseIsRefusedAndNothingChanges)
{
    addDocuments(500);
    const BackupCopy copy = TDatabaseBackup(db(), At(QStringLiteral("2026-12-12 18:00"))).makeCopy();
    const QByteArray before = FileBytes(db());

    // A damaged copy: one page in the middle overwritten.
    const QString damaged = ws.file(QStringLiteral("damaged.mdb"));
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
    EXPECT_THROW(TDatabaseBackup(db()).restore(damaged), OrmenaError);
    EXPECT_EQ(FileBytes(db()), before);

    // Another connection in the middle of a write transaction holds the file.
    auto other = ConnectionOn(db());
    other->beginTransaction();
    RunSql(*other, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Занято', 'z.rtf')"));
    try {
        TDatabaseBackup(db()).restore(copy.path);
        ADD_FAILURE() << "the restore did not wait for the other connection";
    } catch (const OrmenaError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("занята"))) << error.message().toStdString();
    }
    other->rollback();
    other->close();
    EXPECT_EQ(FileBytes(db()), before);
    EXPECT_EQ(QDir(ws.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("damaged.mdb"), QStringLiteral("Ormena.mdb")}));
}

TEST_F(DatabaseBackupTest, ADamagedDatabaseIsKeptBesideTheCopiesWhenACopyReplacesIt)
{
    addDocuments(500);
    const BackupCopy copy = TDatabaseBackup(db(), At(QStringLiteral("2026-12-12 18:00"))).makeCopy();
    const QStringList rows = Rows(db());
    {
        QFile file(db());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(file.size() / 2 / 4096 * 4096));
        file.write(QByteArray(4096, '\x5A'));
    }
    const QByteArray damaged = FileBytes(db());
    ASSERT_FALSE(QuickCheckProblems(db()).isEmpty());

    const std::optional<BackupCopy> good = TDatabaseBackup(db()).newestGoodCopy();
    ASSERT_TRUE(good);
    EXPECT_EQ(good->path, copy.path);
    const QString saved = TDatabaseBackup(db(), At(QStringLiteral("2026-12-13 09:00"))).restore(good->path);
    EXPECT_TRUE(saved.endsWith(QStringLiteral(".damaged"))) << saved.toStdString();
    EXPECT_EQ(FileBytes(saved), damaged);
    EXPECT_EQ(Rows(db()), rows);
    EXPECT_EQ(copyNames(), QStringList{QFileInfo(copy.path).fileName()}) << "a damaged file is not listed as a copy";
}

TEST_F(DatabaseBackupTest, AServerDatabaseIsCopiedToACheckedFile)
{
    ORMENA_SKIP_WITHOUT_SERVER(TestEngine::Postgres);
    TestDatabase server(TestEngine::Postgres, QString());
    addDocuments(120);
    MigrateDatabase(db(), server.connectionString());
    const QStringList rows = Rows(db());

    const BackupCopy copy =
        TDatabaseBackup(db(), At(QStringLiteral("2026-12-13 09:05"))).makeServerCopy(server.connectionString());
    EXPECT_EQ(copy.path, folder() + QStringLiteral("/Ormena_2026-12-13_09-05-00.mdb"));
    EXPECT_EQ(Mode(copy.path), 0600u);
    EXPECT_TRUE(QuickCheckProblems(copy.path).isEmpty());
    EXPECT_EQ(Rows(copy.path), rows);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(copy.path).fileName()});

    // A server that cannot be reached: reported, nothing left behind.
    EXPECT_THROW(TDatabaseBackup(db(), At(QStringLiteral("2026-12-13 09:06")))
                     .makeServerCopy(QStringLiteral("host=127.0.0.1 port=1 dbname=ormena connect_timeout=2")),
                 OrmenaError);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(copy.path).fileName()});
}

TEST_F(DatabaseBackupTest, TheDemonstrationFileIsNeverCopied)
{
    const QString demo = ws.file(QStringLiteral("OrmenaDemo.mdb"));
    ASSERT_TRUE(QFile::copy(db(), demo));
    try {
        TDatabaseBackup(demo).makeCopy();
        ADD_FAILURE() << "the demonstration file was copied";
    } catch (const OrmenaError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Демонстрационная база данных не копируется."));
    }
    EXPECT_FALSE(QFileInfo::exists(folder()));
}
