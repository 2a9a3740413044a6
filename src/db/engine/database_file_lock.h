// Which Ormena processes have a database file open, told through a lock file
// beside it (".Ormena.mdb.lock" for Ormena.mdb). Every process that opens the
// file holds a shared lock on it for as long as the file is open; a restore,
// which puts another file in the database's place, takes it exclusively and so
// is refused while any other process has the file open, even one whose
// connection has been idle for hours (SQLite's own locks are held only during
// a transaction). The lock file lies in the database's folder, so two local
// users of one file see each other; it takes the database file's permission
// bits, so whoever may write the database may lock it.
//
// In a folder others may write (like /tmp) another user could put something
// else under that name. A lock file is trusted only when it is a plain file
// that belongs to this user or to the database file's owner; it is opened
// without following a symbolic link and without waiting on a FIFO. An opening
// past a lock file it cannot trust goes ahead unannounced (a stranger must not
// be able to block the database); a restore is refused, naming the file.
//
// The lock file lies beside the file itself: a path through symbolic links
// (to the file or to a folder on the way) finds the same lock file as the
// real path. Hard links are not covered: two names of one file in two folders
// (or under two names) have two lock files, so a restore through one name does
// not see a program that opened the other.
//
// The locks are open-file-description locks (fcntl F_OFD_SETLK): the kernel
// frees them with the process however it ends, a shared lock is turned into
// an exclusive one in one step, and a process's own uses of a file share one
// lock, so that its own restore (the window's) is not refused by itself. The
// lock file is never removed: a process that removed it could leave two
// others locking two different files of one name.
#pragma once

#include <QString>

// The lock file of a database file, beside the file its path leads to.
QString DatabaseLockFilePath(const QString &databasePath);

// This process has the database file open while the object lives. When a
// restore of the file runs in another process, waits for it to end (a restore
// takes seconds); throws OrmenaError when it does not end in time. Where the
// lock file cannot be made (a folder that cannot be written, where no restore
// can put a file either) nothing is announced. Without `create` (a file only
// read: a copy being checked, a file a command looks at) a missing lock file
// is not made, so that no lock file is left beside every file ever read; a
// lock file already there is locked as always.
class DatabaseFileUse {
public:
    explicit DatabaseFileUse(const QString &databasePath, bool create = true);
    ~DatabaseFileUse();
    DatabaseFileUse(const DatabaseFileUse &) = delete;
    DatabaseFileUse &operator=(const DatabaseFileUse &) = delete;

private:
    QString m_key;
};

// The file held for putting another file in its place. Throws OrmenaError
// (the database unchanged) when another process has it open, or when the lock
// file there cannot be trusted (not a plain file, another user's).
class DatabaseFileReplacement {
public:
    explicit DatabaseFileReplacement(const QString &databasePath);
    ~DatabaseFileReplacement();
    DatabaseFileReplacement(const DatabaseFileReplacement &) = delete;
    DatabaseFileReplacement &operator=(const DatabaseFileReplacement &) = delete;

private:
    QString m_key;
};
