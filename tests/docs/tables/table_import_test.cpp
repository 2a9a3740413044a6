// Loading documents from a table: the plan's problems, the load into a real
// database (all rows or none), the spreadsheet quirks of Calc-made files, and
// documents -> export -> import into an empty template -> the same documents.
#include "docs/tables/table_export.h"
#include "docs/tables/table_import.h"
#include "table_database_fixture.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace {

QString Fixture(const QString &name)
{
    return QStringLiteral(ORMENA_SOURCE_DIR "/tests/docs/tables/") + name;
}

TableRow Row(qint64 number, QStringList cells)
{
    return {number, std::move(cells)};
}

} // namespace

TEST(ImportPlan, ProblemsCarryRowAndColumn)
{
    const QList<ImportField> fields = {{4, QStringLiteral("ФИО"), 1}, {6, QStringLiteral("АДРЕС"), 3},
                                       {3, QStringLiteral("НД"), 4}, {1, QStringLiteral("НОМДОК"), 5}};
    struct Case {
        const char *name;
        DuplicateChoice duplicates;
        QList<TableRow> rows;
        QStringList documents; // "row:number:name:values"
        QStringList problems;
        bool blocked;
    };
    const QString tooLong(256, QLatin1Char('x'));
    const QList<Case> cases = {
        {"numbers follow on from the last one; reserved fields filled", DuplicateChoice::Skip,
         {Row(2, {"", "Первый", "Иванов"}), Row(3, {"20", "Второй", "Петров"}), Row(5, {"", "Третий", ""})},
         {"2:8:Первый:Иванов,,Первый,8", "3:20:Второй:Петров,,Второй,20", "5:21:Третий:,,Третий,21"}, {}, false},
        {"a number that is not whole, a value too long, a name too long", DuplicateChoice::Skip,
         {Row(2, {"1,5", "А", "x"}), Row(3, {"2", "Б", tooLong}), Row(4, {"abc", QString(251, QLatin1Char('n'))})},
         {},
         {"Строка 2, столбец A: номер «1,5» не является целым числом",
          "Строка 3, столбец C: значение поля ФИО длиннее 255 символов (256), оно не сокращается",
          "Строка 4, столбец A: номер «abc» не является целым числом",
          "Строка 4, столбец B: название длиннее 250 символов (251), оно не сокращается"},
         true},
        {"duplicates skipped", DuplicateChoice::Skip,
         {Row(2, {"7", "Как старый"}), Row(3, {"9", "Девятый"}), Row(4, {"9", "Снова девятый"})},
         {"3:9:Девятый:,,Девятый,9"},
         {"Строка 2, столбец A: номер 7 уже есть у документа шаблона или строки выше, строка пропускается",
          "Строка 4, столбец A: номер 9 уже есть у документа шаблона или строки выше, строка пропускается"},
         false},
        {"duplicates given the next free number", DuplicateChoice::NextFree,
         {Row(2, {"7", "Как старый"}), Row(3, {"8", "Восьмой"})},
         {"2:8:Как старый:,,Как старый,8", "3:9:Восьмой:,,Восьмой,9"},
         {"Строка 2, столбец A: номер 7 уже есть у документа шаблона или строки выше, дан номер 8",
          "Строка 3, столбец A: номер 8 уже есть у документа шаблона или строки выше, дан номер 9"},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImportOptions options;
        options.duplicates = c.duplicates;
        ImportPlanner planner(fields, {7}, QStringLiteral("Договор"), options);
        planner.SetTitles(Row(1, {"№", "Название", "&фио", "Телефон"}));
        QStringList documents;
        for (const TableRow &row : c.rows) {
            ImportedDocument document;
            if (planner.Row(row, document))
                documents << QStringLiteral("%1:%2:%3:%4").arg(document.row).arg(document.number).arg(document.name,
                                                                                                      document.values.join(QLatin1Char(',')));
        }
        QStringList problems;
        for (const ImportProblem &problem : planner.Problems())
            problems << problem.Text();
        EXPECT_EQ(documents, c.documents);
        EXPECT_EQ(problems, c.problems);
        EXPECT_EQ(planner.Blocked(), c.blocked);
        EXPECT_EQ(planner.UnmatchedTitles(), QStringList{QStringLiteral("Телефон")});
    }
}

TEST(ImportPlan, TitleRowIsRequired)
{
    ImportPlanner planner({{4, QStringLiteral("ФИО"), 1}}, {}, QStringLiteral("Договор"), {});
    try {
        planner.SetTitles(Row(1, {"1", "Иванов", "05.03.2026"}));
        ADD_FAILURE() << "values taken for titles";
    } catch (const TableReadError &error) {
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral("В таблице нет строки заголовков: в строке 1")))
            << error.Message().toStdString();
    }
    // Titles that match nothing block the load; without «Название» a note says so.
    ImportPlanner other({{4, QStringLiteral("ФИО"), 1}}, {}, QStringLiteral("Договор"), {});
    other.SetTitles(Row(1, {"Фамилия", "Телефон"}));
    EXPECT_TRUE(other.Blocked());
    ASSERT_EQ(other.Problems().size(), 2);
    EXPECT_EQ(other.Problems().at(0).Text(),
              QStringLiteral("Строка 1: ни один заголовок не совпадает с полем шаблона, «№» или «Название»"));
}

