/*
 * Modal dialog with a title but no caption buttons. Execute sizes it (a fixed form each time, a
 * resizable one only on first use), centres it on its owner's window and runs it; Shown fires
 * after each show the program makes.
 */
#include "ui/speed_form.h"

#include <QLayout>
#include <QShowEvent>

TSpeedForm::TSpeedForm(QWidget *owner, const QString &caption, bool resizable)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_resizable(resizable)
{
    setWindowTitle(caption);
    setModal(true);
}

int TSpeedForm::Execute()
{
    if (layout() && !m_resizable)
        layout()->setSizeConstraint(QLayout::SetFixedSize);
    // A resizable form keeps the size the operator gave it from one use to the next.
    if (!m_resizable || !m_sized)
        adjustSize();
    m_sized = true;
    if (QWidget *owner = parentWidget()) {
        const QRect ownerFrame = owner->window()->frameGeometry();
        QRect frame = frameGeometry();
        frame.moveCenter(ownerFrame.center());
        move(frame.topLeft());
    }
    return exec();
}

void TSpeedForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous shows from the window system, such as restoring from minimised, do not emit
    // Shown.
    if (!event->spontaneous())
        Q_EMIT Shown();
}
