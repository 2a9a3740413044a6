/*
 * Runs the backup and restore commands from a shell. Arguments are split into known options and
 * plain words, and the database is chosen from --database, the shared connection setting or
 * Ormena.mdb of the current folder. The work itself goes to TDatabaseBackup or the checked-copy
 * writers. A refusal before any work goes through Usage with kBackupUsage, an OrmenaError during
 * the work is written to err with kBackupFailed, and success is written to out with kBackupOk. The
 * Command entries only bind the runners to stdout and stderr, so the runners can be given any
 * streams.
 */
#include "app/backup_command.h"

#include "app/automatic_backup.h"
#include "common/app_title.h"
#include "db/connection_factory.h"
#include "db/database_backup.h"
#include "db/engine/database_file_lock.h"
#include "db/postgres/postgres_engine.h"
#include "db/schema/command_database_check.h"
#include "db/schema/database_schema.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QTextStream>

#include <optional>

namespace {

// The call line printed under every backup refusal, after its reason.
const QString kBackupCall = QStringLiteral("Вызов: ormena backup [--database ФАЙЛ] [--out ФАЙЛ]");
const QString kRestoreCall = QStringLiteral("Вызов: ormena restore КОПИЯ [--database ФАЙЛ]");

// Message texts break lines with '\r'; a terminal needs '\n', so "a\rb" prints as two lines.
QString Lines(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// Reads "--name VALUE" and "--name=VALUE" options and plain words.
bool ParseArguments(const QStringList &arguments, const QStringList &names, QHash<QString, QString> &options,
                    QStringList &words, QString &error)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (!argument.startsWith(QLatin1String("--"))) {
            words.append(argument);
            continue;
        }
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        // For "--out=x.db" equals is 5, so the name is mid(2, 3) = "out"; without '=' the length
        // -1 takes the rest.
        const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2);
        if (!names.contains(name)) {
            error = QStringLiteral("Неизвестный параметр %1.").arg(argument);
            return false;
        }
        QString value;
        if (equals >= 0) {
            value = argument.mid(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // The next argument is used up as the value even when it starts with "--": in "--out
            // --database" the value of --out is "--database".
            value = arguments.at(++i);
        } else {
            error = QStringLiteral("После %1 нужно указать файл.").arg(argument);
            return false;
        }
        // A blank value or a second use of the same option is refused, so "--out a --out b" fails
        // instead of keeping one of them.
        if (value.trimmed().isEmpty() || options.contains(name)) {
            error = QStringLiteral("Параметр --%1 указан пустым или дважды.").arg(name);
            return false;
        }
        options.insert(name, value);
    }
    return true;
}

