// The SQLite texts the file engine writes for the Jet schema statements: a
// column's definition and the names its indexes are stored under.
#pragma once

#include "db/engine/jet_statement.h"

#include <QString>

// The one SQLite text the engine writes for a column of a kind (with the
// case-blind collation for text and the length check for sized text).
QString SqliteColumnDefinition(const QString &table, const JetColumnDefinition &column);

// SQLite keeps one namespace of index names per file; the engine stores a
// table's index under the table name, a dot and the index name, and adds "!"
// and a number (the first free one from 2) when another table holds that name
// already (a table renamed by hand keeps the names of its indexes). Jet names
// never hold "." or "!", so the index's own name reads back unambiguously.
QString SqliteIndexName(const QString &table, const QString &index, int variant = 1);

// The index name a SQLite index name of a table stands for: the part after the
// table name (or, for a table renamed by hand, any name) and its dot, without a
// "!n" variant; a name the engine did not make stays as it is.
QString JetIndexName(const QString &sqliteName, const QString &table);
