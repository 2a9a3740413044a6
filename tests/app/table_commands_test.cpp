// "ormena import" and "ormena export" run in the process on a real database
// file: what they print, what they write and their exit codes.
#include "app/table_commands.h"
#include "db/connection_factory.h"
#include "db/schema/check_database.h"
#include "db/sqlite/sqlite_engine.h"
#include "docs/tables/table_import_plan.h"
#include "support/sql_helpers.h"
#include "support/temp_workspace.h"

#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

namespace {

// The result of one command: its exit code and everything it wrote to its output and error
// streams.
struct CommandRun {
    int code = 0;
    QString out;
    QString err;
};

// Runs RunImport or RunExport inside this process, with both streams writing into the returned
// strings, so no program is started.
CommandRun Command(bool import, const QStringList &arguments)
{
    CommandRun run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.code = import ? RunImport(arguments, out, err) : RunExport(arguments, out, err);
    return run;
}

} // namespace

TEST(TableCommands, ImportAndExportAsProduceEnds)
{
    TempWorkspace ws;
    // Prepares the database that the rest of the test opens as Ormena.mdb in the workspace.
    CheckDatabase();
    const QString database = ws.File(QStringLiteral("Ormena.mdb"));
    {
        // Scoped so the connection is closed before the commands open the same file.
        auto con = CreateConnection(QStringLiteral("Data Source=") + database);
        con->Open();
        RunSql(*con, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'dog.rtf')"));
        RunSql(*con, QStringLiteral("INSERT INTO SprField (Npp, Name, Skript) VALUES (4, 'ФИО', 'Фамилия')"));
        // Links the new field to template 1, which is the Договор row inserted just above in the
        // fresh database.
        RunSql(*con, QStringLiteral("INSERT INTO ShablonFld (Shablon_Id, SprField_Id, Npp) SELECT 1, Id, 1 FROM SprField WHERE Name = 'ФИО'"));
    }
    // Opens a fresh connection on each call and counts rows of Fio, which the cases treat as
    // stored documents.
    auto count = [&] {
        auto con = CreateConnection(QStringLiteral("Data Source=") + database);
        con->Open();
        return QueryScalar(*con, QStringLiteral("SELECT Count(*) FROM Fio")).toInt();
    };
    QFile table(ws.File(QStringLiteral("t.csv")));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    // Two documents: the first numbered 1, the second with no number. Importing twice gives 2,
    // then 3: the second run skips the row whose number 1 is taken and adds the unnumbered row
    // again.
    table.write("Npp;Name;&фио\n1;Первый;Иванов\n;Второй;Петров\n");
    table.close();
    QFile bad(ws.File(QStringLiteral("bad.csv")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The number "1,5" is not an integer, so the import stops at row 2, column A, with exit code
    // 1, and adds nothing.
    bad.write("№;Название;ФИО\n1,5;Первый;Иванов\n");
    bad.close();

    // One command run: its arguments, the expected exit code, a fragment of its output and the Fio
    // row count afterwards.
    struct Case {
        const char *name;
        bool import;
        QStringList arguments;
        int code;
        const char *printed; // a part of what is printed (out and err)
        int documents;       // in the database afterwards
    };
    const QString t = ws.File(QStringLiteral("t.csv"));
    const QString out = ws.File(QStringLiteral("out.xlsx"));
    // The cases run in this order against one database, so each expected count follows from the
    // earlier cases: 0 until "import" makes it 2, and 3 after the second import. Code 2 marks bad
    // arguments or a missing template or file, and code 1 marks errors in the table or an output
    // file that already exists.
    const QList<Case> cases = {
        {"no template", true, {t}, 2, "Не указан шаблон (--template)", 0},
        {"unknown template", true, {"--template", "Акт", t, "--database", database}, 2, "Акт", 0},
        {"no database file", true, {"--template", "Договор", t, "--database", ws.File("нет.mdb")}, 2, "Нет файла базы данных", 0},
        {"dry run", true, {"--template", "Договор", t, "--dry-run", "--database", database}, 0,
         "Будет добавлено документов: 2", 0},
        {"errors in the table", true, {"--template", "Договор", ws.File("bad.csv"), "--database", database}, 1,
         "ОШИБКА: Строка 2, столбец A: номер «1,5» не является целым числом", 0},
        {"import", true, {"--template", "Договор", t, "--database", database}, 0, "Добавлено документов: 2", 2},
        {"import again: numbers taken, rows skipped", true, {"--template", "Договор", t, "--database", database}, 0,
         "Добавлено документов: 1, пропущено строк: 1", 3},
        {"export", false, {"--template", "Договор", "--out", out, "--database", database}, 0, "Выгружено документов: 3", 3},
        {"export over a file", false, {"--template", "Договор", "--out", out, "--database", database}, 1, "уже есть", 3},
    };
    for (const Case &c : cases) {
        // Names the current case in any failure message from this iteration.
        SCOPED_TRACE(c.name);
        const CommandRun run = Command(c.import, c.arguments);
        EXPECT_EQ(run.code, c.code) << run.out.toStdString() << run.err.toStdString();
        // Output and error are joined because some messages go to one stream and some to the
        // other.
        EXPECT_TRUE((run.out + run.err).contains(QString::fromUtf8(c.printed))) << run.out.toStdString() << run.err.toStdString();
        // The count is checked after every case, so a refused or dry run that wrote anything is
        // caught right there.
        EXPECT_EQ(count(), c.documents);
    }
}

// A table past the limit of one load is refused unless --allow-large is
// given, which --help names.
TEST(TableCommands, ImportPastTheLimitWantsAllowLarge)
{
    // A fresh workspace and database, so the count starts at 0 here.
    TempWorkspace ws;
    CheckDatabase();
    const QString database = ws.File(QStringLiteral("Ormena.mdb"));
    {
        auto con = CreateConnection(QStringLiteral("Data Source=") + database);
        con->Open();
        RunSql(*con, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'dog.rtf')"));
    }
    auto count = [&] {
        auto con = CreateConnection(QStringLiteral("Data Source=") + database);
        con->Open();
        return QueryScalar(*con, QStringLiteral("SELECT Count(*) FROM Fio")).toInt();
    };
    QFile table(ws.File(QStringLiteral("large.csv")));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    QByteArray rows = "№;Название\n";
    // One row more than the limit, each row numbered with the name Д, so every row would be a new
    // document.
    for (int i = 1; i <= kImportDocumentLimit + 1; ++i)
        rows += QByteArray::number(i) + ";Д\n";
    table.write(rows);
    table.close();
    // The message names 100001 rows against 100000, which is the row count the loop above writes.
    const QString refused = QStringLiteral("В таблице документов: 100001 - больше 100000, которые загружаются без "
                                           "подтверждения. Проверьте, тот ли это файл и лист\n"
                                           "Документы не загружены; чтобы загрузить все, укажите --allow-large");
    struct Case {
        const char *name;
        QStringList arguments;
        int code;
        QString printed;
        int documents;
    };
    // In order: a plain run and a dry run are both refused with code 1 and add nothing,
    // --allow-large loads every row, and --help prints the option's line and leaves the count as
    // it was.
    const QList<Case> cases = {
        {"refused", {"--template", "Договор", table.fileName(), "--database", database}, 1, refused, 0},
        {"a dry run refused too", {"--template", "Договор", table.fileName(), "--dry-run", "--database", database}, 1,
         refused, 0},
        {"allowed", {"--template", "Договор", table.fileName(), "--allow-large", "--database", database}, 0,
         QStringLiteral("Добавлено документов: 100001"), kImportDocumentLimit + 1},
        {"--help", {"--help"}, 0, QStringLiteral("  --allow-large        загрузить таблицу, в которой больше 100000 документов"),
         kImportDocumentLimit + 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CommandRun run = Command(true, c.arguments);
        EXPECT_EQ(run.code, c.code) << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE((run.out + run.err).contains(c.printed)) << run.out.toStdString() << run.err.toStdString();
        EXPECT_EQ(count(), c.documents);
    }
}
