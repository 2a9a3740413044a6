// Producing documents end to end with the real office: the data module on a
// real database, a template in the template folder, the three-way question
// answered by script, and the produced file read back through the office.
#include "common/errors.h"
#include "common/message_box_presenter.h"
#include "common/msg_component.h"
#include "db/data_module.h"
#include "db/schema/check_database.h"
#include "docs/generation/document_generation.h"
#include "docs/generation/word_automation.h"
#include "office_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// RTF keeps non-ASCII letters as \uN? escapes.
QByteArray RtfText(const QString &text)
{
    QByteArray out;
    for (QChar c : text) {
        if (c.unicode() < 128)
            out += c.toLatin1();
        else
            out += "\\u" + QByteArray::number(static_cast<short>(c.unicode())) + "?";
    }
    return out;
}

// The fixture writes dogovor.rtf with three markers and fills a database with the template
// "Договор", one person with values ("Иванов") and one without ("Пустой"), and three fields, of
// which ПАСПОРТ is secure.
class DocumentGenerationTest : public OfficeTest {
protected:
    void SetUp() override
    {
        OfficeTest::SetUp();
        const QString folder = templateDir;
        QFile rtf(folder + QStringLiteral("/dogovor.rtf"));
        ASSERT_TRUE(rtf.open(QIODevice::WriteOnly));
        rtf.write("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}\\f0 "
                  + RtfText(QStringLiteral("Договор с &ФИО, паспорт &ПАСПОРТ, адрес &АДРЕС.")) + "\\par}");
        rtf.close();

        CheckDatabase();
        data = std::make_unique<TfData>();
        data->ProgramDir = workspace->path();
        data->TemplateDir = folder;
        data->TempDocPath = workspace->File(QStringLiteral("tmp.doc"));
        ScriptedMessageBoxes quiet;
        data->OpenDatabase(false);
        Sql(QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'dogovor.rtf')"));
        // Shablon_Id 1 relies on the template inserted just before getting Id 1 in the fresh
        // database.
        Sql(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, 1, 'Иванов'), (1, 2, 'Пустой')"));
        Sql(QStringLiteral("INSERT INTO SprField (Npp, Name, Skript, isSecure) VALUES "
                           "(4, 'ФИО', 'Фамилия', 0), (5, 'ПАСПОРТ', 'Паспорт', 1), (6, 'АДРЕС', 'Адрес', 0)"));
        // The Npp >= 4 filter keeps only the three fields inserted above. ФИО carries surrounding
        // spaces and АДРЕС is only spaces, to test trimming and blanks.
        Sql(QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_) "
                           "SELECT 1, 1, Id, Npp, CASE Name WHEN 'ФИО' THEN ' Иванов И. И. ' "
                           "WHEN 'ПАСПОРТ' THEN '4500 123456' ELSE '   ' END FROM SprField WHERE Npp >= 4"));
        // Reopening the database lets the datasets see the rows inserted through SQL.
        data->Con->Close();
        data->OpenDatabase(false);
        ASSERT_TRUE(quiet.Shown().isEmpty());
        data->Fio->Locate(QStringLiteral("Name"), QStringLiteral("Иванов"));

        // The three answers map to 2, 3 and 5 in msgAnswer, which the tests check after each run.
        msg.OnYesClick = [this](QObject *) { msgAnswer = 2; };
        msg.OnNoClick = [this](QObject *) { msgAnswer = 3; };
        msg.OnCancelClick = [this](QObject *) { msgAnswer = 5; };
        // The operator closes every document as soon as it is shown.
        SetDocumentWaitHook([this](WordProcessor &word, const QString &path) {
            shownPaths << path;
            if (operatorEdits)
                for (auto id : word.DocumentsAt(path)) {
                    word.ReplaceAll(id, QStringLiteral("Договор"), QStringLiteral("Правка"));
                    word.SaveAs(id, path);
                }
            for (auto id : word.DocumentsAt(path))
                word.CloseDocument(id);
        });
    }
    void TearDown() override
    {
        data.reset();
        OfficeTest::TearDown();
    }

    void Sql(const QString &statement) { data->Con->Prepare(statement)->Exec(); }
    QString ProducedText(const QString &path)
    {
        WordProcessor &word = GetWordApplication();
        const auto id = word.OpenDocument(path);
        const QString text = word.DocumentText(id);
        word.CloseDocument(id);
        return text;
    }
    // Returns an empty array when there is no such row.
    QByteArray StoredDoc()
    {
        auto q = data->Con->Prepare(QStringLiteral("SELECT Doc FROM Fio WHERE Name='Иванов'"));
        return q->Next() ? q->Value(0).toByteArray() : QByteArray();
    }
    bool StoredDocIsNull()
    {
        // The result is 1 only when the Doc column is NULL.
        auto q = data->Con->Prepare(QStringLiteral("SELECT Doc IS NULL FROM Fio WHERE Name='Иванов'"));
        return q->Next() && q->Value(0).toInt() == 1;
    }

    std::unique_ptr<TfData> data;
    TMSG msg;
    int msgAnswer = 0;
    QStringList shownPaths;
    bool operatorEdits = false;
};

} // namespace

