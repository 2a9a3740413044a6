#include "app/command_line.h"
#include "app/program_entry.h"
#include "db/engine/command_line_passwords.h"

int main(int argc, char **argv)
{
    // A password in a connection string is wiped from the process's argument
    // memory before anything else runs; the program goes on with its own copy.
    KeptArguments kept(argc, argv);
    ProtectCommandLinePasswords(argc, argv);
    argv = kept.Argv();
    // A command (`ormena check ...`) runs before any window exists.
    if (IsCommandLineCommand(argc, argv))
        return RunCommandLine(argc, argv);
    // A mistyped command or an unknown option is refused before anything is
    // opened or created; --help prints the usage.
    if (const int code = CheckWindowProgramArguments(argc, argv); code >= 0)
        return code;
    return RunOrmena(argc, argv);
}
