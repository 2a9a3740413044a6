// Copies of the working database, kept in a private "Backup" folder beside it
// (0700, each copy 0600) and named by the date and time they were made. A copy
// is made with SQLite's online backup API, written under a temporary name,
// checked, synced and renamed into place, so a copy either exists whole or not
// at all; a restore puts a copy in place the same way and keeps the replaced
// file as one more copy. Every failure throws OrmenaError with a Russian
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
};

// A copy whose check failed; it has been removed.
class BackupCheckFailed : public OrmenaError {
public:
    using OrmenaError::OrmenaError;
};

using BackupClock = std::function<QDateTime()>;

// The folder holding the copies of a database file: "Backup" beside it.
QString BackupFolderOf(const QString &databasePath);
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
    QString Folder() const { return BackupFolderOf(m_databasePath); }

    // Makes a checked copy in the Backup folder and rotates; copies named in
    // `keep` survive the rotation. Throws BackupCheckFailed when the copy does
    // not pass its check (it is removed), OrmenaError for every other failure.
    BackupCopy MakeCopy(const QStringList &keep = {});
    // A checked copy of the server database the connection string names,
    // written through the migration into the Backup folder, then rotated.
    BackupCopy MakeServerCopy(const QString &connectionString);
    // Whether a copy dated today (by the clock) is in the folder.
    bool HasCopyOfToday() const;

    // The copies in the folder, newest first; with `countDocuments` each one is
    // opened read-only to count its documents.
    QList<BackupCopy> Copies(bool countDocuments = false) const;
    // The newest copy that passes the quick check.
    std::optional<BackupCopy> NewestGoodCopy() const;
    // Removes the copies the policy does not keep (never the newest one, nor those in `keep`).
    void Rotate(const QStringList &keep = {});

    // Puts the copy in place of the database file. The file in place is first
    // saved as one more copy (a damaged one is linked into the folder under a
    // ".damaged" name); returns that saved copy's path, empty when there was
    // no file. Refused when the copy fails its check or the database is busy.
    QString Restore(const QString &copyPath);

private:
    QString NewCopyPath() const;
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
