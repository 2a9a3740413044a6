// File names of a batch: "<№> <Название>" made safe for the file system, and
// free names that never replace a file already in the folder, a symbolic link
// at a name, or a file that a process running at the same time puts there.
#include "common/errors.h"
#include "docs/batch/batch_file_names.h"
#include "support/small_tmpfs.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

void Touch(const QString &path, const QByteArray &content = "x")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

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
    const QString stem = SafeFileStem(QStringLiteral("7"), QString(300, QChar(0x0416))); // "Ж", two bytes each
    EXPECT_LE((stem + QStringLiteral(" (999).docx")).toUtf8().size(), 255);
    EXPECT_TRUE(stem.startsWith(QStringLiteral("7 ЖЖЖ")));
    // A character outside the basic plane is never cut in half.
    const QString emoji = SafeFileStem(QStringLiteral("8"), QString::fromUtf8("😀").repeated(120));
    EXPECT_FALSE(emoji.back().isHighSurrogate());
    EXPECT_TRUE(emoji.isValidUtf16());
}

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
    Touch(dir.filePath(QStringLiteral("1 Акт.pdf")), "old");
    const QString written = MoveWithoutReplacing(source, dir.path(), QStringLiteral("1 Акт"), QStringLiteral("pdf"));
    EXPECT_EQ(written, dir.filePath(QStringLiteral("1 Акт (2).pdf")));
    EXPECT_EQ(Read(written), QByteArray("new"));
    EXPECT_EQ(Read(dir.filePath(QStringLiteral("1 Акт.pdf"))), QByteArray("old"));
    EXPECT_FALSE(QFile::exists(source));

    Touch(source, "again");
    try {
        MoveWithoutReplacing(source, dir.filePath(QStringLiteral("no such folder")), QStringLiteral("x"),
                             QStringLiteral("pdf"));
        FAIL() << "moved into a missing folder";
    } catch (const OrmenaError &e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Не могу записать файл\r"))) << e.Message().toStdString();
    }
    EXPECT_EQ(Read(source), QByteArray("again"));
}

TEST(BatchFileNamesTest, ClashNamesKeepTheOperatorsTextAsItIsAndAFileWithoutExtensionGetsNoDot)
{
    QTemporaryDir dir;
    // "%1" in a name is text, not a place for the clash number.
    const QString stem = SafeFileStem(QStringLiteral("7"), QStringLiteral("Скидка %1 клиенту"));
    EXPECT_EQ(stem, QStringLiteral("7 Скидка %1 клиенту"));
    Touch(dir.filePath(stem + QStringLiteral(".docx")));
    EXPECT_EQ(FreeFileStem(dir.path(), stem, {QStringLiteral("docx")}), QStringLiteral("7 Скидка %1 клиенту (2)"));
    const QString source = dir.filePath(QStringLiteral("work"));
    Touch(source, "new");
    EXPECT_EQ(MoveWithoutReplacing(source, dir.path(), stem, QStringLiteral("docx")),
              dir.filePath(QStringLiteral("7 Скидка %1 клиенту (2).docx")));

    // A template file without an extension: names without a trailing dot.
    EXPECT_EQ(FileNameWith(QStringLiteral("3 Акт"), QString()), QStringLiteral("3 Акт"));
    EXPECT_EQ(FileNameWith(QStringLiteral("3 Акт"), QStringLiteral("pdf")), QStringLiteral("3 Акт.pdf"));
    Touch(source, "first");
    EXPECT_EQ(MoveWithoutReplacing(source, dir.path(), QStringLiteral("3 Акт"), QString()), dir.filePath(QStringLiteral("3 Акт")));
    Touch(source, "second");
    EXPECT_EQ(MoveWithoutReplacing(source, dir.path(), QStringLiteral("3 Акт"), QString()),
              dir.filePath(QStringLiteral("3 Акт (2)")));
    EXPECT_EQ(Read(dir.filePath(QStringLiteral("3 Акт"))), QByteArray("first"));
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
        EXPECT_FALSE(name.endsWith(QLatin1Char('.'))) << name.toStdString();
}

