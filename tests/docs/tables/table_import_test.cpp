// Loading documents from a table: the plan's problems, the load into a real
// database (all rows or none), the spreadsheet quirks of Calc-made files, and
// documents -> export -> import into an empty template -> the same documents.
#include "docs/tables/table_export.h"
#include "docs/tables/table_import.h"
#include "docs/tables/table_xlsx_writer.h"
#include "table_database_fixture.h"

#include <QFileInfo>

#include <chrono>
#include <thread>

#include <sys/stat.h>

namespace {

QString Fixture(const QString &name)
{
    // ORMENA_SOURCE_DIR is a string literal joined at compile time with the folder, so fixture
    // files are read from the source tree.
    return QStringLiteral(ORMENA_SOURCE_DIR "/tests/docs/tables/") + name;
}

TableRow Row(qint64 number, QStringList cells)
{
    return {number, std::move(cells)};
}

} // namespace

TEST(ImportPlan, ProblemsCarryRowAndColumn)
{
    // The titles below match ФИО through "&фио", ignoring case and the '&'. НД and НОМДОК have no
    // column of their own.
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
    // The first case traced: number 7 is taken, so row 2, which has no number, gets 8; row 3 keeps
    // its 20, and row 5 follows with 21. Each value list is ФИО, then АДРЕС (empty, since it has
    // no column), then НД set to the name and НОМДОК set to the number.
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
        // A fresh planner is made for each case and told that number 7 is taken. With Skip, the
        // row with 7 and the second row with 9 are dropped with one problem each. With NextFree, 7
        // becomes 8, and the next row's own 8, now taken, becomes 9.
        ImportPlanner planner(fields, {7}, QStringLiteral("Договор"), options);
        planner.SetTitles(Row(1, {"№", "Название", "&фио", "Телефон"}));
        QStringList documents;
        for (const TableRow &row : c.rows) {
            ImportedDocument document;
            // Row returns false for a row that gives no document. In the blocked case every row
            // has a problem, so the list stays empty. Problems are read from the planner only
            // after all rows.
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
        // Телефон matches no field in any case and is the only unmatched title; the № and Название
        // columns are not reported.
        EXPECT_EQ(planner.UnmatchedTitles(), QStringList{QStringLiteral("Телефон")});
    }
}

TEST(ImportPlan, TitleRowIsRequired)
{
    ImportPlanner planner({{4, QStringLiteral("ФИО"), 1}}, {}, QStringLiteral("Договор"), {});
    try {
        // A first row made only of values throws TableReadError naming row 1 instead of being
        // taken for titles.
        planner.SetTitles(Row(1, {"1", "Иванов", "05.03.2026"}));
        ADD_FAILURE() << "values taken for titles";
    } catch (const TableReadError &error) {
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral("В таблице нет строки заголовков: в строке 1")))
            << error.Message().toStdString();
    }
    // Titles that match nothing block the load; without «Название» a note says so.
    ImportPlanner other({{4, QStringLiteral("ФИО"), 1}}, {}, QStringLiteral("Договор"), {});
    // Neither title names a field, «№» or «Название», so the plan is blocked with two problems;
    // only the first problem's text is checked.
    other.SetTitles(Row(1, {"Фамилия", "Телефон"}));
    EXPECT_TRUE(other.Blocked());
    ASSERT_EQ(other.Problems().size(), 2);
    EXPECT_EQ(other.Problems().at(0).Text(),
              QStringLiteral("Строка 1: ни один заголовок не совпадает с полем шаблона, «№» или «Название»"));
}

