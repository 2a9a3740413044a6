// The main window used from the keyboard: every menu and command reachable by
// its mnemonic, the focus back in a grid after each command and dialog, and
// row-height boxes that a passing wheel does not change.
#include "main_window_fixture.h"

#include "common/wait_form.h"
#include "ui/edit_document_dialog.h"
#include "ui/find_dialog.h"
#include "ui/widgets/db_grid.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QTest>
#include <QWheelEvent>

namespace {

// The letter after the single "&" of a caption, upper-cased; a null character when there is none.
QChar Mnemonic(const QString &text)
{
    const int at = text.indexOf(QLatin1Char('&'));
    if (at < 0 || at + 1 >= text.size() || text.indexOf(QLatin1Char('&'), at + 1) >= 0)
        return QChar();
    return text.at(at + 1).toUpper();
}

QString Plain(QString text)
{
    return text.remove(QLatin1Char('&'));
}

} // namespace

TEST_F(MainWindowTest, EveryMenuAndEntryHasItsOwnMnemonic)
{
    OpenMain();
    QList<QList<QAction *>> places{main->menuBar()->actions()};
    for (QMenu *menu : {main->MenuFile, main->MenuEdit, main->MenuService, main->MenuHelp, main->PopupFio,
                        main->PopupValue})
        places.append(menu->actions());
    for (const QList<QAction *> &actions : places) {
        QSet<QChar> used;
        for (const QAction *action : actions) {
            if (action->isSeparator())
                continue;
            SCOPED_TRACE(action->text().toStdString());
            const QChar letter = Mnemonic(action->text());
            ASSERT_FALSE(letter.isNull()) << "no mnemonic";
            EXPECT_FALSE(used.contains(letter)) << "the letter is taken in the same menu";
            used.insert(letter);
            // The mark leaves the visible words as they were.
            EXPECT_EQ(action->statusTip().isEmpty() ? Plain(action->text()) : action->statusTip(),
                      Plain(action->text()));
        }
    }
    // The commands without a key of their own are among them, and none got a new key.
    for (QAction *action : {main->actSprField, main->actShablonFld, main->actSettings, main->actDelFio,
                            main->actDeleteFioField, main->actOpenDemoBase, main->actOpenWorkBase, main->actExit})
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
}

TEST_F(MainWindowTest, AltAndTheMenuLetterOpenTheMenuAndTheEntryLetterRunsTheCommand)
{
    OpenMain();
    QStringList ran;
    main->SprFieldHandler = [&] { ran << QStringLiteral("SprField"); };
    // Alt+Ф, as the keyboard in the Russian layout sends it.
    KeyOnMain(Qt::Key_Shift); // the main window is the active one
    QTest::sendKeyEvent(QTest::Press, main.get(), Qt::Key(QChar(u'Ф').unicode()), QStringLiteral("ф"), Qt::AltModifier);
    QTest::sendKeyEvent(QTest::Release, main.get(), Qt::Key(QChar(u'Ф').unicode()), QStringLiteral("ф"), Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->MenuFile->isVisible(); }, 2000)) << "Alt+Ф opened no menu";
    QTest::sendKeyEvent(QTest::Press, main->MenuFile, Qt::Key(QChar(u'П').unicode()), QStringLiteral("п"), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, main->MenuFile, Qt::Key(QChar(u'П').unicode()), QStringLiteral("п"), Qt::NoModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ran.isEmpty(); }, 2000));
    EXPECT_EQ(ran, QStringList{QStringLiteral("SprField")});
    EXPECT_FALSE(main->MenuFile->isVisible());
}

TEST_F(MainWindowTest, FocusComesBackToTheDocumentListAfterEveryCommandAndDialog)
{
    OpenMain();
    // A command that holds a wait window, as the templates window and the
    // office do: the main window is disabled meanwhile.
    main->ShablonHandler = [] {
        ScopedWaitForm wait(QStringLiteral("Минутку"), QString(), wsAnimation);
        QTest::qWait(50);
    };
    auto focusInList = [&](const char *after) {
        // The window gets the activation back a moment after a dialog has closed.
        main->activateWindow();
        // A window that never comes back is told by the expectation below.
        (void)QTest::qWaitFor([&] { return QApplication::activeWindow() == main.get(); }, 2000);
        QWidget *focus = main->focusWidget();
        EXPECT_EQ(focus, main->GridFio) << "after " << after << " the focus is on "
                                        << (focus ? focus->objectName().toStdString() : "nothing");
    };
    main->GridFio->setFocus();
    KeyOnMain(Qt::Key_F2);
    focusInList("F2");

    ScriptedMessageBoxes boxes;
    boxes.SetNextAnswer(QMessageBox::Yes);
    KeyOnMain(Qt::Key_F5, Qt::ControlModifier);
    ASSERT_EQ(boxes.Shown().size(), 1);
    focusInList("Ctrl+F5");

    WhileModal(main->fFinde, [&] { QTest::keyClick(main->fFinde, Qt::Key_Escape); }, [&] { KeyOnMain(Qt::Key_F3); });
    focusInList("F3");
    WhileModal(main->fEditFio, [&] { QTest::keyClick(main->fEditFio, Qt::Key_Escape); },
               [&] { KeyOnMain(Qt::Key_F4); });
    focusInList("F4");
    WhileModal(reinterpret_cast<QWidget *>(main->fSettigs),
               [&] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); },
               [&] { main->actSettings->trigger(); });
    focusInList("Настройки");

    // Down now moves in the list instead of changing a row height.
    const int heightBefore = main->se_GridFioLines->value();
    const QString before = CurrentDocument();
    QTest::keyClick(main->GridFio, Qt::Key_Down);
    EXPECT_NE(CurrentDocument(), before);
    EXPECT_EQ(main->se_GridFioLines->value(), heightBefore);
}

TEST_F(MainWindowTest, RowHeightBoxesIgnoreTheWheelAndKeepTheirButtons)
{
    OpenMain();
    for (QSpinBox *box : {main->se_GridFioLines, main->se_GridValueLines}) {
        SCOPED_TRACE(box->objectName().toStdString());
        const int before = box->value();
        const QPoint centre = box->rect().center();
        QWheelEvent wheel(centre, box->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(box, &wheel);
        EXPECT_EQ(box->value(), before);
        box->stepUp();
        EXPECT_EQ(box->value(), before + 1);
        EXPECT_EQ(box->focusPolicy(), Qt::ClickFocus);
    }
}