TEST(BatchFileNamesTest, ALinkAtANameCountsAsTakenAndIsNeverWrittenThrough)
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString missing = elsewhere.filePath(QStringLiteral("planted.docx"));
    const QString victim = elsewhere.filePath(QStringLiteral("victim.docx"));
    Touch(victim, "victim");
    ASSERT_TRUE(QFile::link(missing, dir.filePath(QStringLiteral("1 Акт.docx"))));
    ASSERT_TRUE(QFile::link(victim, dir.filePath(QStringLiteral("2 Акт.docx"))));
    EXPECT_EQ(FreeFileStem(dir.path(), QStringLiteral("1 Акт"), {QStringLiteral("docx")}), QStringLiteral("1 Акт (2)"));
    for (const QString &stem : {QStringLiteral("1 Акт"), QStringLiteral("2 Акт")}) {
        const QString source = dir.filePath(QStringLiteral("work.tmp"));
        Touch(source, "new");
        EXPECT_EQ(MoveWithoutReplacing(source, dir.path(), stem, QStringLiteral("docx")),
                  dir.filePath(stem + QStringLiteral(" (2).docx")));
    }
    EXPECT_FALSE(QFile::exists(missing)) << "written through a dangling link";
    EXPECT_EQ(Read(victim), QByteArray("victim"));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("1 Акт.docx"))).isSymLink());
}

namespace {

// Children racing MoveWithoutReplacing into one folder with the same names,
// each moving kDocuments files "<child> <document>"; returns once all ended.
void RaceProducers(const QString &privateRoot, const QString &out, int children, int documents)
{
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    QList<pid_t> pids;
    for (int c = 0; c < children; ++c) {
        const QString work = privateRoot + QStringLiteral("/child%1").arg(c);
        ASSERT_TRUE(QDir().mkpath(work));
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            char byte;
            (void)!::read(gate[0], &byte, 1);
            int failures = 0;
            for (int d = 0; d < documents; ++d) {
                const QString source = work + QStringLiteral("/batch.docx");
                QFile file(source);
                if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(c) + ' ' + QByteArray::number(d)) < 0)
                    ++failures;
                file.close();
                try {
                    MoveWithoutReplacing(source, out, QString::number(d) + QStringLiteral(" Акт"), QStringLiteral("docx"));
                } catch (const OrmenaError &) {
                    ++failures;
                }
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        pids << pid;
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (const pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a producer failed to move a file";
    }
}

// Every file of every producer is there once, under a name of its own.
void ExpectEveryFileOnce(const QString &out, int children, int documents)
{
    QSet<QByteArray> expected;
    for (int c = 0; c < children; ++c)
        for (int d = 0; d < documents; ++d)
            expected.insert(QByteArray::number(c) + ' ' + QByteArray::number(d));
    QSet<QByteArray> found;
    const QStringList names = QDir(out).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : names)
        found.insert(Read(out + QLatin1Char('/') + name));
    EXPECT_EQ(names.size(), children * documents);
    EXPECT_EQ((expected - found).size(), 0) << "files were replaced";
    EXPECT_EQ((found - expected).size(), 0) << "files that no producer wrote";
}

} // namespace

TEST(BatchFileNamesTest, ProducersRunningAtOnceIntoOneFolderEachKeepEveryFile)
{
    constexpr int kChildren = 3;
    constexpr int kDocuments = 300;
    QTemporaryDir root;
    {
        SCOPED_TRACE("one file system");
        const QString out = root.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        RaceProducers(root.filePath(QStringLiteral("private")), out, kChildren, kDocuments);
        ExpectEveryFileOnce(out, kChildren, kDocuments);
    }
    SmallTmpfs other(root.filePath(QStringLiteral("tmpfs")), 16384);
    if (!other.Mounted())
        GTEST_SKIP() << other.Reason().toStdString();
    SCOPED_TRACE("other file system");
    RaceProducers(root.filePath(QStringLiteral("private2")), other.path(), kChildren, kDocuments);
    ExpectEveryFileOnce(other.path(), kChildren, kDocuments);
}
