// File names of a batch: "<№> <Название>" made safe for the file system, and
// free names that never replace a file already in the folder.
#include "common/errors.h"
#include "docs/batch_file_names.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Creates or truncates the file and writes content; a failed open ends only this helper through
// ASSERT_TRUE, and the calling test goes on with the failure recorded.
void Touch(const QString &path, const QByteArray &content = "x")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Gives an empty array when the file cannot be opened, so a missing file never equals the nonempty
// contents the move checks expect.
QByteArray Read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(BatchFileNamesTest, SafeFileStemKeepsTheNameAndRemovesWhatFileSystemsRefuse)
{
    struct Case {
        QString number;
        QString name;
        QString expected;
    };
    // Each case holds a number, a raw name and the expected stem; the last cases show an empty
    // number adds no leading space, and a name left empty after trimming spaces and dots becomes
    // "Документ".
    const QList<Case> cases = {
        {QStringLiteral("12"), QStringLiteral("Акт сверки"), QStringLiteral("12 Акт сверки")},
        {QStringLiteral(" 3 "), QStringLiteral("  ООО «Альфа»  "), QStringLiteral("3 ООО «Альфа»")},
        {QStringLiteral("2"), QStringLiteral("перчатки х/б"), QStringLiteral("2 перчатки х_б")},
        {QStringLiteral("4"), QStringLiteral("a\\b:c*d?e\"f<g>h|i"), QStringLiteral("4 a_b_c_d_e_f_g_h_i")},
        {QStringLiteral("5"), QStringLiteral("две\nстроки\tи  пробелы"), QStringLiteral("5 две строки и пробелы")},
        {QStringLiteral("6"), QStringLiteral("точка в конце..."), QStringLiteral("6 точка в конце")},
        {QString(), QStringLiteral("..скрытый"), QStringLiteral("скрытый")},
        {QString(), QStringLiteral("   "), QStringLiteral("Документ")},
        {QString(), QStringLiteral(".."), QStringLiteral("Документ")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SafeFileStem(c.number, c.name), c.expected) << c.name.toStdString();
}

TEST(BatchFileNamesTest, ALongNameIsCutToFitTheFileSystemWithRoomForSuffixAndExtension)
{
    // 300 two-byte characters make 600 UTF-8 bytes, far over 255, so the stem must be cut; the
    // check keeps room for " (999).docx", 11 bytes.
    const QString stem = SafeFileStem(QStringLiteral("7"), QString(300, QChar(0x0416))); // "Ж", two bytes each
    EXPECT_LE((stem + QStringLiteral(" (999).docx")).toUtf8().size(), 255);
    EXPECT_TRUE(stem.startsWith(QStringLiteral("7 ЖЖЖ")));
    // A character outside the basic plane is never cut in half.
    const QString emoji = SafeFileStem(QStringLiteral("8"), QString::fromUtf8("😀").repeated(120));
    // Each emoji is a surrogate pair of four UTF-8 bytes, 480 bytes in all, so the cut must fall
    // between pairs.
    EXPECT_FALSE(emoji.back().isHighSurrogate());
    EXPECT_TRUE(emoji.isValidUtf16());
}

// A stem is taken when a file with it exists under any listed extension, so the .pdf blocks it
// only when pdf is listed; names passed in the last argument are skipped too, so numbering goes on
// to " (3)".
TEST(BatchFileNamesTest, FreeStemSkipsNamesTakenByAnyExtensionAndByThisBatch)
{
    QTemporaryDir dir;
    const QString stem = QStringLiteral("1 Акт");
    EXPECT_EQ(FreeFileStem(dir.path(), stem, {QStringLiteral("docx"), QStringLiteral("pdf")}), stem);
    Touch(dir.filePath(stem + QStringLiteral(".pdf")));
    EXPECT_EQ(FreeFileStem(dir.path(), stem, {QStringLiteral("docx")}), stem);
    EXPECT_EQ(FreeFileStem(dir.path(), stem, {QStringLiteral("docx"), QStringLiteral("pdf")}), stem + QStringLiteral(" (2)"));
    EXPECT_EQ(FreeFileStem(dir.path(), stem, {QStringLiteral("docx"), QStringLiteral("pdf")}, {stem + QStringLiteral(" (2)")}),
              stem + QStringLiteral(" (3)"));
}

TEST(BatchFileNamesTest, MoveNeverReplacesAFileAndFailsClearlyWhenItCannotWrite)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.tmp"));
    Touch(source, "new");
    // The existing file makes the move choose " (2)", keep the old content and remove the source.
    Touch(dir.filePath(QStringLiteral("1 Акт.pdf")), "old");
    const QString written = MoveWithoutReplacing(source, dir.path(), QStringLiteral("1 Акт"), QStringLiteral("pdf"));
    EXPECT_EQ(written, dir.filePath(QStringLiteral("1 Акт (2).pdf")));
    EXPECT_EQ(Read(written), QByteArray("new"));
    EXPECT_EQ(Read(dir.filePath(QStringLiteral("1 Акт.pdf"))), QByteArray("old"));
    EXPECT_FALSE(QFile::exists(source));

    Touch(source, "again");
    try {
        // The folder does not exist, so the move must throw OrmenaError; FAIL catches a return
        // without one.
        MoveWithoutReplacing(source, dir.filePath(QStringLiteral("no such folder")), QStringLiteral("x"),
                             QStringLiteral("pdf"));
        FAIL() << "moved into a missing folder";
    } catch (const OrmenaError &e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Не могу записать файл\r"))) << e.message().toStdString();
    }
    // A failed move leaves the source file and its content in place.
    EXPECT_EQ(Read(source), QByteArray("again"));
}
