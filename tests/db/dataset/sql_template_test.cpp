/*
 * Tests the two helpers that turn a query template and a parameter string into SQL. SplitSqlParams
 * cuts the string at semicolons and keeps blanks around each piece; the single empty piece after a
 * final semicolon is dropped and any other empty piece kept. FillSqlTemplate replaces each
 * upper-case %S with the next parameter and ends every line with \r\n. Markers left without a
 * parameter stay as they are, and parameters beyond the markers are ignored.
 */
#include "db/dataset/sql_template.h"

#include <gtest/gtest.h>

TEST(SqlTemplate, ParameterSplitting)
{
    const struct {
        QString params;
        QStringList parts;
    } cases[] = {
        {QString(), {}},
        {QStringLiteral("1;Name"), {QStringLiteral("1"), QStringLiteral("Name")}},
        {QStringLiteral("a;"), {QStringLiteral("a")}},
        {QStringLiteral(";a"), {QString(), QStringLiteral("a")}},
        {QStringLiteral("a;;"), {QStringLiteral("a"), QString()}},
        {QStringLiteral(";"), {QString()}},
        {QStringLiteral(" 7 ; 'x' "), {QStringLiteral(" 7 "), QStringLiteral(" 'x' ")}},
    };
    // The parameter string is streamed with each failure, so the failing case is named.
    for (const auto &c : cases)
        EXPECT_EQ(SplitSqlParams(c.params), c.parts) << c.params.toStdString();
}

TEST(SqlTemplate, DocumentListTemplate)
{
    const QStringList fio = {QStringLiteral("Select"), QStringLiteral("  *"), QStringLiteral("From"),
                             QStringLiteral("  Fio"), QStringLiteral("Where"), QStringLiteral("  Shablon_Id=%S"),
                             QStringLiteral("Order By"), QStringLiteral("  %S")};
    const struct {
        QString params;
        QString line6, line8;
    } cases[] = {
        {QStringLiteral("1;Name"), QStringLiteral("  Shablon_Id=1"), QStringLiteral("  Name")},
        {QStringLiteral("7;Npp"), QStringLiteral("  Shablon_Id=7"), QStringLiteral("  Npp")},
        {QStringLiteral("7"), QStringLiteral("  Shablon_Id=7"), QStringLiteral("  %S")},
        {QStringLiteral("7;Npp;x"), QStringLiteral("  Shablon_Id=7"), QStringLiteral("  Npp")},
        {QStringLiteral(";Npp"), QStringLiteral("  Shablon_Id="), QStringLiteral("  Npp")},
        {QString(), QStringLiteral("  Shablon_Id=%S"), QStringLiteral("  %S")},
    };
    for (const auto &c : cases) {
        // All eight lines end in \r\n, so splitting gives nine pieces, the ninth empty.
        const QStringList lines = FillSqlTemplate(fio, c.params).split(QStringLiteral("\r\n"));
        ASSERT_EQ(lines.size(), 9) << c.params.toStdString(); // the last line break leaves an empty tail
        EXPECT_EQ(lines[5], c.line6) << c.params.toStdString();
        EXPECT_EQ(lines[7], c.line8) << c.params.toStdString();
    }
}

TEST(SqlTemplate, MarkerRules)
{
    // Lower-case %s is not a marker.
    EXPECT_EQ(FillSqlTemplate({QStringLiteral("a=%s and b=%S")}, QStringLiteral("1")),
              QStringLiteral("a=%s and b=1\r\n"));
    // A parameter holding %S receives the next parameter, since every search starts at the beginning.
    EXPECT_EQ(FillSqlTemplate({QStringLiteral("x=%S y=%S")}, QStringLiteral("[%S];2;3")),
              QStringLiteral("x=[2] y=3\r\n"));
    // A template of blanks and line breaks gives nothing to run.
    EXPECT_EQ(FillSqlTemplate({QStringLiteral("  "), QString()}, QStringLiteral("1")), QString());
    // An empty template gives an empty string, the same result as one made only of blanks.
    EXPECT_EQ(FillSqlTemplate({}, QStringLiteral("1")), QString());
}
