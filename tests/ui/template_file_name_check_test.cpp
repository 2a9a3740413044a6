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
        Sql(QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES (?, ?)"),
            {QStringLiteral("Акт"), QStringLiteral("akt.doc")});
        Reopen();
        // A file outside the template folder the name would reach.
        QFile outside(ws.File(QStringLiteral("outside.doc")));
        ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
        outside.write("not a template");
    }
};

} // namespace

TEST_F(TemplateFileNameCheckTest, TheWindowRefusesToSaveANameOutsideTheFolder)
{
    TfShablon window(data.get());
    ShowActive(&window);
    ScriptedMessageBoxes boxes;
    window.actEdit->trigger();
    window.EditShablon->setFocus();
    window.EditShablon->selectAll();
    TypeText(window.EditShablon, QStringLiteral("../outside.doc"));
    window.PanelEditExit();

    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_TRUE(boxes.Shown()[0].text.contains(QStringLiteral("Недопустимое имя файла шаблона")))
        << boxes.Shown()[0].text.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Shablon FROM Shablon")).toString(), QStringLiteral("akt.doc"));
    // The typed name is kept in the open panel for correction.
    EXPECT_TRUE(window.PanelEdit->isEnabled());
    EXPECT_EQ(window.EditShablon->text(), QStringLiteral("../outside.doc"));

    window.EditShablon->selectAll();
    TypeText(window.EditShablon, QStringLiteral("akt2.doc"));
    window.PanelEditExit();
    EXPECT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Shablon FROM Shablon")).toString(), QStringLiteral("akt2.doc"));
}

TEST_F(TemplateFileNameCheckTest, AStoredNameOutsideTheFolderIsNotOpened)
{
    Sql(QStringLiteral("UPDATE Shablon SET Shablon = '../outside.doc'"));
    Reopen();
    data->TemplateDir = ws.File(QStringLiteral("Shablon"));
    try {
        const QString path = data->GetTemplateFile();
        FAIL() << "opened " << path.toStdString();
    } catch (const OrmenaError &error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("Недопустимое имя файла шаблона")))
            << error.Message().toStdString();
        EXPECT_TRUE(error.Message().contains(QStringLiteral("../outside.doc")));
    }
}
