/*
 * Tests for the message-box helpers and the TMSG component. Each test creates ScriptedMessageBoxes
 * first, which records every box with its text, caption, icon, buttons, default button and
 * modality, and answers boxes from answers queued with SetNextAnswer. Captions come from the
 * message kind unless one is given; the plain kind uses the application title as set at the moment
 * of the call. Error reports add a fixed piece of advice and a placeholder for empty error text,
 * unhandled errors get a closing full stop by a fixed rule, and TMSG turns the pressed button into
 * exactly one of its click events.
 */
#include "common/app_title.h"
#include "common/errors.h"
#include "common/message_box_presenter.h"
#include "common/message_boxes.h"
#include "common/msg_component.h"

#include <gtest/gtest.h>

TEST(MessageBoxes, KindsGiveCaptionIconAndModality)
{
    struct Case {
        MessageKind kind;
        QString caption;
        QMessageBox::Icon icon;
        bool systemModal;
    } cases[] = {
        {mkPlain, QStringLiteral("Ormena"), QMessageBox::NoIcon, false},
        {mkInformation, QStringLiteral("Для информации."), QMessageBox::Information, false},
        {mkQuestion, QStringLiteral("?"), QMessageBox::Question, false},
        {mkWarning, QStringLiteral("Предупреждение!"), QMessageBox::Warning, true},
        {mkError, QStringLiteral("Ошибка!"), QMessageBox::Critical, false},
    };
    // Each kind is shown twice: an empty caption must become the kind's own caption, and a given
    // caption must be kept as it is.
    for (const Case &c : cases) {
        ScriptedMessageBoxes boxes;
        ShowMessageBox(QStringLiteral("текст"), QString(), c.kind);
        ShowMessageBox(QStringLiteral("текст"), QStringLiteral("Своя"), c.kind);
        ASSERT_EQ(boxes.Shown().size(), 2);
        EXPECT_EQ(boxes.Shown()[0].caption, c.caption) << int(c.kind);
        EXPECT_EQ(boxes.Shown()[1].caption, QStringLiteral("Своя"));
        EXPECT_EQ(boxes.Shown()[0].icon, c.icon);
        // Only mkWarning is system-modal; every kind shows just an Ok button.
        EXPECT_EQ(boxes.Shown()[0].systemModal, c.systemModal);
        EXPECT_EQ(boxes.Shown()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
}

TEST(MessageBoxes, PlainCaptionFollowsTheTitleAtTheTimeOfTheCall)
{
    ScriptedMessageBoxes boxes;
    SetApplicationTitle(QStringLiteral("Другое"));
    ShowMessageBox(QStringLiteral("x"), QString(), mkPlain);
    // The title is set back after the call, yet the recorded caption keeps the title in force when
    // the box was shown.
    SetApplicationTitle(QStringLiteral("Ormena"));
    EXPECT_EQ(boxes.Shown().at(0).caption, QStringLiteral("Другое"));
}

TEST(MessageBoxes, ShowErrorComposesTheReport)
{
    // The advice sits between the heading and the error text; it begins and ends with \r, so the
    // error text starts on a line of its own.
    const QString advice = QStringLiteral("\rСообщите разработчику  где возникла ошибка и ее текст\r"
                                          "если не сможете устранить ее самостоятельно.\r\rТекст ошибки:\r");
    const struct {
        QString errorText;
        QString shown;
    } cases[] = {
        {QString(), QStringLiteral("Отсутствует.")},
        {QStringLiteral("   "), QStringLiteral("Отсутствует.")},
        {QStringLiteral("  диск полон "), QStringLiteral("  диск полон ")},
    };
    // Empty or blank-only error text is shown as "Отсутствует."; any other text is kept exactly,
    // blanks included.
    for (const auto &c : cases) {
        ScriptedMessageBoxes boxes;
        ShowError(QStringLiteral("Ошибка проверки базы..."), c.errorText);
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("Ошибка проверки базы...") + advice + c.shown);
        EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Ошибка!"));
        EXPECT_EQ(boxes.Shown()[0].icon, QMessageBox::Critical);
    }
}

TEST(MessageBoxes, AskYesNoKeepsAnEmptyCaptionAndDefaultsToYes)
{
    ScriptedMessageBoxes boxes;
    // Answers are used in the order they were queued: Yes for the first box, No for the second.
    boxes.SetNextAnswer(QMessageBox::Yes);
    boxes.SetNextAnswer(QMessageBox::No);
    EXPECT_TRUE(AskYesNo(QStringLiteral("Удалить?"), QString()));
    EXPECT_FALSE(AskYesNo(QStringLiteral("Удалить?"), QStringLiteral("Внимание")));
    // An empty caption stays empty for a question; it is not replaced by a kind's default.
    EXPECT_EQ(boxes.Shown()[0].caption, QString());
    EXPECT_EQ(boxes.Shown()[0].defaultButton, QMessageBox::Yes);
    EXPECT_EQ(boxes.Shown()[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(boxes.Shown()[0].icon, QMessageBox::Question);
}

TEST(MessageBoxes, UnhandledErrorFullStopRule)
{
    const struct {
        // A full stop is added unless the text ends in '!', ')', '.' or a blank; '?' and ':' still
        // get one, as in "Почему?" becoming "Почему?.", and empty text stays empty.
        QString message;
        QString shown;
    } cases[] = {
        {QStringLiteral("Нет файла"), QStringLiteral("Нет файла.")},
        {QStringLiteral("Код 42"), QStringLiteral("Код 42.")},
        {QStringLiteral("Почему?"), QStringLiteral("Почему?.")},
        {QStringLiteral("Итог:"), QStringLiteral("Итог:.")},
        {QStringLiteral("Стоп!"), QStringLiteral("Стоп!")},
        {QStringLiteral("(скобка)"), QStringLiteral("(скобка)")},
        {QStringLiteral("Уже."), QStringLiteral("Уже.")},
        {QStringLiteral("пробел "), QStringLiteral("пробел ")},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UnhandledErrorText(c.message), c.shown) << c.message.toStdString();
}

TEST(MessageBoxes, UnhandledErrorUsesTitleAndErrorIconButNeverShowsASilentAbort)
{
    ScriptedMessageBoxes boxes;
    // SilentAbort never produces a box, so the first real error is the only one recorded.
    ShowUnhandledError(SilentAbort());
    EXPECT_TRUE(boxes.Shown().isEmpty());
    ShowUnhandledError(OrmenaError(QStringLiteral("Нет связи")));
    ASSERT_EQ(boxes.Shown().size(), 1);
    // The full-stop rule is applied, and the caption is the application title rather than
    // "Ошибка!".
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("Нет связи."));
    EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Ormena"));
    EXPECT_EQ(boxes.Shown()[0].icon, QMessageBox::Critical);
}

TEST(MessageBoxes, CarriageReturnsShowAsLineBreaks)
{
    // Every \r becomes \n, and two in a row give an empty line.
    EXPECT_EQ(DisplayText(QStringLiteral("a\rb\r\rc")), QStringLiteral("a\nb\n\nc"));
}

TEST(MsgComponent, ButtonPressRaisesItsEvent)
{
    const struct {
        TBrowseInfoButtons set;
        QMessageBox::StandardButton pressed;
        QString event;
    } cases[] = {
        {TBrowseInfoButtons::Yes_No_Cancel, QMessageBox::Yes, QStringLiteral("yes")},
        {TBrowseInfoButtons::Yes_No_Cancel, QMessageBox::No, QStringLiteral("no")},
        {TBrowseInfoButtons::Yes_No_Cancel, QMessageBox::Cancel, QStringLiteral("cancel")},
        {TBrowseInfoButtons::Abort_Retry_Ignore, QMessageBox::Ignore, QStringLiteral("ignore")},
        {TBrowseInfoButtons::Retry_Cancel, QMessageBox::Retry, QStringLiteral("retry")},
        {TBrowseInfoButtons::Ok_Cancel, QMessageBox::Ok, QStringLiteral("ok")},
    };
    for (const auto &c : cases) {
        ScriptedMessageBoxes boxes;
        boxes.SetNextAnswer(c.pressed);
        TMSG msg;
        QString raised;
        // Each handler appends its own word, so raised shows both which event fired and that no
        // other one did.
        msg.OnYesClick = [&](QObject *) { raised += QStringLiteral("yes"); };
        msg.OnNoClick = [&](QObject *) { raised += QStringLiteral("no"); };
        msg.OnCancelClick = [&](QObject *) { raised += QStringLiteral("cancel"); };
        msg.OnIgnoreClick = [&](QObject *) { raised += QStringLiteral("ignore"); };
        msg.OnRetryClick = [&](QObject *) { raised += QStringLiteral("retry"); };
        msg.OnOkClick = [&](QObject *) { raised += QStringLiteral("ok"); };
        msg.MsgType = TBrowseInfoMsgType::IconMsg;
        msg.Buttons = c.set;
        msg.Icon = TBrowseInfoIcons::Question;
        msg.Title = QStringLiteral("Что делать ?");
        // The scripted answer decides the button; Title becomes the caption and Icon the box icon.
        msg.Execute();
        EXPECT_EQ(raised, c.event);
        EXPECT_EQ(boxes.Shown().at(0).caption, QStringLiteral("Что делать ?"));
        EXPECT_EQ(boxes.Shown().at(0).icon, QMessageBox::Question);
    }
}

TEST(MsgComponent, EscapeOnYesNoCancelCountsAsCancel)
{
    ScriptedMessageBoxes boxes; // no answer scripted: the box is closed with its escape button
    TMSG msg;
    bool cancelled = false;
    msg.OnCancelClick = [&](QObject *) { cancelled = true; };
    msg.MsgType = TBrowseInfoMsgType::IconMsg;
    msg.Buttons = TBrowseInfoButtons::Yes_No_Cancel;
    msg.Execute();
    EXPECT_TRUE(cancelled);
    // Yes is the default button even though closing the box counts as Cancel.
    EXPECT_EQ(boxes.Shown().at(0).defaultButton, QMessageBox::Yes);
}

TEST(MsgComponent, EditMsgReturnsTheEnteredText)
{
    TMSG msg;
    msg.MsgType = TBrowseInfoMsgType::EditMsg;
    msg.Text = QStringLiteral("старое");
    // The input hook is static, shared by every TMSG; it gets the text by reference and returns
    // true to accept what was entered.
    TMSG::SetInputPrompt([](const QString &, const QString &, QString &text) {
        text = QStringLiteral("новое");
        return true;
    });
    msg.Execute();
    EXPECT_EQ(msg.Text, QStringLiteral("новое"));
    // A declined prompt leaves Text as it was before.
    TMSG::SetInputPrompt([](const QString &, const QString &, QString &) { return false; });
    msg.Execute();
    EXPECT_EQ(msg.Text, QStringLiteral("новое"));
    // Clears the hook so no later test inherits it.
    TMSG::SetInputPrompt({});
}
