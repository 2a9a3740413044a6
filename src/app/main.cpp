#include "app/command_line.h"
#include "app/program_entry.h"

int main(int argc, char **argv)
{
    // A command (`ormena check ...`) runs before any window exists.
    if (IsCommandLineCommand(argc, argv))
        return RunCommandLine(argc, argv);
    // A mistyped command or an unknown option is refused before anything is
    // opened or created; --help prints the usage.
    if (const int code = CheckWindowProgramArguments(argc, argv); code >= 0)
        return code;
    return RunOrmena(argc, argv);
}
