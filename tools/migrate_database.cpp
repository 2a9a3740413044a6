// ormena-migrate: moves an office's data from one database to another, in
// either direction between an Ormena.mdb file and a PostgreSQL server.
// Usage: ormena-migrate FROM TO   (each an .mdb path or a libpq connection
// string / postgres:// URI; the password comes from ~/.pgpass or PGPASSWORD).
// The target must be new or empty (a file that does not exist yet, an empty
// file or database, or an Ormena database without data); it is checked
// read-only before anything is written. The source is read as one snapshot.
// Prints the rows copied per table; exit code 0 on success, 1 on failure
// (the target then holds nothing of the copy), 2 on wrong usage. No message
// shows a password.
#include "common/errors.h"
#include "common/message_box_presenter.h"
#include "db/engine/command_line_passwords.h"
#include "db/engine/connection_string_redaction.h"
#include "db/schema/database_migration.h"

#include <QApplication>
#include <QTextStream>

namespace {

// The schema check may want to show a message: it is printed, never shown.
class PrintedMessageBoxes : public MessageBoxPresenter {
public:
    explicit PrintedMessageBoxes(const QStringList &ends) : m_ends(ends) {}
    QMessageBox::StandardButton Present(const MessageBoxRequest &request) override
    {
        ++count;
        QTextStream(stderr) << request.caption << ": "
                            << RedactPasswords(request.text, m_ends).replace(QLatin1Char('\r'), QLatin1Char('\n'))
                            << Qt::endl;
        return request.escapeButton != QMessageBox::NoButton ? request.escapeButton : request.defaultButton;
    }
    int count = 0;

private:
    QStringList m_ends;
};

} // namespace

int main(int argc, char **argv)
{
    // A password in a connection string is wiped from the process's argument
    // memory at once (every user can read it there); the copy goes on.
    KeptArguments kept(argc, argv);
    ProtectCommandLinePasswords(argc, argv);
    argv = kept.Argv();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3) {
        err << "Использование: ormena-migrate ОТКУДА КУДА" << Qt::endl
            << "  каждый конец — файл Ormena.mdb или строка подключения к серверу PostgreSQL" << Qt::endl
            << "  (\"host=... dbname=... user=...\" или postgresql://...); пароль — из ~/.pgpass или PGPASSWORD." << Qt::endl
            << "  КУДА — новая или пустая база: файл, которого ещё нет, пустой файл или пустая база" << Qt::endl
            << "  на сервере, либо база Ormena без данных (в справочнике полей — только встроенные" << Qt::endl
            << "  поля). Базу с данными или с таблицами другой программы перенос не трогает." << Qt::endl
            << "  Исходная база читается одним снимком: работу с ней можно не прерывать." << Qt::endl;
        return 2;
    }
    PrintedMessageBoxes boxes({arguments.at(1), arguments.at(2)});
    MessageBoxPresenter *previous = InstallMessageBoxPresenter(&boxes);
    int result = 0;
    try {
        const QList<MigratedTable> tables = MigrateDatabase(arguments.at(1), arguments.at(2));
        qint64 total = 0;
        for (const MigratedTable &table : tables) {
            out << table.name << '\t' << table.rows << Qt::endl;
            total += table.rows;
        }
        out << "Перенесено записей: " << total << Qt::endl;
        if (boxes.count > 0)
            result = 1;
    } catch (const OrmenaError &error) {
        err << "Перенос не выполнен: "
            << RedactPasswords(error.Message(), {arguments.at(1), arguments.at(2)}).replace(QLatin1Char('\r'), QLatin1Char('\n'))
            << Qt::endl;
        result = 1;
    }
    InstallMessageBoxPresenter(previous);
    return result;
}
