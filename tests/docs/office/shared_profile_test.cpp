// Two programs of one user that start the office at the same moment share its
// profile: LibreOffice runs one office per profile, and the second office hands
// its command line to the first and ends with 0. Both programs must reach the
// one office and work with it.
#include "office_fixture.h"

#include "common/errors.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

LibreOfficeSettings SharedProfileSettings(const QString &folder)
{
    LibreOfficeSettings settings = TestOfficeSettings();
    settings.profileDir = folder + QStringLiteral("/profile");
    settings.pipeName = QStringLiteral("ormena-shared-profile");
    return settings;
}

} // namespace

// The child side: reaches the office, makes and closes a document, and waits
// until the other child has done the same, so that neither one's end stops
// the office while the other still needs it.
TEST(SharedProfileChild, DISABLED_ConnectAndWork)
{
    const QString folder = qEnvironmentVariable("ORMENA_SHARED_PROFILE_DIR");
    const QString name = qEnvironmentVariable("ORMENA_SHARED_PROFILE_CHILD");
    ASSERT_FALSE(folder.isEmpty());
    LibreOfficeClient client(SharedProfileSettings(folder));
    QString failure;
    try {
        client.Connect();
        client.CloseDocument(client.CreateDocument());
    } catch (const OrmenaError &e) {
        failure = e.Message();
    }
    // Said whatever the outcome, so that a failed child never holds the other.
    QFile done(folder + QStringLiteral("/done-") + name);
    EXPECT_TRUE(done.open(QIODevice::WriteOnly));
    done.close();
    QDeadlineTimer both(std::chrono::minutes(1));
    while (QDir(folder).entryList({QStringLiteral("done-*")}).size() < 2 && !both.hasExpired())
        QThread::msleep(100);
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    std::printf("started office: %d\n", client.StartedOffice() ? 1 : 0);
    client.Quit();
}

TEST(SharedProfile, TwoProgramsStartingTheOfficeAtOnceBothReachIt)
{
    // Several rounds: which of the two starts first, and whether the other's
    // office is still setting up the new profile, varies from round to round.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/ormena-shared-profile-XXXXXX"));
        ASSERT_TRUE(folder.isValid());
        QProcess children[2];
        for (int i = 0; i < 2; ++i) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("ORMENA_SHARED_PROFILE_DIR"), folder.path());
            environment.insert(QStringLiteral("ORMENA_SHARED_PROFILE_CHILD"), QString::number(i));
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            children[i].setProcessEnvironment(environment);
            children[i].setProcessChannelMode(QProcess::MergedChannels);
            children[i].start(QCoreApplication::applicationFilePath(),
                              {QStringLiteral("--gtest_also_run_disabled_tests"),
                               QStringLiteral("--gtest_filter=SharedProfileChild.DISABLED_ConnectAndWork")});
        }
        int started = 0;
        for (QProcess &child : children) {
            ASSERT_TRUE(child.waitForFinished(180000));
            const QByteArray output = child.readAll();
            EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
            if (output.contains("started office: 1"))
                ++started;
        }
        // One office ran on the profile; it was started by one of the two (or
        // by both in turn, when the first had ended before the second looked).
        EXPECT_GE(started, 1);
    }
}
