// Commands run from a shell instead of the windows: "ormena <command> ...".
// A command runs under QCoreApplication before any window exists, needs no
// display, prints in Russian and returns the process's exit code.
#pragma once

#include <QStringList>

// The function of one command: its arguments after the command name; returns the exit code.
using CommandFunction = int (*)(const QStringList &arguments);

struct CommandLineCommand {
    const char *name;
    CommandFunction run;
};

// The table of commands the program knows.
const QList<CommandLineCommand> &CommandLineCommands();

// True when argv names a command of the table (argv[1]).
bool IsCommandLine(int argc, char **argv);

// Creates the QCoreApplication and runs the command argv[1] names.
int RunCommandLine(int argc, char **argv);
