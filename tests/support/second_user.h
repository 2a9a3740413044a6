// A second local account for the tests of what another user of the machine
// can do to the operator's files. It exists only while the test runs: it is
// created when the tests run as root (as CI does) and removed at the end;
// elsewhere the test skips with the reason. The attacker's actions run in a
// forked child that has become that user.
#pragma once

#include <QString>

#include <functional>
#include <sys/types.h>

class SecondUser {
public:
    SecondUser();
    ~SecondUser();
    SecondUser(const SecondUser &) = delete;
    SecondUser &operator=(const SecondUser &) = delete;

    bool Available() const { return m_created; }
    QString SkipReason() const { return m_reason; }
    uid_t Uid() const { return m_uid; }

    // Runs the action as this user in a forked child and returns what it
    // returns (its exit status, 0..255), or -1 when the child could not run.
    // The action may only make system calls (no Qt, no allocation): prepare
    // paths as byte arrays before.
    int Run(const std::function<int()> &action) const;

private:
    QString m_name;
    QString m_reason;
    bool m_created = false;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

// A folder like /tmp: every user may create entries in it (mode 1777). Removed
// with everything in it at the end.
class SharedFolder {
public:
    SharedFolder();
    ~SharedFolder();
    QString path() const { return m_path; }
    QString File(const QString &name) const { return m_path + QLatin1Char('/') + name; }

private:
    QString m_path;
};

#define SKIP_WITHOUT_SECOND_USER(user)                                                                                 \
    if (!(user).Available())                                                                                           \
    GTEST_SKIP() << (user).SkipReason().toStdString()
