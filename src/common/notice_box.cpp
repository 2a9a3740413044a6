/*
 * At most one notice exists, tracked through a guarded pointer. A new notice closes the old one,
 * which deletes itself on close, so the pointer becomes null again.
 */
#include "common/notice_box.h"

#include "common/message_box_presenter.h"
#include "common/wait_form.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QtDebug>

namespace {
QPointer<QMessageBox> g_notice;
}

void ShowNotice(const QString &text, const QString &caption)
{
    // Outside a widget application, such as a console run, the notice only goes to the log.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qWarning().noquote() << caption << DisplayText(text);
        return;
    }
    if (g_notice)
        g_notice->close();
    auto *box = new QMessageBox(QMessageBox::Warning, caption, DisplayText(text), QMessageBox::Ok);
    box->setObjectName(QStringLiteral("NoticeBox"));
    // Deleted on close, so g_notice clears itself and CurrentNotice returns null once the operator
    // dismisses it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setProperty(kStaysEnabledUnderWait, true);
    g_notice = box;
    box->show();
    box->raise();
}

QMessageBox *CurrentNotice()
{
    return g_notice.data();
}
