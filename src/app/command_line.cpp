#include "app/command_line.h"

#include "app/produce_command.h"
#include "common/app_title.h"

#include <QCoreApplication>

#include <cstring>

const QList<CommandLineCommand> &CommandLineCommands()
{
    static const QList<CommandLineCommand> commands = {
        {"produce", &RunProduceCommand},
    };
    return commands;
}

namespace {

const CommandLineCommand *FindCommand(int argc, char **argv)
{
    if (argc < 2)
        return nullptr;
    for (const CommandLineCommand &command : CommandLineCommands()) {
        if (std::strcmp(argv[1], command.name) == 0)
            return &command;
    }
    return nullptr;
}

} // namespace

bool IsCommandLine(int argc, char **argv)
{
    return FindCommand(argc, argv) != nullptr;
}

int RunCommandLine(int argc, char **argv)
{
    const CommandLineCommand *command = FindCommand(argc, argv);
    if (!command)
        return 2;
    QCoreApplication app(argc, argv);
    SetApplicationTitle(QStringLiteral("Ormena"));
    QStringList arguments = QCoreApplication::arguments();
    arguments.remove(0, std::min<qsizetype>(2, arguments.size()));
    return command->run(arguments);
}
