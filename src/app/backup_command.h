// "ormena backup" and "ormena restore": a checked copy of the database made
// now, and a copy put in place of the database file, from a shell without any
// window. A restore is refused while any other Ormena process (the window
// program, a command) has that database file open.
#pragma once

#include <QStringList>

class QTextStream;

// Exit codes, as "produce" has them: done, failed (nothing changed), the
// command line was wrong or names nothing to work on.
inline constexpr int kBackupOk = 0;
inline constexpr int kBackupFailed = 1;
inline constexpr int kBackupUsage = 2;

// `backup [--database FILE] [--out FILE]`: the database is Ormena.mdb of the
// current folder, or the server the connection setting names; the copy goes to
// the Backup folder beside the database (rotated) or to the file --out names.
int RunBackup(const QStringList &arguments, QTextStream &out, QTextStream &err);
// `restore COPY [--database FILE]`.
int RunRestore(const QStringList &arguments, QTextStream &out, QTextStream &err);

// The dispatcher's entries: stdout and stderr.
int RunBackupCommand(const QStringList &arguments);
int RunRestoreCommand(const QStringList &arguments);