TEST_F(TableDatabaseTest, CalcQuirksLoadAsTheCellsShowThem)
{
    Sql(QStringLiteral("INSERT INTO SprField (Npp, Name, Skript) VALUES (7, 'ДАТА', 'Дата'), (8, 'СУММА', 'Сумма'), "
                       "(9, 'ИТОГ', 'Итог'), (10, 'ОТДЕЛ', 'Отдел')"));
    Sql(QStringLiteral("INSERT INTO ShablonFld (Shablon_Id, SprField_Id, Npp) SELECT 2, Id, Npp FROM SprField "
                       "WHERE Name IN ('ФИО', 'АДРЕС', 'ДАТА', 'СУММА', 'ИТОГ', 'ОТДЕЛ')"));
    const QStringList expected = {
        "1|Договор Иванова|АДРЕС=г. Москва,\nул. Ленина; д. \"5\"|ДАТА=05.03.2026|ИТОГ=2469,00|ОТДЕЛ=Бухгалтерия|"
        "СУММА=1234,50|ФИО=Иванов Иван Иванович",
        "2|Договор Петровой|АДРЕС=|ДАТА=31.12.1999|ИТОГ=0,10|ОТДЕЛ=|СУММА=0,05|ФИО=Петрова Анна",
        "3|Общий|АДРЕС=|ДАТА=|ИТОГ=|ОТДЕЛ=|СУММА=|ФИО=Сидоров и Ко",
    };
    for (const char *file : {"quirks.xlsx", "quirks.ods", "quirks-1251.csv", "quirks-bom.csv"}) {
        SCOPED_TRACE(file);
        Sql(QStringLiteral("DELETE FROM FioValue WHERE Shablon_Id = 2"));
        Sql(QStringLiteral("DELETE FROM Fio WHERE Shablon_Id = 2"));
        TableImportRequest request;
        request.templateId = 2;
        request.path = Fixture(QString::fromUtf8(file));
        if (!request.path.endsWith(QLatin1String(".csv")))
            request.sheet = QStringLiteral("Сотрудники");
        const TableImportPreview preview = PreviewTableImport(*con, request);
        EXPECT_FALSE(preview.blocked);
        EXPECT_EQ(preview.documents, 3);
        EXPECT_EQ(LoadTableImport(*con, request, preview.digest), 3);
        EXPECT_EQ(Documents(2).join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    }
}

TEST_F(TableDatabaseTest, LoadWritesAllRowsOrNone)
{
    const QString path = Write(QStringLiteral("t.csv"),
                               "№;Название;ФИО;Телефон\n1;А;Иванов;1\n2;Б;Петров;2\n3;ОТКАЗ;Сидоров;3\n4;Г;Орлов;4\n");
    // The database refuses the third row in the middle of the load.
    Sql(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Fio WHEN NEW.Name = 'ОТКАЗ' "
                       "BEGIN SELECT RAISE(ABORT, 'строка отвергнута'); END"));
    const QVariant fields = Value(QStringLiteral("SELECT Count(*) FROM SprField"));
    TableImportRequest request;
    request.templateId = 2;
    request.path = path;
    request.options.addUnmatched = true; // the new field "Телефон" is rolled back too
    const TableImportPreview preview = PreviewTableImport(*con, request);
    ASSERT_FALSE(preview.blocked);
    EXPECT_EQ(preview.documents, 4);
    try {
        LoadTableImport(*con, request, preview.digest);
        ADD_FAILURE() << "loaded in spite of the refused row";
    } catch (const OrmenaError &error) {
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Документы не загружены, ничего не записано.")))
            << error.Message().toStdString();
    }
    EXPECT_EQ(Value(QStringLiteral("SELECT Count(*) FROM Fio WHERE Shablon_Id = 2")).toInt(), 0);
    EXPECT_EQ(Value(QStringLiteral("SELECT Count(*) FROM FioValue")).toInt(), 0);
    EXPECT_EQ(Value(QStringLiteral("SELECT Count(*) FROM SprField")), fields);
    EXPECT_EQ(Value(QStringLiteral("SELECT Count(*) FROM ShablonFld WHERE Shablon_Id = 2")).toInt(), 0);

    // A table that is damaged after its first rows: nothing is written either.
    Sql(QStringLiteral("DROP TRIGGER refuse"));
    request.path = Write(QStringLiteral("cut.csv"), "№;Название;ФИО\n1;А;Иванов\n2;Б;\"Петров\n");
    EXPECT_THROW(LoadTableImport(*con, request), OrmenaError);
    EXPECT_EQ(Value(QStringLiteral("SELECT Count(*) FROM Fio WHERE Shablon_Id = 2")).toInt(), 0);

    // A table changed after its preview is not loaded.
    request.path = Write(QStringLiteral("t2.csv"), "№;Название;ФИО\n1;А;Иванов\n");
    const TableImportPreview seen = PreviewTableImport(*con, request);
    Write(QStringLiteral("t2.csv"), "№;Название;ФИО\n1;А;Иванова\n");
    EXPECT_THROW(LoadTableImport(*con, request, seen.digest), OrmenaError);
    EXPECT_EQ(Value(QStringLiteral("SELECT Count(*) FROM Fio WHERE Shablon_Id = 2")).toInt(), 0);
}