// What the database takes decides: numbers up to the largest it holds, never
// wrapped past it; 255 characters counted as it counts them; the reserved
// fields set by the program, whatever their columns say; and a column with
// values but no title named, not dropped unseen.
TEST(ImportPlan, LimitsAndColumnsAsTheDatabaseHasThem)
{
    // НД and НОМДОК are the reserved fields: the planner fills them with the document's name and
    // number.
    const QList<ImportField> fields = {{4, QStringLiteral("ФИО"), 1}, {3, QStringLiteral("НД"), 2},
                                       {1, QStringLiteral("НОМДОК"), 3}};
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    struct Case {
        const char *name;
        QStringList titles;
        QList<TableRow> rows;
        QStringList documents; // "number:name:values"
        QStringList problems;
        bool blocked;
    };
    // The first case takes 2147483647; the row after it has no number and no successor, so it
    // blocks the plan while the first document stays. Numbers past either end are refused as
    // given, not wrapped. The smile cases count characters: 255 smiles fit in ФИО even though they
    // are 510 UTF-16 units, and 256 are reported with the count 256.
    const QList<Case> cases = {
        {"the largest number taken, then none follows it", {"№", "Название", "ФИО"},
         {Row(2, {"2147483647", "Последний", "А"}), Row(3, {"", "Следующий", "Б"})},
         {"2147483647:Последний:А,Последний,2147483647"},
         {"Строка 3, столбец A: следующего номера нет: 2147483647 - наибольший номер, который принимает база"},
         true},
        {"a number past the largest, or below the smallest", {"№", "Название", "ФИО"},
         {Row(2, {"2147483648", "А", "x"}), Row(3, {"-99999999999999999999", "Б", "y"})},
         {},
         {"Строка 2, столбец A: номер «2147483648» вне пределов, которые принимает база (от -2147483648 до 2147483647)",
          "Строка 3, столбец A: номер «-99999999999999999999» вне пределов, которые принимает база (от -2147483648 до "
          "2147483647)"},
         true},
        {"255 characters outside the BMP fit; 256 do not", {"№", "Название", "ФИО"},
         {Row(2, {"1", smile.repeated(250), smile.repeated(255)}), Row(3, {"2", "Б", smile.repeated(256)})},
         {QStringLiteral("1:%1:%2,%1,1").arg(smile.repeated(250), smile.repeated(255))},
         {"Строка 3, столбец C: значение поля ФИО длиннее 255 символов (256), оно не сокращается"},
         true},
        {"reserved columns are not loaded; the program's values stand", {"№", "Название", "&НД", "номдок", "ФИО"},
         {Row(2, {"5", "Договор", "чужое название", "99", "Иванов"})},
         {"5:Договор:Иванов,Договор,5"},
         {"Строка 1, столбец C: столбец «&НД» не загружается: значение поля НД программа ставит сама (название "
          "документа)",
          "Строка 1, столбец D: столбец «номдок» не загружается: значение поля НОМДОК программа ставит сама (номер "
          "документа)"},
         false},
        {"values under no title are named once per column", {"№", "Название", "", "ФИО"},
         {Row(2, {"1", "А", "", "Иванов"}), Row(3, {"2", "Б", "лишнее", "Петров", "", "ещё"}),
          Row(4, {"3", "В", "снова"})},
         {"1:А:Иванов,А,1", "2:Б:Петров,Б,2", "3:В:,В,3"},
         {"Строка 3, столбец C: у столбца нет заголовка, его значения не загружаются (первое: «лишнее»)",
          "Строка 3, столбец F: у столбца нет заголовка, его значения не загружаются (первое: «ещё»)"},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // In the reserved case, the «&НД» and «номдок» columns are named once, at row 1, and their
        // cells are ignored, giving Иванов, Договор, 5. Cells under an empty title or past the
        // last title are reported at the first row with a value: column C at row 3 («лишнее»,
        // since row 2's C is empty) and column F. Row 4's «снова» adds nothing.
        ImportPlanner planner(fields, {}, QStringLiteral("Договор"), {});
        planner.SetTitles(Row(1, c.titles));
        QStringList documents;
        for (const TableRow &row : c.rows) {
            ImportedDocument document;
            if (planner.Row(row, document))
                documents << QStringLiteral("%1:%2:%3").arg(document.number).arg(document.name,
                                                                                  document.values.join(QLatin1Char(',')));
        }
        QStringList problems;
        for (const ImportProblem &problem : planner.Problems())
            problems << problem.Text();
        // The lists are compared as joined text, so a mismatch prints every line at once.
        EXPECT_EQ(documents.join(QLatin1Char('\n')).toStdString(), c.documents.join(QLatin1Char('\n')).toStdString());
        EXPECT_EQ(problems.join(QLatin1Char('\n')).toStdString(), c.problems.join(QLatin1Char('\n')).toStdString());
        EXPECT_EQ(planner.Blocked(), c.blocked);
    }
    // A template without the reserved field gets it when columns are added,
    // with the program's value, not the column's.
    ImportOptions add;
    // With addUnmatched, the unmatched title НШ becomes a second field. The row's "Другой шаблон"
    // is not taken; the value is the template name given to the planner.
    add.addUnmatched = true;
    ImportPlanner adding({{4, QStringLiteral("ФИО"), 1}}, {}, QStringLiteral("Договор"), add);
    adding.SetTitles(Row(1, {"№", "Название", "НШ", "ФИО"}));
    ASSERT_EQ(adding.Fields().size(), 2);
    EXPECT_EQ(adding.Fields().at(1).name, QStringLiteral("НШ"));
    ImportedDocument document;
    ASSERT_TRUE(adding.Row(Row(2, {"1", "А", "Другой шаблон", "Иванов"}), document));
    EXPECT_EQ(document.values, (QStringList{"Иванов", "Договор"}));
}

TEST_F(TableDatabaseTest, CalcQuirksLoadAsTheCellsShowThem)
{
    // Template 2 gets date, sum, total and department fields besides ФИО and АДРЕС. The expected
    // lines list them by name, in the order Documents uses.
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
    // The same table comes in four files. Template 2's documents are deleted before each file, so
    // every load starts from an empty template and numbers 1 to 3 again. Only the spreadsheet
    // files are given the sheet name.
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
        // The digest from the preview is passed back, so the load is tied to the table the preview
        // read.
        EXPECT_EQ(LoadTableImport(*con, request, preview.digest), 3);
        EXPECT_EQ(Documents(2).join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    }
}

TEST_F(TableDatabaseTest, LoadWritesAllRowsOrNone)
{
    // The title row counts as row 1, so ОТКАЗ is on row 4. Телефон matches no field.
    const QString path = Write(QStringLiteral("t.csv"),
                               "№;Название;ФИО;Телефон\n1;А;Иванов;1\n2;Б;Петров;2\n3;ОТКАЗ;Сидоров;3\n4;Г;Орлов;4\n");
    // The database refuses the third row in the middle of the load.
    Sql(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Fio WHEN NEW.Name = 'ОТКАЗ' "
                       "BEGIN SELECT RAISE(ABORT, 'строка отвергнута'); END"));
    // SprField is counted before the load, because addUnmatched would add Телефон there and the
    // failed load must take that back too.
    const QVariant fields = Value(QStringLiteral("SELECT Count(*) FROM SprField"));
    TableImportRequest request;
    request.templateId = 2;
    request.path = path;
    request.options.addUnmatched = true; // the new field "Телефон" is rolled back too
    const TableImportPreview preview = PreviewTableImport(*con, request);
    ASSERT_FALSE(preview.blocked);
    EXPECT_EQ(preview.documents, 4);
    try {
        // The trigger aborts the insert of the ОТКАЗ row; the error message starts with the
        // nothing-written text.
        LoadTableImport(*con, request, preview.digest);
        ADD_FAILURE() << "loaded in spite of the refused row";
    } catch (const OrmenaError &error) {
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Документы не загружены, ничего не записано.")))
            << error.Message().toStdString();
    }
    // Nothing is left behind: there are no Fio or FioValue rows (the fixture has no FioValue rows
    // at all), and no field was added or attached to template 2.
    EXPECT_EQ(Value(QStringLiteral("SELECT Count(*) FROM Fio WHERE Shablon_Id = 2")).toInt(), 0);
    EXPECT_EQ(Value(QStringLiteral("SELECT Count(*) FROM FioValue")).toInt(), 0);
    EXPECT_EQ(Value(QStringLiteral("SELECT Count(*) FROM SprField")), fields);
    EXPECT_EQ(Value(QStringLiteral("SELECT Count(*) FROM ShablonFld WHERE Shablon_Id = 2")).toInt(), 0);

    // A table that is damaged after its first rows: nothing is written either.
    Sql(QStringLiteral("DROP TRIGGER refuse"));
    // The last line opens a quote that never closes, so the table is damaged after its first row.
    // LoadTableImport is called here without a digest.
    request.path = Write(QStringLiteral("cut.csv"), "№;Название;ФИО\n1;А;Иванов\n2;Б;\"Петров\n");
    EXPECT_THROW(LoadTableImport(*con, request), OrmenaError);
    EXPECT_EQ(Value(QStringLiteral("SELECT Count(*) FROM Fio WHERE Shablon_Id = 2")).toInt(), 0);

    // A table changed after its preview is not loaded.
    request.path = Write(QStringLiteral("t2.csv"), "№;Название;ФИО\n1;А;Иванов\n");
    const TableImportPreview seen = PreviewTableImport(*con, request);
    // After the preview the file is rewritten with one letter changed, so the digest seen no
    // longer matches and the load throws.
    Write(QStringLiteral("t2.csv"), "№;Название;ФИО\n1;А;Иванова\n");
    EXPECT_THROW(LoadTableImport(*con, request, seen.digest), OrmenaError);
    EXPECT_EQ(Value(QStringLiteral("SELECT Count(*) FROM Fio WHERE Shablon_Id = 2")).toInt(), 0);
}

