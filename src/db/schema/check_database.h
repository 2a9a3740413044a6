// The schema check run once at every start: it creates Ormena.mdb in the
// working folder when missing and brings the file into line with the schema —
// tables, columns, identity seeds, indexes and the reserved dictionary rows —
// under a wait window. A failure it does not absorb reaches the caller as an
// OrmenaError; a file that is not an SQLite database is never written to.
//
// The whole-file integrity check of an existing file runs beside the schema
// check, on its own read-only connection in another thread (see
// background_integrity_check.h): an up-to-date file needs no write, so the
// schema check does not wait for it; a file that needs a change waits for it
// before its first write, and a damaged one stops with UnusableDatabaseFile
// and nothing written. The check goes on after the schema check returns for as
// long as the caller holds the returned pointer (dropping it waits for the end).
//
// A table of the schema missing from a database that holds data (renamed or
// dropped by hand) is created empty like any other; its name is handed back
// through `vanished`, so that the operator is told once that its rows are out
// of view. A new database, created whole, hands back nothing.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class BackgroundIntegrityCheck;
class DbConnection;

// Checks the working database through a private connection: the server the
// connection setting names, else Ormena.mdb in the current folder.
// The integrity check of the file, null for a new file and for a server.
std::shared_ptr<BackgroundIntegrityCheck> CheckDatabase(QStringList *vanished = nullptr);
// The same check of directory/Ormena.mdb through the given connection, which
// is closed again at the end (CheckDatabase passes its private one).
std::shared_ptr<BackgroundIntegrityCheck> CheckDatabaseAt(const QString &directory, DbConnection &connection,
                                                          QStringList *vanished = nullptr);
// The same check of the database the connection's string names (a server's, or
// a file that exists already); the connection is closed again at the end.
void CheckDatabaseOn(DbConnection &connection, QStringList *vanished = nullptr);
