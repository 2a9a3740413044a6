// What the main window tells the operator: which database is open and the way
// back, hints in an empty band and an empty grid, the search that falls back to
// a name containing the text and says so when nothing matches, a value on
// several lines, and editors that refuse (never cut) text too long for the field.
#include "main_window_fixture.h"

#include "app/settings_window.h"
#include "common/app_title.h"
#include "common/application_control.h"
#include "db/schema/check_database.h"
#include "ui/edit_document_dialog.h"
#include "ui/find_dialog.h"
#include "ui/widgets/db_edit.h"
#include "ui/widgets/db_grid.h"
#include "ui/widgets/db_text.h"
#include "ui/widgets/value_editor.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QMimeData>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>

namespace {

// Text in the clipboard, pasted with Ctrl+V as an operator pastes it.
void Paste(QWidget *editor, const QString &text)
{
    // The text goes through the system clipboard and Ctrl+V, so the editor's own paste handling is
    // exercised rather than a direct setText; the clipboard keeps the text after the call.
    QApplication::clipboard()->setText(text);
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
}

// With ORMENA_SCREENSHOTS set to a folder, the window is saved there for a person to look at.
void Save(QWidget *window, const QString &name)
{
    // With the variable unset or empty the function returns at once, so ordinary runs write no
    // files.
    const QString folder = qEnvironmentVariable("ORMENA_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    // mkpath also creates missing parent folders; the name gets ".png" appended, e.g.
    // "main_empty_values_hint" becomes main_empty_values_hint.png inside that folder.
    QDir().mkpath(folder);
    window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace

TEST_F(MainWindowTest, TitleSaysWhenTheDemonstrationDatabaseIsOpenAndTheWayBackWorks)
{
    // The demonstration file: a copy of the working one with one more template.
    data->Con->Close();
    // The copy is made while the connection is closed; QFile::copy fails when the target already
    // exists, so this assertion also needs OrmenaDemo.mdb to be absent beforehand.
    ASSERT_TRUE(QFile::copy(ws.File(QStringLiteral("Ormena.mdb")), ws.File(QStringLiteral("OrmenaDemo.mdb"))));
    {
        // The reopen gets its own scripted-box scope, so any box it raises is not counted by the
        // `boxes` checked further down.
        ScriptedMessageBoxes quiet;
        data->OpenDatabase(false);
    }
    // The base title is set before the window opens; every later title check compares against this
    // exact string.
    SetMainTitle(QStringLiteral("Ormena {ver. 1.0}"));
    OpenMain();
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Ormena {ver. 1.0}"));

    ScriptedMessageBoxes boxes;
    // Switching to the demonstration file must raise no box, and the title must keep the base text
    // and add both the marker and the way back.
    main->actOpenDemoBase->trigger();
    EXPECT_TRUE(boxes.Shown().isEmpty());
    EXPECT_TRUE(data->Con->DatabasePath().endsWith(QStringLiteral("OrmenaDemo.mdb")));
    EXPECT_TRUE(main->windowTitle().startsWith(QStringLiteral("Ormena {ver. 1.0}")));
    EXPECT_TRUE(main->windowTitle().contains(QStringLiteral("демонстрационная база"))) << main->windowTitle().toStdString();
    EXPECT_TRUE(main->windowTitle().contains(QStringLiteral("Открыть рабочую базу")));
    // This row goes only into the demonstration file; a count of 0 after switching back shows the
    // working file is the one open again.
    Sql(QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Только в демо', 'demo.doc')"));

    main->actOpenWorkBase->trigger();
    EXPECT_TRUE(boxes.Shown().isEmpty());
    EXPECT_TRUE(data->Con->DatabasePath().endsWith(QStringLiteral("/Ormena.mdb")));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Ormena {ver. 1.0}"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM Shablon WHERE Name='Только в демо'")).toInt(), 0);
    // Switching databases must not ask the application to terminate.
    EXPECT_FALSE(TerminationRequested());
}

TEST_F(MainWindowTest, EmptyValueGridNamesTheKeyThatAddsTheFields)
{
    OpenMain();
    LocateDocument(QStringLiteral("альфа")); // a document without value rows
    ASSERT_TRUE(data->FioValue->IsEmpty());
    const QString hint = main->GridValue->EmptyHint();
    EXPECT_TRUE(hint.contains(QStringLiteral("Ctrl+F5"))) << hint.toStdString();
    EXPECT_TRUE(hint.contains(QStringLiteral("Добавить (обновить) поля для данных"))) << hint.toStdString();
    // The hint is drawn: the empty grid looks different with it than without it.
    Save(main.get(), QStringLiteral("main_empty_values_hint"));
    // The viewport is grabbed with and without the hint; equal images would mean the hint text
    // exists but is never drawn.
    const QImage withHint = main->GridValue->viewport()->grab().toImage();
    main->GridValue->SetEmptyHint({});
    const QImage without = main->GridValue->viewport()->grab().toImage();
    EXPECT_NE(withHint, without);
    // The window's own hint provider is put back so the Ctrl+F5 step below sees the real hint.
    main->GridValue->SetEmptyHint([this] { return main->ValueGridHint(); });

    ScriptedMessageBoxes boxes;
    boxes.SetNextAnswer(QMessageBox::Yes);
    // Answering Yes adds the value rows; once the grid has rows the hint text must be empty.
    KeyOnMain(Qt::Key_F5, Qt::ControlModifier);
    EXPECT_FALSE(data->FioValue->IsEmpty());
    EXPECT_TRUE(main->GridValue->EmptyHint().isEmpty());
}

TEST_F(MainWindowTest, FirstStartWithoutTemplatesSaysWhatToDo)
{
    // The state of a first start: no template at all.
    Sql(QStringLiteral("DELETE FROM FioValue"));
    // Rows are removed from FioValue first and Shablon last, leaving every one of the four tables
    // empty.
    Sql(QStringLiteral("DELETE FROM Fio"));
    Sql(QStringLiteral("DELETE FROM ShablonFld"));
    Sql(QStringLiteral("DELETE FROM Shablon"));
    // The templates are requeried and the documents reloaded so that the window opened next sees
    // the emptied tables.
    data->Shablon->Requery();
    data->LoadDocuments(0);
    OpenMain();
    EXPECT_TRUE(main->DBText_Shablon->text().isEmpty());
    const QString hint = main->DBText_Shablon->Placeholder();
    for (const char *part : {"F2", "Файл → Открыть демонстрационную базу"})
        EXPECT_TRUE(hint.contains(QString::fromUtf8(part))) << hint.toStdString();
    // The window is sized to 1366x768 and given a moment to lay out before the screenshot and the
    // grab.
    main->resize(1366, 768);
    QTest::qWait(50);
    Save(main.get(), QStringLiteral("main_first_start_1366x768"));
    const QImage shown = main->DBText_Shablon->grab().toImage();
    // Clearing the placeholder must change the widget's image, which proves the hint was actually
    // painted.
    main->DBText_Shablon->SetPlaceholder(QString());
    EXPECT_NE(main->DBText_Shablon->grab().toImage(), shown) << "the hint is not drawn";
}

TEST_F(MainWindowTest, SearchFallsBackToANameContainingTheTextAndReportsAMissInTheStatusBar)
{
    OpenMain();
    ScriptedMessageBoxes boxes;
    TfFinde *box = main->fFinde;
    // Each case gives typed text and the expected document. For example, "ЕТ" starts no name, but
    // "Бета" contains it, case ignored, so the fallback finds Бета.
    const struct {
        QString typed;
        QString found; // empty: nothing matches
    } cases[] = {
        {QStringLiteral("г"), QStringLiteral("Гамма")},   // the beginning comes first
        {QStringLiteral("ЕТ"), QStringLiteral("Бета")},   // then a name that contains it
        {QStringLiteral("мм"), QStringLiteral("Гамма")},
        {QStringLiteral("яяя"), QString()},
    };
    // The second lambda opens the search box with F3; the first runs while that box is modal and
    // closes it with Escape.
    WhileModal(
        box,
        [&] {
            QTest::mouseClick(box->Edit_Name, Qt::LeftButton);
            for (const auto &c : cases) {
                SCOPED_TRACE(c.typed.toStdString());
                // Every case starts from "альфа", so a miss shows as the current document staying
                // on "альфа".
                LocateDocument(QStringLiteral("альфа"));
                box->Edit_Name->clear();
                TypeText(box->Edit_Name, c.typed);
                // On a miss the dialog's info label stays empty and the status bar names the text
                // together with "не найден".
                if (c.found.isEmpty()) {
                    EXPECT_EQ(CurrentDocument(), QStringLiteral("альфа"));
                    EXPECT_TRUE(box->LbFindeInfo->text().isEmpty());
                    EXPECT_TRUE(main->statusBar()->currentMessage().contains(QStringLiteral("не найден")));
                    EXPECT_TRUE(main->statusBar()->currentMessage().contains(c.typed));
                } else {
                    // On a hit the info label ends with the found name and the status bar is
                    // cleared of any earlier miss message.
                    EXPECT_EQ(CurrentDocument(), c.found);
                    EXPECT_TRUE(box->LbFindeInfo->text().endsWith(c.found));
                    EXPECT_TRUE(main->statusBar()->currentMessage().isEmpty());
                }
            }
            QTest::mouseClick(box->Edit_NumDoc, Qt::LeftButton);
            TypeText(box->Edit_NumDoc, QStringLiteral("77"));
            // A search by number reports its miss in the status bar too, with the number in the
            // message.
            EXPECT_EQ(main->statusBar()->currentMessage(), QStringLiteral("Документ № 77 не найден"));
            QTest::keyClick(box, Qt::Key_Escape);
        },
        [&] { KeyOnMain(Qt::Key_F3); });
    // Misses are reported only in the status bar, never by a modal box.
    EXPECT_TRUE(boxes.Shown().isEmpty()) << "a miss is no modal box";
}

TEST_F(MainWindowTest, ValueEditorBreaksLinesWithCtrlOrShiftEnterAndSavesWithEnter)
{
    OpenMain();
    LocateDocument(QStringLiteral("Бета"));
    main->GridValue->setFocus();
    // The grid's current value row is set before Return opens the inline editor Edit on it.
    data->FioValue->SetRecNo(1);
    QTest::keyClick(main->GridValue, Qt::Key_Return);
    ASSERT_TRUE(main->Edit->isVisible());
    // Ctrl+A selects the old value so the typed text replaces it.
    QTest::keyClick(main->Edit, Qt::Key_A, Qt::ControlModifier);
    TypeText(main->Edit, QStringLiteral("г. Тверь,"));
    // Ctrl+Return and Shift+Return each insert a line break and keep the editor open; a plain
    // Return later saves and hides it.
    QTest::keyClick(main->Edit, Qt::Key_Return, Qt::ControlModifier);
    TypeText(main->Edit, QStringLiteral("ул. Мира,"));
    QTest::keyClick(main->Edit, Qt::Key_Return, Qt::ShiftModifier);
    TypeText(main->Edit, QStringLiteral("д. 5"));
    EXPECT_TRUE(main->Edit->isVisible()) << "a line break does not save";
    QTest::keyClick(main->Edit, Qt::Key_Return);
    EXPECT_FALSE(main->Edit->isVisible());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Value_ FROM FioValue WHERE Npp=1")).toString(),
              QStringLiteral("г. Тверь,\nул. Мира,\nд. 5"));
    // The produced list carries the line breaks on.
    bool found = false;
    // The loop keeps the result for the last "&ФИО" pair; found is true only if that pair holds
    // all three lines.
    for (const TReplace &pair : data->BuildReplaceList())
        if (pair.FindText == QStringLiteral("&ФИО"))
            found = pair.ReplaceText == QStringLiteral("г. Тверь,\nул. Мира,\nд. 5");
    EXPECT_TRUE(found);
}