QString Shown(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QString SizeText(qint64 bytes)
{
    // The size is given in Russian with one decimal, using the traditional 1024-based units.
    return QLocale(QLocale::Russian).formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

bool IsDemoFile(const QString &path)
{
    // Only the file name is compared, ignoring case, so the demonstration file is matched in any
    // folder.
    return QFileInfo(path).fileName().compare(kDemoDatabaseFileName, Qt::CaseInsensitive) == 0;
}

// Each refusal writes its reason, then the call line, then flushes and returns kBackupUsage.
int Usage(QTextStream &err, const QString &reason, const QString &usage)
{
    err << reason << "\n" << usage << "\n";
    err.flush();
    return kBackupUsage;
}

} // namespace

int RunBackup(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QHash<QString, QString> options;
    QStringList words;
    QString error;
    if (!ParseArguments(arguments, {QStringLiteral("database"), QStringLiteral("out")}, options, words, error))
        return Usage(err, error, kBackupCall);
    // Backup takes no plain words; any such word is listed back in the refusal.
    if (!words.isEmpty())
        return Usage(err, QStringLiteral("Лишние аргументы: %1.").arg(words.join(QLatin1Char(' '))), kBackupCall);

    QString database = options.value(QStringLiteral("database"));
    const bool named = !database.isEmpty();
    if (!named)
        database = SharedDatabaseSetting();
    // The file case also covers a setting that is not a server string: without --database the file
    // is then Ormena.mdb of the current folder, not the file that setting names.
    const bool server = !database.isEmpty() && IsServerConnectionString(database);
    if (!server) {
        if (!named)
            database = QDir::current().filePath(kDatabaseFileName);
        database = QFileInfo(database).absoluteFilePath();
        // The demonstration file is refused before its existence is checked, so it never gets the
        // missing-file message.
        if (IsDemoFile(database))
            return Usage(err, QStringLiteral("Демонстрационная база данных не копируется."), kBackupCall);
        if (!QFileInfo(database).isFile())
            return Usage(err, QStringLiteral("Нет файла базы данных %1").arg(Shown(database)), kBackupCall);
    }
    const QString outFile = options.value(QStringLiteral("out"));
    // Only an existing folder is refused here; an --out path that does not exist yet is accepted.
    if (!outFile.isEmpty() && QFileInfo(outFile).isDir())
        return Usage(err,
                     QStringLiteral("%1 — это папка, а не файл: укажите после --out имя нового файла копии в ней.")
                         .arg(Shown(QFileInfo(outFile).absoluteFilePath())),
                     kBackupCall);

    // The time shown covers the integrity check as well as the copy and its check.
    QElapsedTimer timer;
    timer.start();
    try {
        // Other programs see the file is open: no restore replaces it meanwhile.
        std::optional<DatabaseFileUse> use;
        // The optional marks the file as in use only for the file case, and the mark lasts until
        // the try block is left by return or throw.
        if (!server)
            use.emplace(database);
        // The integrity check every command runs before it reads: a damaged
        // file is named as damaged, and no copy or folder is written.
        if (!server)
            VerifyCommandDatabaseFile(database);
        QString written;
        QString notice;
        if (!outFile.isEmpty()) {
            written = QFileInfo(outFile).absoluteFilePath();
            if (server)
                WriteCheckedServerCopy(database, written);
            else
                WriteCheckedCopy(database, written);
        } else if (server) {
            // The backup object is built for Ormena.mdb of the current folder, so a server copy's
            // place is derived from that path, not from the server.
            written = TDatabaseBackup(QDir::current().filePath(kDatabaseFileName), {}, BackupPolicyFromSettings())
                          .MakeServerCopy(database)
                          .path;
        } else {
            TDatabaseBackup backup(database, {}, BackupPolicyFromSettings());
            written = backup.MakeCopy().path;
            // Copies that went to the private folder: why not into "Backup" beside the file.
            notice = backup.FolderNotice();
        }
        // A negative count means no count is available, and the document part of the message is
        // then left out.
        const qint64 documents = DocumentCount(written);
        out << QStringLiteral("Резервная копия создана и проверена за %1 с: %2 (%3%4).")
                   .arg(SecondsText(timer.elapsed()), Shown(written), SizeText(QFileInfo(written).size()),
                        documents >= 0 ? QStringLiteral(", документов: %1").arg(documents) : QString())
            << "\n";
        if (!notice.isEmpty())
            out << Lines(notice) << "\n";
        out.flush();
        return kBackupOk;
    } catch (const OrmenaError &failure) {
        err << QStringLiteral("Резервная копия не создана. ") << Lines(failure.Message()) << "\n";
        err.flush();
        return kBackupFailed;
    }
}

int RunRestore(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QHash<QString, QString> options;
    QStringList words;
    QString error;
    if (!ParseArguments(arguments, {QStringLiteral("database")}, options, words, error))
        return Usage(err, error, kRestoreCall);
    // Exactly one plain word is needed: the copy to restore from.
    if (words.size() != 1)
        return Usage(err, QStringLiteral("Укажите один файл копии."), kRestoreCall);
    const QString copy = QFileInfo(words.first()).absoluteFilePath();
    if (!QFileInfo(copy).isFile())
        return Usage(err, QStringLiteral("Нет файла копии %1").arg(Shown(copy)), kRestoreCall);
    QString database = options.value(QStringLiteral("database"));
    // With a shared database setting in place, a restore needs --database to name the file
    // explicitly.
    if (database.isEmpty() && !SharedDatabaseSetting().isEmpty())
        return Usage(err,
                     QStringLiteral("Рабочая база данных находится на сервере; её восстанавливает администратор "
                                    "средствами сервера (pg_restore, psql). Для файла укажите --database ФАЙЛ."),
                     kRestoreCall);
    if (!database.isEmpty() && IsServerConnectionString(database))
        return Usage(err, QStringLiteral("Команда восстанавливает только файл базы данных, не базу на сервере."),
                     kRestoreCall);
    // Without --database the target is Ormena.mdb of the current folder, made absolute like every
    // other path here.
    database = QFileInfo(database.isEmpty() ? QDir::current().filePath(kDatabaseFileName) : database).absoluteFilePath();
    if (IsDemoFile(database))
        return Usage(err, QStringLiteral("Демонстрационная база данных не восстанавливается из копий."), kRestoreCall);

    // The restore itself refuses while any other Ormena process (a window, a
    // command) has this file open, whichever database the user's window shows.
    try {
        // Restore returns the path where the replaced file was kept, or an empty string when it
        // kept none.
        const QString saved = TDatabaseBackup(database, {}, BackupPolicyFromSettings()).Restore(copy);
        out << QStringLiteral("База данных %1 восстановлена из копии %2.").arg(Shown(database), Shown(copy)) << "\n";
        if (!saved.isEmpty())
            out << QStringLiteral("Прежний файл сохранён как копия %1.").arg(Shown(saved)) << "\n";
        out.flush();
        return kBackupOk;
    } catch (const OrmenaError &failure) {
        err << QStringLiteral("Восстановление не выполнено. ") << Lines(failure.Message()) << "\n";
        err.flush();
        return kBackupFailed;
    }
}

int RunBackupCommand(const QStringList &arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    return RunBackup(arguments, out, err);
}

int RunRestoreCommand(const QStringList &arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    return RunRestore(arguments, out, err);
}
