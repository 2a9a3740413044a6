// A termination request ends the main loop whatever window is open: a wait
// window refuses to be closed, and the request must not depend on closing it.
#include "common/application_control.h"
#include "common/idle_watcher.h"
#include "common/message_box_presenter.h"
#include "common/wait_form.h"
#include "db/data_module.h"
#include "db/schema/check_database.h"
#include "support/temp_workspace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A loop that the request did not end is ended by this watchdog with 7.
constexpr int kDropped = 7;

// A single-shot watchdog ends the loop with kDropped after five seconds, so a request that fails
// to end it makes the test fail instead of hang; the tests expect 0 from a loop ended by the
// request.
int RunLoopWithWatchdog()
{
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(kDropped); });
    watchdog.start(5000);
    return RunMessageLoop();
}

class TerminationTest : public ::testing::Test {
protected:
    // The flag is cleared before and after each test, so a request left over from one test cannot
    // end another test's loop.
    TerminationTest() { ResetTerminationRequest(); }
    ~TerminationTest() override { ResetTerminationRequest(); }
};

} // namespace

TEST_F(TerminationTest, ARequestEndsTheLoopWhileAWaitWindowIsOpen)
{
    TWaitForm *wait = ShowWaitForm(QStringLiteral("Открытие базы..."), QStringLiteral("Подождите!"), wsAnimation);
    // The request arrives 50 ms into the loop, while the wait window is already showing.
    QTimer::singleShot(50, [] { RequestTermination(); });
    EXPECT_EQ(RunLoopWithWatchdog(), 0);
    CloseWaitForm(wait);
}

// A damaged demonstration database shows its error and the program ends.
TEST_F(TerminationTest, ADamagedDemonstrationDatabaseEndsTheProgram)
{
    TempWorkspace ws;
    ws.MakeTemplateFolder();
    CheckDatabase();
    {
        QFile demo(ws.File(QStringLiteral("OrmenaDemo.mdb")));
        ASSERT_TRUE(demo.open(QIODevice::WriteOnly));
        // 8192 bytes of 'x' make a file that cannot be opened as a database.
        demo.write(QByteArray(8192, 'x'));
    }
    TfData data;
    data.ProgramDir = ws.path();
    ScriptedMessageBoxes boxes;
    // The open runs from inside the loop, so its error box and the termination it asks for happen
    // while the loop is running.
    QTimer::singleShot(50, [&] { data.OpenDatabase(true); });
    EXPECT_EQ(RunLoopWithWatchdog(), 0);
    // The error is expected to be shown as exactly one box.
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_TRUE(boxes.Shown()[0].text.startsWith(QStringLiteral("Ошибка открытия базы по указанному пути")));
}

TEST_F(TerminationTest, AnIdleCountdownThatRunsOutEndsTheProgramOverAWaitWindow)
{
    QDateTime now = QDateTime::currentDateTime();
    // The watcher gets an injected clock and a confirmation that always agrees to exit.
    TIdleExit watcher([&] { return now; }, [] { return true; });
    watcher.CheckTimer()->setInterval(20);
    TWaitForm *wait = ShowWaitForm(QStringLiteral("Формирование документа..."), QStringLiteral("Ожидайте!"),
                                   wsAnimation);
    // The clock moves one minute past the idle limit, which is counted in minutes.
    now = now.addSecs(60 * (watcher.IdleLimit() + 1));
    EXPECT_EQ(RunLoopWithWatchdog(), 0);
    CloseWaitForm(wait);
}

TEST_F(TerminationTest, ACancelledCountdownIsFollowedByTheNextAfterAnotherLimit)
{
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-12 10:00:00"), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    int asked = 0;
    TIdleExit watcher([&] { return now; }, [&] {
        ++asked;
        return false;
    });
    // The timer is stopped so only the explicit CheckIdle calls below take effect.
    watcher.CheckTimer()->stop();
    // Exactly the limit in minutes passes, which is enough for one question; the refusal restarts
    // the timer.
    now = now.addSecs(60 * watcher.IdleLimit());
    watcher.CheckIdle();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(watcher.CheckTimer()->isActive());
    // One minute short of a new limit counted from the refusal: no question.
    now = now.addSecs(60 * (watcher.IdleLimit() - 1));
    watcher.CheckIdle();
    EXPECT_EQ(asked, 1);
    // One more minute completes the limit, so a second question comes, and it is refused again, so
    // termination is never requested.
    now = now.addSecs(60);
    watcher.CheckIdle();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(TerminationRequested());
}