TEST_F(TableDatabaseTest, BlockedPlanWritesNothing)
{
    TableImportRequest request;
    request.templateId = 1;
    request.path = Write(QStringLiteral("t.csv"), "№;Название;ФИО\n1;А;Иванов\nх;Б;Петров\n");
    const TableImportPreview preview = PreviewTableImport(*con, request);
    EXPECT_TRUE(preview.blocked);
    try {
        LoadTableImport(*con, request);
        ADD_FAILURE() << "loaded a table with errors";
    } catch (const OrmenaError &error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("Строка 3, столбец A: номер «х» не является целым числом")))
            << error.Message().toStdString();
    }
    EXPECT_EQ(Value(QStringLiteral("SELECT Count(*) FROM Fio WHERE Shablon_Id = 1")).toInt(), 1);
}

// Documents -> export -> import into an empty template -> the same documents.
TEST_F(TableDatabaseTest, RoundTripThroughEveryFormat)
{
    Sql(QStringLiteral("DELETE FROM Fio"));
    const QStringList values = {
        QStringLiteral("Иванов Иван"), QStringLiteral("4510 123456"), QStringLiteral("г. Москва;\nул. \"Тверская\", 1"),
        QStringLiteral("Петрова"), QString(), QStringLiteral("  отступ и\tтабуляция  "),
        QStringLiteral("=1+2"), QStringLiteral("007"), QString(255, QChar(u'ж')),
    };
    for (int d = 0; d < 3; ++d) {
        Sql(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, ?, ?)"),
            {d * 10 + 1, QStringLiteral("Документ %1; \"кавычки\"").arg(d)});
        const QVariant id = Value(QStringLiteral("SELECT Max(Id) FROM Fio"));
        int npp = 0;
        for (const QString &field : {QStringLiteral("ФИО"), QStringLiteral("ПАСПОРТ"), QStringLiteral("АДРЕС")}) {
            ++npp;
            const QString text = values.at(d * 3 + npp - 1);
            Sql(QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_) "
                               "SELECT 1, ?, Id, ?, ? FROM SprField WHERE Name = ?"),
                {id, npp, text.isNull() ? QVariant() : QVariant(text), field});
        }
        Sql(QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_) "
                           "SELECT 1, ?, Id, 4, Name FROM SprField WHERE Name = 'НД'"),
            {id});
    }
    const QStringList original = Documents(1);
    for (const char *suffix : {"csv", "xlsx", "ods"}) {
        SCOPED_TRACE(suffix);
        Sql(QStringLiteral("DELETE FROM FioValue WHERE Shablon_Id = 2"));
        Sql(QStringLiteral("DELETE FROM Fio WHERE Shablon_Id = 2"));
        Sql(QStringLiteral("DELETE FROM ShablonFld WHERE Shablon_Id = 2"));
        TableExportRequest out;
        out.templateId = 1;
        out.path = ws.File(QStringLiteral("out.") + QLatin1String(suffix));
        out.writeSecrets = true;
        QFile::remove(out.path);
        EXPECT_EQ(ExportTable(*con, out), 3);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(out.path).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        TableImportRequest in;
        in.templateId = 2;
        in.path = out.path;
        in.options.addUnmatched = true;
        const TableImportPreview preview = PreviewTableImport(*con, in);
        ASSERT_FALSE(preview.blocked) << preview.problems.value(0).Text().toStdString();
        EXPECT_EQ(LoadTableImport(*con, in, preview.digest), 3);
        // Every value, the reserved НД's empty one included, as it was.
        const QStringList copied = Documents(2);
        const QStringList &expected = original;
        EXPECT_EQ(copied.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    }
    // The selected documents only.
    TableExportRequest selected;
    selected.templateId = 1;
    selected.documentIds = {Value(QStringLiteral("SELECT Id FROM Fio WHERE Shablon_Id = 1 AND Npp = 11")).toInt()};
    selected.path = ws.File(QStringLiteral("selected.csv"));
    EXPECT_EQ(ExportTable(*con, selected), 1);
    std::unique_ptr<TableReader> reader = OpenTableReader(selected.path);
    TableRow row;
    QStringList numbers;
    while (reader->Next(row))
        numbers << row.cells.value(0);
    EXPECT_EQ(numbers, (QStringList{QStringLiteral("№"), QStringLiteral("11")}));
}

TEST_F(TableDatabaseTest, ExportLeavesSecretsEmptyAndNeverReplacesUnasked)
{
    Sql(QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_) "
                       "SELECT 1, 1, Id, 2, 'тайна' FROM SprField WHERE Name = 'ПАСПОРТ'"));
    TableExportRequest out;
    out.templateId = 1;
    out.path = ws.File(QStringLiteral("out.csv"));
    EXPECT_TRUE(ExportHasSecretValues(*con, out));
    EXPECT_EQ(ExportTable(*con, out), 1);
    QFile file(out.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF№;Название;"));
    EXPECT_FALSE(bytes.contains("тайна"));
    file.close();
    EXPECT_THROW(ExportTable(*con, out), OrmenaError);
    out.replace = true;
    out.writeSecrets = true;
    EXPECT_EQ(ExportTable(*con, out), 1);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("тайна"));
}
