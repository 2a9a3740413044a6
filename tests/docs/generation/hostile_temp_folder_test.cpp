// Production through the real office against the attacks on its temporary
// folder: a folder another user made first, and a produced file swapped for
// a link to one of the operator's own files before it is stored.
#include "office_fixture.h"

#include "common/errors.h"
#include "common/file_utils.h"
#include "common/message_box_presenter.h"
#include "docs/generation/produced_file.h"
#include "docs/generation/word_automation.h"
#include "support/second_user.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class HostileTempFolderTest : public OfficeTest {
protected:
    void SetUp() override
    {
        OfficeTest::SetUp();
        previousRuntime = qgetenv("XDG_RUNTIME_DIR");
        hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        templatePath = MakeDocument(GetWordApplication(), templateDir, QStringLiteral("Договор"), QStringLiteral("odt"),
                                    StandardTemplateXml());
        operatorsFile = workspace->File(QStringLiteral("operator.txt"));
        QFile file(operatorsFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the operator's own file");
    }
    void TearDown() override
    {
        if (hadRuntime)
            qputenv("XDG_RUNTIME_DIR", previousRuntime);
        OfficeTest::TearDown();
    }
    QByteArray OperatorsContent()
    {
        QFile file(operatorsFile);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QByteArray previousRuntime;
    bool hadRuntime = false;
    QString templatePath;
    QString operatorsFile;
    const TaReplace list{{QStringLiteral("&ФИО"), QStringLiteral("Иванов Иван")}};
};

} // namespace

TEST_F(HostileTempFolderTest, AFolderAnotherUserMadeFirstIsLeftAloneAndProductionWorks)
{
    SecondUser attacker;
    SKIP_WITHOUT_SECOND_USER(attacker);
    SharedFolder shared;
    qputenv("TMPDIR", QFile::encodeName(shared.path()));
    const QString squatted = shared.File(QStringLiteral("ormena-%1").arg(::geteuid()));
    const QByteArray native = QFile::encodeName(squatted);
    ASSERT_EQ(attacker.Run([&] { return ::mkdir(native.constData(), 0777) == 0 && ::chmod(native.constData(), 0777) == 0 ? 0 : 1; }), 0);

    // The operator looks at the document and closes it.
    int shown = 0;
    SetDocumentWaitHook([&](WordProcessor &word, const QString &path) {
        ++shown;
        for (WordProcessor::DocumentId document : word.DocumentsAt(path))
            word.CloseDocument(document);
    });
    ScriptedMessageBoxes boxes;
    QString result;
    FillTemplateCopy(templatePath, list, result);
    EXPECT_FALSE(result.isEmpty());
    EXPECT_FALSE(result.startsWith(shared.path())) << result.toStdString();
    // Neither a refusal nor a failure to show the document: it was produced and shown.
    for (const auto &box : boxes.Shown())
        ADD_FAILURE() << box.text.toStdString();
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(QDir(squatted).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    if (!result.isEmpty())
        QFile::remove(result);
}

TEST_F(HostileTempFolderTest, AProducedFileSwappedForALinkIsNotStoredAndTheLinkIsNotFollowed)
{
    SetDocumentWaitHook([&](WordProcessor &word, const QString &path) {
        for (WordProcessor::DocumentId document : word.DocumentsAt(path))
            word.CloseDocument(document);
        // Swapped while the operator looks at the document.
        QFile::remove(path);
        QFile::link(operatorsFile, path);
    });
    ScriptedMessageBoxes boxes;
    QString result;
    FillTemplateCopy(templatePath, list, result);
    ASSERT_FALSE(result.isEmpty());
    EXPECT_TRUE(boxes.Shown().isEmpty());
    try {
        ReadProducedFile(result);
        FAIL() << "a link was read back as the produced document";
    } catch (const OrmenaError &error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("символической ссылкой"))) << error.Message().toStdString();
    }

    // The next production writes a new working copy over the link, not through it.
    SetDocumentWaitHook([](WordProcessor &word, const QString &path) {
        for (WordProcessor::DocumentId document : word.DocumentsAt(path))
            word.CloseDocument(document);
    });
    FillTemplateCopy(templatePath, list, result);
    ASSERT_FALSE(result.isEmpty());
    EXPECT_EQ(OperatorsContent(), QByteArray("the operator's own file"));
    struct stat status {};
    ASSERT_EQ(::lstat(QFile::encodeName(result).constData(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_FALSE(ReadProducedFile(result).isEmpty());
}