// Yes blanks the secure ПАСПОРТ field to a single space, and No keeps its value. Entries follow
// Npp order, and ' Иванов И. И. ' is trimmed to 'Иванов И. И.'. An all-space value such as АДРЕС
// becomes " ". Afterwards FioValue is left on its first record.
TEST_F(DocumentGenerationTest, ReplaceListBlanksSecretsOnlyOnRequest)
{
    const struct {
        QMessageBox::StandardButton answer;
        QString passport;
    } cases[] = {{QMessageBox::Yes, QStringLiteral(" ")}, {QMessageBox::No, QStringLiteral("4500 123456")}};
    for (const auto &c : cases) {
        ScriptedMessageBoxes boxes;
        boxes.SetNextAnswer(c.answer);
        const TaReplace list = data->BuildReplaceList();
        ASSERT_EQ(list.size(), 3);
        EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("Формировать Секретные поля в документе пустыми ?"));
        EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Вопрос."));
        EXPECT_EQ(list[0].FindText, QStringLiteral("&ФИО"));
        EXPECT_EQ(list[0].ReplaceText, QStringLiteral("Иванов И. И."));
        EXPECT_EQ(list[1].FindText, QStringLiteral("&ПАСПОРТ"));
        EXPECT_EQ(list[1].ReplaceText, c.passport);
        EXPECT_EQ(list[2].ReplaceText, QStringLiteral(" ")); // blanks only
        EXPECT_EQ(data->FioValue->RecNo(), 1);
    }
}

// A person without value rows makes the workflow throw before any question is asked. "\r" breaks
// the message into lines.
TEST_F(DocumentGenerationTest, NoValueRowsFailsWithoutAQuestion)
{
    data->Fio->Locate(QStringLiteral("Name"), QStringLiteral("Пустой"));
    ScriptedMessageBoxes boxes;
    try {
        CreateDocumentWorkflow(*data, msg, msgAnswer);
        FAIL() << "expected a failure";
    } catch (const OrmenaError &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Формирование документа не возможно\r"
                                                  "нет списка полей данных для выбранного документа!"));
    }
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

