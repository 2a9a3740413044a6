#include "app/produce_command.h"

#include "app/command_option_reader.h"
#include "app/template_places_settings.h"
#include "common/errors.h"
#include "common/file_utils.h"
#include "common/settings_store.h"
#include "db/connection_factory.h"
#include "db/engine/db_connection.h"
#include "db/postgres/postgres_engine.h"
#include "db/schema/command_database_check.h"
#include "db/schema/database_schema.h"
#include "docs/batch/batch_source.h"
#include "docs/fill/fill_route.h"
#include "docs/generation/working_copies.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// The signal that asked the run to stop (SIGINT, SIGTERM, SIGHUP), 0 while none did.
volatile std::sig_atomic_t g_stopSignal = 0;

void RememberStopSignal(int signal)
{
    g_stopSignal = signal;
}

// Stops the run at the next document on SIGINT, SIGTERM or SIGHUP, so that the
// document being made is finished or removed and the office is ended. The
// handler is taken away at its first call: a second signal stops at once.
class StopSignals {
public:
    StopSignals()
    {
        struct sigaction action {};
        action.sa_handler = &RememberStopSignal;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < 3; ++i)
            sigaction(kSignals[i], &action, &m_previous[i]);
    }
    ~StopSignals()
    {
        for (int i = 0; i < 3; ++i)
            sigaction(kSignals[i], &m_previous[i], nullptr);
    }
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

private:
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction m_previous[3] {};
};

// The database the run reads, chosen as the program chooses it: --database
// (a file, or a server's connection string), else the server the environment
// or the settings name, else Ormena.mdb of the current folder. Opened
// read-only; the template folder is Shablon beside a named file, otherwise
// Shablon of the current folder, where the program looks for it.
} // namespace

