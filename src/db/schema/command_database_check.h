// What a command-line command (produce, backup, ...) checks before it reads a
// database, so that it never works from a file the window program refuses:
// the file is there and not empty, it is not damaged (the same whole-file
// integrity check the window program runs), and it holds Ormena's tables.
// Each refusal throws UnusableDatabaseFile (OrmenaError for a missing file)
// with a Russian message naming the file; nothing is written to it.
#pragma once

#include <QString>

class DbConnection;

// A missing path or a folder, an empty file, a file that is not an SQLite
// database, a damaged one.
void VerifyCommandDatabaseFile(const QString &path);

// Every table of the schema is in the open database (a file or a server's);
// a database without any of them is named as not Ormena's.
void RequireOrmenaTables(DbConnection &connection);