TEST_F(MainWindowTest, ValueTooLongForItsColumnIsRefusedWithTheLimitAndNothingIsCut)
{
    OpenMain();
    LocateDocument(QStringLiteral("Бета"));
    main->GridValue->setFocus();
    data->FioValue->SetRecNo(1);
    QTest::keyClick(main->GridValue, Qt::Key_Return);
    ASSERT_TRUE(main->Edit->isVisible());
    ScriptedMessageBoxes boxes;
    // The 300 characters exceed the 255-character limit, so the paste must be refused as a whole.
    const QString longText = QString(300, QLatin1Char('x'));
    QTest::keyClick(main->Edit, Qt::Key_End);
    Paste(main->Edit, longText);
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_TRUE(boxes.Shown()[0].text.contains(QStringLiteral("255"))) << boxes.Shown()[0].text.toStdString();
    // The editor still holds the original value, so no part of the refused paste went in.
    EXPECT_EQ(main->Edit->Text(), QStringLiteral("Иванов И.И.")) << "nothing of the paste went in";

    // A paste that fits goes in whole; typing past the limit is refused with the same word.
    QTest::keyClick(main->Edit, Qt::Key_A, Qt::ControlModifier);
    // After select-all, 255 characters replace the old value and fit exactly; one more typed
    // character raises a second box and leaves the text at 255.
    Paste(main->Edit, QString(255, QLatin1Char('y')));
    EXPECT_EQ(main->Edit->Text(), QString(255, QLatin1Char('y')));
    TypeText(main->Edit, QStringLiteral("z"));
    EXPECT_EQ(boxes.Shown().size(), 2);
    EXPECT_EQ(main->Edit->Text(), QString(255, QLatin1Char('y')));
    QTest::keyClick(main->Edit, Qt::Key_Return);
    // Return saves the 255-character value unchanged.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Value_ FROM FioValue WHERE Npp=1")).toString(), QString(255, QLatin1Char('y')));
}

