/*
 * Runs the program's command-line mode. FindCommand looks argv[1] up in kCommands. RunCommandLine
 * sets up QCoreApplication, Russian Qt texts and the settings title, then calls the command with
 * the arguments after its name. CheckWindowProgramArguments screens a start without a command and
 * lets only Qt's own options through to the window program. CheckCommand implements "check". Out
 * and Err are shared streams that live for the whole process, so whatever is written to them has
 * to be flushed before exit.
 */
#include "app/command_line.h"

#include "app/backup_command.h"
#include "app/produce_command.h"
#include "app/qt_translations.h"
#include "app/table_commands.h"
#include "common/app_title.h"
#include "db/engine/connection_string_redaction.h"
#include "db/engine/database_errors.h"
#include "db/schema/command_database_check.h"
#include "db/schema/database_schema.h"
#include "db/sqlite/sqlite_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstring>
#include <iterator>

namespace {

// The commands; a new one is one more row.
const CommandLineCommand kCommands[] = {
    {"check", &CheckCommand, "проверить целостность базы данных: ormena check [ФАЙЛ]"},
    {"produce", &RunProduceCommand, "сформировать документы шаблона: ormena produce --help"},
    {"import", &RunImportCommand, "загрузить документы шаблона из таблицы: ormena import --help"},
    {"export", &RunExportCommand, "выгрузить документы шаблона в таблицу: ormena export --help"},
    {"backup", &RunBackupCommand, "создать проверенную копию базы: ormena backup [--database ФАЙЛ] [--out ФАЙЛ]"},
    {"restore", &RunRestoreCommand, "восстановить базу из копии: ormena restore КОПИЯ [--database ФАЙЛ]"},
};

// The name must match exactly, case included; a null name, as when there is no argv[1], finds
// nothing.
const CommandLineCommand *FindCommand(const char *name)
{
    for (const CommandLineCommand &command : kCommands)
        if (name && std::strcmp(command.name, name) == 0)
            return &command;
    return nullptr;
}

QTextStream &Out()
{
    // The stream is made on first use and kept, so every writer shares one buffer that
    // RunCommandLine flushes at the end.
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &Err()
{
    static QTextStream stream(stderr);
    return stream;
}

// The toolkit's own options, which the window program hands to Qt: those
// followed by a value, and those standing alone. Qt takes them with one dash
// or two, and the value options also as "-option=value".
const char *const kToolkitValueOptions[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry", "qwindowtitle",
    "title", "qwindowicon", "icon", "session", "display", "name", "style", "stylesheet", "visual", "qmljsdebugger",
};
// These flags are accepted only as they stand; "-sync=1" is treated as an unknown option.
const char *const kToolkitFlags[] = {"reverse", "widgetcount", "testability", "nograb", "dograb", "sync"};

// The option's name without its dashes and "=value"; empty for a word that is not an option.
QByteArray ToolkitOptionName(const char *argument, bool &hasInlineValue)
{
    // "--style=fusion" gives "style" with hasInlineValue true, "-sync" gives "sync";
    // hasInlineValue is left untouched for a non-option, so the caller sets it to false first.
    QByteArray text(argument);
    if (!text.startsWith('-'))
        return {};
    text = text.mid(text.startsWith("--") ? 2 : 1);
    const qsizetype equals = text.indexOf('=');
    hasInlineValue = equals >= 0;
    return hasInlineValue ? text.left(equals) : text;
}

// Each entry is compared as a whole string; an empty name matches no entry.
bool Listed(const QByteArray &name, const auto &table)
{
    for (const char *entry : table)
        if (name == entry)
            return true;
    return false;
}

} // namespace

QString ProgramUsageText()
{
    QString text = QStringLiteral("Использование:\n"
                                  "  ormena                 запустить программу (окна)\n"
                                  "  ormena КОМАНДА ...     выполнить команду без окон\n"
                                  "\nКоманды:\n");
    // One line per command, in table order, so a new row also appears in the usage text.
    for (const CommandLineCommand &known : kCommands)
        text += QStringLiteral("  ") + QLatin1String(known.name) + QStringLiteral(" — ") + QString::fromUtf8(known.summary)
            + QLatin1Char('\n');
    text += QStringLiteral("\n  ormena --help          эта справка\n");
    return text;
}

int CheckWindowProgramArguments(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        // A help word wins wherever it stands, unless an earlier unknown word has already ended
        // the loop with code 2.
        if (argument == "--help" || argument == "-h" || argument == "-help" || argument == "help") {
            Out() << ProgramUsageText();
            Out().flush();
            return 0;
        }
        bool hasInlineValue = false;
        const QByteArray name = ToolkitOptionName(argv[i], hasInlineValue);
        if (Listed(name, kToolkitFlags) && !hasInlineValue)
            continue;
        if (Listed(name, kToolkitValueOptions)) {
            // A value option without "=value" uses up the next argument; when none is left, as in
            // a trailing "-style", the start is refused with code 2.
            if (!hasInlineValue && ++i >= argc) {
                Err() << "Не указано значение параметра " << QString::fromLocal8Bit(argument) << "\n\n"
                      << ProgramUsageText();
                Err().flush();
                return 2;
            }
            continue;
        }
        Err() << (argument.startsWith('-') ? "Неизвестный параметр: " : "Неизвестная команда: ")
              << RedactPasswords(QString::fromLocal8Bit(argument)) << "\n\n"
              << ProgramUsageText();
        Err().flush();
        return 2;
    }
    // -1 means the window program may start: every argument was a toolkit option or its value.
    return -1;
}