ProduceDatabase OpenProduceDatabase(const QString &named, bool writable)
{
    QString server;
    QString file;
    if (!named.isEmpty()) {
        if (!QFileInfo::exists(named) && IsServerConnectionString(named))
            server = named.trimmed();
        else
            file = QFileInfo(named).absoluteFilePath();
    } else {
        server = SharedDatabaseSetting();
        if (server.isEmpty()) {
            file = QDir::current().absoluteFilePath(kDatabaseFileName);
        } else if (!IsServerConnectionString(server)) {
            // A file's connection string: the file, opened for reading as any other.
            const QString source = ConnectionStringValue(server, QStringLiteral("Data Source=")).trimmed();
            file = QFileInfo(source.isEmpty() ? server : source).absoluteFilePath();
            server.clear();
        }
    }
    ProduceDatabase database;
    database.templateDir = QDir::current().absoluteFilePath(QStringLiteral("Shablon"));
    if (!server.isEmpty()) {
        database.connection = CreateConnection(server);
        database.connection->Open();
        // Reads only, as the file is opened for reading.
        if (auto *postgres = qobject_cast<PostgresConnection *>(database.connection.get()))
            if (!writable)
                postgres->ExecuteNative(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"));
    } else {
        // A command that writes never creates a database: a mistyped name is an error.
        if (writable && !QFileInfo(file).isFile())
            throw BatchRequestError(QStringLiteral("Нет файла базы данных %1").arg(QDir::toNativeSeparators(file)));
        // The check the window program runs at its start: a damaged, empty or
        // foreign file is refused before a single document is made from it.
        VerifyCommandDatabaseFile(file);
        database.connection = CreateConnection(QStringLiteral("Data Source=") + file
                                               + (writable ? QString() : QStringLiteral(";Mode=Read")));
        database.connection->Open();
        if (!named.isEmpty())
            database.templateDir = QFileInfo(file).absolutePath() + QStringLiteral("/Shablon");
    }
    // Another program's database is named as such, never met as a failed statement.
    RequireOrmenaTables(*database.connection);
    return database;
}

namespace {

// The setting "fill every template through LibreOffice Writer", as the
// program's settings window keeps it.
bool FillThroughWordProcessorSetting()
{
    SettingsKeyCloser closer;
    return OpenSettingsKey(QStringLiteral("Data"))
        && SettingsKey()->ReadBool(QStringLiteral("FillThroughWordProcessor"), false);
}

QString Lines(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

QString Reason(const std::exception &error)
{
    if (const auto *ormena = dynamic_cast<const OrmenaError *>(&error))
        return ormena->Message();
    return QString::fromUtf8(error.what());
}

} // namespace

QString ProduceHelpText()
{
    return QStringLiteral(
        "Использование:\n"
        "  ormena produce --template НАЗВАНИЕ (--document НОМЕР ... | --all) --format same|pdf|both --out ПАПКА\n"
        "                 [--database ФАЙЛ|СТРОКА] [--secret-empty]\n"
        "\n"
        "Формирует документы шаблона, каждый со своими значениями, и записывает их в папку\n"
        "под именами \"<№> <Название>\". Существующие файлы не заменяются: к имени добавляется номер.\n"
        "\n"
        "Параметры:\n"
        "  --template НАЗВАНИЕ  название шаблона (как в списке шаблонов)\n"
        "  --document НОМЕР     номер документа шаблона (целое число, может быть отрицательным);\n"
        "                       можно указать несколько раз. Если этот номер у нескольких\n"
        "                       документов шаблона, формируются все они.\n"
        "  --all                все документы шаблона\n"
        "  --format same|pdf|both  same - формат шаблона, pdf - PDF, both - оба\n"
        "  --out ПАПКА          папка для документов (создаётся, если её нет)\n"
        "  --database ФАЙЛ|СТРОКА  файл базы данных или строка подключения к серверу\n"
        "                       (host=... dbname=... или postgresql://...; пароль не указывается,\n"
        "                       он берётся из ~/.pgpass или PGPASSWORD). По умолчанию та же\n"
        "                       база, что у программы: сервер из переменной ORMENA_DATABASE или\n"
        "                       из настроек, иначе Ormena.mdb текущей папки. Шаблоны берутся из\n"
        "                       папки Shablon рядом с указанным файлом, иначе из текущей папки.\n"
        "  --secret-empty       секретные поля оставить пустыми\n"
        "  --help               эта справка\n"
        "\n"
        "Настройка \"Заполнять все шаблоны через LibreOffice Writer\" действует и здесь.\n"
        "\n"
        "Код завершения: 0 - все документы сформированы, 1 - были ошибки или в документах\n"
        "остались метки без значений, 2 - неверные параметры: ошибка в командной строке,\n"
        "нет шаблона с таким названием (или их несколько), нет документа с указанным номером.\n"
        "Прерванная работа (Ctrl+C, SIGTERM) заканчивается после текущего документа,\n"
        "временные файлы удаляются, код завершения 128 + номер сигнала (130, 143).\n");
}

bool ParseProduceOptions(const QStringList &arguments, ProduceOptions &options, QString &error)
{
    options = ProduceOptions();
    bool formatGiven = false;
    CommandOptionReader reader(arguments);
    while (reader.Next()) {
        const QString &option = reader.Option();
        QString value;
        const auto takeValue = [&] { return reader.TakeValue(value, error); };
        if (option == QLatin1String("--help") || option == QLatin1String("-h")) {
            options.help = true;
        } else if (option == QLatin1String("--all")) {
            options.all = true;
        } else if (option == QLatin1String("--secret-empty")) {
            options.blankSecrets = true;
        } else if (option == QLatin1String("--template")) {
            if (!takeValue())
                return false;
            options.templateName = value.trimmed();
        } else if (option == QLatin1String("--document")) {
            if (!takeValue())
                return false;
            bool ok = false;
            const int number = value.trimmed().toInt(&ok);
            if (!ok) {
                error = QStringLiteral("Номер документа должен быть целым числом: %1").arg(value);
                return false;
            }
            options.documentNumbers.append(number);
        } else if (option == QLatin1String("--format")) {
            if (!takeValue())
                return false;
            if (!ParseBatchFormat(value, options.format)) {
                error = QStringLiteral("Неизвестный формат \"%1\": укажите same, pdf или both").arg(value);
                return false;
            }
            formatGiven = true;
        } else if (option == QLatin1String("--out")) {
            if (!takeValue())
                return false;
            options.outputDir = value;
        } else if (option == QLatin1String("--database")) {
            if (!takeValue())
                return false;
            options.database = value;
        } else {
            error = QStringLiteral("Неизвестный параметр: %1").arg(reader.Argument());
            return false;
        }
    }
    if (options.help)
        return true;
    if (options.templateName.isEmpty())
        error = QStringLiteral("Не указан шаблон (--template)");
    else if (options.all == !options.documentNumbers.isEmpty())
        error = QStringLiteral("Укажите либо --all, либо один или несколько --document");
    else if (!formatGiven)
        error = QStringLiteral("Не указан формат (--format same|pdf|both)");
    else if (options.outputDir.trimmed().isEmpty())
        error = QStringLiteral("Не указана папка для документов (--out)");
    else if (options.database.isEmpty() ? false : options.database.trimmed().isEmpty())
        error = QStringLiteral("Не указан файл базы данных (--database)");
    return error.isEmpty();
}

LibreOfficeSettings ProduceOfficeSettings()
{
    LibreOfficeSettings settings;
    settings.display = LibreOfficeSettings::Display::Headless;
    settings.stopWithProgram = true;
    // Each run has an office of its own: a pipe named for its process, so that
    // no run ever reaches, and at its end stops, the office of another run
    // (another HOME, another folder, the same user).
    settings.pipeName = QStringLiteral("ormena-produce-%1-%2").arg(getuid()).arg(getpid());
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/ormena");
    QDir().mkpath(cache);
    // One office per profile: the run that holds the lock takes the kept
    // profile (a warm start); any other one a profile of its own in the
    // private folder, removed at its end (and by the start-up clean-up when
    // the run was killed).
    static QLockFile shared(cache + QStringLiteral("/libreoffice-produce-profile.lock"));
    shared.setStaleLockTime(0);
    if (shared.isLocked() || shared.tryLock(0))
        settings.profileDir = cache + QStringLiteral("/libreoffice-produce-profile");
    else
        settings.profileDir = GetTempDir() + QStringLiteral("/batch_%1_office").arg(getpid());
    return settings;
}

int RunProduce(const QStringList &arguments, QTextStream &out, QTextStream &err, const LibreOfficeSettings &office)
{
    ProduceOptions options;
    QString error;
    if (!ParseProduceOptions(arguments, options, error)) {
        err << error << "\n" << QStringLiteral("Список параметров: ormena produce --help") << "\n";
        err.flush();
        return kProduceUsage;
    }
    if (options.help) {
        out << ProduceHelpText();
        out.flush();
        return kProduceOk;
    }

    BatchSummary summary;
    try {
        LoadTemplatePlacesFromSettings();
        SetFillThroughWordProcessor(FillThroughWordProcessorSetting());
        // Read-only, and without the single-instance lock: the interactive
        // program may be working on the same database.
        ProduceDatabase database;
        try {
            database = OpenProduceDatabase(options.database);
        } catch (const BatchRequestError &wrong) {
            err << Lines(wrong.Message()) << "\n";
            err.flush();
            return kProduceUsage;
        }
        BatchSource source(*database.connection);
        BatchRequest request;
        BatchTemplate entry;
        try {
            entry = source.TemplateByName(options.templateName);
            request.documents = options.all ? source.Documents(entry.id)
                                            : source.DocumentsWithNumbers(entry.id, options.documentNumbers);
        } catch (const BatchRequestError &wrong) {
            err << Lines(wrong.Message()) << "\n";
            err.flush();
            return kProduceUsage;
        }
        request.templatePath = BatchTemplatePath(database.templateDir, entry);
        request.outputDir = options.outputDir;
        request.format = options.format;
        request.blankSecrets = options.blankSecrets;
        if (request.documents.isEmpty()) {
            err << QStringLiteral("У шаблона \"%1\" нет документов").arg(entry.name) << "\n";
            err.flush();
            return kProduceFailed;
        }

        LibreOfficeClient word(office);
        BatchProducer producer(source, word);
        summary = producer.Run(
            request, [](int, const BatchDocument &) { return g_stopSignal == 0; },
            [&out, &request](int index, const BatchItem &item) {
                QString line = QStringLiteral("[%1/%2] № %3 %4: ")
                                   .arg(index + 1)
                                   .arg(request.documents.size())
                                   .arg(item.document.number, item.document.name);
                if (item.error.isEmpty()) {
                    QStringList names;
                    for (const QString &file : item.files)
                        names << QFileInfo(file).fileName();
                    line += names.join(QStringLiteral(", "));
                    if (!item.markersLeft.isEmpty())
                        line += QStringLiteral(" (остались метки: &") + item.markersLeft.join(QStringLiteral(", &"))
                            + QLatin1Char(')');
                } else {
                    line += QStringLiteral("ОШИБКА: ") + Lines(item.error).replace(QLatin1Char('\n'), QLatin1Char(' '));
                }
                out << line << "\n";
                out.flush();
            });
    } catch (const std::exception &e) {
        err << Lines(Reason(e)) << "\n";
        err.flush();
        return kProduceFailed;
    }
    out << Lines(summary.Text()) << "\n";
    out.flush();
    // A document with markers left is not the finished paper: the run did not succeed.
    return summary.Failed() == 0 && summary.WithMarkersLeft() == 0 && !summary.cancelled ? kProduceOk
                                                                                          : kProduceFailed;
}

int RunProduceCommand(const QStringList &arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Files left by runs that were killed go first; those of runs still going stay.
    RemoveLeftoverBatchFiles();
    int code = kProduceFailed;
    LibreOfficeSettings office;
    {
        const StopSignals stop;
        try {
            office = ProduceOfficeSettings();
        } catch (const OrmenaError &error) {
            err << Lines(error.Message()) << "\n";
            err.flush();
            return kProduceFailed;
        }
        code = RunProduce(arguments, out, err, office);
    }
    // A profile of this run's own goes with the run (its office has ended).
    if (QFileInfo(office.profileDir).fileName().startsWith(QLatin1String("batch_")))
        QDir(office.profileDir).removeRecursively();
    if (g_stopSignal != 0) {
        err << QStringLiteral("Работа прервана (сигнал %1).").arg(static_cast<int>(g_stopSignal)) << "\n";
        err.flush();
        return 128 + g_stopSignal;
    }
    return code;
}
