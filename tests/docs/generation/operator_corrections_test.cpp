// Corrections the operator makes in Writer to a produced document and saves
// with the office's own Save are what is stored with the document, in every
// template format: the office writes its save as a new file renamed over the
// produced one, and that file is the operator's, in the operator's own folder.
#include "common/message_box_presenter.h"
#include "common/msg_component.h"
#include "db/data_module.h"
#include "db/schema/check_database.h"
#include "docs/generation/document_generation.h"
#include "docs/generation/word_automation.h"
#include "office_fixture.h"

#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// How the operator saves: Ctrl+S (the office's Save command), or the office's
// own store of the document in its format (the answer "keep the format" to the
// question the office asks for a format not its own, which it cannot ask
// without a window).
enum class SaveBy { SaveCommand, Store };
struct Case {
    const char *extension;
    SaveBy by;
};

class OperatorCorrectionsTest : public OfficeTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        OfficeTest::SetUp();
        const QString extension = QString::fromLatin1(GetParam().extension);
        templateName = MakeDocument(Client(), templateDir, QStringLiteral("dogovor"), extension,
                                    FlatOdt({QStringLiteral("Договор с &amp;ФИО, паспорт &amp;ПАСПОРТ.")},
                                            QStringLiteral("Верх"), QStringLiteral("Низ")))
                           .section(QLatin1Char('/'), -1);
        CheckDatabase();
        data = std::make_unique<TfData>();
        data->ProgramDir = workspace->path();
        data->TemplateDir = templateDir;
        data->TempDocPath = workspace->File(QStringLiteral("tmp.doc"));
        ScriptedMessageBoxes quiet;
        data->OpenDatabase(false);
        Sql(QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', '%1')").arg(templateName));
        Sql(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, 1, 'Иванов')"));
        Sql(QStringLiteral("INSERT INTO SprField (Npp, Name, Skript, isSecure) VALUES "
                           "(4, 'ФИО', 'Фамилия', 0), (5, 'ПАСПОРТ', 'Паспорт', 1)"));
        Sql(QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_) "
                           "SELECT 1, 1, Id, Npp, CASE Name WHEN 'ФИО' THEN 'Иванов И. И.' ELSE '4500 123456' END "
                           "FROM SprField WHERE Npp >= 4"));
        data->Con->Close();
        data->OpenDatabase(false);
        ASSERT_TRUE(quiet.Shown().isEmpty());
        data->Fio->Locate(QStringLiteral("Name"), QStringLiteral("Иванов"));
        data->SaveDocToDb = true;
    }
    void TearDown() override
    {
        data.reset();
        OfficeTest::TearDown();
    }

    void Sql(const QString &statement) { data->Con->Prepare(statement)->Exec(); }
    QByteArray StoredDoc()
    {
        auto q = data->Con->Prepare(QStringLiteral("SELECT Doc FROM Fio WHERE Name='Иванов'"));
        return q->Next() ? q->Value(0).toByteArray() : QByteArray();
    }

    QString templateName;
    std::unique_ptr<TfData> data;
    TMSG msg;
    int msgAnswer = 0;
};

ino_t InodeOf(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

} // namespace

TEST_P(OperatorCorrectionsTest, ASaveFromWriterIsStoredWithTheDocument)
{
    ino_t produced = 0;
    ino_t saved = 0;
    // The operator corrects the shown document and saves it as Ctrl+S does, then closes it.
    SetDocumentWaitHook([&](WordProcessor &word, const QString &path) {
        auto &office = static_cast<LibreOfficeClient &>(word);
        produced = InodeOf(path);
        for (WordProcessor::DocumentId id : office.DocumentsAt(path)) {
            EXPECT_GT(office.ReplaceAll(id, QStringLiteral("Договор"), QStringLiteral("Правка")), 0);
            if (GetParam().by == SaveBy::SaveCommand)
                office.DispatchCommand(id, QStringLiteral(".uno:Save"));
            else
                office.Store(id);
            office.CloseDocument(id);
        }
        saved = InodeOf(path);
    });
    ScriptedMessageBoxes boxes;
    boxes.SetNextAnswer(QMessageBox::Yes); // secret fields left empty
    CreateDocumentWorkflow(*data, msg, msgAnswer);
    ASSERT_EQ(boxes.Shown().size(), 1) << boxes.Shown().last().text.toStdString();
    // The office's save is a new file in place of the produced one.
    EXPECT_NE(produced, saved);

    const QByteArray stored = StoredDoc();
    ASSERT_FALSE(stored.isEmpty());
    const QString check = workspace->File(QStringLiteral("stored.") + QString::fromLatin1(GetParam().extension));
    QFile out(check);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(stored);
    out.close();
    const QString text = ReadText(Client(), check);
    EXPECT_TRUE(text.contains(QStringLiteral("Правка с Иванов И. И., паспорт  ."))) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryTemplateFormat, OperatorCorrectionsTest,
                         ::testing::Values(Case{"doc", SaveBy::SaveCommand}, Case{"odt", SaveBy::SaveCommand},
                                           Case{"doc", SaveBy::Store}, Case{"docx", SaveBy::Store},
                                           Case{"odt", SaveBy::Store}, Case{"rtf", SaveBy::Store}),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.extension)
                                 + (info.param.by == SaveBy::SaveCommand ? "_save_command" : "_store");
                         });
