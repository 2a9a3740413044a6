// The read-only DBF reader: both header kinds, the code pages, deleted rows,
// null values, the trimmed upper-cased key match, and damaged files.
#include "dbf_fixture.h"

#include "common/code_pages.h"
#include "common/errors.h"
#include "docs/locator/dbf_reader.h"
#include "support/temp_workspace.h"

#include <QFile>

#include <gtest/gtest.h>

// Each row pairs a code page and one byte with the single letter DecodeDbfText must give for it.
// The second table maps a header's driver byte to the code page DbfCodePage reports for it.
TEST(DbfCodePages, KnownLettersDecode)
{
    const struct {
        int codePage;
        unsigned char byte;
        char16_t expected;
    } cases[] = {
        {866, 0x80, u'А'},  {866, 0xA0, u'а'},  {866, 0xAF, u'п'}, {866, 0xE0, u'р'}, {866, 0xEF, u'я'},
        {866, 0xF0, u'Ё'},  {866, 0xF1, u'ё'},  {1251, 0xC0, u'А'}, {1251, 0xDF, u'Я'}, {1251, 0xE0, u'а'},
        {1251, 0xFF, u'я'}, {1251, 0xA8, u'Ё'}, {1251, 0xB8, u'ё'}, {1251, 0xB9, u'№'}, {1252, 0xE9, u'é'},
        {437, 0x82, u'é'},  {1251, 0x41, u'A'},
    };
    for (const auto &c : cases) {
        // DecodeDbfText reads plain char, so bytes above 0x7F are cast down. The streamed page and
        // byte name the failing row.
        const char byte = static_cast<char>(c.byte);
        EXPECT_EQ(DecodeDbfText(&byte, 1, c.codePage), QString(QChar(c.expected))) << c.codePage << " " << int(c.byte);
    }
    // 0x00 gives 1251, so an unmarked table is read as 1251, while 0x7B gives 0, the unknown page.
    const struct {
        unsigned char driver;
        int codePage;
    } drivers[] = {{0x65, 866}, {0x26, 866}, {0xC9, 1251}, {0x00, 1251}, {0x03, 1252}, {0x01, 437}, {0x7B, 0}};
    for (const auto &d : drivers)
        EXPECT_EQ(DbfCodePage(d.driver), d.codePage) << int(d.driver);
    // An unknown page keeps its ASCII half.
    EXPECT_EQ(DecodeDbfText("AB\xC0", 3, 0), QStringLiteral("AB\uFFFD"));
}

TEST(DbfTable, ReadsBothHeaderKindsAndMatchesKeysTrimmedAndUpperCased)
{
    // Each kind writes the same two-column table with its own version and driver bytes, so every
    // check below runs once per header kind and code page.
    TempWorkspace workspace;
    const struct {
        const char *name;
        unsigned char version;
        unsigned char driver;
    } kinds[] = {{"dbase3_866.dbf", 0x03, 0x65}, {"foxpro_1251.dbf", 0x30, 0xC9}, {"unmarked.dbf", 0x03, 0x00}};
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.name);
        const QString path = workspace.File(QString::fromLatin1(kind.name));
        // Row 0 is marked deleted, though its alias would otherwise match. Rows 1 and 2 both match
        // once trimmed and upper-cased, so getting row 1 shows that the first live match wins.
        WriteDbf(path, kind.version, kind.driver, {{QStringLiteral("ALIAS"), 10}, {QStringLiteral("Org_Name"), 30}},
                 {{{QStringLiteral("ромашка"), QStringLiteral("Старая")}, true},
                  {{QStringLiteral("  ромашка"), QStringLiteral("ООО Ромашка")}, false},
                  {{QStringLiteral("Ромашка"), QStringLiteral("Вторая")}, false},
                  {{QStringLiteral("A\"B"), QStringLiteral("С кавычкой")}, false}});
        const DbfTable table(path);
        EXPECT_EQ(table.RecordCount(), 4);
        // Field names match regardless of case, so the stored Org_Name answers to org_name, and an
        // absent name gives -1 rather than throwing.
        EXPECT_EQ(table.FieldIndex(QStringLiteral("org_name")), 1);
        EXPECT_EQ(table.FieldIndex(QStringLiteral("nothing")), -1);
        EXPECT_TRUE(table.IsDeleted(0));

        // The deleted first row is skipped; the key and the column are compared trimmed, upper-cased.
        const int row = table.FindFirst(QStringLiteral("alias"), QStringLiteral(" РОМАШКА "));
        EXPECT_EQ(row, 1);
        // Value yields an optional string padded to the 30-character field width, hence the trim.
        EXPECT_EQ(table.Value(row, QStringLiteral("ORG_NAME"))->trimmed(), QStringLiteral("ООО Ромашка"));
        // A key is data, never statement text.
        EXPECT_EQ(table.FindFirst(QStringLiteral("alias"), QStringLiteral("a\"b")), 3);
        EXPECT_EQ(table.FindFirst(QStringLiteral("alias"), QStringLiteral("ЛЮТИК")), -1);
        // An unknown column in FindFirst throws, unlike in FieldIndex, so a wrong column name is
        // not taken for a missing key.
        EXPECT_THROW(table.FindFirst(QStringLiteral("adm_path"), QStringLiteral("X")), OrmenaError);
    }
}