bool IsCommandLineCommand(int argc, char **argv)
{
    // argc > 1 keeps argv[1] from being read when there are no arguments.
    return argc > 1 && FindCommand(argv[1]) != nullptr;
}

int RunCommandLine(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Qt's own texts (file errors among them) in the operator's language, as in the windows.
    const TRussianQtTexts russian;
    // The settings a command reads live under the program's title.
    SetApplicationTitle(QStringLiteral("Ormena"));
    // arguments() begins with the program and the command names, which is why the command gets
    // all.mid(2).
    const QStringList all = QCoreApplication::arguments();
    const CommandLineCommand *command = FindCommand(argc > 1 ? argv[1] : nullptr);
    // Only reached without a known command, which main never lets in here.
    if (!command) {
        Err() << "Неизвестная команда.\n\n" << ProgramUsageText();
        Err().flush();
        return 2;
    }
    const int code = command->run(all.mid(2));
    // Check writes through Out and Err without flushing, so the shared streams are flushed here
    // before the code is returned.
    Out().flush();
    Err().flush();
    return code;
}

int CheckCommand(const QStringList &arguments)
{
    // Check takes at most one argument, the file.
    if (arguments.size() > 1) {
        Err() << "Лишние аргументы. Вызов: ormena check [ФАЙЛ]\n";
        return 2;
    }
    const QString path = arguments.isEmpty() ? QDir::current().filePath(kDatabaseFileName) : arguments.first();
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) {
        Err() << "Нет файла базы данных " << QDir::toNativeSeparators(info.absoluteFilePath()) << "\n";
        return 2;
    }
    const QString shown = QDir::toNativeSeparators(info.absoluteFilePath());
    // A zero-byte file is reported as damaged with code 1 before SQLite touches it.
    if (info.size() == 0) {
        // What a failed copy leaves: no database at all, whatever SQLite would make of it.
        Out() << "База данных " << shown << ": файл пуст (0 байт). Восстановите файл из резервной копии.\n";
        return 1;
    }
    try {
        // An empty problem list means SQLite's integrity check passed.
        const QStringList problems = DatabaseIntegrityProblems(info.absoluteFilePath());
        if (problems.isEmpty()) {
            // A sound SQLite file of another program is not a sound Ormena database.
            SqliteConnection connection;
            // Only a file that passed is opened, read-only because of Mode=Read, for the Ormena
            // tables check.
            connection.SetConnectionString(QStringLiteral("Data Source=") + info.absoluteFilePath()
                                           + QStringLiteral(";Mode=Read"));
            connection.Open();
            RequireOrmenaTables(connection);
            connection.Close();
            Out() << "База данных " << shown << " проверена: повреждений не найдено.\n";
            return 0;
        }
        Out() << "База данных " << shown << " повреждена. Найдено проблем: " << problems.size() << "\n";
        for (const QString &problem : problems)
            Out() << "  " << problem << "\n";
        Out() << "Восстановите файл из резервной копии.\n";
        return 1;
    } catch (const UnusableDatabaseFile &error) {
        Out() << QString(error.Message()).replace(QLatin1Char('\r'), QLatin1Char('\n')) << "\n";
        return 1;
    } catch (const OrmenaError &error) {
        Err() << QString(error.Message()).replace(QLatin1Char('\r'), QLatin1Char('\n')) << "\n";
        return 2;
    }
}
