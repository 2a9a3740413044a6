// The spreadsheet readers on files made by LibreOffice Calc (tests/docs/tables,
// made by make_table_fixtures.sh) and on damaged files written here.
#include "docs/tables/table_csv_reader.h"
#include "docs/tables/table_reader.h"
#include "docs/tables/table_xlsx_reader.h"
#include "support/temp_workspace.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

QString Fixture(const QString &name)
{
    return QStringLiteral(ORMENA_SOURCE_DIR "/tests/docs/tables/") + name;
}

QList<TableRow> ReadAll(const QString &path, const QString &sheet = QString())
{
    std::unique_ptr<TableReader> reader = OpenTableReader(path, sheet);
    QList<TableRow> rows;
    TableRow row;
    while (reader->Next(row))
        rows << row;
    return rows;
}

void Write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

std::string Text(const QList<TableRow> &rows)
{
    QString text;
    for (const TableRow &row : rows)
        text += QString::number(row.number) + QStringLiteral(": ") + row.cells.join(QStringLiteral(" | "))
            + QLatin1Char('\n');
    return text.toStdString();
}

} // namespace

// One sheet as Calc wrote it in every format: the same rows, as the cells show them.
TEST(TableReader, CalcFilesReadAsTheCellsShowThem)
{
    const QList<TableRow> expected = {
        {1, {QStringLiteral("№"), QStringLiteral("Название"), QStringLiteral("&ФИО"), QStringLiteral("ДАТА"),
             QStringLiteral("Сумма"), QStringLiteral("Итог"), QStringLiteral("Адрес"), QStringLiteral("Отдел")}},
        // A date as дд.мм.гггг, a decimal comma, a formula's cached value, a
        // line break and quotes inside a cell, a merged cell's value in its first cell.
        {2, {QStringLiteral("1"), QStringLiteral("Договор Иванова"), QStringLiteral("Иванов Иван Иванович"),
             QStringLiteral("05.03.2026"), QStringLiteral("1234,50"), QStringLiteral("2469,00"),
             QStringLiteral("г. Москва,\nул. Ленина; д. \"5\""), QStringLiteral("Бухгалтерия")}},
        {3, {QStringLiteral("2"), QStringLiteral("Договор Петровой"), QStringLiteral("Петрова Анна"),
             QStringLiteral("31.12.1999"), QStringLiteral("0,05"), QStringLiteral("0,10")}},
        {4, {QStringLiteral("3"), QStringLiteral("Общий"), QStringLiteral("Сидоров и Ко")}},
    };
    struct Case {
        const char *file;
        const char *sheet;
    };
    const Case cases[] = {
        {"quirks.xlsx", "Сотрудники"},
        {"quirks.ods", "Сотрудники"},
        {"quirks.ods", "сотрудники"}, // a sheet's name with letter case ignored
        {"quirks-1251.csv", ""},      // ";", Windows-1251
        {"quirks-bom.csv", ""},       // ",", UTF-8 with a BOM, empty rows at the end
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QList<TableRow> rows = ReadAll(Fixture(QString::fromUtf8(c.file)), QString::fromUtf8(c.sheet));
        EXPECT_EQ(Text(rows), Text(expected));
    }
}

TEST(TableReader, FirstSheetUnlessOneIsNamed)
{
    for (const char *file : {"quirks.xlsx", "quirks.ods"}) {
        SCOPED_TRACE(file);
        const QList<TableRow> rows = ReadAll(Fixture(QString::fromUtf8(file)));
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.first().cells, QStringList{QStringLiteral("Список сотрудников на втором листе")});
        // Every sheet's name once the sheet has been read.
        std::unique_ptr<TableReader> reader = OpenTableReader(Fixture(QString::fromUtf8(file)));
        TableRow row;
        while (reader->Next(row)) {
        }
        EXPECT_EQ(reader->Sheets(), (QStringList{QStringLiteral("Справка"), QStringLiteral("Сотрудники")}));
    }
}

