/*
 * Checks the wait window and the retry pacer. ScopedWaitForm shows a form for the length of its
 * scope, built from a message, an optional caption and style bits, and other windows are disabled
 * while it is up. The cases cover the default caption and message spacing, which parts take room,
 * wrapping, the PlaceAt codes, nesting, refusing to close, blinking, the cancel question,
 * TWaitProcess pacing, and placement on operator screen sizes with saved pictures.
 * ScriptedMessageBoxes answers the cancel question, so each answer is set before the key or click
 * that asks it.
 */
#include "common/message_box_presenter.h"
#include "common/wait_form.h"
#include "support/test_screens.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

TEST(WaitForm, CaptionAndSpacedMessage)
{
    // An empty caption falls back to the default title, and a space is put after each comma and
    // plus, so "a,b+c" becomes "a, b+ c".
    ScopedWaitForm untitled(QStringLiteral("a,b+c"), QString(), 2);
    EXPECT_EQ(untitled->windowTitle(), QStringLiteral("Ожидайте!"));
    EXPECT_EQ(untitled->Message(), QStringLiteral("a, b+ c"));
    ScopedWaitForm titled(QStringLiteral("x"), QStringLiteral("Подождите!"), 2);
    EXPECT_EQ(titled->windowTitle(), QStringLiteral("Подождите!"));
}

TEST(WaitForm, StyleBitsDecideWhatTakesRoom)
{
    ScopedWaitForm bare(QStringLiteral("Только текст"), QString(), 0);
    EXPECT_FALSE(bare->Animation()->isVisible());
    EXPECT_FALSE(bare->ProgressBar()->isVisible());
    EXPECT_FALSE(bare->cancelButton()->isVisible());
    EXPECT_FALSE(bare->staticLabel()->isVisible());
    // With no style bits only the message label is shown, and the form is the label's height plus
    // 20.
    EXPECT_EQ(bare->height(), bare->waitLabel()->height() + 20);

    ScopedWaitForm full(QStringLiteral("Всё"), QString(), wsCancel | wsAnimation | wsProgress | wsPleaseWait);
    EXPECT_TRUE(full->Animation()->isVisible());
    EXPECT_TRUE(full->ProgressBar()->isVisible());
    EXPECT_TRUE(full->cancelButton()->isVisible());
    EXPECT_EQ(full->cancelButton()->text(), QStringLiteral("Отмена (Esc)"));
    EXPECT_EQ(full->staticLabel()->text(), QStringLiteral("Пожалуйста, подождите"));
    // The cancel button sits 5 pixels below the progress bar, and the static label ends the form.
    EXPECT_EQ(full->cancelButton()->y(), full->ProgressBar()->y() + full->ProgressBar()->height() + 5);
    EXPECT_EQ(full->height(), full->staticLabel()->y() + full->staticLabel()->height());
}

TEST(WaitForm, LongMessageWrapsAtHalfTheScreen)
{
    const int half = QGuiApplication::primaryScreen()->geometry().width() / 2;
    // Two 400-character words are far wider than half a screen, so the label is given half the
    // screen width less 20 and placed at x 10.
    ScopedWaitForm form(QString(400, QLatin1Char('w')) + QStringLiteral(" ") + QString(400, QLatin1Char('w')), QString(), 2);
    EXPECT_EQ(form->waitLabel()->width(), half - 20);
    EXPECT_EQ(form->waitLabel()->x(), 10);
    EXPECT_GE(form->width(), half);
}

TEST(WaitForm, PlaceAtTable)
{
    ScopedWaitForm form(QStringLiteral("Место"), QString(), 2);
    const int W = QGuiApplication::primaryScreen()->geometry().width();
    const int H = QGuiApplication::primaryScreen()->availableGeometry().height();
    const int w = form->frameGeometry().width();
    const int h = form->frameGeometry().height();
    const struct {
        int code, left, top;
    } cases[] = {{0, 0, 0}, {1, W - w, 0}, {2, 0, H - h}, {3, W - w, H - h}, {4, (W - w) / 2, 0},
                 {5, (W - w) / 2, H - h}, {6, 0, (H - h) / 2}, {7, W - w, (H - h) / 2}, {8, (W - w) / 2, (H - h) / 2}};
    for (const auto &c : cases) {
        form->PlaceAt(c.code);
        EXPECT_EQ(form->pos(), QPoint(c.left, c.top)) << c.code;
    }
}

