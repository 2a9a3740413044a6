// "ormena import" and "ormena export": a template's documents loaded from a
// table file, or written to one, from a shell and without any window. They
// choose the database as "ormena produce" does and end with its exit codes.
#pragma once

#include <QStringList>

class QTextStream;

// Exit codes as "ormena produce" has them: 0 done, 1 failed (the table has
// problems, nothing was written), 2 a wrong parameter (the command line, a
// template name that is not there, a database file that is not there).
int RunImport(const QStringList &arguments, QTextStream &out, QTextStream &err);
int RunExport(const QStringList &arguments, QTextStream &out, QTextStream &err);
int RunImportCommand(const QStringList &arguments);
int RunExportCommand(const QStringList &arguments);
QString ImportHelpText();
QString ExportHelpText();
