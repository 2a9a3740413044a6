// The sample templates of the demonstration database as the build made them
// (build/demo): each file in the format its name says, with a table and a
// header, carrying exactly the markers of its template's field list — and
// each producing a document through the real office ("Создать документ", F10)
// with no marker of the dictionary left.
#include "office_fixture.h"

#include "common/file_utils.h"
#include "common/message_box_presenter.h"
#include "common/msg_component.h"
#include "db/data_module.h"
#include "db/schema/check_database.h"
#include "db/schema/demo_database.h"
#include "docs/generation/document_generation.h"
#include "docs/generation/word_automation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace {

// build/demo, beside the tests folder of the build tree.
QString DemoBuildDir()
{
    // The path is resolved against the test executable's folder, so it depends on the build tree
    // layout.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../demo"));
}

DemoData SourceDemoData()
{
    // The expected templates and fields come from the source JSON, not from the built database.
    return ReadDemoData(QStringLiteral(ORMENA_SOURCE_DIR "/data/demo/demo_data.json"));
}

// Every "&" + name in the text, upper-cased.
QSet<QString> MarkersIn(const QString &text)
{
    // A marker is "&" followed by letters, digits or underscores: "&ФИО," yields "ФИО".
    // Upper-casing makes the comparison with UpperSet case-insensitive.
    static const QRegularExpression marker(QStringLiteral("&([\\p{L}\\p{N}_]+)"));
    QSet<QString> found;
    for (auto it = marker.globalMatch(text); it.hasNext();)
        found.insert(it.next().captured(1).toUpper());
    return found;
}


class DemoTemplatesTest : public OfficeTest {
protected:
    void SetUp() override
    {
        OfficeTest::SetUp();
        data = SourceDemoData();
        // The assertion stops each test at once when the demo database has not been built.
        ASSERT_TRUE(QFileInfo::exists(DemoBuildDir() + QStringLiteral("/OrmenaDemo.mdb")))
            << "build the ormena-demo target first: " << DemoBuildDir().toStdString();
    }

    QString BuiltTemplate(const DemoTemplate &entry) const
    {
        return DemoBuildDir() + QStringLiteral("/Shablon/") + entry.file;
    }

    DemoData data;
};

} // namespace

TEST_F(DemoTemplatesTest, EachSampleTemplateHasItsFormatATableAHeaderAndOnlyItsMarkers)
{
    WordProcessor &word = GetWordApplication();
    for (const DemoTemplate &entry : data.templates) {
        SCOPED_TRACE(entry.file.toStdString());
        const QString path = BuiltTemplate(entry);
        ASSERT_TRUE(QFileInfo::exists(path));
        // The format found for the file must equal its lower-cased extension, e.g. "Dogovor.DOCX"
        // must be docx.
        EXPECT_EQ(FormatOf(path), QFileInfo(entry.file).suffix().toLower());

        // The office reads it; its markers (body, tables, header and footer) are
        // exactly the template's field list, so every one of them gets a value.
        const QString text = ReadText(word, path);
        // At least four Cyrillic letters in a row show that the office read real text rather than
        // an empty or unreadable file.
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("[А-Яа-яЁё]{4}"))));
        EXPECT_EQ(MarkersIn(text), UpperSet(entry.fields));

        // Saved back as flat ODF, the file shows its table and its header with a marker.
        const QString flat = workspace->File(QFileInfo(entry.file).completeBaseName() + QStringLiteral(".fodt"));
        const auto id = word.OpenDocument(path);
        word.SaveAs(id, flat);
        word.CloseDocument(id);
        QFile file(flat);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString xml = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(xml.contains(QStringLiteral("<table:table "))) << "no table";
        // Flat ODF escapes a marker's ampersand as "&amp;". indexOf returns -1 when none follows
        // the header, so the EXPECT_GT check fails.
        const int header = xml.indexOf(QStringLiteral("<style:header>"));
        ASSERT_GE(header, 0) << "no header";
        EXPECT_GT(xml.indexOf(QStringLiteral("&amp;"), header), header) << "no marker in the header";
    }
}

