// Runs every GoogleTest case inside one QApplication on the offscreen platform,
// with the message boxes scripted so that no test ever waits on a modal box,
// and screens of the operators' sizes beside the primary one.
#include "app/ormena_application.h"
#include "common/app_title.h"
#include "common/message_box_presenter.h"
#include "support/test_screens.h"

#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QString screens = ConfigureOperatorScreens();
    OrmenaApplication app(argc, argv);
    if (!screens.isEmpty()) {
        // Programs the tests start get the plain platform: the file is gone.
        qputenv("QT_QPA_PLATFORM", platform);
        QFile::remove(screens);
    }
    SetApplicationTitle(QStringLiteral("Ormena"));
    ScriptedMessageBoxes unansweredBoxes; // the fallback when a test installs none
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