TEST(TableReader, CsvDetectsEncodingAndDelimiter)
{
    TempWorkspace ws;
    struct Case {
        const char *name;
        QByteArray bytes;
        QChar delimiter;
        bool utf8;
        QList<QStringList> rows;
    };
    const QByteArray cp1251Name("\xC8\xE2\xE0\xED\xEE\xE2"); // "Иванов" in Windows-1251
    const Case cases[] = {
        {"comma.csv", "a,b\r\n1,2\r\n", QLatin1Char(','), true, {{"a", "b"}, {"1", "2"}}},
        {"semicolon-1251.csv", "a;b,c\n" + cp1251Name + ";\"1,5\"\n", QLatin1Char(';'), false,
         {{"a", "b,c"}, {QStringLiteral("Иванов"), "1,5"}}},
        {"quoted.csv", "\"x;y\",\"he said \"\"hi\"\"\"\n\"line1\r\nline2\",\n", QLatin1Char(','), true,
         {{"x;y", "he said \"hi\""}, {"line1\nline2"}}},
        {"empty-cells.csv", ";;c\n;;\n\n1;;3", QLatin1Char(';'), true, {{"", "", "c"}, {"1", "", "3"}}},
        {"bom.csv", "\xEF\xBB\xBF\xD0\x98;b\n", QLatin1Char(';'), true, {{QStringLiteral("И"), "b"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = ws.File(QString::fromUtf8(c.name));
        Write(path, c.bytes);
        CsvTableReader reader(path);
        EXPECT_EQ(reader.Delimiter(), c.delimiter);
        EXPECT_EQ(reader.Utf8(), c.utf8);
        QList<QStringList> rows;
        TableRow row;
        while (reader.Next(row))
            rows << row.cells;
        EXPECT_EQ(rows, c.rows);
    }
}

// A UTF-8 character split by the reader's block boundary is decoded whole.
TEST(TableReader, CsvReadsLongFilesInBlocks)
{
    TempWorkspace ws;
    QByteArray bytes = "Название;Значение\n";
    for (int i = 0; i < 30000; ++i)
        bytes += "Документ " + QByteArray::number(i) + ";Ёжик в тумане\n";
    Write(ws.File(QStringLiteral("long.csv")), bytes);
    const QList<TableRow> rows = ReadAll(ws.File(QStringLiteral("long.csv")));
    ASSERT_EQ(rows.size(), 30001);
    for (const TableRow &row : rows.mid(1))
        ASSERT_EQ(row.cells.value(1), QStringLiteral("Ёжик в тумане")) << row.number;
    EXPECT_EQ(rows.last().number, 30001);
}

TEST(TableReader, BadFilesAreRefusedWithTheReason)
{
    TempWorkspace ws;
    QFile::copy(Fixture(QStringLiteral("quirks.xlsx")), ws.File(QStringLiteral("cut.xlsx")));
    QFile::resize(ws.File(QStringLiteral("cut.xlsx")), 3000);
    Write(ws.File(QStringLiteral("empty.ods")), QByteArray());
    Write(ws.File(QStringLiteral("encrypted.xlsx")), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\0'));
    Write(ws.File(QStringLiteral("text.ods")), "not a zip at all");
    Write(ws.File(QStringLiteral("open-quote.csv")), "a;b\n1;\"never closed\n2;3\n");
    Write(ws.File(QStringLiteral("binary.csv")), QByteArray("a;b\n\0\0\0", 7));
    Write(ws.File(QStringLiteral("table.xls")), "a;b");
    struct Case {
        const char *file;
        const char *sheet;
        const char *message; // a part of the message
    };
    const Case cases[] = {
        {"cut.xlsx", "", "Файл повреждён"},
        {"empty.ods", "", "пуст (0 байт)"},
        {"encrypted.xlsx", "", "защищён паролем"},
        {"text.ods", "", "Файл повреждён"},
        {"open-quote.csv", "", "строка 2, столбец B: кавычка не закрыта"},
        {"binary.csv", "", "двоичные данные"},
        {"table.xls", "", "только файлы .csv, .xlsx и .ods"},
        {"missing.csv", "", "Нет файла"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        try {
            ReadAll(ws.File(QString::fromUtf8(c.file)), QString::fromUtf8(c.sheet));
            ADD_FAILURE() << "read without an error";
        } catch (const TableReadError &error) {
            EXPECT_TRUE(error.Message().contains(QString::fromUtf8(c.message))) << error.Message().toStdString();
        }
    }
    for (const char *file : {"quirks.xlsx", "quirks.ods"}) {
        SCOPED_TRACE(file);
        try {
            ReadAll(Fixture(QString::fromUtf8(file)), QStringLiteral("Лист9"));
            ADD_FAILURE() << "read without an error";
        } catch (const TableReadError &error) {
            EXPECT_TRUE(error.Message().contains(QStringLiteral("нет листа «Лист9». Листы: Справка, Сотрудники")))
                << error.Message().toStdString();
        }
    }
}

TEST(TableReader, XlsxNumberFormats)
{
    struct Case {
        int id;
        const char *code;
        double value;
        bool date;
        const char *text;
    };
    const Case cases[] = {
        {0, "", 1234.5, false, "1234,5"},
        {0, "", 42, false, "42"},
        {2, "0.00", 3.14159, false, "3,14"},
        {14, "", 46086, true, ""},
        {164, "DD.MM.YYYY", 46086, true, ""},
        {165, "[$-419]D\\ MMMM\\ YYYY", 46086, true, ""},
        {166, "#,##0.000", 2.5, false, "2,500"},
        {167, "0%", 0.25, false, "25%"},
        {168, "\"d\"0", 7, false, "7"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(XlsxFormatIsDate(c.id, QString::fromUtf8(c.code)), c.date);
        if (!c.date) {
            EXPECT_EQ(XlsxNumberText(c.value, QString::fromUtf8(c.code)), QString::fromUtf8(c.text));
        }
    }
}
