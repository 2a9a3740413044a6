#include "app/produce_command.h"

#include "app/template_places_settings.h"
#include "common/errors.h"
#include "db/sqlite_engine.h"
#include "docs/batch_source.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

QString Lines(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

QString Reason(const std::exception &error)
{
    if (const auto *ormena = dynamic_cast<const OrmenaError *>(&error))
        return ormena->message();
    return QString::fromUtf8(error.what());
}

} // namespace

QString ProduceHelpText()
{
    return QStringLiteral(
        "Использование:\n"
        "  ormena produce --template НАЗВАНИЕ (--document НОМЕР ... | --all) --format same|pdf|both --out ПАПКА\n"
        "                 [--database ФАЙЛ] [--secret-empty]\n"
        "\n"
        "Формирует документы шаблона, каждый со своими значениями, и записывает их в папку\n"
        "под именами \"<№> <Название>\". Существующие файлы не заменяются: к имени добавляется номер.\n"
        "\n"
        "Параметры:\n"
        "  --template НАЗВАНИЕ  название шаблона (как в списке шаблонов)\n"
        "  --document НОМЕР     номер документа шаблона; можно указать несколько раз\n"
        "  --all                все документы шаблона\n"
        "  --format same|pdf|both  same - формат шаблона, pdf - PDF, both - оба\n"
        "  --out ПАПКА          папка для документов (создаётся, если её нет)\n"
        "  --database ФАЙЛ      база данных; по умолчанию Ormena.mdb текущей папки.\n"
        "                       Шаблоны берутся из папки Shablon рядом с базой.\n"
        "  --secret-empty       секретные поля оставить пустыми\n"
        "  --help               эта справка\n"
        "\n"
        "Код завершения: 0 - все документы сформированы, 1 - были ошибки или в документах\n"
        "остались метки без значений, 2 - неверные параметры командной строки.\n");
}

bool ParseProduceOptions(const QStringList &arguments, ProduceOptions &options, QString &error)
{
    options = ProduceOptions();
    bool formatGiven = false;
    for (int i = 0; i < arguments.size(); ++i) {
        QString option = arguments.at(i);
        QString value;
        bool inlineValue = false;
        if (option.startsWith(QLatin1String("--")) && option.contains(QLatin1Char('='))) {
            value = option.mid(option.indexOf(QLatin1Char('=')) + 1);
            option = option.left(option.indexOf(QLatin1Char('=')));
            inlineValue = true;
        }
        auto takeValue = [&]() -> bool {
            if (inlineValue)
                return true;
            if (i + 1 >= arguments.size()) {
                error = QStringLiteral("Не указано значение параметра %1").arg(option);
                return false;
            }
            value = arguments.at(++i);
            return true;
        };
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
            if (!ok || number <= 0) {
                error = QStringLiteral("Номер документа должен быть целым положительным числом: %1").arg(value);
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
            error = QStringLiteral("Неизвестный параметр: %1").arg(arguments.at(i));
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
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/ormena");
    QDir().mkpath(cache);
    // The office of one produce run ends with that run, so a second run at the
    // same time must not share it: the run that holds the lock takes the kept
    // profile (a warm start), any other one a pipe and a profile of its own.
    static QLockFile shared(cache + QStringLiteral("/libreoffice-produce-profile.lock"));
    shared.setStaleLockTime(0);
    if (shared.isLocked() || shared.tryLock(0)) {
        settings.pipeName = QStringLiteral("ormena-produce-%1").arg(getuid());
        settings.profileDir = cache + QStringLiteral("/libreoffice-produce-profile");
    } else {
        settings.pipeName = QStringLiteral("ormena-produce-%1-%2").arg(getuid()).arg(getpid());
        settings.profileDir = cache + QStringLiteral("/libreoffice-produce-profile-%1").arg(getpid());
    }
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

    const QString database = QFileInfo(options.database.isEmpty() ? QDir::currentPath() + QStringLiteral("/Ormena.mdb")
                                                                  : options.database)
                                 .absoluteFilePath();
    BatchSummary summary;
    try {
        LoadTemplatePlacesFromSettings();
        // Read-only, and without the single-instance lock: the interactive
        // program may be working on the same file.
        SqliteConnection connection;
        connection.setConnectionString(QStringLiteral("Data Source=") + database + QStringLiteral(";Mode=Read"));
        connection.open();
        BatchSource source(connection);
        const BatchTemplate entry = source.TemplateByName(options.templateName);
        BatchRequest request;
        request.templatePath = BatchTemplatePath(QFileInfo(database).absolutePath() + QStringLiteral("/Shablon"), entry);
        request.documents = options.all ? source.Documents(entry.id)
                                        : source.DocumentsWithNumbers(entry.id, options.documentNumbers);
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
        summary = producer.Run(request, {}, [&out, &request](int index, const BatchItem &item) {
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
    return summary.failed() == 0 && summary.withMarkersLeft() == 0 && !summary.cancelled ? kProduceOk
                                                                                          : kProduceFailed;
}

int RunProduceCommand(const QStringList &arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    return RunProduce(arguments, out, err, ProduceOfficeSettings());
}
