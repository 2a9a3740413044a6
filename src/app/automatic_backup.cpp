#include "app/automatic_backup.h"

#include "common/message_boxes.h"
#include "common/wait_form.h"
#include "db/connection_factory.h"
#include "db/engine/database_errors.h"
#include "db/schema/database_schema.h"
#include "db/sqlite/sqlite_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <optional>

namespace {

struct StartState {
    QString databasePath;           // empty: nothing to copy at the end
    std::optional<quint32> counter; // the file's change counter at start
};

StartState &State()
{
    static StartState state;
    return state;
}

QString &Note()
{
    static QString note;
    return note;
}

// One copy under a wait window; a failure is shown once. A copy of a damaged
// file is left to the schema check, which stops the start with its own message.
void MakeCopy(const QString &databasePath, const BackupClock &now)
{
    QElapsedTimer timer;
    timer.start();
    try {
        ScopedWaitForm wait(QStringLiteral("Создание резервной копии базы..."), QStringLiteral("Подождите!"), wsAnimation);
        QCoreApplication::processEvents();
        TDatabaseBackup(databasePath, now, BackupPolicyFromSettings()).MakeCopy();
        Note() = BackupTimeNote(timer.elapsed());
    } catch (const UnusableDatabaseFile &) {
        return;
    } catch (const BackupCheckFailed &error) {
        try {
            VerifyDatabaseFile(databasePath);
        } catch (const UnusableDatabaseFile &) {
            return;
        } catch (const std::exception &) {
        }
        ShowMessageBox(QStringLiteral("Резервная копия базы данных не создана.\r") + error.Message(),
                       QStringLiteral("Предупреждение!"), mkWarning);
    } catch (const OrmenaError &error) {
        ShowMessageBox(QStringLiteral("Резервная копия базы данных не создана.\r") + error.Message(),
                       QStringLiteral("Предупреждение!"), mkWarning);
    }
}

} // namespace

void BackupDatabaseAtStart(const QString &folder, const BackupClock &now)
{
    State() = StartState{};
    Note().clear();
    if (!SharedDatabaseSetting().isEmpty())
        return;
    const QString path = QDir(folder).absoluteFilePath(kDatabaseFileName);
    State().databasePath = path;
    State().counter = DatabaseChangeCounter(path);
    if (!QFileInfo(path).isFile() || !ForeignFileReason(path).isEmpty())
        return;
    if (TDatabaseBackup(path, now).HasCopyOfToday())
        return;
    MakeCopy(path, now);
}

void BackupDatabaseAtExit(const BackupClock &now)
{
    const StartState state = State();
    State() = StartState{};
    if (state.databasePath.isEmpty() || !QFileInfo(state.databasePath).isFile())
        return;
    const std::optional<quint32> counter = DatabaseChangeCounter(state.databasePath);
    if (!counter || counter == state.counter)
        return;
    MakeCopy(state.databasePath, now);
}

QString AutomaticBackupNote()
{
    return Note();
}
