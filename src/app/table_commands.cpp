/*
 * Runs the import and export commands. Both parse their arguments into one option set, open the
 * database and find the template, then hand the work to the table import or export code, with
 * progress going to out and problems to err. Import first previews the table. It previews a second
 * time when a name column is chosen, so that the preview knows that column's index. It prints the
 * matched and unmatched columns and the problems. It stops on blocking problems, on an over-large
 * table or after a dry run, and only then loads. A caught OrmenaError ends with exit 1 and a
 * parameter problem with exit 2.
 */
#include "app/table_commands.h"

#include "app/command_option_reader.h"
#include "app/produce_command.h"
#include "common/errors.h"
#include "docs/batch/batch_source.h"
#include "docs/tables/table_export.h"
#include "docs/tables/table_import.h"

#include <QTextStream>

namespace {

// Messages break their lines with '\r'; each one becomes '\n' for the terminal, e.g. "a\rb" is
// printed as two lines.
QString Lines(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// One option set serves both commands. Parse accepts only the options of the command it is given,
// so the other command's fields keep their defaults.
struct TableOptions {
    QString templateName;
    QString file;       // import: the table; export: --out
    QString sheet;
    QString database;
    QString nameColumn; // import: the title of the column the names come from
    bool dryRun = false;
    bool allowLarge = false;
    bool addFields = false;
    bool secrets = false;
    DuplicateChoice duplicates = DuplicateChoice::Skip;
    bool help = false;
};

// With import false, the import-only options fall to the unknown-parameter branch, and likewise
// --out and --secrets with import true. The first bare argument of an import becomes the table
// file; a second one is reported as unknown.
bool Parse(const QStringList &arguments, bool import, TableOptions &options, QString &error)
{
    CommandOptionReader reader(arguments);
    while (reader.Next()) {
        const QString &option = reader.Option();
        QString value;
        // TakeValue either fills value or sets error, and a false return is passed straight up, so
        // an option given without its value stops parsing.
        const auto takeValue = [&] { return reader.TakeValue(value, error); };
        if (option == QLatin1String("--help") || option == QLatin1String("-h")) {
            options.help = true;
        } else if (option == QLatin1String("--template")) {
            if (!takeValue())
                return false;
            options.templateName = value.trimmed();
        } else if (option == QLatin1String("--database")) {
            if (!takeValue())
                return false;
            options.database = value;
            // The check runs only when --database is given, so a blank value is refused while a
            // missing option leaves database empty for OpenProduceDatabase.
            if (value.trimmed().isEmpty()) {
                error = QStringLiteral("Не указан файл базы данных (--database)");
                return false;
            }
        } else if (import && option == QLatin1String("--sheet")) {
            if (!takeValue())
                return false;
            options.sheet = value;
        } else if (import && option == QLatin1String("--dry-run")) {
            options.dryRun = true;
        } else if (import && option == QLatin1String("--allow-large")) {
            options.allowLarge = true;
        } else if (import && option == QLatin1String("--add-fields")) {
            options.addFields = true;
        } else if (import && option == QLatin1String("--name-column")) {
            if (!takeValue())
                return false;
            options.nameColumn = value.trimmed();
        } else if (import && option == QLatin1String("--duplicates")) {
            if (!takeValue())
                return false;
            if (value == QLatin1String("skip"))
                options.duplicates = DuplicateChoice::Skip;
            else if (value == QLatin1String("next"))
                options.duplicates = DuplicateChoice::NextFree;
            else {
                error = QStringLiteral("Неизвестное значение --duplicates \"%1\": укажите skip или next").arg(value);
                return false;
            }
        } else if (!import && option == QLatin1String("--out")) {
            if (!takeValue())
                return false;
            options.file = value;
        } else if (!import && option == QLatin1String("--secrets")) {
            options.secrets = true;
        } else if (import && !option.startsWith(QLatin1Char('-')) && options.file.isEmpty()) {
            options.file = reader.Argument();
        } else {
            error = QStringLiteral("Неизвестный параметр: %1").arg(reader.Argument());
            return false;
        }
    }
    // Help returns before the required-option checks, so "import --help" alone succeeds.
    if (options.help)
        return true;
    // Only the first missing item is reported: the template is checked before the file.
    if (options.templateName.isEmpty())
        error = QStringLiteral("Не указан шаблон (--template)");
    else if (options.file.trimmed().isEmpty())
        error = import ? QStringLiteral("Не указан файл таблицы") : QStringLiteral("Не указан файл для выгрузки (--out)");
    return error.isEmpty();
}

// Prints the error and the help hint for the named command and gives exit 2 (kProduceUsage).
int Usage(QTextStream &err, const QString &error, const char *command)
{
    err << error << "\n" << QStringLiteral("Список параметров: ormena %1 --help").arg(QLatin1String(command)) << "\n";
    err.flush();
    return kProduceUsage;
}

// Opens the database the options name and finds their template. A request
// that names a missing file or template is printed, and false returned (exit 2).
bool OpenTemplate(const TableOptions &options, bool writable, QTextStream &err, ProduceDatabase &database,
                  int &templateId)
{
    // Only BatchRequestError is caught here, returning false so the caller exits with 2; any other
    // exception goes up to the caller's own catch.
    try {
        database = OpenProduceDatabase(options.database, writable);
        templateId = BatchSource(*database.connection).TemplateByName(options.templateName).id;
        return true;
    } catch (const BatchRequestError &wrong) {
        err << Lines(wrong.Message()) << "\n";
        err.flush();
        return false;
    }
}

} // namespace

// The %1 in both places is filled with kImportDocumentLimit, so the help always shows the limit
// the code uses.
QString ImportHelpText()
{
    return QStringLiteral(
        "Использование:\n"
        "  ormena import --template НАЗВАНИЕ ФАЙЛ [--sheet ЛИСТ] [--dry-run] [--database ФАЙЛ|СТРОКА]\n"
        "                [--duplicates skip|next] [--name-column ЗАГОЛОВОК] [--add-fields] [--allow-large]\n"
        "\n"
        "Загружает документы шаблона из таблицы (.csv, .xlsx, .ods): строка таблицы - документ.\n"
        "Первая строка - заголовки столбцов: имя поля (с \"&\" или без, регистр не важен), «№»\n"
        "(или Npp) - номер документа, «Название» (или Name) - название. Без номера документ\n"
        "получает следующий номер после последнего. Все строки записываются вместе или ни одна.\n"
        "Столбцы НОМДОК, НШ и НД не загружаются: эти значения программа ставит сама.\n"
        "В CSV значение, начинающееся с апострофа, за которым идёт =, +, -, @, табуляция или\n"
        "апостроф, загружается без первого апострофа (так его выгружает ormena export).\n"
        "\n"
        "Параметры:\n"
        "  --template НАЗВАНИЕ  название шаблона (как в списке шаблонов)\n"
        "  --sheet ЛИСТ         лист книги (по умолчанию первый)\n"
        "  --dry-run            только показать, что будет загружено, и ошибки; ничего не записывать\n"
        "  --duplicates skip|next  номер, который уже есть: skip - строку пропустить (по умолчанию),\n"
        "                       next - дать следующий свободный номер\n"
        "  --name-column ЗАГОЛОВОК  столбец для названий, если в таблице нет «Название»\n"
        "  --add-fields         столбцы, не совпавшие ни с одним полем, добавить в поля шаблона\n"
        "  --allow-large        загрузить таблицу, в которой больше %1 документов\n"
        "                       (без него такая таблица не загружается)\n"
        "  --database ФАЙЛ|СТРОКА  база данных, как у ormena produce\n"
        "  --help               эта справка\n"
        "\n"
        "Код завершения: 0 - документы загружены (или при --dry-run ошибок нет), 1 - в таблице\n"
        "ошибки, документов больше %1 без --allow-large или запись не удалась (ничего не\n"
        "записано), 2 - неверные параметры.\n")
        .arg(kImportDocumentLimit);
}

QString ExportHelpText()
{
    return QStringLiteral(
        "Использование:\n"
        "  ormena export --template НАЗВАНИЕ --out ФАЙЛ [--secrets] [--database ФАЙЛ|СТРОКА]\n"
        "\n"
        "Выгружает документы шаблона со значениями полей в таблицу (.csv, .xlsx, .ods):\n"
        "«№», «Название», затем поля шаблона. Файл создаётся с правами 0600; существующий\n"
        "файл не заменяется. CSV - UTF-8 с меткой BOM, разделитель \";\"; перед значением,\n"
        "которое начинается с =, +, -, @, табуляции или апострофа, ставится апостроф, чтобы\n"
        "таблица не приняла его за формулу (ormena import его снимает). Значение с\n"
        "управляющим символом, которого формат не сохраняет, выгружается только в .xlsx.\n"
        "\n"
        "Параметры:\n"
        "  --template НАЗВАНИЕ  название шаблона\n"
        "  --out ФАЙЛ           файл таблицы; формат по расширению\n"
        "  --secrets            выгрузить и значения секретных полей (по умолчанию они пустые)\n"
        "  --database ФАЙЛ|СТРОКА  база данных, как у ormena produce\n"
        "  --help               эта справка\n"
        "\n"
        "Код завершения: 0 - выгружено, 1 - ошибка записи, 2 - неверные параметры.\n");
}

int RunImport(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    TableOptions options;
    QString error;
    if (!Parse(arguments, true, options, error))
        return Usage(err, error, "import");
    if (options.help) {
        out << ImportHelpText();
        out.flush();
        return kProduceOk;
    }
    try {
        ProduceDatabase database;
        TableImportRequest request;
        // The database is opened for writing only when something will be written; a dry run opens
        // it read-only.
        if (!OpenTemplate(options, !options.dryRun, err, database, request.templateId))
            return kProduceUsage;
        request.path = options.file;
        request.sheet = options.sheet;
        request.options.duplicates = options.duplicates;
        request.options.addUnmatched = options.addFields;
        request.allowLarge = options.allowLarge;
        TableImportPreview preview = PreviewTableImport(*database.connection, request, 0);
        // The column title is compared without case. If several columns share it, the last one
        // wins. The preview is then made again so that its roles and counts take the name column
        // into account.
        if (!options.nameColumn.isEmpty()) {
            int found = -1;
            for (const ImportColumn &column : std::as_const(preview.columns))
                if (column.title.compare(options.nameColumn, Qt::CaseInsensitive) == 0)
                    found = column.column;
            if (found < 0) {
                err << QStringLiteral("В таблице нет столбца «%1»").arg(options.nameColumn) << "\n";
                err.flush();
                return kProduceUsage;
            }
            request.options.nameColumn = found;
            preview = PreviewTableImport(*database.connection, request, 0);
        }
        QStringList matched;
        for (const ImportColumn &column : std::as_const(preview.columns))
            if (column.role == ImportColumn::Role::Field)
                matched << column.title;
        out << QStringLiteral("Столбцы для полей: %1").arg(matched.isEmpty() ? QStringLiteral("нет") : matched.join(QStringLiteral(", ")))
            << "\n";
        if (!preview.unmatched.isEmpty())
            out << QStringLiteral("Столбцы без поля (не загружаются; --add-fields добавит их в поля шаблона): %1")
                       .arg(preview.unmatched.join(QStringLiteral(", ")))
                << "\n";
        // Blocking problems go to err marked "ОШИБКА", the others to out marked "Замечание".
        for (const ImportProblem &problem : std::as_const(preview.problems))
            (problem.blocking ? err : out) << (problem.blocking ? QStringLiteral("ОШИБКА: ") : QStringLiteral("Замечание: "))
                                           << Lines(problem.Text()) << "\n";
        // The preview may list fewer problems than it counted; the rest are summed up, e.g. 120
        // counted and 100 listed prints "... и ещё замечаний: 20".
        if (preview.problemCount > preview.problems.size())
            err << QStringLiteral("... и ещё замечаний: %1").arg(preview.problemCount - preview.problems.size()) << "\n";
        // Any blocking problem ends the run before anything is written, with exit 1.
        if (preview.blocked) {
            err << QStringLiteral("Документы не загружены: исправьте ошибки в таблице") << "\n";
            err.flush();
            out.flush();
            return kProduceFailed;
        }
        // A large table is refused here unless --allow-large was given, even though allowLarge
        // already went into the request.
        if (preview.large && !options.allowLarge) {
            err << Lines(LargeImportText(preview.documents)) << "\n"
                << QStringLiteral("Документы не загружены; чтобы загрузить все, укажите --allow-large") << "\n";
            err.flush();
            out.flush();
            return kProduceFailed;
        }
        // A dry run ends with exit 0 after the preview as long as nothing blocked; remarks that
        // are not blocking do not change the code.
        if (options.dryRun) {
            out << QStringLiteral("Будет добавлено документов: %1, пропущено строк: %2 (проверка, ничего не записано)")
                       .arg(preview.documents)
                       .arg(preview.skipped)
                << "\n";
            out.flush();
            return kProduceOk;
        }
        // The load gets the same request as the preview, together with the digest the last preview
        // produced.
        const int added = LoadTableImport(*database.connection, request, preview.digest);
        out << QStringLiteral("Добавлено документов: %1, пропущено строк: %2").arg(added).arg(preview.skipped) << "\n";
        out.flush();
        return kProduceOk;
    } catch (const OrmenaError &failure) {
        // out is flushed first, so the lines already printed come before the error message.
        out.flush();
        err << Lines(failure.Message()) << "\n";
        err.flush();
        return kProduceFailed;
    }
}

int RunExport(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    TableOptions options;
    QString error;
    if (!Parse(arguments, false, options, error))
        return Usage(err, error, "export");
    if (options.help) {
        out << ExportHelpText();
        out.flush();
        return kProduceOk;
    }
    try {
        ProduceDatabase database;
        TableExportRequest request;
        // Export only reads, so the database is opened without write access.
        if (!OpenTemplate(options, false, err, database, request.templateId))
            return kProduceUsage;
        request.path = options.file;
        request.writeSecrets = options.secrets;
        const int written = ExportTable(*database.connection, request);
        out << QStringLiteral("Выгружено документов: %1 в %2").arg(written).arg(options.file) << "\n";
        // The notice appears only when secrets were not asked for and the template's documents
        // hold secret values.
        if (!options.secrets && ExportHasSecretValues(*database.connection, request))
            out << QStringLiteral("Значения секретных полей оставлены пустыми (--secrets выгрузит их)") << "\n";
        out.flush();
        return kProduceOk;
    } catch (const OrmenaError &failure) {
        err << Lines(failure.Message()) << "\n";
        err.flush();
        return kProduceFailed;
    }
}

// Binds the command to the process's standard output and error streams.
int RunImportCommand(const QStringList &arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    return RunImport(arguments, out, err);
}

int RunExportCommand(const QStringList &arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    return RunExport(arguments, out, err);
}
