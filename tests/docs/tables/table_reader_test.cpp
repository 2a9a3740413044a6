// The spreadsheet readers on files made by LibreOffice Calc (tests/docs/tables,
// made by make_table_fixtures.sh) and on damaged files written here.
#include "docs/fill/zip_package.h"
#include "docs/tables/table_csv_reader.h"
#include "docs/tables/table_reader.h"
#include "docs/tables/table_xlsx_number_format.h"
#include "docs/tables/table_xlsx_reader.h"
#include "support/temp_workspace.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/resource.h>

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

// A workbook of one sheet, "Лист1", of the given sheet data and, when not
// empty, shared strings and styles.
void WriteXlsx(const QString &path, const QByteArray &sheetData, const QByteArray &sharedStrings = QByteArray(),
               const QByteArray &styles = QByteArray(), const QByteArray &beforeSheet = QByteArray())
{
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    QList<QPair<QString, QByteArray>> parts = {
        {QStringLiteral("xl/workbook.xml"),
         "<workbook " + ns + " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
             "<sheets><sheet name=\"Лист1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\""
         " Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {QStringLiteral("xl/worksheets/sheet1.xml"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + beforeSheet + "<worksheet " + ns + "><sheetData>" + sheetData
             + "</sheetData></worksheet>"},
    };
    if (!sharedStrings.isEmpty())
        parts.append({QStringLiteral("xl/sharedStrings.xml"), "<sst " + ns + ">" + sharedStrings + "</sst>"});
    if (!styles.isEmpty())
        parts.append({QStringLiteral("xl/styles.xml"), "<styleSheet " + ns + ">" + styles + "</styleSheet>"});
    QFile::remove(path);
    WriteZipArchive(path, parts, {});
}

