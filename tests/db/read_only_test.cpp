// A database that cannot be written: the start says so, and a refused save
// names the real reason and keeps what was typed.
#include "data_module_fixture.h"

#include "db/schema/ado_dao_tools.h"

#include <QFile>
#include <unistd.h>

namespace {

// Runs the data module on a seeded working file, then reopens it in a state where it cannot be
// written.
class ReadOnlyTest : public DataModuleFixture {
protected:
    // The working file opened as a read-only database.
    void ReopenReadOnly()
    {
        // The connection is closed before its path and mode are set again to the read mode omRead.
        // The template and field tables are then reopened, the cursor is placed on the contract
        // template, and documents are loaded, so the windows see what a read-only start would give
        // them.
        data->Con->Close();
        SetDatabasePath(*data->Con, QStringLiteral("Ormena.mdb"), ws.path(), true, omRead);
        data->Shablon->Open();
        data->tSprField->Open();
        data->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Договор"));
        data->LoadDocuments(0);
    }
};

} // namespace

TEST_F(ReadOnlyTest, ARefusedSaveNamesTheReasonAndKeepsTheInput)
{
    Seed();
    // This baseline on the writable file shows that the reason comes from the read-only reopen.
    EXPECT_TRUE(data->DatabaseReadOnlyReason().isEmpty());
    ReopenReadOnly();
    // The windows ask the data module before offering a command that writes.
    EXPECT_TRUE(data->DatabaseReadOnlyReason().contains(QStringLiteral("только для чтения")))
        << data->DatabaseReadOnlyReason().toStdString();
    // Both the adding and the editing paths must refuse. Adding leaves Fio in dsInsert and editing
    // leaves it in dsEdit, which are the states checked below.
    for (bool adding : {true, false}) {
        SCOPED_TRACE(adding ? "adding" : "editing");
        if (adding)
            data->AppendDocument();
        else
            data->EditDocument();
        data->Fio->SetValue(QStringLiteral("Name"), QStringLiteral("Набранный текст"));
        ScriptedMessageBoxes boxes;
        EXPECT_FALSE(data->SaveDocument());
        ASSERT_EQ(boxes.Shown().size(), 1);
        const QString text = boxes.Shown().first().text;
        EXPECT_TRUE(text.contains(QStringLiteral("только для чтения"))) << text.toStdString();
        // The refusal must not be reported as a duplicate number.
        EXPECT_FALSE(text.contains(QStringLiteral("дублирующий номер"))) << text.toStdString();
        // SQLite's own English words do not reach the operator.
        EXPECT_FALSE(text.contains(QStringLiteral("readonly"), Qt::CaseInsensitive)) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("attempt"), Qt::CaseInsensitive)) << text.toStdString();
        EXPECT_EQ(data->Fio->State(), adding ? dsInsert : dsEdit);
        EXPECT_EQ(data->Fio->AsString(QStringLiteral("Name")), QStringLiteral("Набранный текст"));
        // Cancelling returns Fio to browse, so the next pass can start a new append or edit.
        data->CancelDocument();
    }
}

TEST_F(ReadOnlyTest, TheStartSaysTheDatabaseIsReadOnly)
{
    Seed();
    data->Con->Close();
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser writes to any file: permissions cannot make it read-only";
    struct Case {
        const char *name;
        QString path;
        QFileDevice::Permissions permissions;
    };
    // The file case removes write permission from the file alone. The folder case keeps read and
    // search on the folder but removes write, so no new file can be created beside the database.
    const std::vector<Case> cases = {
        {"file", ws.File(QStringLiteral("Ormena.mdb")), QFileDevice::ReadOwner | QFileDevice::ReadUser},
        {"folder", ws.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser | QFileDevice::ExeUser},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The old permissions are saved so they can be put back after the save attempt.
        const QFileDevice::Permissions before = QFile::permissions(c.path);
        ASSERT_TRUE(QFile::setPermissions(c.path, c.permissions));
        ScriptedMessageBoxes boxes;
        data->OpenDatabase(false);
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_TRUE(boxes.Shown().first().text.contains(QStringLiteral("только для чтения")));
        EXPECT_TRUE(data->Shablon->Active()); // the data can still be read and copied
        // A save then names the reason and keeps the typed text.
        data->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Договор"));
        data->LoadDocuments(0);
        data->EditDocument();
        data->Fio->SetValue(QStringLiteral("Name"), QStringLiteral("Набранный текст"));
        // Clearing drops the start's box, so only the box from the save is counted.
        boxes.Clear();
        EXPECT_FALSE(data->SaveDocument());
        // Permissions are restored before the assertions, so a failing ASSERT does not leave the
        // workspace unwritable for the next case and for cleanup.
        QFile::setPermissions(c.path, before);
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_TRUE(boxes.Shown().first().text.contains(QStringLiteral("только для чтения")))
            << boxes.Shown().first().text.toStdString();
        EXPECT_EQ(data->Fio->State(), dsEdit);
        EXPECT_EQ(data->Fio->AsString(QStringLiteral("Name")), QStringLiteral("Набранный текст"));
        data->CancelDocument();
        // The connection is closed so the next case's OpenDatabase starts the same way this one
        // did.
        data->Con->Close();
    }
}
