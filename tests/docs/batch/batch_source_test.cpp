// The replacement list a batch builds for a document is the one F10 builds.
#include "docs/batch/batch_source.h"

#include <gtest/gtest.h>

// Each case reads the list slot by slot: the secret ПАСПОРТ keeps its number only when
// blankSecrets is false, while a whitespace-only or empty value becomes a single space in both
// cases.
TEST(BatchSourceTest, ReplaceListFollowsTheRulesOfDocumentProduction)
{
    // The third field marks a value that blankSecrets blanks, as ПАСПОРТ shows. The name and value
    // are padded to check that both are trimmed.
    const QList<BatchValue> values = {
        {QStringLiteral(" ФИО "), QStringLiteral("  Иванов И. И. "), false},
        {QStringLiteral("ПАСПОРТ"), QStringLiteral("1234 567890"), true},
        {QStringLiteral("ПУСТО"), QStringLiteral("   "), false},
        {QStringLiteral("СЕКРЕТ_ПУСТ"), QString(), true},
    };
    struct Case {
        bool blankSecrets;
        QStringList replacements;
    };
    const QList<Case> cases = {
        {false, {QStringLiteral("Иванов И. И."), QStringLiteral("1234 567890"), QStringLiteral(" "), QStringLiteral(" ")}},
        {true, {QStringLiteral("Иванов И. И."), QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" ")}},
    };
    for (const Case &c : cases) {
        const TaReplace list = MakeReplaceList(values, c.blankSecrets);
        ASSERT_EQ(list.size(), 4);
        // FindText is "&" before the trimmed name, so " ФИО " becomes "&ФИО".
        EXPECT_EQ(list.at(0).FindText, QStringLiteral("&ФИО"));
        EXPECT_EQ(list.at(3).FindText, QStringLiteral("&СЕКРЕТ_ПУСТ"));
        for (int k = 0; k < list.size(); ++k)
            EXPECT_EQ(list.at(k).ReplaceText, c.replacements.at(k)) << k << " blank=" << c.blankSecrets;
    }
}

#include "common/file_utils.h"
#include "common/message_box_presenter.h"
#include "db/data_module.h"
#include "db/engine/db_connection.h"
#include "support/temp_workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

TEST(BatchSourceTest, EveryDemoDocumentGetsTheListTheDataModuleBuildsForF10)
{
    const QString demo =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../demo/OrmenaDemo.mdb"));
    ASSERT_TRUE(QFile::exists(demo)) << "build the ormena-demo target first";
    TempWorkspace workspace;
    const QString templateDir = workspace.MakeTemplateFolder();
    ASSERT_TRUE(QFile::copy(demo, workspace.File(QStringLiteral("Ormena.mdb"))));
    // This makes the copied database writable by its owner, whatever permissions the copy
    // received, so OpenDatabase can work on it.
    QFile::setPermissions(workspace.File(QStringLiteral("Ormena.mdb")), QFile::ReadOwner | QFile::WriteOwner);
    TfData module;
    module.ProgramDir = workspace.path();
    module.TemplateDir = templateDir;
    module.TempDocPath = GetTempDir() + QStringLiteral("/tmp.doc");
    {
        // Any message box shown while the database opens is recorded, and the empty check below
        // fails on it.
        ScriptedMessageBoxes quiet;
        module.OpenDatabase(false);
        ASSERT_TRUE(quiet.Shown().isEmpty());
    }
    BatchSource source(*module.Con);
    int compared = 0;
    for (int t = 0; t < module.Shablon->RecordCount(); ++t) {
        // SetRecNo counts from 1, hence t + 1.
        module.Shablon->SetRecNo(t + 1);
        // This fills Fio with the current template's documents, which the batch list must match in
        // count and ids.
        module.LoadDocuments(0);
        const QList<BatchDocument> documents = source.Documents(module.CurrentTemplateId());
        ASSERT_EQ(documents.size(), module.Fio->RecordCount());
        for (const BatchDocument &document : documents) {
            ASSERT_TRUE(module.Fio->Locate(QStringLiteral("Id"), document.id));
            EXPECT_EQ(module.Fio->AsString(QStringLiteral("Name")).trimmed(), document.name);
            for (bool blank : {false, true}) {
                // BuildReplaceList asks a yes/no question. Scripting the answer as Yes for blank
                // makes the data module's list follow the same blanking as
                // ReplaceList(document.id, blank).
                ScriptedMessageBoxes boxes;
                boxes.SetNextAnswer(blank ? QMessageBox::Yes : QMessageBox::No);
                const TaReplace expected = module.BuildReplaceList();
                const TaReplace actual = source.ReplaceList(document.id, blank);
                ASSERT_EQ(actual.size(), expected.size()) << document.name.toStdString();
                for (int k = 0; k < expected.size(); ++k) {
                    EXPECT_EQ(actual.at(k).FindText, expected.at(k).FindText);
                    EXPECT_EQ(actual.at(k).ReplaceText, expected.at(k).ReplaceText);
                }
                ++compared;
            }
        }
    }
    // Each document is compared twice, once per blank value, so 64 means 32 documents across all
    // demo templates.
    EXPECT_EQ(compared, 64);
}

// The window's batch, its PDF save and the command line all find the template
// file here: a stored name that leads out of the template folder is refused as
// F10 refuses it, though a file is there to be read.
TEST(BatchSourceTest, ATemplateNameLeadingOutOfTheFolderIsRefused)
{
    TempWorkspace workspace;
    const QString templateDir = workspace.MakeTemplateFolder();
    QDir(workspace.path()).mkpath(QStringLiteral("Shablon/sub"));
    // Each file holds only two bytes. A file exists at every refused path, so a refusal cannot
    // come from a missing file.
    for (const QString &name : {QStringLiteral("outside.docx"), QStringLiteral("Shablon/inside.docx"),
                                QStringLiteral("Shablon/sub/deeper.docx")}) {
        QFile file(workspace.File(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PK");
    }
    // Plain and subfolder names stay inside Shablon and are accepted. A parent step, a parent step
    // hidden after a subfolder, a backslash separator and an absolute path are all refused.
    const QList<QPair<QString, bool>> cases = {
        {QStringLiteral("inside.docx"), true},
        {QStringLiteral("sub/deeper.docx"), true},
        {QStringLiteral("../outside.docx"), false},
        {QStringLiteral("sub/../../outside.docx"), false},
        {QStringLiteral("..\\outside.docx"), false},
        {workspace.File(QStringLiteral("outside.docx")), false},
    };
    for (const auto &[stored, accepted] : cases) {
        SCOPED_TRACE(stored.toStdString());
        BatchTemplate entry;
        entry.id = 1;
        entry.name = QStringLiteral("Акт");
        entry.file = stored;
        if (accepted) {
            // Canonical paths let the returned path match the expected one even when they are
            // spelled differently.
            EXPECT_EQ(QFileInfo(BatchTemplatePath(templateDir, entry)).canonicalFilePath(),
                      QFileInfo(templateDir + QLatin1Char('/') + stored).canonicalFilePath());
            continue;
        }
        try {
            BatchTemplatePath(templateDir, entry);
            ADD_FAILURE() << "accepted";
        } catch (const OrmenaError &error) {
            // Only the message prefix is checked, so the rest of the message may name the file.
            EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Недопустимое имя файла шаблона"))) << error.Message().toStdString();
        }
    }
}
