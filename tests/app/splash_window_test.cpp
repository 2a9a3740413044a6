// The splash window never hides a start-up message: the first start in a
// folder without "Shablon" shows its error box with the splash out of the way.
#include "app/splash_window.h"
#include "common/application_control.h"
#include "common/message_box_presenter.h"
#include "db/data_module.h"
#include "support/temp_workspace.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

TEST(SplashWindow, TheStartUpErrorBoxIsNeverBehindTheSplash)
{
    TempWorkspace ws; // no "Shablon" in it
    ShowSplash();
    ASSERT_TRUE(Splash() && Splash()->isVisible());
    MessageBoxPresenter *previous = InstallMessageBoxPresenter(nullptr); // the real boxes
    bool seen = false;
    bool splashVisible = true;
    QString text;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (seen || !box || !box->isVisible())
            return;
        seen = true;
        text = box->text();
        splashVisible = Splash() && Splash()->isVisible();
        QTest::keyClick(box, Qt::Key_Return);
    });
    poll.start();
    {
        TfData data;
        data.CheckTemplateFolder(ws.File(QStringLiteral("Shablon")));
    }
    poll.stop();
    InstallMessageBoxPresenter(previous);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Нет директории для хранения шаблонов документов"))) << text.toStdString();
    EXPECT_FALSE(splashVisible) << "the error box opened behind the splash";
    EXPECT_TRUE(TerminationRequested());
    HideSplash();
    ResetTerminationRequest();
}
