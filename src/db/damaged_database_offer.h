// The stop of a start that found the working database file damaged: the
// message names the newest good copy in the Backup folder and offers to put it
// in place; without one it says what the operator can do. A restore keeps the
// damaged file in the Backup folder and runs the schema check again.
#pragma once

#include "db/database_backup.h"

#include <QString>

// The stop's message for a file in `databasePath` damaged as `reason` says, with
// the offer of `copy` (or the advice when there is none).
QString DamagedDatabaseMessage(const QString &databasePath, const QString &reason, const std::optional<BackupCopy> &copy);
// Shows the message for the working file of the current folder; true when the
// operator chose the copy, it is in place and the schema check passed, so the
// start may go on. False: the program is to end.
bool RestoreDamagedDatabaseFromBackup(const QString &reason);