// Another connection that holds a write transaction for a moment makes the
// load wait for it (the busy timeout), not fail at its first write.
TEST_F(TableDatabaseTest, LoadWaitsForAnotherWriter)
{
    TableImportRequest request;
    request.templateId = 2;
    request.path = Write(QStringLiteral("t.csv"), "№;Название\n1;Первый\n2;Второй\n");
    const TableImportPreview preview = PreviewTableImport(*con, request);
    ASSERT_FALSE(preview.blocked);
    std::unique_ptr<DbConnection> other = CreateConnection(QStringLiteral("Data Source=") + ws.File(QStringLiteral("Ormena.mdb")));
    other->Open();
    // other opens a write transaction and writes, so it holds the database until the thread
    // commits 1500 ms later. The load started meanwhile has to wait for it instead of failing.
    other->BeginTransaction();
    RunSql(*other, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Другой', 'd.rtf')"));
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        other->Commit();
    });
    int loaded = 0;
    try {
        loaded = LoadTableImport(*con, request, preview.digest);
    } catch (const OrmenaError &error) {
        ADD_FAILURE() << error.Message().toStdString();
    }
    // join comes before the checks and before other leaves scope, since the thread uses it by
    // reference. The committed 'Другой' row shows that the other writer finished.
    holder.join();
    EXPECT_EQ(loaded, 2);
    EXPECT_EQ(Documents(2), QStringList({QStringLiteral("1|Первый"), QStringLiteral("2|Второй")}));
    EXPECT_EQ(Value(QStringLiteral("SELECT Count(*) FROM Shablon WHERE Name = 'Другой'")).toInt(), 1);
}

