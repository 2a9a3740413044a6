/*
 * Checks that only one process at a time can hold the lock for a program title. The parent test
 * takes the lock through TOneProgram, then starts this same test binary, filtered to
 * SingleInstanceChild.TryToStart, as a second process. That child is refused with a warning box
 * and asks to end, and the first holder gets ActivationRequested. Further tests check that the
 * lock goes with its holder, that the real program binary started a second time leaves the
 * database file untouched, and that RunMessageLoop ends on a termination request made before or
 * during it.
 */
#include "app/single_instance.h"
#include "common/application_control.h"
#include "common/message_box_presenter.h"
#include "db/schema/check_database.h"
#include "db/sqlite/sqlite_engine.h"
#include "support/temp_workspace.h"
#include "ui/main_window.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>
#include <QUuid>
#include <gtest/gtest.h>

// Runs in a child process started by SecondInstanceIsRefused: tries to become
// the instance for the title in ORMENA_TEST_TITLE and prints what it showed.
TEST(SingleInstanceChild, TryToStart)
{
    // The variable is the only thing the parent passes to the child; in an ordinary run of the
    // whole suite it is unset, so this test skips itself there.
    const QString title = qEnvironmentVariable("ORMENA_TEST_TITLE");
    if (title.isEmpty())
        GTEST_SKIP() << "only run as the second process of SecondInstanceIsRefused";
    // The parent holds the lock under this title, and the child is expected to be refused by it,
    // so the title reaches TfMain through the application name.
    QCoreApplication::setApplicationName(title);
    // Boxes are recorded rather than shown as real boxes, so the child can print the first one and
    // exit instead of waiting for a click.
    ScriptedMessageBoxes boxes;
    // Clears any earlier request so the printed TERMINATION value reflects only what Start did.
    ResetTerminationRequest();
    TfMain main;
    main.Start();
    // Only the first box is printed, as text and caption joined by '|', because the parent matches
    // that exact joined string.
    if (!boxes.Shown().isEmpty())
        printf("BOX:%s|%s\n", boxes.Shown()[0].text.toUtf8().constData(),
               boxes.Shown()[0].caption.toUtf8().constData());
    printf("TERMINATION:%d\n", TerminationRequested() ? 1 : 0);
    // Flushed so the lines are in the pipe before the process ends; the parent reads standard
    // output only after the child has finished.
    fflush(stdout);
    ResetTerminationRequest();
}

TEST(SingleInstance, SecondInstanceIsRefusedAndTheFirstIsAskedToComeToTheFront)
{
    // A random eight-character suffix keeps repeated or parallel runs, and a real running program,
    // from sharing this lock.
    const QString title = QStringLiteral("OrmenaTest-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    TOneProgram first;
    ASSERT_TRUE(first.Acquire(title));
    // The spy is attached after the lock is taken and before the child starts, so a request sent
    // by the child cannot be missed.
    QSignalSpy activation(&first, &TOneProgram::ActivationRequested);

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORMENA_TEST_TITLE"), title);
    // The offscreen platform lets the child start without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    // Starts this same executable, with the gtest filter limiting it to the child test.
    second.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=SingleInstanceChild.TryToStart")});
    ASSERT_TRUE(second.waitForStarted(10000));
    QElapsedTimer timer;
    timer.start();
    // Events are processed while the child runs, for at most 30 seconds, so this process can
    // handle the child's request as it comes rather than only after the child ends.
    while (second.state() != QProcess::NotRunning && timer.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        second.waitForFinished(50);
    }
    // A nonzero exit code would mean the child test itself failed or crashed.
    ASSERT_EQ(second.exitCode(), 0);
    const QString output = QString::fromUtf8(second.readAllStandardOutput());
    // The expected box text is the warning line, then "\r" and the title, then '|' and the caption
    // "Предупреждение!".
    EXPECT_TRUE(output.contains(QStringLiteral("BOX:У Вас уже запущена одна копия программы\r") + title
                                + QStringLiteral("|Предупреждение!")))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("TERMINATION:1")));

    // Up to 40 waits of 50 ms, about two seconds, for the activation signal in case it arrives
    // after the child has exited.
    for (int i = 0; i < 40 && activation.isEmpty(); ++i)
        activation.wait(50);
    EXPECT_FALSE(activation.isEmpty());
}