// SaveDocToDb is left as the fixture sets it, so nothing is stored. TempDocPath is changed by the
// workflow to name the produced file.
TEST_F(DocumentGenerationTest, OptionOffProducesWithoutStoring)
{
    ScriptedMessageBoxes boxes;
    boxes.SetNextAnswer(QMessageBox::No); // real secret values
    CreateDocumentWorkflow(*data, msg, msgAnswer);
    ASSERT_EQ(boxes.Shown().size(), 1); // only the secret-fields question
    ASSERT_EQ(shownPaths.size(), 1);
    EXPECT_TRUE(data->TempDocPath.endsWith(QStringLiteral("tmp_dogovor.rtf")));
    const QString text = ProducedText(data->TempDocPath);
    // The two spaces after "адрес" come from the template's space followed by the blank " " value.
    EXPECT_TRUE(text.contains(QStringLiteral("Договор с Иванов И. И., паспорт 4500 123456, адрес  ."))) << text.toStdString();
    EXPECT_TRUE(StoredDocIsNull());
    const QFileInfo produced(data->TempDocPath);
    // The produced file must not be readable by group or others.
    EXPECT_EQ(produced.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

// The blocks run in this order because each later one depends on the document stored by the first.
TEST_F(DocumentGenerationTest, StoredDocumentQuestion)
{
    data->SaveDocToDb = true;
    {
        // First run: nothing stored yet, no three-way question; the file is stored after close.
        ScriptedMessageBoxes boxes;
        boxes.SetNextAnswer(QMessageBox::Yes); // leave secret fields empty
        CreateDocumentWorkflow(*data, msg, msgAnswer);
        EXPECT_EQ(boxes.Shown().size(), 1);
        ASSERT_FALSE(StoredDoc().isEmpty());
        EXPECT_FALSE(ProducedText(data->TempDocPath).contains(QStringLiteral("4500")));
    }
    const QByteArray firstStored = StoredDoc();
    {
        // Cancel: nothing happens, the answer is reset to 0.
        ScriptedMessageBoxes boxes;
        boxes.SetNextAnswer(QMessageBox::Cancel);
        CreateDocumentWorkflow(*data, msg, msgAnswer);
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Что делать ?"));
        // The question names the person, with "\r" separating the lines.
        EXPECT_TRUE(boxes.Shown()[0].text.startsWith(QStringLiteral("Существует уже созданный документ для\rИванов\r\r")));
        EXPECT_EQ(msgAnswer, 0);
    }
    {
        // Yes: the stored file is shown; edits the operator saves never reach the database.
        shownPaths.clear();
        operatorEdits = true;
        ScriptedMessageBoxes boxes;
        boxes.SetNextAnswer(QMessageBox::Yes);
        CreateDocumentWorkflow(*data, msg, msgAnswer);
        operatorEdits = false;
        EXPECT_EQ(msgAnswer, 2);
        ASSERT_EQ(shownPaths.size(), 1);
        EXPECT_EQ(StoredDoc(), firstStored);
    }
    {
        // No: a new document replaces the stored one once the operator has closed it.
        data->Con->Prepare(QStringLiteral("UPDATE FioValue SET Value_='Петров П. П.' WHERE Npp=4"))->Exec();
        data->FioValue->Requery();
        ScriptedMessageBoxes boxes;
        boxes.SetNextAnswer(QMessageBox::No);
        boxes.SetNextAnswer(QMessageBox::No);
        CreateDocumentWorkflow(*data, msg, msgAnswer);
        EXPECT_EQ(msgAnswer, 3);
        EXPECT_NE(StoredDoc(), firstStored);
        // The stored bytes are written to an .rtf file so the office can open them.
        QFile out(workspace->File(QStringLiteral("check.rtf")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(StoredDoc());
        out.close();
        EXPECT_TRUE(ProducedText(out.fileName()).contains(QStringLiteral("Петров П. П.")));
    }
}

TEST_F(DocumentGenerationTest, EmptyStoredFileCountsAsNone)
{
    data->SaveDocToDb = true;
    // An empty blob counts as no stored document, so only the secret-fields question appears and a
    // new document is stored.
    data->Con->Prepare(QStringLiteral("UPDATE Fio SET Doc=x'' WHERE Name='Иванов'"))->Exec();
    data->Fio->Requery();
    data->Fio->Locate(QStringLiteral("Name"), QStringLiteral("Иванов"));
    ScriptedMessageBoxes boxes;
    boxes.SetNextAnswer(QMessageBox::No);
    CreateDocumentWorkflow(*data, msg, msgAnswer);
    ASSERT_EQ(boxes.Shown().size(), 1); // no three-way question
    EXPECT_EQ(shownPaths.size(), 1);
    EXPECT_FALSE(StoredDoc().isEmpty());
}