TEST_F(TableDatabaseTest, BlockedPlanWritesNothing)
{
    TableImportRequest request;
    request.templateId = 1;
    // Row 3 has «х» as its number, so the preview is blocked. The load without a digest refuses
    // too, and template 1 keeps only the fixture's document.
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
    // Every document is deleted, the fixture's included, so template 1 holds only the three made
    // below.
    Sql(QStringLiteral("DELETE FROM Fio"));
    const QStringList values = {
        QStringLiteral("Иванов Иван"), QStringLiteral("4510 123456"), QStringLiteral("г. Москва;\nул. \"Тверская\", 1"),
        QStringLiteral("Петрова"), QString(), QStringLiteral("  отступ и\tтабуляция  "),
        QStringLiteral("=1+2"), QStringLiteral("007"), QString(255, QChar(u'ж')),
    };
    // Document d is numbered d*10+1 (1, 11, 21) and takes values d*3 to d*3+2. For d = 1 these are
    // "Петрова", a null and the text with spaces and a tab; the null QString is stored as SQL
    // NULL.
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
        // НД, with Npp 4, is filled from the document's own name.
        Sql(QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_) "
                           "SELECT 1, ?, S.Id, 4, F.Name FROM SprField AS S, Fio AS F WHERE S.Name = 'НД' AND F.Id = ?"),
            {id, id});
    }
    const QStringList original = Documents(1);
    for (const char *suffix : {"csv", "xlsx", "ods"}) {
        SCOPED_TRACE(suffix);
        // Template 2's fields are deleted too, so each format's import adds them again through
        // addUnmatched.
        Sql(QStringLiteral("DELETE FROM FioValue WHERE Shablon_Id = 2"));
        Sql(QStringLiteral("DELETE FROM Fio WHERE Shablon_Id = 2"));
        Sql(QStringLiteral("DELETE FROM ShablonFld WHERE Shablon_Id = 2"));
        TableExportRequest out;
        out.templateId = 1;
        out.path = ws.File(QStringLiteral("out.") + QLatin1String(suffix));
        out.writeSecrets = true;
        // The earlier file is removed first, because exporting to an existing path without replace
        // throws, as the next test shows.
        QFile::remove(out.path);
        EXPECT_EQ(ExportTable(*con, out), 3);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(out.path).constData(), &info), 0);
        // The exported file must allow reading and writing by its owner only.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        TableImportRequest in;
        in.templateId = 2;
        in.path = out.path;
        in.options.addUnmatched = true;
        const TableImportPreview preview = PreviewTableImport(*con, in);
        ASSERT_FALSE(preview.blocked) << preview.problems.value(0).Text().toStdString();
        EXPECT_EQ(LoadTableImport(*con, in, preview.digest), 3);
        // Every value as it was; the reserved НД is the program's own, the document's name.
        const QStringList copied = Documents(2);
        const QStringList &expected = original;
        EXPECT_EQ(copied.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    }
    // The selected documents only.
    TableExportRequest selected;
    selected.templateId = 1;
    // Only the document numbered 11 is selected, so reading the file back gives the title row's
    // «№» and then 11.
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
    // Adds a ПАСПОРТ value for document Id 1, the fixture's document; ПАСПОРТ is marked isSecure.
    Sql(QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_) "
                       "SELECT 1, 1, Id, 2, 'тайна' FROM SprField WHERE Name = 'ПАСПОРТ'"));
    TableExportRequest out;
    out.templateId = 1;
    out.path = ws.File(QStringLiteral("out.csv"));
    EXPECT_TRUE(ExportHasSecretValues(*con, out));
    // Without writeSecrets, the export still writes the one document but leaves the secret out.
    EXPECT_EQ(ExportTable(*con, out), 1);
    QFile file(out.path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF№;Название;"));
    EXPECT_FALSE(bytes.contains("тайна"));
    file.close();
    // The file now exists and replace is not set, so a second export throws. With replace and
    // writeSecrets set, it is written again with the secret.
    EXPECT_THROW(ExportTable(*con, out), OrmenaError);
    out.replace = true;
    out.writeSecrets = true;
    EXPECT_EQ(ExportTable(*con, out), 1);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("тайна"));
}