TEST_F(MainWindowTest, DocumentNumberBoxTakesOneLeadingMinus)
{
    OpenMain();
    TfEditFio *box = main->fEditFio;
    WhileModal(
        box,
        [&] {
            box->dbEdit_Npp->selectAll();
            // Only a minus in the first position is accepted: "--7-" drops the second and the
            // trailing minus, leaving "-7".
            TypeText(box->dbEdit_Npp, QStringLiteral("--7-"));
            EXPECT_EQ(box->dbEdit_Npp->text(), QStringLiteral("-7"));
            QTest::keyClick(box->dbEdit_Npp, Qt::Key_Return);
            TypeText(box->DBEditEh4, QStringLiteral("Минус"));
            QTest::keyClick(box->DBEditEh4, Qt::Key_Return);
            // With the number and the name entered, Return on BitBtn1 confirms the box; the query
            // then finds Npp -7 stored under the name "Минус".
            QTest::keyClick(box->BitBtn1, Qt::Key_Return);
        },
        [&] { KeyOnMain(Qt::Key_F5); });
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Npp FROM Fio WHERE Name='Минус'")).toInt(), -7);
}

TEST_F(MainWindowTest, DocumentNameTooLongIsRefusedNotCut)
{
    OpenMain();
    TfEditFio *box = main->fEditFio;
    ScriptedMessageBoxes boxes;
    // The limit comes from the field itself, and it must be positive for the test to mean
    // anything.
    const int limit = box->DBEditEh4->FieldLimit();
    ASSERT_GT(limit, 0);
    WhileModal(
        box,
        [&] {
            QTest::keyClick(box->dbEdit_Npp, Qt::Key_Return);
            TypeText(box->DBEditEh4, QStringLiteral("Начало"));
            // "Начало" is 6 characters, so adding limit more would overflow by 6; the whole paste
            // is refused and the text stays "Начало".
            Paste(box->DBEditEh4, QString(limit, QLatin1Char('w')));
            EXPECT_EQ(box->DBEditEh4->text(), QStringLiteral("Начало"));
            // Escape cancels the box, so nothing is saved.
            QTest::keyClick(box, Qt::Key_Escape);
        },
        [&] { KeyOnMain(Qt::Key_F5); });
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_TRUE(boxes.Shown()[0].text.contains(QString::number(limit)));
}