TEST(WaitForm, DisablesOtherWindowsAndNests)
{
    QWidget main;
    main.show();
    {
        ScopedWaitForm outer(QStringLiteral("1"), QString(), 2);
        EXPECT_FALSE(main.isEnabled());
        {
            ScopedWaitForm inner(QStringLiteral("2"), QString(), 2);
            // The inner form disables the outer one and enables it again when it goes, while main
            // stays disabled until the outer form is gone.
            EXPECT_FALSE(outer->isEnabled());
        }
        EXPECT_TRUE(outer->isEnabled());
        EXPECT_FALSE(main.isEnabled());
    }
    EXPECT_TRUE(main.isEnabled());
}

TEST(WaitForm, RefusesToCloseAndBlinksBetweenTwoColours)
{
    ScopedWaitForm form(QStringLiteral("Ждём"), QString(), 2);
    form->close();
    EXPECT_TRUE(form->isVisible());
    // Neither close() nor Alt+F4 hides the form.
    QTest::keyClick(form.Get(), Qt::Key_F4, Qt::AltModifier);
    EXPECT_TRUE(form->isVisible());
    const QColor first = form->MessageColor();
    form->Blink();
    EXPECT_NE(form->MessageColor(), first);
    // Blink switches between two colours, so two blinks return to the first.
    form->Blink();
    EXPECT_EQ(form->MessageColor(), first);
}

TEST(WaitForm, CancelAsksAndOnlyYesSetsTheFlag)
{
    ScriptedMessageBoxes boxes;
    ScopedWaitForm form(QStringLiteral("Удаляем"), QString(), wsCancel);
    boxes.SetNextAnswer(QMessageBox::No);
    // Escape and the button ask the same question, with No as the default; No leaves the flag
    // clear.
    QTest::keyClick(form.Get(), Qt::Key_Escape);
    EXPECT_FALSE(form->Cancelled());
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("Прервать операцию?"));
    EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Ormena"));
    EXPECT_EQ(boxes.Shown()[0].defaultButton, QMessageBox::No);
    boxes.SetNextAnswer(QMessageBox::Yes);
    form->cancelButton()->click();
    EXPECT_TRUE(form->Cancelled());
}

TEST(WaitProcess, PacesAttemptsAndStopsOnCancel)
{
    ScriptedMessageBoxes boxes;
    TWaitProcess pacer(QStringLiteral("Файл занят"), QStringLiteral("Удаляем файл"), true, 0, 2);
    EXPECT_TRUE(pacer.Step()); // first failure: below the attempts per pause
    EXPECT_EQ(pacer.WaitForm(), nullptr);
    EXPECT_TRUE(pacer.Step()); // second: pause, then the window appears
    ASSERT_NE(pacer.WaitForm(), nullptr);
    EXPECT_EQ(pacer.WaitForm()->windowTitle(), QStringLiteral("Удаляем файл"));
    EXPECT_TRUE(pacer.WaitForm()->cancelButton()->isVisibleTo(pacer.WaitForm()));

    // A No leaves stepping going, and after a Yes stepping ends with a false Step.
    boxes.SetNextAnswer(QMessageBox::No);
    pacer.WaitForm()->cancelButton()->click();
    EXPECT_TRUE(pacer.Step());
    EXPECT_TRUE(pacer.Step()); // blinks, not cancelled
    boxes.SetNextAnswer(QMessageBox::Yes);
    pacer.WaitForm()->cancelButton()->click();
    EXPECT_TRUE(pacer.Step());
    EXPECT_FALSE(pacer.Step());
}

// The "opening database" window goes to the bottom middle of the screen the
// window is on, whole: its frame within the screen's available area at each
// operator screen size.
TEST(WaitForm, OpeningDatabaseWindowIsWholeOnItsScreen)
{
    for (const QSize &size : OperatorScreenSizes()) {
        SCOPED_TRACE(size.width());
        QScreen *screen = OperatorScreen(size);
        // Screens of the operators' sizes may be missing on this platform.
        if (!screen)
            GTEST_SKIP() << "the platform offers no screen of the operators' sizes";
        ScopedWaitForm form(QStringLiteral("Открытие базы..."), QStringLiteral("Подождите!"), wsAnimation);
        PutOnScreen(form.Get(), screen);
        form->PlaceAt(5);
        // A short wait lets the move take effect before the frame is read.
        QTest::qWait(20);
        const QRect frame = form->frameGeometry();
        const QRect available = screen->availableGeometry();
        EXPECT_TRUE(available.contains(frame)) << frame.x() << ',' << frame.y() << ' ' << frame.width() << 'x'
                                               << frame.height();
        EXPECT_EQ(frame.bottom(), available.bottom());
        // One pixel is allowed for the rounding of the halved difference.
        EXPECT_LE(std::abs(frame.center().x() - available.center().x()), 1);
        SaveScreenPicture(QStringLiteral("wait_opening_database_%1x%2").arg(size.width()).arg(size.height()), screen,
                          {form.Get()});
    }
}
