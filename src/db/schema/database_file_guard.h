// Guards the schema check against making or changing a file that is not the
// operator's working database: an empty Ormena.mdb (what a failed copy or sync
// leaves) is replaced only when the operator agrees, and is kept under a dated
// name; a database of another program gets no tables added. Refusals throw
// UnusableDatabaseFile with a Russian message naming the file.
#pragma once

#include <QString>

class DbConnection;

// Nothing for a missing or non-empty file. For a file of 0 bytes the operator
// is asked whether a new database should be made in its place: yes renames it
// to "<path>.empty-<date>" (the schema check then makes the new one), no throws.
void SetAsideEmptyDatabaseFile(const QString &path);

// Throws when the database holds tables and none of them is Ormena's.
void RefuseForeignDatabase(DbConnection &connection);