TEST_F(DemoTemplatesTest, EveryTemplateProducesADocumentWithEveryMarkerReplaced)
{
    // The working folder as ormena-start prepares it.
    QDir().mkpath(templateDir);
    // QFile::copy does not overwrite, so templateDir must not already hold these files.
    for (const QFileInfo &file : QDir(DemoBuildDir() + QStringLiteral("/Shablon")).entryInfoList(QDir::Files))
        ASSERT_TRUE(QFile::copy(file.absoluteFilePath(), templateDir + QLatin1Char('/') + file.fileName()));
    ASSERT_TRUE(QFile::copy(DemoBuildDir() + QStringLiteral("/OrmenaDemo.mdb"),
                            workspace->File(QStringLiteral("OrmenaDemo.mdb"))));
    CheckDatabase();
    TfData module;
    module.ProgramDir = workspace->path();
    module.TemplateDir = templateDir;
    module.TempDocPath = GetTempDir() + QStringLiteral("/tmp.doc");
    {
        // Any message box shown while the database opens fails the test.
        ScriptedMessageBoxes quiet;
        module.OpenDatabase(true);
        ASSERT_TRUE(quiet.Shown().isEmpty());
    }

    QStringList dictionary;
    for (int row = 0; row < module.tSprField->RecordCount(); ++row)
        dictionary << module.tSprField->ValueAt(row, QStringLiteral("Name")).toString();
    // The database dictionary holds three entries more than the demo field list.
    ASSERT_EQ(dictionary.size(), data.fields.size() + 3);

    // The operator reads the produced document and closes it.
    QString produced;
    QString producedPath;
    // When a document is shown, the hook records its path and the text of every document open
    // there, then closes them as the operator would.
    SetDocumentWaitHook([&](WordProcessor &word, const QString &path) {
        producedPath = path;
        for (const auto id : word.DocumentsAt(path)) {
            produced = word.DocumentText(id);
            word.CloseDocument(id);
        }
    });
    TMSG msg;
    int msgAnswer = 0;

    // Each template is run once with real secret values; one named template gets an extra run that
    // answers Yes, so its secret fields are blanked.
    struct Run {
        QString templateName;
        QMessageBox::StandardButton blankSecrets;
    };
    QList<Run> runs;
    for (const DemoTemplate &entry : data.templates)
        runs << Run{entry.name, QMessageBox::No};
    runs << Run{QStringLiteral("Доверенность на получение ценностей"), QMessageBox::Yes};

    for (const Run &run : runs) {
        SCOPED_TRACE(run.templateName.toStdString());
        ASSERT_TRUE(module.Shablon->Locate(QStringLiteral("Name"), run.templateName));
        module.LoadDocuments(0);
        ASSERT_FALSE(module.Fio->IsEmpty());
        // The last person of the selected template is used. Its values are trimmed because the
        // produced text is compared with trimmed values.
        module.Fio->Last();
        QHash<QString, QString> values;
        QSet<QString> secret;
        for (int row = 0; row < module.FioValue->RecordCount(); ++row) {
            const QString name = module.FioValue->ValueAt(row, QStringLiteral("Name")).toString();
            values.insert(name, module.FioValue->ValueAt(row, QStringLiteral("Value_")).toString().trimmed());
            if (module.FioValue->ValueAt(row, QStringLiteral("isSecure")).toBool())
                secret.insert(name);
        }

        produced.clear();
        ScriptedMessageBoxes boxes;
        boxes.SetNextAnswer(run.blankSecrets);
        CreateDocumentWorkflow(module, msg, msgAnswer);
        // Only the secret-fields question may appear; on failure the message shows the last box's
        // text.
        ASSERT_EQ(boxes.Shown().size(), 1) << boxes.Shown().last().text.toStdString();
        EXPECT_EQ(boxes.Shown().first().text, QStringLiteral("Формировать Секретные поля в документе пустыми ?"));
        ASSERT_FALSE(produced.isEmpty()) << "no document was shown";

        // No dictionary name may remain as a marker, in any letter case.
        for (const QString &name : dictionary)
            EXPECT_FALSE(produced.contains(QLatin1Char('&') + name, Qt::CaseInsensitive)) << name.toStdString();
        EXPECT_TRUE(MarkersIn(produced).isEmpty());
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            // A secret value is absent only when blanking was requested; every other value must
            // appear in the text.
            const bool blanked = secret.contains(it.key()) && run.blankSecrets == QMessageBox::Yes;
            EXPECT_EQ(produced.contains(it.value()), !blanked) << it.key().toStdString();
        }
        const QString file = module.Shablon->AsString(QStringLiteral("Shablon"));
        // The produced file is the template's file name with "tmp_" in front, in the template's
        // format.
        EXPECT_EQ(QFileInfo(producedPath).fileName(), QStringLiteral("tmp_") + file);
        EXPECT_EQ(FormatOf(producedPath), QFileInfo(file).suffix().toLower());
    }
    // Cleared so that later tests do not run this hook.
    SetDocumentWaitHook(nullptr);
}
