#include "app/command_line.h"
#include "app/program_entry.h"

int main(int argc, char **argv)
{
    // A command (`ormena check ...`) runs before any window exists.
    if (IsCommandLineCommand(argc, argv))
        return RunCommandLine(argc, argv);
    return RunOrmena(argc, argv);
}
