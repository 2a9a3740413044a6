// The produced document is stored back only from the operator's private folder,
// as a regular file of the operator's (also when a save replaced it), and the
// leftovers of earlier runs are removed at start-up.
#include "common/errors.h"
#include "common/file_utils.h"
#include "docs/generation/produced_file.h"
#include "docs/generation/working_copies.h"
#include "support/second_user.h"
#include "support/temp_workspace.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void Write(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

QString RefusalOf(const QString &path)
{
    try {
        ReadProducedFile(path);
    } catch (const OrmenaError &error) {
        return error.Message();
    }
    return QString();
}

} // namespace

TEST(ProducedFile, OnlyTheFileTheOfficeWroteIsReadBack)
{
    TempWorkspace ws;
    ASSERT_EQ(::chmod(QFile::encodeName(ws.path()).constData(), 0700), 0);
    const QString produced = ws.File(QStringLiteral("tmp_Договор.doc"));
    Write(produced, "filled");
    RememberProducedFile(produced);
    EXPECT_EQ(ReadProducedFile(produced), QByteArray("filled"));

    // Saved again the way the office saves: a new file renamed over the old one.
    const QString saved = ws.File(QStringLiteral("lu12345.tmp"));
    Write(saved, "corrected");
    ASSERT_EQ(::rename(QFile::encodeName(saved).constData(), QFile::encodeName(produced).constData()), 0);
    EXPECT_EQ(ReadProducedFile(produced), QByteArray("corrected"));

    // The same file in a folder others may enter is not taken.
    ASSERT_EQ(::chmod(QFile::encodeName(ws.path()).constData(), 0755), 0);
    EXPECT_TRUE(RefusalOf(produced).contains(QStringLiteral("не в личной папке"))) << RefusalOf(produced).toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(ws.path()).constData(), 0700), 0);

    // Swapped for a link to a file of the operator's.
    const QString operatorsFile = ws.File(QStringLiteral("operator.txt"));
    Write(operatorsFile, "private");
    RememberProducedFile(produced);
    ASSERT_TRUE(QFile::remove(produced));
    ASSERT_TRUE(QFile::link(operatorsFile, produced));
    EXPECT_TRUE(RefusalOf(produced).contains(QStringLiteral("символической ссылкой"))) << RefusalOf(produced).toStdString();

    // Nothing remembered, or remembered for another path.
    ForgetProducedFile();
    EXPECT_FALSE(RefusalOf(operatorsFile).isEmpty());
    RememberProducedFile(operatorsFile);
    EXPECT_FALSE(RefusalOf(produced).isEmpty());
    EXPECT_TRUE(RefusalOf(produced).contains(QStringLiteral("В базе он не сохранен")));
}

// A file another user owns is never stored, even at the remembered path.
TEST(ProducedFile, AFileOfAnotherUserIsRefused)
{
    SecondUser attacker;
    SKIP_WITHOUT_SECOND_USER(attacker);
    SharedFolder shared;
    const QString produced = shared.File(QStringLiteral("tmp_Акт.doc"));
    const QByteArray native = QFile::encodeName(produced);
    ASSERT_EQ(attacker.Run([&] {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        return fd >= 0 && ::write(fd, "forged", 6) == 6 && ::close(fd) == 0 ? 0 : 1;
    }), 0);
    RememberProducedFile(produced);
    EXPECT_TRUE(RefusalOf(produced).contains(QStringLiteral("другому пользователю"))) << RefusalOf(produced).toStdString();
    ForgetProducedFile();
}

TEST(WorkingCopies, LeftoversGoExceptThoseOpenInTheWordProcessor)
{
    TempWorkspace ws;
    const QString folder = ws.File(QStringLiteral("private"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char *name : {"tmp_Договор.doc", "tmp_Акт.rtf", "tmp_Акт.rtf.Ab12Cd", "tmp_open.odt", "tmp.doc", "notes.txt"})
        Write(folder + QLatin1Char('/') + QString::fromUtf8(name), "values");
    // The office keeps a lock file beside every document it has open.
    Write(folder + QStringLiteral("/.~lock.tmp_open.odt#"), "operator,host,...");
    ASSERT_TRUE(QFile::link(ws.File(QStringLiteral("nowhere")), folder + QStringLiteral("/tmp_link.doc")));

    QStringList removed = RemoveLeftoverWorkingCopies(folder);
    removed.sort();
    EXPECT_EQ(removed, (QStringList{QStringLiteral("tmp_link.doc"), QStringLiteral("tmp_Акт.rtf"),
                                    QStringLiteral("tmp_Акт.rtf.Ab12Cd"), QStringLiteral("tmp_Договор.doc")}));
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral(".~lock.tmp_open.odt#"), QStringLiteral("notes.txt"),
                                 QStringLiteral("tmp.doc"), QStringLiteral("tmp_open.odt")}));
}
