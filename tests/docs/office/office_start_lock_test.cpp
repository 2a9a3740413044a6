// The lock that lets one program at a time start the office on a profile: a
// live holder in another program keeps it until the wait runs out, a holder
// that was killed leaves it free at once, and a start nested in the program
// that holds it does not wait for itself.
#include "docs/office/office_start_lock.h"
#include "start_lock_holder_fixture.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

TEST(OfficeStartLockChild, DISABLED_HoldUntilKilled)
{
    OfficeStartLock lock(qEnvironmentVariable("ORMENA_START_LOCK_DIR"));
    ASSERT_TRUE(lock.Acquire(10000));
    std::printf("held\n");
    std::fflush(stdout);
    QThread::sleep(120);
}

TEST(OfficeStartLock, AnotherProgramHoldsItUntilItIsKilled)
{
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    QProcess holder;
    ASSERT_TRUE(StartLockHolder(holder, profile.path(), 30000));

    {
        OfficeStartLock lock(profile.path());
        QElapsedTimer waited;
        waited.start();
        EXPECT_FALSE(lock.Acquire(400));
        EXPECT_GE(waited.elapsed(), 400);
    }

    ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished(10000));
    OfficeStartLock lock(profile.path());
    QElapsedTimer waited;
    waited.start();
    EXPECT_TRUE(lock.Acquire(5000));
    EXPECT_LT(waited.elapsed(), 2000); // taken over, not waited out
}

TEST(OfficeStartLock, ANestedStartInTheHoldingProgramDoesNotWaitAndTheLockIsFreedAfterwards)
{
    QTemporaryDir profile;
    ASSERT_TRUE(profile.isValid());
    {
        OfficeStartLock outer(profile.path());
        ASSERT_TRUE(outer.Acquire(1000));
        {
            OfficeStartLock nested(profile.path());
            EXPECT_TRUE(nested.Acquire(0));
        }
        // The nested one going does not free the outer one's lock.
        QProcess holder;
        EXPECT_FALSE(StartLockHolder(holder, profile.path(), 1500));
        StopLockHolder(holder);
    }
    QProcess holder;
    EXPECT_TRUE(StartLockHolder(holder, profile.path(), 30000)); // free once the outer one is gone
    StopLockHolder(holder);
}
