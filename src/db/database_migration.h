// Moves an office's data between the two engines: every table of the schema
// copied in one transaction of the target (stored documents included), every
// Id and identity seed kept. A target that holds data is refused; a failure
// or an interruption leaves the target as it was.
#pragma once

#include <QList>
#include <QString>

struct MigratedTable {
    QString name;
    qint64 rows = 0;
};

// One end of a migration: an Ormena.mdb file (the path) or a connection string
// of a database server.
// Copies FROM into TO and returns the rows copied per table; throws OrmenaError
// with a Russian message (nothing changed in TO) on any failure.
QList<MigratedTable> MigrateDatabase(const QString &from, const QString &to);
