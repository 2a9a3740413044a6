#include "app/command_line.h"
#include "app/program_entry.h"

int main(int argc, char **argv)
{
    // "ormena produce ..." and the other commands run without any window.
    if (IsCommandLine(argc, argv))
        return RunCommandLine(argc, argv);
    return RunOrmena(argc, argv);
}
