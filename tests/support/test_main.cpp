// Runs every GoogleTest case inside one QApplication on the offscreen platform,
// with the message boxes scripted so that no test ever waits on a modal box,
// and screens of the operators' sizes beside the primary one.
#include "app/ormena_application.h"
#include "common/app_title.h"
#include "common/message_box_presenter.h"
#include "docs/office/libreoffice_client.h"
#include "docs/office/word_application.h"
#include "support/test_office_profile.h"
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
    // --without-office: a test listed as needing no office runs with it out of
    // reach, and so do the programs it starts.
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--without-office") == 0)
            qputenv("ORMENA_TESTS_WITHOUT_OFFICE", "1");
    if (qEnvironmentVariableIsSet("ORMENA_TESTS_WITHOUT_OFFICE")) {
        // Tests listed as needing no office: any start of one fails.
        LibreOfficeSettings unreachable;
        unreachable.programDir = QStringLiteral("/nonexistent/office-not-for-the-tests-without-office");
        SetLibreOfficeSettings(unreachable);
    } else {
        // An office of this program's own: see TakeTestOfficeProfile.
        LibreOfficeSettings own;
        own.profileDir = TakeTestOfficeProfile();
        if (!own.profileDir.isEmpty())
            SetLibreOfficeSettings(own);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