// A spreadsheet of one sheet, "Лист1", of the given rows.
void WriteOds(const QString &path, const QByteArray &rows, const QByteArray &beforeContent = QByteArray())
{
    const QByteArray content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + beforeContent
        + "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
          " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
          " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
          "<table:table table:name=\"Лист1\">"
        + rows + "</table:table></office:spreadsheet></office:body></office:document-content>";
    QFile::remove(path);
    WriteZipArchive(path,
                    {{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.spreadsheet"},
                     {QStringLiteral("content.xml"), content}},
                    {QStringLiteral("mimetype")});
}

// The process's peak resident memory so far, in megabytes.
// How far a refused file may raise the peak: the faults these limits mend
// took gigabytes. AddressSanitizer's red zones and quarantine about double
// what many small allocations (2,097,152 shared strings) take.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kRefusalPeakMb = 600;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr qint64 kRefusalPeakMb = 600;
#else
constexpr qint64 kRefusalPeakMb = 300;
#endif
#else
constexpr qint64 kRefusalPeakMb = 300;
#endif

qint64 PeakRssMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// The message the file is refused with; empty when it is read.
QString Refusal(const QString &path)
{
    try {
        ReadAll(path);
    } catch (const TableReadError &error) {
        return error.Message();
    }
    return QString();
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
    // Windows-1251 whose first title begins with «яю», the bytes of a UTF-16
    // byte-order mark, and then no UTF-16.
    const auto cp1251 = [](const QString &text) {
        QByteArray bytes;
        for (const QChar c : text)
            bytes += c.unicode() >= 0x0410 && c.unicode() <= 0x044F ? static_cast<char>(c.unicode() - 0x0410 + 0xC0)
                                                                  : static_cast<char>(c.unicode());
        return bytes;
    };
    {
        const QString path = ws.File(QStringLiteral("ya-yu.csv"));
        Write(path, cp1251(QStringLiteral("яю;Название;Организация\r\n1;имя один;Организация один\r\n"
                                          "2;имя два;Организация два\r\n")));
        CsvTableReader reader(path);
        EXPECT_EQ(reader.Encoding(), TableTextEncoding::Windows1251);
        TableRow row;
        ASSERT_TRUE(reader.Next(row));
        EXPECT_EQ(row.cells.join(QLatin1Char('|')), QStringLiteral("яю|Название|Организация"));
    }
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

// A number is shown as its format shows it: the built-in formats by id (no
// code in the file), and the codes a file gives.
TEST(TableReader, XlsxNumbersAsTheirFormatsShowThem)
{
    struct Case {
        int id;
        const char *code;
        double value;
        const char *text;
    };
    const Case cases[] = {
        {0, "", 1234.5, "1234,5"},
        {0, "", 42, "42"},
        {1, "", 2.6, "3"},
        {2, "", 3.14159, "3,14"},
        {3, "", -1234567, "-1\u00A0234\u00A0567"},
        {4, "", 1234.5, "1\u00A0234,50"},
        {9, "", 0.25, "25%"},
        {10, "", 0.2534, "25,34%"},
        {11, "", 12345, "1,23E+04"},
        {12, "", 1.5, "1 1/2"},
        {14, "", 46086, "05.03.2026"},
        {18, "", 0.5625, "1:30 PM"},
        {20, "", 0.5625, "13:30"},
        {21, "", 0.5625, "13:30:00"},
        {22, "", 46086.75, "05.03.2026 18:00"},
        {37, "", -1234, "(1\u00A0234)"},
        {39, "", 1234.5, "1\u00A0234,50"},
        {45, "", 0.5625, "30:00"},
        {46, "", 1.5, "36:00:00"},
        {47, "", 1.0 / 86400 * 61.5, "0101,5"},
        {48, "", 12345, "12,3E+3"},
        {49, "", 7, "7"},
        {164, "DD.MM.YYYY", 46086, "05.03.2026"},
        {165, "[$-419]D\\ MMMM\\ YYYY", 46086, "05.03.2026"},
        {166, "#,##0.000", 2.5, "2,500"},
        {167, "0%", 0.25, "25%"},
        {168, "\"d\"0", 7, "d7"},
        {169, "hh:mm", 0.75, "18:00"},   // minutes, not a month
        {170, "[$-419]0.00", 1234.5, "1234,50"},
        {171, "0.00\\ \"₽\"", 5, "5,00 ₽"},
        {172, "#,##0.00;[Red]\\-#,##0.00", -5, "-5,00"},
        {173, "0.0;;\"ноль\"", 0, "ноль"},
        // Numbers past what a fraction or a whole number holds.
        {174, "# ?/?", 1e308, "1E+308"},
        {175, "?/?", -1e300, "-1E+300"},
        {176, "# ?\?/?\?", 1e15, "1E+15"},
        // Codes that cannot show a number are shown as General, never in
        // the number's place.
        {177, "\\", 7, "7"},
        {178, "E+0", 1, "1"},
        {183, "0E+", 1, "1"},
        {179, "\"x", 5, "5"},
        {180, "[Red", 5, "5"},
        {181, "0.0_", 2.5, "2,5"},
        {182, "\"шт\"", 3, "3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.code);
        EXPECT_EQ(XlsxShownNumber(c.value, c.id, QString::fromUtf8(c.code), false).toStdString(), std::string(c.text));
    }
}

// The same through a whole file: cells whose styles name built-in formats,
// which a workbook does not write out.
TEST(TableReader, XlsxBuiltInFormatsOfCells)
{
    TempWorkspace ws;
    const QString path = ws.File(QStringLiteral("formats.xlsx"));
    WriteXlsx(path,
              "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1234.5</v></c><c r=\"B1\" s=\"2\"><v>0.25</v></c>"
              "<c r=\"C1\" s=\"3\"><v>0.25</v></c><c r=\"D1\" s=\"4\"><v>0.5625</v></c>"
              "<c r=\"E1\" s=\"5\"><v>46086</v></c></row>",
              QByteArray(),
              "<cellXfs count=\"6\"><xf numFmtId=\"0\"/><xf numFmtId=\"4\"/><xf numFmtId=\"9\"/>"
              "<xf numFmtId=\"10\"/><xf numFmtId=\"20\"/><xf numFmtId=\"14\"/></cellXfs>");
    const QList<TableRow> rows = ReadAll(path);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().cells,
              (QStringList{QStringLiteral("1\u00A0234,50"), QStringLiteral("25%"), QStringLiteral("25,00%"),
                           QStringLiteral("13:30"), QStringLiteral("05.03.2026")}));
}

// Control characters an .xlsx writes as _xHHHH_ come back as themselves, in
// shared and inline strings; "_x005F_" is an underscore kept from being read so.
TEST(TableReader, XlsxEscapedCharactersAreReadBack)
{
    TempWorkspace ws;
    const QString path = ws.File(QStringLiteral("escaped.xlsx"));
    WriteXlsx(path,
              "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
              "<c r=\"B1\" t=\"inlineStr\"><is><t>tab_x0009_end_x001F_</t></is></c>"
              "<c r=\"C1\" t=\"s\"><v>1</v></c></row>",
              "<si><t>a_x000D_b_x0007_</t></si><si><t>_x005F_x0041_ and _xZZ_</t></si>");
    const QList<TableRow> rows = ReadAll(path);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().cells, (QStringList{QStringLiteral("a\rb\a"), QStringLiteral("tab\tend\x1F"),
                                               QStringLiteral("_x0041_ and _xZZ_")}));
}

// Crafted files of a few hundred bytes whose repeat counts, spaces and
// string counts would make gigabytes: refused, or read only as far as a
// sheet reaches, while memory stays small.
TEST(TableReader, RepeatsAndCountsAreBoundedWhileReading)
{
    TempWorkspace ws;
    const QString spaces = ws.File(QStringLiteral("spaces.ods"));
    WriteOds(spaces, "<table:table-row><table:table-cell office:value-type=\"string\" "
                     "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\">"
                     "<text:p>a<text:s text:c=\"300000000\"/></text:p></table:table-cell></table:table-row>");
    const QString wide = ws.File(QStringLiteral("wide.ods"));
    WriteOds(wide, "<table:table-row><table:table-cell table:number-columns-repeated=\"2000000000\">"
                   "<text:p>x</text:p></table:table-cell></table:table-row>");
    const QString tall = ws.File(QStringLiteral("tall.ods"));
    WriteOds(tall, "<table:table-row table:number-rows-repeated=\"1048577\"><table:table-cell>"
                   "<text:p>x</text:p></table:table-cell></table:table-row>");
    const QString deep = ws.File(QStringLiteral("deep.ods"));
    WriteOds(deep, "<table:table-row><table:table-cell>" + QByteArray("<text:span>").repeated(100000) + "x"
                       + QByteArray("</text:span>").repeated(100000) + "</table:table-cell></table:table-row>");
    const QString count = ws.File(QStringLiteral("count.xlsx"));
    WriteXlsx(count, "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
              "<si><t>x</t></si>" + QByteArray("<si/>").repeated(kXlsxSharedStringsCountLimit));
    const QString longShared = ws.File(QStringLiteral("long-shared.xlsx"));
    WriteXlsx(longShared, "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
              "<si><t>" + QByteArray(20000, 'a') + "</t><t>" + QByteArray(20000, 'b') + "</t></si>");
    const QString farRow = ws.File(QStringLiteral("far-row.xlsx"));
    WriteXlsx(farRow, "<row r=\"1048577\"><c r=\"A1048577\" t=\"inlineStr\"><is><t>x</t></is></c></row>");
    QByteArray bigCells;
    for (int column = 0; column < 300; ++column)
        bigCells += "<c t=\"inlineStr\"><is><t>" + QByteArray(30000, static_cast<char>('a' + column % 26)) + "</t></is></c>";
    const QString bigRow = ws.File(QStringLiteral("big-row.xlsx"));
    WriteXlsx(bigRow, "<row r=\"1\">" + bigCells + "</row>");
    // A cell repeated across a row counts as often as it repeats, and so
    // does a row repeated down the sheet: the text the sheet expands to is
    // bounded, not only what the file holds.
    const QString repeatedCells = ws.File(QStringLiteral("repeated-cells.ods"));
    WriteOds(repeatedCells, "<table:table-row><table:table-cell table:number-columns-repeated=\"300\"><text:p>"
                                + QByteArray(30000, 'r') + "</text:p></table:table-cell></table:table-row>");
    const QString repeatedRows = ws.File(QStringLiteral("repeated-rows.ods"));
    WriteOds(repeatedRows, "<table:table-row table:number-rows-repeated=\"100\"><table:table-cell "
                           "table:number-columns-repeated=\"16384\"><text:p>"
                               + QByteArray(255, 'q') + "</text:p></table:table-cell></table:table-row>");
    QByteArray sharedRows;
    for (int r = 1; r <= 17; ++r) {
        sharedRows += "<row r=\"" + QByteArray::number(r) + "\">";
        for (int column = 0; column < 250; ++column)
            sharedRows += "<c t=\"s\"><v>0</v></c>";
        sharedRows += "</row>";
    }
    const QString sharedSheet = ws.File(QStringLiteral("shared-sheet.xlsx"));
    WriteXlsx(sharedSheet, sharedRows, "<si><t>" + QByteArray(32767, 's') + "</t></si>");
    // Tokens the XML reader would hold whole: a CDATA section, a comment, a
    // processing instruction, whether of '<' or of '>', and a long tag.
    const QByteArray lt(4 * 1024 * 1024, '<');
    const QByteArray gt(4 * 1024 * 1024, '>');
    const QString cdataLt = ws.File(QStringLiteral("cdata-lt.xlsx"));
    WriteXlsx(cdataLt, "<row r=\"1\"><c t=\"inlineStr\"><is><t><![CDATA[" + lt + "]]></t></is></c></row>");
    const QString cdataGt = ws.File(QStringLiteral("cdata-gt.xlsx"));
    WriteXlsx(cdataGt, "<row r=\"1\"><c t=\"inlineStr\"><is><t><![CDATA[" + gt + "]]></t></is></c></row>");
    const QString comment = ws.File(QStringLiteral("comment.xlsx"));
    WriteXlsx(comment, "<row r=\"1\"><!--" + lt + "--></row>");
    const QString instruction = ws.File(QStringLiteral("instruction.ods"));
    WriteOds(instruction, "<?x " + lt + gt + "?>");
    const QString longTag = ws.File(QStringLiteral("long-tag.xlsx"));
    WriteXlsx(longTag, "<row r=\"1\" x=\"" + gt + lt + "\"/>");
    struct Case {
        QString path;
        const char *message;
    };
    const Case cases[] = {
        {repeatedCells, "Строка 1: в ячейках строки больше 8388608 символов"},
        {repeatedRows, "Строка 1: в ячейках листа больше 128 млн символов"},
        {sharedSheet, "Строка 17: в ячейках листа больше 128 млн символов"},
        {cdataLt, "длиннее 1024 КБ"},
        {cdataGt, "длиннее 1024 КБ"},
        {comment, "длиннее 1024 КБ"},
        {instruction, "длиннее 1024 КБ"},
        {longTag, "длиннее 1024 КБ"},
        {bigRow, "Строка 1: в ячейках строки больше 8388608 символов"},
        {spaces, "ячейка длиннее 32767 символов"},
        {wide, "больше 16384 столбцов"},
        {tall, "на листе больше 1048576 строк"},
        {deep, "вложены глубже 64 уровней"},
        {count, "больше 2097152 разных текстов"},
        {longShared, "общая строка 1 длиннее 32767 символов"},
        {farRow, "на листе больше 1048576 строк"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const qint64 before = PeakRssMb();
        const QString message = Refusal(c.path);
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << message.toStdString();
        EXPECT_LT(PeakRssMb() - before, kRefusalPeakMb) << "peak memory grew by megabytes";
    }
    // A sheet's last row holds text; the empty rows a spreadsheet writes to
    // the end and past it cost nothing.
    const QString full = ws.File(QStringLiteral("full.ods"));
    WriteOds(full, "<table:table-row table:number-rows-repeated=\"1048575\"/>"
                   "<table:table-row><table:table-cell><text:p>last</text:p></table:table-cell></table:table-row>"
                   "<table:table-row table:number-rows-repeated=\"2000000000\"/>");
    const QList<TableRow> rows = ReadAll(full);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().number, 1048576);
}

// A value no spreadsheet writes as a number keeps the text the cell holds,
// instead of becoming "nan" or "inf".
TEST(TableReader, XlsxNonFiniteValuesKeepTheirText)
{
    TempWorkspace ws;
    const QString path = ws.File(QStringLiteral("odd.xlsx"));
    WriteXlsx(path, "<row r=\"1\"><c r=\"A1\"><v>NaN</v></c><c r=\"B1\"><v>INF</v></c><c r=\"C1\"><v>-inf</v></c>"
                    "<c r=\"D1\"><v>1e999</v></c><c r=\"E1\"><v>2.5</v></c></row>");
    const QList<TableRow> rows = ReadAll(path);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().cells.join(QLatin1Char('|')).toStdString(), "NaN|INF|-inf|1e999|2,5");
}

