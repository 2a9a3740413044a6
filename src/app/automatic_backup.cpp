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
        TDatabaseBackup backup(databasePath, now, BackupPolicyFromSettings());
        backup.MakeCopy();
        Note() = BackupTimeNote(timer.elapsed());
        // Copies kept elsewhere than "Backup" beside the database: the operator is told why, never left to guess.
        const QString notice = backup.FolderNotice();
        if (!notice.isEmpty())
            ShowMessageBox(notice, QStringLiteral("Предупреждение!"), mkWarning);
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
    // A restore killed half-way left its full-size temporary beside the file.
    RemoveAbandonedRestoreFiles(QFileInfo(path).absolutePath());
    State().databasePath = path;
    State().counter = DatabaseChangeCounter(path);
    // An empty file has nothing to keep (its copy would pass for a good one),
    // a foreign one is the schema check's to report.
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() == 0 || !ForeignFileReason(path).isEmpty())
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
