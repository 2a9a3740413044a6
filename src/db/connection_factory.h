// Which engine holds the working database: the embedded SQLite file
// Ormena.mdb in the working folder, or a PostgreSQL server shared by the
// operators of an office, named by a connection setting. The setting never
// holds a password: libpq takes it from ~/.pgpass or the environment.
#pragma once

#include <QString>

#include <memory>

class DbConnection;

// The name of the settings store value (under the sub-key "Data") and of the
// environment variable that point Ormena at a database server.
inline constexpr const char *kServerSettingName = "Server";
inline constexpr const char *kServerEnvironmentVariable = "ORMENA_DATABASE";

// The libpq connection string or URI the operator's Ormena is pointed at: the
// environment variable first, then the settings store; empty for the file.
QString SharedDatabaseSetting();

// A closed connection of the engine a connection string names (a server
// string -> PostgreSQL, anything else -> SQLite), with the string set.
std::unique_ptr<DbConnection> CreateConnection(const QString &connectionString);
// Whether the connection is one to a database server.
bool IsServerConnection(const DbConnection &connection);
