#include "support/test_office_profile.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

#include <memory>

namespace {
constexpr int kProfiles = 16;
} // namespace

QString TakeTestOfficeProfile()
{
    // Held until the program's statics go, after the office has been stopped
    // by the application's clean-up.
    static std::unique_ptr<QLockFile> held;
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/ormena");
    QDir().mkpath(folder);
    for (int i = 0; i < kProfiles; ++i) {
        auto lock = std::make_unique<QLockFile>(folder + QStringLiteral("/test-office-%1.lock").arg(i));
        lock->setStaleLockTime(0); // a lock whose program is gone is taken over
        if (lock->tryLock(0)) {
            held = std::move(lock);
            return folder + QStringLiteral("/test-office-%1").arg(i);
        }
    }
    return {};
}
