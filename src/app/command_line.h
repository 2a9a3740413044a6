// The program's command-line mode: `ormena COMMAND [ARGUMENTS]` runs one
// command without any window (no display needed) and ends with its exit code.
// Each command is one row of a table, name -> function.
#pragma once

#include <QStringList>

// A command's function: its arguments (after the command's name), the exit code.
using CommandLineFunction = int (*)(const QStringList &arguments);

struct CommandLineCommand {
    const char *name;
    CommandLineFunction run;
    const char *summary; // one line of Russian for the list of commands
};

// Whether argv[1] names a command of the table.
bool IsCommandLineCommand(int argc, char **argv);
// What the arguments of a start without a command ask for: -1 when they are
// empty or only the toolkit's own options (-platform NAME, -style NAME, ...)
// and the window program may start; otherwise the usage has been printed
// (to stdout for --help, with exit code 0; to stderr with exit code 2 for an
// unknown word or option) and that code is returned. Nothing is created.
int CheckWindowProgramArguments(int argc, char **argv);
// The usage of the program: the window program and each command.
QString ProgramUsageText();
// Runs the command argv[1] with QCoreApplication; returns its exit code.
int RunCommandLine(int argc, char **argv);

// `check [FILE]`: SQLite's integrity check of the database (Ormena.mdb of the
// current folder when no file is named), reported in Russian. 0: sound,
// 1: problems found, 2: the file cannot be checked.
int CheckCommand(const QStringList &arguments);