TEST(DbfTable, FoxProNullsAreNotValues)
{
    TempWorkspace workspace;
    const QString path = workspace.File(QStringLiteral("nulls.dbf"));
    // The third member marks path and guidename as nullable. Row A leaves path null and row B
    // leaves guidename null, so each column is checked holding both a value and a null.
    WriteDbf(path, 0x30, 0xC9,
             {{QStringLiteral("alias"), 8}, {QStringLiteral("path"), 20, true}, {QStringLiteral("guidename"), 10, true}},
             {{{QStringLiteral("A"), std::nullopt, QStringLiteral("Спр")}, false},
              {{QStringLiteral("B"), QStringLiteral("\\DOCS"), std::nullopt}, false}});
    const DbfTable table(path);
    // The column holding the null flags cannot be reached by name.
    EXPECT_EQ(table.FieldIndex(QStringLiteral("_NullFlags")), -1);
    // A null comes back as an empty optional, not as an empty or blank string.
    EXPECT_FALSE(table.Value(0, QStringLiteral("path")).has_value());
    EXPECT_EQ(table.Value(0, QStringLiteral("guidename"))->trimmed(), QStringLiteral("Спр"));
    EXPECT_EQ(table.Value(1, QStringLiteral("path"))->trimmed(), QStringLiteral("\\DOCS"));
    EXPECT_FALSE(table.Value(1, QStringLiteral("guidename")).has_value());
}

TEST(DbfTable, DamagedFilesFailWithAMessage)
{
    TempWorkspace workspace;
    const QString good = workspace.File(QStringLiteral("good.dbf"));
    // One 10-character column and two live rows give a small valid file, whose bytes each case
    // below copies and spoils.
    WriteDbf(good, 0x03, 0x65, {{QStringLiteral("alias"), 10}},
             {{{QStringLiteral("ONE")}, false}, {{QStringLiteral("TWO")}, false}});
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = goodFile.readAll();

    // Returns a copy of the good bytes with one byte replaced, leaving bytes itself untouched for
    // the next case.
    auto patched = [&](int at, char value) {
        QByteArray copy = bytes;
        copy[at] = value;
        return copy;
    };
    // In the DBF layout, bytes 8-9 hold the little-endian header length and bytes 10-11 the record
    // length. 0x7F in byte 9 makes the header at least 32512 bytes, and 2 in byte 10 gives 2-byte
    // records where the deletion flag and alias need 11. The 32 + 32 bytes keep the file header
    // and one field descriptor, followed by 'A' where a terminator should be.
    const struct {
        const char *name;
        QByteArray content;
    } cases[] = {
        {"empty", QByteArray()},
        {"short header", bytes.left(20)},
        {"unknown version", patched(0, '\x42')},
        {"header beyond the file", patched(9, '\x7F')},
        {"no field terminator", bytes.left(32 + 32) + QByteArray(40, 'A')},
        {"record shorter than its fields", patched(10, '\x02')},
        {"random", QByteArray(500, '\xA5')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case overwrites the same file with Truncate, so nothing from the previous case
        // remains.
        const QString path = workspace.File(QStringLiteral("bad.dbf"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        try {
            DbfTable table(path);
            ADD_FAILURE() << "read without complaint";
        } catch (const OrmenaError &e) {
            // The message must begin with the fixed heading, a carriage return and then the
            // table's path.
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Не удалось прочитать таблицу DBF\r") + path))
                << e.Message().toStdString();
        }
    }
    // A file that does not exist fails with the same exception type.
    EXPECT_THROW(DbfTable(workspace.File(QStringLiteral("missing.dbf"))), OrmenaError);

    // A table cut inside its second record keeps the first.
    const QString cut = workspace.File(QStringLiteral("cut.dbf"));
    QFile cutFile(cut);
    ASSERT_TRUE(cutFile.open(QIODevice::WriteOnly));
    // Each record is 11 bytes, the deletion flag plus the alias. Dropping the last 6 bytes
    // therefore leaves the second record incomplete: it is dropped without an error, while the
    // first still reads and matches.
    cutFile.write(bytes.left(bytes.size() - 6));
    cutFile.close();
    const DbfTable table(cut);
    EXPECT_EQ(table.RecordCount(), 1);
    EXPECT_EQ(table.FindFirst(QStringLiteral("alias"), QStringLiteral("one")), 0);
}