TEST(SingleInstance, LockIsFreedWithItsHolder)
{
    const QString title = QStringLiteral("OrmenaTest-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    {
        TOneProgram first;
        // The holder is destroyed at the end of this block, before a second object tries the same
        // title.
        ASSERT_TRUE(first.Acquire(title));
    }
    TOneProgram again;
    EXPECT_TRUE(again.Acquire(title));
}

// The real program started a second time: it is refused before it touches
// the database: no automatic copy, no schema check, no restore come first.
TEST(SingleInstance, ASecondStartTouchesNoDatabaseBeforeItIsRefused)
{
    TOneProgram first;
    // Uses the real program's title; if the lock cannot be taken, another Ormena already holds it,
    // and starting one more would reach that window.
    if (!first.Acquire(QStringLiteral("Ormena")))
        GTEST_SKIP() << "the user's own Ormena runs: a second start would be sent to its window";
    QSignalSpy activation(&first, &TOneProgram::ActivationRequested);
    TempWorkspace ws;
    {
        ScriptedMessageBoxes quiet;
        SqliteConnection connection;
        // Builds the workspace database with boxes silenced; the block closes the connection
        // before the file's modification time is read below.
        CheckDatabaseAt(ws.path(), connection);
    }
    const QString database = ws.File(QStringLiteral("Ormena.mdb"));
    const QDateTime written = QFileInfo(database).lastModified();

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed so no database path from this environment reaches the child, which then works in the
    // workspace set as its working directory.
    env.remove(QStringLiteral("ORMENA_DATABASE"));
    // Settings go to a folder inside the workspace, so the user's own configuration is neither
    // read nor changed.
    env.insert(QStringLiteral("ORMENA_CONFIG_DIR"), ws.File(QStringLiteral("config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(ws.path());
    second.start(QStringLiteral(ORMENA_PROGRAM), {});
    ASSERT_TRUE(second.waitForStarted(10000));
    // It asks this instance to come to the front when its check refuses it,
    // then waits in its message box.
    for (int i = 0; i < 600 && activation.isEmpty() && second.state() == QProcess::Running; ++i)
        activation.wait(50);
    // On failure, the child's error output is shown to explain why no request came.
    EXPECT_FALSE(activation.isEmpty()) << second.readAllStandardError().toStdString();
    // An extra half second gives the child time to do anything it would do after the request
    // before the files are inspected.
    activation.wait(500);
    EXPECT_FALSE(QFileInfo::exists(ws.File(QStringLiteral("Backup")))) << "a copy was made before the check";
    // An unchanged modification time shows the child never wrote the database.
    EXPECT_EQ(QFileInfo(database).lastModified(), written);
    // The child stays in its message box, so it is killed rather than left to exit.
    second.kill();
    second.waitForFinished();
}

// A request made before the loop starts must still end it on its first turn, after already queued
// events have run.
TEST(MessageLoop, TerminationRequestedBeforeTheLoopEndsItAtItsFirstTurn)
{
    ResetTerminationRequest();
    RequestTermination();
    bool ranPending = false;
    // A zero-delay timer queued before the loop; ranPending shows the loop handled pending events
    // before returning.
    QTimer::singleShot(0, [&] { ranPending = true; });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(RunMessageLoop(), 0);
    // The two-second bound shows the loop did not wait for some other timeout to end it.
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_TRUE(ranPending);
    ResetTerminationRequest();
}

TEST(MessageLoop, TerminationWhileRunningEndsTheLoop)
{
    ResetTerminationRequest();
    // The request comes 10 ms after the loop has begun, from inside it.
    QTimer::singleShot(10, [] { RequestTermination(); });
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(RunMessageLoop(), 0);
    EXPECT_LT(timer.elapsed(), 5000);
    ResetTerminationRequest();
}