// A damaged sheet names its fault in Russian, with the place in the part;
// a sheet with a document type declaration is refused, not read with its
// entities as empty cells.
TEST(TableReader, DamagedAndDoctypeSheetsAreRefusedInRussian)
{
    TempWorkspace ws;
    const QByteArray doctype = "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>";
    const QString cutXlsx = ws.File(QStringLiteral("cut.xlsx"));
    WriteXlsx(cutXlsx, "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></c></row><row r=\"2\"><c");
    const QString badOds = ws.File(QStringLiteral("bad.ods"));
    WriteOds(badOds, "<table:table-row><table:table-cell><text:p>x</text:q></table:table-cell></table:table-row>");
    const QString entityXlsx = ws.File(QStringLiteral("entity.xlsx"));
    WriteXlsx(entityXlsx, "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&e;</t></is></c></row>", QByteArray(),
              QByteArray(), doctype);
    const QString entityOds = ws.File(QStringLiteral("entity.ods"));
    WriteOds(entityOds, "<table:table-row><table:table-cell><text:p>&e;</text:p></table:table-cell></table:table-row>",
             doctype);
    struct Case {
        QString path;
        const char *message;
    };
    const Case cases[] = {
        {cutXlsx, "нарушена разметка XML (строка 1, позиция"},
        {badOds, "нарушена разметка XML (строка 1, позиция"},
        {entityXlsx, "объявление типа документа (DOCTYPE)"},
        {entityOds, "объявление типа документа (DOCTYPE)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QString message = Refusal(c.path);
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << message.toStdString();
        // Qt's own English text is not passed on: past the file's name, no
        // Latin letters but the names of the part and the markup.
        QString words = message.mid(message.indexOf(QStringLiteral("не загружена.")));
        for (const char *name : {"xl/worksheets/sheet1.xml", "content.xml", "XML", "DOCTYPE"})
            words.remove(QString::fromUtf8(name));
        EXPECT_FALSE(words.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << message.toStdString();
    }
}

// The encoding is decided from the whole file: the Russian single-byte pages
// told apart, UTF-16 text with tabs read, and bytes no encoding reads whole
// refused with their line instead of being stored as U+FFFD or wrong letters.
TEST(TableReader, CsvEncodingFromTheWholeFile)
{
    TempWorkspace ws;
    const QList<QStringList> staff = {
        {QStringLiteral("Фамилия"), QStringLiteral("Должность")},
        {QStringLiteral("Иванов"), QStringLiteral("главный бухгалтер")},
        {QStringLiteral("Петрова"), QStringLiteral("начальник отдела кадров")},
        {QStringLiteral("Сидоров"), QStringLiteral("ведущий специалист по закупкам")},
    };
    const QByteArray koi8(
        "\xE6\xC1\xCD\xC9\xCC\xC9\xD1;\xE4\xCF\xCC\xD6\xCE\xCF\xD3\xD4\xD8\n\xE9\xD7\xC1\xCE\xCF\xD7;\xC7\xCC\xC1\xD7"
        "\xCE\xD9\xCA \xC2\xD5\xC8\xC7\xC1\xCC\xD4\xC5\xD2\n\xF0\xC5\xD4\xD2\xCF\xD7\xC1;\xCE\xC1\xDE\xC1\xCC\xD8\xCE"
        "\xC9\xCB \xCF\xD4\xC4\xC5\xCC\xC1 \xCB\xC1\xC4\xD2\xCF\xD7\n\xF3\xC9\xC4\xCF\xD2\xCF\xD7;\xD7\xC5\xC4\xD5\xDD"
        "\xC9\xCA \xD3\xD0\xC5\xC3\xC9\xC1\xCC\xC9\xD3\xD4 \xD0\xCF \xDA\xC1\xCB\xD5\xD0\xCB\xC1\xCD\n");
    const QByteArray dos(
        "\x94\xA0\xAC\xA8\xAB\xA8\xEF;\x84\xAE\xAB\xA6\xAD\xAE\xE1\xE2\xEC\n\x88\xA2\xA0\xAD\xAE\xA2;\xA3\xAB\xA0\xA2"
        "\xAD\xEB\xA9 \xA1\xE3\xE5\xA3\xA0\xAB\xE2\xA5\xE0\n\x8F\xA5\xE2\xE0\xAE\xA2\xA0;\xAD\xA0\xE7\xA0\xAB\xEC\xAD"
        "\xA8\xAA \xAE\xE2\xA4\xA5\xAB\xA0 \xAA\xA0\xA4\xE0\xAE\xA2\n\x91\xA8\xA4\xAE\xE0\xAE\xA2;\xA2\xA5\xA4\xE3\xE9"
        "\xA8\xA9 \xE1\xAF\xA5\xE6\xA8\xA0\xAB\xA8\xE1\xE2 \xAF\xAE \xA7\xA0\xAA\xE3\xAF\xAA\xA0\xAC\n");
    QString tabbed;
    for (const QStringList &row : staff)
        tabbed += row.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
    QByteArray utf16("\xFF\xFE", 2);
    for (const QChar c : std::as_const(tabbed))
        utf16 += QByteArray(1, static_cast<char>(c.unicode() & 0xFF)) + QByteArray(1, static_cast<char>(c.unicode() >> 8));
    const QByteArray utf16NoBom = utf16.mid(2);
    struct Case {
        const char *name;
        QByteArray bytes;
        TableTextEncoding encoding;
        QChar delimiter;
    };
    const Case cases[] = {
        {"koi8.csv", koi8, TableTextEncoding::Koi8R, QLatin1Char(';')},
        {"dos.csv", dos, TableTextEncoding::Cp866, QLatin1Char(';')},
        {"unicode-text.txt", utf16, TableTextEncoding::Utf16Le, QLatin1Char('\t')},
        {"unicode-no-bom.txt", utf16NoBom, TableTextEncoding::Utf16Le, QLatin1Char('\t')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = ws.File(QString::fromUtf8(c.name));
        Write(path, c.bytes);
        CsvTableReader reader(path);
        EXPECT_EQ(reader.Encoding(), c.encoding);
        EXPECT_EQ(reader.Delimiter(), c.delimiter);
        QList<QStringList> rows;
        TableRow row;
        while (reader.Next(row))
            rows << row.cells;
        EXPECT_EQ(rows, staff);
    }

    // UTF-8 past the first block, then one row of Windows-1251.
    QByteArray mixed = "Название;Значение\n";
    while (mixed.size() < 300 * 1024)
        mixed += "Документ;Ёжик в тумане\n";
    const qint64 badLine = mixed.count('\n') + 1;
    mixed += "\xC8\xE2\xE0\xED\xEE\xE2;1\n";
    Write(ws.File(QStringLiteral("mixed.csv")), mixed);
    // Windows-1251 with the one byte it leaves undefined.
    Write(ws.File(QStringLiteral("undefined.csv")), "\xC8\xE2\xE0\xED\xEE\xE2;1\n\xCF\xE5\xF2\xF0\xEE\xE2;\x98\n");
    // German in Latin-1: not a Russian page, whose letters it would become.
    Write(ws.File(QStringLiteral("latin1.csv")), "Name;Stra\xDF" "e\nM\xFC" "ller;Hauptstra\xDF" "e 5\n");
    // UTF-16 cut in a character's middle.
    Write(ws.File(QStringLiteral("cut16.txt")), utf16 + QByteArray("\x3D\xD8", 2));
    // Lines ended by CR alone, the seventh not UTF-8.
    QByteArray crOnly = "№;Название\r";
    for (int i = 0; i < 5; ++i)
        crOnly += QByteArray::number(i) + ";Организация\r";
    crOnly += "999;\xE9\r";
    Write(ws.File(QStringLiteral("cr-only.csv")), crOnly);
    struct Refused {
        const char *name;
        QString message;
    };
    const Refused refused[] = {
        {"mixed.csv", QStringLiteral("Строка %1 файла: файл в кодировке UTF-8, но здесь байты, недопустимые в ней").arg(badLine)},
        {"undefined.csv", QStringLiteral("Строка 2 файла: байт 0x98 не является символом ни в UTF-8, ни в Windows-1251")},
        {"cut16.txt", QStringLiteral("UTF-16")},
        {"cr-only.csv", QStringLiteral("Строка 7 файла: файл в кодировке UTF-8, но здесь байты, недопустимые в ней")},
        {"latin1.csv", QStringLiteral("Строка 1 файла: текст не в UTF-8 и не в русской кодировке")},
    };
    for (const Refused &c : refused) {
        SCOPED_TRACE(c.name);
        const QString message = Refusal(ws.File(QString::fromUtf8(c.name)));
        EXPECT_TRUE(message.contains(c.message)) << message.toStdString();
    }
}
