/*
 * TMSG::Execute works according to MsgType. Standart shows Text under the application title with
 * an OK button. EditMsg asks for one line through a replaceable input prompt and stores it in
 * Text. IconMsg builds a box from Buttons and Icon, shows it through the current presenter, and
 * then calls the handler that belongs to the pressed button.
 */
#include "common/msg_component.h"

#include "common/app_title.h"
#include "common/message_box_presenter.h"

#include <QApplication>
#include <QInputDialog>

namespace {

// Text is changed only when the operator confirms; after Cancel the caller's string is left
// untouched.
bool QtInputPrompt(const QString &title, const QString &prompt, QString &text)
{
    bool ok = false;
    const QString entered = QInputDialog::getText(QApplication::activeWindow(), title, prompt, QLineEdit::Normal,
                                                  QString(), &ok);
    if (ok)
        text = entered;
    return ok;
}

TMSG::InputPrompt g_inputPrompt = QtInputPrompt;

// first becomes the default button and escape the Esc answer. With NoButton the scripted presenter
// answers with first instead.
struct ButtonSet {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton first;
    QMessageBox::StandardButton escape;
};

ButtonSet ButtonSetOf(TBrowseInfoButtons buttons)
{
    using B = QMessageBox;
    switch (buttons) {
    case TBrowseInfoButtons::Ok:
        return {B::Ok, B::Ok, B::Ok};
    case TBrowseInfoButtons::Ok_Cancel:
        return {B::Ok | B::Cancel, B::Ok, B::Cancel};
    case TBrowseInfoButtons::Abort_Retry_Ignore:
        return {B::Abort | B::Retry | B::Ignore, B::Abort, B::NoButton};
    case TBrowseInfoButtons::Yes_No_Cancel:
        return {B::Yes | B::No | B::Cancel, B::Yes, B::Cancel};
    case TBrowseInfoButtons::Yes_No:
        return {B::Yes | B::No, B::Yes, B::NoButton};
    case TBrowseInfoButtons::Retry_Cancel:
        return {B::Retry | B::Cancel, B::Retry, B::Cancel};
    default:
        // The help sets are not used by the program; they show a plain OK box.
        return {B::Ok, B::Ok, B::Ok};
    }
}

QMessageBox::Icon IconOf(TBrowseInfoIcons icon)
{
    switch (icon) {
    case TBrowseInfoIcons::None: return QMessageBox::NoIcon;
    case TBrowseInfoIcons::Error: return QMessageBox::Critical;
    case TBrowseInfoIcons::Question: return QMessageBox::Question;
    case TBrowseInfoIcons::Exclamation: return QMessageBox::Warning;
    case TBrowseInfoIcons::Information: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

} // namespace

TMSG::TMSG(QObject *parent)
    : QObject(parent)
{
}

void TMSG::SetInputPrompt(InputPrompt prompt)
{
    // A null prompt puts the QInputDialog prompt back, so g_inputPrompt is always callable.
    g_inputPrompt = prompt ? std::move(prompt) : InputPrompt(QtInputPrompt);
}

bool TMSG::Execute()
{
    MessageBoxRequest request;
    switch (MsgType) {
    // The request keeps its defaults, a single Ok and no icon; no button handler is called and the
    // result is always true.
    case TBrowseInfoMsgType::Standart:
        request.text = Text;
        request.caption = ApplicationTitle();
        CurrentMessageBoxPresenter().Present(request);
        return true;
    case TBrowseInfoMsgType::EditMsg: {
        QString entered;
        // Title is the dialog's window title and Description the label above the field. On cancel
        // Text is kept and false is returned.
        if (g_inputPrompt(Title, Description, entered)) {
            Text = entered;
            return true;
        }
        return false;
    }
    case TBrowseInfoMsgType::IconMsg:
        // IconMsg goes on to the button box below, as does any MsgType value not listed here.
        break;
    }

    const ButtonSet set = ButtonSetOf(Buttons);
    request.text = Text;
    request.caption = Title;
    request.icon = IconOf(Icon);
    request.buttons = set.buttons;
    request.defaultButton = set.first;
    request.escapeButton = set.escape;
    const QMessageBox::StandardButton pressed = CurrentMessageBoxPresenter().Present(request);

    const Notify *event = nullptr;
    switch (pressed) {
    case QMessageBox::Ok: event = &OnOkClick; break;
    case QMessageBox::Cancel: event = &OnCancelClick; break;
    case QMessageBox::Yes: event = &OnYesClick; break;
    case QMessageBox::No: event = &OnNoClick; break;
    case QMessageBox::Ignore: event = &OnIgnoreClick; break;
    case QMessageBox::Retry: event = &OnRetryClick; break;
    case QMessageBox::Abort: event = &OnAbortClick; break;
    default: break;
    }
    // An empty handler is skipped, and true is returned whichever button was pressed.
    if (event && *event)
        (*event)(this);
    return true;
}
