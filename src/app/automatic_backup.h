// The backups the operator never asks for: a copy of the working database at
// the first start of each day, before the schema check writes anything, and
// one when the program ends after the file changed. The server database and
// the demonstration file are never copied here. A failure is shown once and
// never stops the program.
#pragma once

#include "db/database_backup.h"

#include <QString>

// At start: removes what a killed restore left beside the file, remembers the
// file's state and, when no copy of today exists, makes one (never of an empty
// file); when the copies cannot be kept in "Backup" beside it, says where they
// go instead. `folder` holds Ormena.mdb (the working folder).
void BackupDatabaseAtStart(const QString &folder, const BackupClock &now = {});
// At the end: a copy when the file changed since the start.
void BackupDatabaseAtExit(const BackupClock &now = {});
// What the last automatic copy did, for the status bar ("" when nothing was made).
QString AutomaticBackupNote();