// Template 1's documents, one per group of values for ФИО, ПАСПОРТ, АДРЕС
// (НД holds the name, as the program keeps it), sent through a table file
// into the empty template 2.
class TableRoundTripTest : public TableDatabaseTest {
protected:
    // Every document is deleted first. Document d is numbered d+1. Its ФИО, ПАСПОРТ and АДРЕС come
    // from values d*3 to d*3+2, with value giving an empty string past the list's end, and НД is
    // its name. Empty text is stored as NULL.
    void AddDocuments(const QStringList &names, const QStringList &values)
    {
        Sql(QStringLiteral("DELETE FROM FioValue"));
        Sql(QStringLiteral("DELETE FROM Fio"));
        for (int d = 0; d < names.size(); ++d) {
            Sql(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, ?, ?)"), {d + 1, names.at(d)});
            const QVariant id = Value(QStringLiteral("SELECT Max(Id) FROM Fio"));
            const QStringList fields = {QStringLiteral("ФИО"), QStringLiteral("ПАСПОРТ"), QStringLiteral("АДРЕС"),
                                        QStringLiteral("НД")};
            for (int f = 0; f < fields.size(); ++f) {
                const QString text = f == 3 ? names.at(d) : values.value(d * 3 + f);
                Sql(QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_) "
                                   "SELECT 1, ?, Id, ?, ? FROM SprField WHERE Name = ?"),
                    {id, f + 1, text.isEmpty() ? QVariant() : QVariant(text), fields.at(f)});
            }
        }
    }
    // Exports template 1 to out.<suffix>, imports it into the empty template 2
    // and returns the documents it got; an empty list when either refused.
    QStringList RoundTrip(const QString &suffix, QString *refusal = nullptr)
    {
        Sql(QStringLiteral("DELETE FROM FioValue WHERE Shablon_Id = 2"));
        Sql(QStringLiteral("DELETE FROM Fio WHERE Shablon_Id = 2"));
        TableExportRequest out;
        out.templateId = 1;
        out.path = ws.File(QStringLiteral("out.") + suffix);
        out.writeSecrets = true;
        // replace is set only when the file is already there, so the same suffix can be used again
        // without the export refusing.
        out.replace = QFile::exists(out.path);
        TableImportRequest in;
        in.templateId = 2;
        in.path = out.path;
        in.options.addUnmatched = true;
        // Any OrmenaError from the export, preview or load ends the round trip with an empty list
        // and, when asked for, its message.
        try {
            ExportTable(*con, out);
            const TableImportPreview preview = PreviewTableImport(*con, in);
            LoadTableImport(*con, in, preview.digest);
        } catch (const OrmenaError &error) {
            if (refusal)
                *refusal = error.Message();
            return {};
        }
        return Documents(2);
    }
};

