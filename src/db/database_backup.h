// Copies of the working database, kept in a private "Backup" folder beside it
// (0700, each copy 0600) and named by the date and time they were made. When
// that folder cannot be the user's own (a link, a file, another user's, a
// read-only working folder), the copies go to a private folder in the user's
// data folder instead and the reason is given. A copy is made with SQLite's
// online backup API in steps that let writers in, written under a temporary
// name, checked, synced and renamed into place, so a copy either exists whole
// or not at all; a restore puts a copy in place the same way and keeps the
// replaced file under a name of its own ("..._before-restore.mdb") that
// rotation never removes. Every failure throws OrmenaError with a Russian
// message and leaves the database file as it was.
#pragma once

#include "common/errors.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// How many copies rotation keeps: the newest of each of the last `daily` days,
// `weekly` ISO weeks and `monthly` months that have copies.
struct BackupPolicy {
    int daily = 7;
    int weekly = 4;
    int monthly = 12;
};

// The policy in the settings store (SOFTWARE\Ormena\Backup: Daily, Weekly,
// Monthly); a missing or negative number gives its default.
BackupPolicy BackupPolicyFromSettings();

// One copy in the Backup folder.
struct BackupCopy {
    QString path;
    QDateTime made;       // from the file name
    qint64 size = 0;      // bytes
    qint64 documents = -1; // rows of Fio; -1 when not counted or unreadable
    bool beforeRestore = false; // the file a restore replaced: never rotated
    bool futureDated = false;   // named by a time later than now: not rotated, not offered
};

// Where the copies of a database go, and, when that is not the "Backup" folder
// beside it, the sentence saying why and where they are instead.
struct BackupPlace {
    QString folder;
    QString notice;
};

// A copy whose check failed; it has been removed.
class BackupCheckFailed : public OrmenaError {
public:
    using OrmenaError::OrmenaError;
};

using BackupClock = std::function<QDateTime()>;

// The folder holding the copies of a database file: "Backup" beside it.
QString BackupFolderOf(const QString &databasePath);
// The folder the copies of a database really go to: "Backup" beside it when it
// is a folder of the user's own (made 0700 when `create`), otherwise a private
// folder under the user's data folder (created when `create`), with the notice.
BackupPlace BackupPlaceOf(const QString &databasePath, bool create);
// Checks a file as one to put in place of a database: the check every command
// runs (not empty, an SQLite file, not damaged) and Ormena's tables in it.
// Throws UnusableDatabaseFile (OrmenaError for a missing file) naming the reason.
void VerifyBackupCopy(const QString &path);
// Removes, in the folder of a database, the temporaries of restores whose
// process is gone (a restore killed half-way), and returns how many went.
int RemoveAbandonedRestoreFiles(const QString &databaseFolder);
// The problems SQLite's quick check finds in a closed database file (empty when
// sound); a file that cannot be read as a database gives its reason as one problem.
QStringList QuickCheckProblems(const QString &path);
// The file's change counter (bytes 24-27 of an SQLite header): it changes with
// every committed write. Nothing when the file is missing or not a database.
std::optional<quint32> DatabaseChangeCounter(const QString &path);
// A copy's date as the program shows it: "13.12.2026 09:05".
QString BackupDateText(const QDateTime &when);
// The status-bar note for a copy made in `milliseconds`, and the seconds alone ("0,4").
QString BackupTimeNote(qint64 milliseconds);
QString SecondsText(qint64 milliseconds);
// Rows of Fio in a database file, read-only; -1 when it cannot be read.
qint64 DocumentCount(const QString &path);

class TDatabaseBackup {
public:
    // `databasePath` is the Ormena.mdb file. The clock is the wall clock unless given.
    explicit TDatabaseBackup(QString databasePath, BackupClock now = {}, BackupPolicy policy = {});

    QString DatabasePath() const { return m_databasePath; }
    // The folder the copies are in (see BackupPlaceOf); nothing is created.
    QString Folder() const { return BackupPlaceOf(m_databasePath, false).folder; }
    // Why the copies are not in "Backup" beside the database ("" when they are).
    QString FolderNotice() const { return BackupPlaceOf(m_databasePath, false).notice; }

    // Makes a checked copy in the Backup folder and rotates; copies named in
    // `keep` survive the rotation. Throws BackupCheckFailed when the copy does
    // not pass its check (it is removed), OrmenaError for every other failure.
    BackupCopy MakeCopy(const QStringList &keep = {});
    // A checked copy of the server database the connection string names,
    // written through the migration into the Backup folder, then rotated.
    BackupCopy MakeServerCopy(const QString &connectionString);
    // Whether a copy dated today (by the clock) is in the folder; a copy a
    // restore kept and one named later than now do not count.
    bool HasCopyOfToday() const;

    // The copies in the folder, newest first: files of the user's own named
    // like a copy that are Ormena databases (an empty or foreign file is not
    // a copy); with `countDocuments` each one is opened read-only to count
    // its documents.
    QList<BackupCopy> Copies(bool countDocuments = false) const;
    // The newest copy, not dated in the future, that passes the whole check of
    // VerifyBackupCopy.
    std::optional<BackupCopy> NewestGoodCopy() const;
    // Removes the copies the policy does not keep: never the newest one, those
    // in `keep`, a copy a restore kept, nor one named later than now.
    void Rotate(const QStringList &keep = {});

    // Puts the copy in place of the database file. The file in place is first
    // saved as a copy named "..._before-restore.mdb" (a damaged one is linked
    // into the folder under a ".damaged" name); returns that saved copy's
    // path, empty when there was no file. Refused when the copy fails
    // VerifyBackupCopy or the database is busy.
    QString Restore(const QString &copyPath);

private:
    QString NewCopyPath(const QString &folder, const QString &suffix = QString()) const;
    QDateTime Now() const;

    QString m_databasePath;
    BackupClock m_now;
    BackupPolicy m_policy;
};

// Writes a checked copy of the database file to `target` (which must not
// exist) through a temporary name in the target's folder. The copy is 0600.
void WriteCheckedCopy(const QString &databasePath, const QString &target);
// The same for a server database, through the migration.
void WriteCheckedServerCopy(const QString &connectionString, const QString &target);
