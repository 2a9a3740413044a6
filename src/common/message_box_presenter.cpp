/*
 * Every box goes through one global presenter pointer. It starts at a QMessageBox presenter and
 * can be swapped. A ScriptedMessageBoxes installs itself when it is built and puts the previous
 * presenter back when destroyed, meanwhile recording each request and answering from its queue.
 */
#include "common/message_box_presenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

namespace {

class QtMessageBoxPresenter : public MessageBoxPresenter {
public:
    QMessageBox::StandardButton Present(const MessageBoxRequest &request) override
    {
        // Without an owner the box is parented to the active window; when no window is active it
        // has no parent.
        QWidget *owner = request.owner ? request.owner : QApplication::activeWindow();
        QMessageBox box(request.icon, request.caption, DisplayText(request.text), request.buttons, owner);
        // Plain text, so a "<" or "&" in a message is shown as written and never read as markup.
        box.setTextFormat(Qt::PlainText);
        if (request.defaultButton != QMessageBox::NoButton)
            box.setDefaultButton(request.defaultButton);
        if (request.escapeButton != QMessageBox::NoButton)
            box.setEscapeButton(request.escapeButton);
        // A caption for a button that is not in request.buttons is dropped, because box.button
        // gives null for it.
        for (const auto &[button, text] : request.buttonTexts)
            if (QAbstractButton *shown = box.button(button))
                shown->setText(text);
        if (request.systemModal) {
            box.setWindowModality(Qt::ApplicationModal);
            box.setWindowFlag(Qt::WindowStaysOnTopHint);
        }
        const int result = box.exec();
        return static_cast<QMessageBox::StandardButton>(result);
    }
};

QtMessageBoxPresenter g_qtPresenter;
MessageBoxPresenter *g_presenter = &g_qtPresenter;

} // namespace

MessageBoxPresenter &CurrentMessageBoxPresenter()
{
    return *g_presenter;
}

MessageBoxPresenter *InstallMessageBoxPresenter(MessageBoxPresenter *presenter)
{
    MessageBoxPresenter *previous = g_presenter;
    // A null argument reinstalls the Qt presenter, so CurrentMessageBoxPresenter always has an
    // object to return.
    g_presenter = presenter ? presenter : &g_qtPresenter;
    return previous;
}

QString DisplayText(const QString &text)
{
    QString shown = text;
    // "\r\n" must be replaced before a lone "\r"; otherwise "a\r\nb" would become "a\n\nb", with
    // an extra blank line.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

ScriptedMessageBoxes::ScriptedMessageBoxes()
{
    m_previous = InstallMessageBoxPresenter(this);
}

ScriptedMessageBoxes::~ScriptedMessageBoxes()
{
    // Nested scripted presenters must be destroyed in reverse order, since each one restores
    // whatever was current when it was built.
    InstallMessageBoxPresenter(m_previous);
}

void ScriptedMessageBoxes::SetNextAnswer(QMessageBox::StandardButton answer)
{
    m_answers.append(answer);
}

QMessageBox::StandardButton ScriptedMessageBoxes::Present(const MessageBoxRequest &request)
{
    m_shown.append(request);
    if (!m_answers.isEmpty())
        return m_answers.takeFirst();
    // The fallback answer is the escape button, then the default button, then Ok.
    ++m_unanswered;
    if (request.escapeButton != QMessageBox::NoButton)
        return request.escapeButton;
    return request.defaultButton != QMessageBox::NoButton ? request.defaultButton : QMessageBox::Ok;
}