// Text a spreadsheet would run as a formula, apostrophes and characters
// outside the BMP come back exactly from every format; the
// .csv file holds none of them where a spreadsheet would see a formula.
TEST_F(TableRoundTripTest, TrickyValuesComeBackFromEveryFormat)
{
    // Five documents with three values each, fifteen values in all. Names and values start with =,
    // +, -, @, a tab or an apostrophe.
    const QStringList names = {QStringLiteral("=HYPERLINK(\"http://x\")"), QStringLiteral("'Апостроф"),
                               QStringLiteral("@Имя"), QStringLiteral("-Минус"), QStringLiteral("Обычное")};
    const QStringList values = {
        QStringLiteral("=1+2"), QStringLiteral("+7 900 000-00-01"), QStringLiteral("-5"),
        QStringLiteral("@SUM(A1:A2)"), QStringLiteral("\tтабуляция впереди"), QStringLiteral("'апостроф"),
        QStringLiteral("''"), QStringLiteral("'=не формула"), QStringLiteral("'"),
        QStringLiteral("'@"), QStringLiteral("+="), QString::fromUtf8("\xF0\x9F\x98\x80 смайлик"),
        QStringLiteral("-"), QStringLiteral("="), QStringLiteral("обычный текст"),
    };
    AddDocuments(names, values);
    const QStringList original = Documents(1);
    for (const char *suffix : {"csv", "xlsx", "ods"}) {
        SCOPED_TRACE(suffix);
        QString refusal;
        EXPECT_EQ(RoundTrip(QLatin1String(suffix), &refusal).join(QLatin1Char('\n')).toStdString(),
                  original.join(QLatin1Char('\n')).toStdString())
            << refusal.toStdString();
    }
    // No cell of the .csv file, as a spreadsheet reads it, begins a formula.
    std::unique_ptr<TableReader> reader = OpenTableReader(ws.File(QStringLiteral("out.csv")));
    TableRow row;
    int guarded = 0;
    // No cell may begin with =, +, -, @, a tab or a CR. At least one cell must begin with an
    // apostrophe, which shows the guarding was used.
    while (reader->Next(row))
        for (const QString &cell : std::as_const(row.cells)) {
            EXPECT_FALSE(!cell.isEmpty() && QStringLiteral("=+-@\t\r").contains(cell.front())) << cell.toStdString();
            guarded += cell.startsWith(QLatin1Char('\'')) ? 1 : 0;
        }
    EXPECT_GT(guarded, 0);
    // A table made by hand: an apostrophe before other text is the operator's own.
    TableImportRequest in;
    in.templateId = 2;
    // As the checks below show, "'abc" keeps its apostrophe, while "'=1" reads as "=1", "'''" as
    // "''" and "'+" as "+".
    in.path = Write(QStringLiteral("hand.csv"), "№;Название;ФИО\n1;'abc;'=1\n2;''';'+\n");
    Sql(QStringLiteral("DELETE FROM FioValue WHERE Shablon_Id = 2"));
    Sql(QStringLiteral("DELETE FROM Fio WHERE Shablon_Id = 2"));
    // ФИО is attached to template 2 only when it is not attached already, since the round trips
    // above may have added it.
    Sql(QStringLiteral("INSERT INTO ShablonFld (Shablon_Id, SprField_Id, Npp) SELECT 2, Id, 9 FROM SprField "
                       "WHERE Name = 'ФИО' AND NOT EXISTS (SELECT 1 FROM ShablonFld WHERE Shablon_Id = 2 AND "
                       "SprField_Id = SprField.Id)"));
    const TableImportPreview preview = PreviewTableImport(*con, in);
    ASSERT_EQ(preview.rows.size(), 2);
    // The position of ФИО among the preview's fields is used to index each row's values.
    const int fio = static_cast<int>(std::find_if(preview.fields.cbegin(), preview.fields.cend(),
                                                  [](const ImportField &f) { return f.name == QStringLiteral("ФИО"); })
                                     - preview.fields.cbegin());
    EXPECT_EQ(preview.rows.at(0).name, QStringLiteral("'abc"));
    EXPECT_EQ(preview.rows.at(0).values.value(fio), QStringLiteral("=1"));
    EXPECT_EQ(preview.rows.at(1).name, QStringLiteral("''"));
    EXPECT_EQ(preview.rows.at(1).values.value(fio), QStringLiteral("+"));
}