TEST_F(MainWindowTest, GeometryFromTheSettingsStaysWithinTheScreen)
{
    {
        // Both values are written before the window opens; the closer closes the key when the
        // block ends.
        ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Grids")));
        SettingsKeyCloser closer;
        SettingsKey()->WriteInteger(QStringLiteral("Panel_Fio_Width"), 2147483647);
        // The grid layout string also carries 2147483647, and column 1 must still come out between
        // 8 and the screen width.
        SettingsKey()->WriteString(QStringLiteral("GridFio.Name"), QStringLiteral("1,2147483647,0,1,0,7,0"),
                                   QStringLiteral("TfMainGridFio"));
    }
    OpenMain();
    // availableGeometry excludes the screen areas taken by system panels, so the bound is the
    // usable width.
    const int screenWidth = main->screen()->availableGeometry().width();
    EXPECT_GT(main->PanelFioWidth(), 0);
    EXPECT_LE(main->PanelFioWidth(), screenWidth);
    EXPECT_LE(main->GridFio->columnWidth(1), screenWidth);
    EXPECT_GE(main->GridFio->columnWidth(1), 8);
    // A negative width is raised to at least kMinPanelFioWidth.
    main->SetPanelFioWidth(-5);
    EXPECT_GE(main->PanelFioWidth(), TfMain::kMinPanelFioWidth);
}
