// A template file name that leads out of the template folder is refused when
// the templates window saves it, and when an older database already holds it.
#include "reference_windows_fixture.h"

#include "common/errors.h"
#include "ui/templates_window.h"
#include "ui/widgets/db_edit.h"

#include <QAction>
#include <QFile>

namespace {

class TemplateFileNameCheckTest : public ReferenceWindowsTest {
protected:
    void SetUp() override
    {
        ReferenceWindowsTest::SetUp();
        sql(QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES (?, ?)"),
            {QStringLiteral("Акт"), QStringLiteral("akt.doc")});
        reopen();
        // A file outside the template folder the name would reach.
        QFile outside(ws.file(QStringLiteral("outside.doc")));
        ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
        outside.write("not a template");
    }
};

} // namespace

TEST_F(TemplateFileNameCheckTest, TheWindowRefusesToSaveANameOutsideTheFolder)
{
    TfShablon window(data.get());
    showActive(&window);
    ScriptedMessageBoxes boxes;
    window.actEdit->trigger();
    window.EditShablon->setFocus();
    window.EditShablon->selectAll();
    typeText(window.EditShablon, QStringLiteral("../outside.doc"));
    window.PanelEditExit();

    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("Недопустимое имя файла шаблона")))
        << boxes.shown()[0].text.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT Shablon FROM Shablon")).toString(), QStringLiteral("akt.doc"));
    // The typed name is kept in the open panel for correction.
    EXPECT_TRUE(window.PanelEdit->isEnabled());
    EXPECT_EQ(window.EditShablon->text(), QStringLiteral("../outside.doc"));

    window.EditShablon->selectAll();
    typeText(window.EditShablon, QStringLiteral("akt2.doc"));
    window.PanelEditExit();
    EXPECT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Shablon FROM Shablon")).toString(), QStringLiteral("akt2.doc"));
}

TEST_F(TemplateFileNameCheckTest, AStoredNameOutsideTheFolderIsNotOpened)
{
    sql(QStringLiteral("UPDATE Shablon SET Shablon = '../outside.doc'"));
    reopen();
    data->TemplateDir = ws.file(QStringLiteral("Shablon"));
    try {
        const QString path = data->GetTemplateFile();
        FAIL() << "opened " << path.toStdString();
    } catch (const OrmenaError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("Недопустимое имя файла шаблона")))
            << error.message().toStdString();
        EXPECT_TRUE(error.message().contains(QStringLiteral("../outside.doc")));
    }
}