// Control characters and text that reads as an escape: .xlsx keeps them (as
// _xHHHH_ escapes the reader turns back); .csv and .ods, which cannot hold
// control characters, refuse the export naming the cell and leave no file.
TEST_F(TableRoundTripTest, ControlCharactersComeBackOrAreRefusedByCell)
{
    const QStringList names = {QStringLiteral("Первый"), QStringLiteral("Второй"), QStringLiteral("Третий")};
    // Three documents. The first one's ПАСПОРТ holds U+0001 and U+001F and its АДРЕС a CR LF.
    // Other values hold control characters or text shaped like _xHHHH_ escapes.
    const QStringList values = {
        QStringLiteral("обычное"), QStringLiteral("a\x01" "b\x1F"), QStringLiteral("строка\r\nперевод"),
        QStringLiteral("\x0B_x0041_\x7F"), QString(), QStringLiteral("\x1B[31m"),
        QStringLiteral("_x0041_"), QStringLiteral("a_x005F_b_x00e9_"), QStringLiteral("_x0009_\t_X0041_"),
    };
    AddDocuments(names, values);
    const QStringList original = Documents(1);
    QString refusal;
    EXPECT_EQ(RoundTrip(QStringLiteral("xlsx"), &refusal).join(QLatin1Char('\n')).toStdString(),
              original.join(QLatin1Char('\n')).toStdString())
        << refusal.toStdString();
    struct Case {
        const char *suffix;
        const char *message;
    };
    // Row 2 is the first document, since row 1 holds the titles. The .csv message is about U+000D
    // and the .ods one about U+0001 in that same row, each naming its own column.
    const QList<Case> cases = {
        {"csv", "Документы не выгружены: строка 2, столбец F: в значении символ с кодом U+000D, который файл .csv не "
                "сохраняет; выгрузите документы в .xlsx или уберите символ"},
        {"ods", "Документы не выгружены: строка 2, столбец E: в значении символ с кодом U+0001, который файл .ods не "
                "сохраняет; выгрузите документы в .xlsx или уберите символ"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.suffix);
        // The file is removed first, so RoundTrip does not set replace, and its absence after the
        // refusal shows that no file was left.
        QFile::remove(ws.File(QStringLiteral("out.") + QLatin1String(c.suffix)));
        QString message;
        EXPECT_TRUE(RoundTrip(QLatin1String(c.suffix), &message).isEmpty());
        EXPECT_EQ(message.toStdString(), std::string(c.message));
        EXPECT_FALSE(QFile::exists(ws.File(QStringLiteral("out.") + QLatin1String(c.suffix))));
    }
}

