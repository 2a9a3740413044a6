// Moves an office's data between the two engines: every table of the schema
// copied in one transaction of the target (stored documents included), every
// Id and identity seed kept, all of it read from one snapshot of the source
// (operators may go on working during the copy). The target is looked at
// first, read-only: one that holds data or tables of another program is
// refused before anything is written to it; a failure or an interruption
// leaves the target as it was. A file target is written under a hidden
// temporary name beside it and renamed into place whole at the end, so a
// killed migration leaves no target with part of the tables; its temporary
// file is removed by the next migration into that folder.
#pragma once

#include <QList>
#include <QString>

#include <functional>

struct MigratedTable {
    QString name;
    qint64 rows = 0;
};

// Called after each table is copied (the copy is committed only at the end).
using MigrationProgress = std::function<void(const MigratedTable &)>;

// One end of a migration: an Ormena.mdb file (the path) or a connection string
// of a database server.
// The target may be a file that does not exist yet, an empty file or an empty
// database, or an Ormena database whose tables hold no rows besides the
// reserved dictionary fields; anything else is refused unchanged.
// Copies FROM into TO and returns the rows copied per table; throws OrmenaError
// with a Russian message (nothing changed in TO, no password shown) on any failure.
QList<MigratedTable> MigrateDatabase(const QString &from, const QString &to, const MigrationProgress &progress = {});
