// Two programs of one user that start the office at the same moment share its
// profile: LibreOffice runs one office per profile. The second program waits
// while the first starts it, and then works with the same office. An office
// that a program starts when another already runs on the profile hands its
// command line to that one and ends with 0; the program reaches the running
// office then too.
#include "office_fixture.h"
#include "start_lock_holder_fixture.h"

#include "common/errors.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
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

// Starts the child side below as program number index, working in folder.
void StartChild(QProcess &child, const QString &folder, int index)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORMENA_SHARED_PROFILE_DIR"), folder);
    environment.insert(QStringLiteral("ORMENA_SHARED_PROFILE_CHILD"), QString::number(index));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=SharedProfileChild.DISABLED_ConnectAndWork")});
}

// Waits for a child to end, checks that it ended well, and gives its output.
void FinishChild(QProcess &child, QByteArray &output)
{
    ASSERT_TRUE(child.waitForFinished(180000));
    output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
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
        for (int i = 0; i < 2; ++i)
            StartChild(children[i], folder.path(), i);
        int started = 0;
        for (QProcess &child : children) {
            QByteArray output;
            ASSERT_NO_FATAL_FAILURE(FinishChild(child, output));
            if (output.contains("started office: 1"))
                ++started;
        }
        // One office ran on the profile, started by one of the two: the other
        // waited until it was up and reached it.
        EXPECT_EQ(started, 1);
    }
}

TEST(SharedProfile, AnOfficeThePipeRecordDoesNotNameIsReachedThroughItsHandOver)
{
    // The first program's office runs on the profile, but the record beside
    // the profile names a pipe nobody listens on (it was edited by hand). The
    // second program starts an office of its own, which hands its command line
    // to the running one and ends with 0; the program works with that one.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/ormena-shared-profile-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    QProcess children[2];
    StartChild(children[0], folder.path(), 0);
    // The first has its office up and waits for the second.
    const QDeadlineTimer up(std::chrono::minutes(2));
    while (!QFileInfo::exists(folder.filePath(QStringLiteral("done-0"))) && !up.hasExpired())
        QThread::msleep(100);
    QFile record(folder.filePath(QStringLiteral("profile/ormena-pipe")));
    ASSERT_TRUE(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
    record.write("ormena-shared-profile-lost");
    record.close();
    StartChild(children[1], folder.path(), 1);
    QByteArray outputs[2];
    for (int i = 0; i < 2; ++i)
        ASSERT_NO_FATAL_FAILURE(FinishChild(children[i], outputs[i]));
    // The second reached the office either while its own was still handing
    // over, or after that one had ended with 0: both are the first's office.
    EXPECT_TRUE(outputs[0].contains("started office: 1")) << outputs[0].toStdString();
}

TEST(SharedProfile, AProgramStartsNoOfficeWhileAnotherIsStartingOne)
{
    // Another program holds the profile's start lock: it is starting the
    // office. This one starts none meanwhile (no pipe of its own is recorded),
    // and goes on when the other is gone: here it was killed mid-way, so this
    // one starts the office itself.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/ormena-shared-profile-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const LibreOfficeSettings settings = SharedProfileSettings(folder.path());
    ASSERT_TRUE(QDir().mkpath(settings.profileDir));
    QProcess holder;
    ASSERT_TRUE(StartLockHolder(holder, settings.profileDir, 30000));
    bool startedMeanwhile = true;
    QTimer::singleShot(1500, [&] {
        startedMeanwhile = QFileInfo::exists(settings.profileDir + QStringLiteral("/ormena-pipe"));
        StopLockHolder(holder);
    });
    LibreOfficeClient client(settings);
    QElapsedTimer waited;
    waited.start();
    try {
        client.Connect();
        client.CloseDocument(client.CreateDocument());
    } catch (const OrmenaError &e) {
        ADD_FAILURE() << e.Message().toStdString();
    }
    EXPECT_GE(waited.elapsed(), 1500);
    EXPECT_FALSE(startedMeanwhile);
    EXPECT_TRUE(client.StartedOffice());
    client.Quit();
}