// The escapes the .xlsx writer puts into the workbook's text.
TEST(XlsxWriter, ControlCharactersAndEscapeLikeTextAreEscaped)
{
    struct Case {
        QString text;
        QString written;
    };
    // Tab and newline stay as they are; other control characters become _x plus four upper-case
    // hex digits plus _. Text that could read as an escape, with either case of x, has its leading
    // underscore written as _x005F_. In "_xABCD\x01" the escape for U+0001 would complete
    // "_xABCD_", so that underscore is escaped too. In the sixth case only "_x00e9_" qualifies:
    // "_x12_" has too few digits and the final "_xABCD" has no closing underscore.
    const QList<Case> cases = {
        {QStringLiteral("обычный текст\tи\nстрока"), QStringLiteral("обычный текст\tи\nстрока")},
        {QStringLiteral("a\x01" "b\x1F\r"), QStringLiteral("a_x0001_b_x001F__x000D_")},
        {QStringLiteral("_x0041_"), QStringLiteral("_x005F_x0041_")},
        {QStringLiteral("a_X00FF_"), QStringLiteral("a_x005F_X00FF_")},
        {QStringLiteral("_xABCD\x01"), QStringLiteral("_x005F_xABCD_x0001_")},
        {QStringLiteral("_x00e9__x12_ _xABCD"), QStringLiteral("_x005F_x00e9__x12_ _xABCD")},
        {QString(QChar(0xFFFE)), QStringLiteral("_xFFFE_")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(XlsxCellText(c.text).toStdString(), c.written.toStdString());
    }
}

// A table past the limit is loaded only when asked for; the preview says so.
TEST_F(TableDatabaseTest, LargeTableLoadsOnlyWhenAllowed)
{
    QByteArray table = "№;Название\n";
    // Writes kImportDocumentLimit+1 data rows, one past the limit.
    for (int i = 1; i <= kImportDocumentLimit + 1; ++i)
        table += QByteArray::number(i) + ";Д\n";
    TableImportRequest request;
    request.templateId = 2;
    request.path = Write(QStringLiteral("large.csv"), table);
    const TableImportPreview preview = PreviewTableImport(*con, request);
    EXPECT_FALSE(preview.blocked);
    EXPECT_TRUE(preview.large);
    EXPECT_EQ(preview.documents, kImportDocumentLimit + 1);
    // The preview is large but not blocked. The load without allowLarge throws the nothing-written
    // text, joined by CR to LargeImportText for the count.
    try {
        LoadTableImport(*con, request, preview.digest);
        ADD_FAILURE() << "a table past the limit loaded unasked";
    } catch (const OrmenaError &error) {
        EXPECT_EQ(error.Message(),
                  QStringLiteral("Документы не загружены, ничего не записано.\r") + LargeImportText(kImportDocumentLimit + 1));
    }
    EXPECT_EQ(Value(QStringLiteral("SELECT Count(*) FROM Fio WHERE Shablon_Id = 2")).toInt(), 0);
    request.allowLarge = true;
    // With allowLarge set, the same digest loads every row.
    EXPECT_EQ(LoadTableImport(*con, request, preview.digest), kImportDocumentLimit + 1);
    EXPECT_EQ(Value(QStringLiteral("SELECT Count(*) FROM Fio WHERE Shablon_Id = 2")).toInt(), kImportDocumentLimit + 1);
}
