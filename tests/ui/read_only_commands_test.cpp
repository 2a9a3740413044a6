// A working folder that cannot be written (here a file system mounted
// read-only, which even the superuser cannot write): the commands that write
// are disabled before anything is typed, each says why in its tooltip and
// status tip, the status bar says it, and they come back with a writable database.
#include "main_window_fixture.h"

#include "support/small_tmpfs.h"
#include "support/test_screens.h"
#include "ui/edit_document_dialog.h"
#include "ui/field_dictionary_window.h"
#include "ui/templates_window.h"
#include "ui/widgets/db_grid.h"
#include "ui/widgets/value_editor.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <sys/mount.h>

TEST_F(MainWindowTest, ReadOnlyWorkingFolderDisablesTheCommandsThatWriteAndSaysWhy)
{
    OpenMain();
    for (QAction *command : main->WriteCommands())
        EXPECT_TRUE(command->isEnabled()) << command->objectName().toStdString();
    EXPECT_FALSE(main->LabelReadOnly->isVisible());
    const QString plainTip = main->actAddFio->toolTip();

    // The working folder: the database and the templates on a file system mounted read-only.
    SmallTmpfs folder(ws.File(QStringLiteral("только-чтение")), 8192);
    if (!folder.Mounted())
        GTEST_SKIP() << folder.Reason().toStdString();
    data->Con->Close();
    ASSERT_TRUE(QFile::copy(ws.File(QStringLiteral("Ormena.mdb")), folder.path() + QStringLiteral("/Ormena.mdb")));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Shablon")));
    ASSERT_EQ(::mount(nullptr, QFile::encodeName(folder.path()).constData(), nullptr,
                      MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr),
              0);
    data->ProgramDir = folder.path();
    {
        ScriptedMessageBoxes boxes;
        data->OpenDatabase(false);
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_TRUE(boxes.Shown().first().text.contains(QStringLiteral("только для чтения")));
    }
    ASSERT_TRUE(data->Shablon->Locate(QStringLiteral("Id"), contractId));
    data->LoadDocuments(0);
    const QString reason = data->DatabaseReadOnlyReason();
    ASSERT_FALSE(reason.isEmpty());
    for (QAction *command : main->WriteCommands()) {
        SCOPED_TRACE(command->objectName().toStdString());
        EXPECT_FALSE(command->isEnabled());
        EXPECT_TRUE(command->toolTip().contains(reason)) << command->toolTip().toStdString();
        EXPECT_TRUE(command->statusTip().contains(reason));
    }
    EXPECT_TRUE(main->actAddFio->toolTip().startsWith(plainTip)) << "the caption and the key stay first";
    EXPECT_TRUE(main->LabelReadOnly->isVisible());
    EXPECT_TRUE(main->LabelReadOnly->text().contains(QStringLiteral("Только чтение")));
    EXPECT_EQ(main->LabelReadOnly->toolTip(), reason);
    EXPECT_EQ(main->statusBar()->currentMessage(), reason);
    // Reading, choosing and producing stay.
    EXPECT_TRUE(main->actShablon->isEnabled());
    EXPECT_TRUE(main->actFinde->isEnabled());
    EXPECT_TRUE(main->actCreateDoc->isEnabled());

    // F5 takes no typing; Enter on a value opens no editor and says why.
    {
        ScriptedMessageBoxes none;
        KeyOnMain(Qt::Key_F5);
        EXPECT_FALSE(main->fEditFio->isVisible());
        LocateDocument(QStringLiteral("Бета"));
        main->GridValue->setFocus();
        QTest::keyClick(main->GridValue, Qt::Key_Return);
        EXPECT_FALSE(main->Edit->isVisible());
        EXPECT_TRUE(main->statusBar()->currentMessage().contains(reason));
        EXPECT_TRUE(none.Shown().isEmpty());
    }
    // The templates and the field dictionary: looked at and chosen from, not changed.
    {
        TfShablon templates(data.get(), main.get());
        templates.show();
        EXPECT_FALSE(templates.actAdd->isEnabled());
        EXPECT_FALSE(templates.actEdit->isEnabled());
        EXPECT_FALSE(templates.btnAdd->isEnabled());
        EXPECT_TRUE(templates.btnAdd->toolTip().contains(reason));
        templates.hide();
        TfSprField dictionary(data.get(), main.get());
        dictionary.show();
        EXPECT_FALSE(dictionary.actAdd->isEnabled());
        EXPECT_FALSE(dictionary.Button2->isEnabled());
        dictionary.hide();
    }
    SaveScreenshot(main.get(), QStringLiteral("main_read_only"));

    // A writable database again: everything back as it was.
    data->ProgramDir = ws.path();
    {
        ScriptedMessageBoxes boxes;
        data->OpenDatabase(false);
        EXPECT_TRUE(boxes.Shown().isEmpty());
    }
    for (QAction *command : main->WriteCommands())
        EXPECT_TRUE(command->isEnabled()) << command->objectName().toStdString();
    EXPECT_EQ(main->actAddFio->toolTip(), plainTip);
    EXPECT_FALSE(main->LabelReadOnly->isVisible());
}
