// The start-up checks the data module runs when it is created: schema check,
// working folder, temporary document, and opening the working database. A
// failed check only requests termination; start-up goes on to its end.
//
// The integrity check of the working file runs beside the start (another
// thread, its own read-only connection); the start reads but never writes
// before it has passed:
// - an up-to-date file needs no write, and the start goes on without waiting;
// - the first write of any kind (a schema change, a saved edit) waits for the
//   check to end, on every connection of the program to the file;
// - a damaged file refuses every write and stops the program with the same
//   message as before, at once when the schema check meets the damage or when
//   it has to change the file, else as soon as the check ends.
#include "db/data_module.h"

#include "common/app_title.h"
#include "common/application_control.h"
#include "common/errors.h"
#include "common/file_utils.h"
#include "common/message_boxes.h"
#include "common/version.h"
#include "db/connection_factory.h"
#include "db/damaged_database_offer.h"
#include "db/engine/database_errors.h"
#include "db/schema/check_database.h"
#include "db/schema/database_file_guard.h"
#include "db/schema/database_schema.h"
#include "db/sqlite/background_integrity_check.h"
#include "db/sqlite/sqlite_engine.h"

#include <QDir>

void TfData::DataModuleCreate()
{
    SetMainTitle(ApplicationTitle() + QStringLiteral(" {ver. ") + GetExeVersion() + QStringLiteral("}"));

    QStringList vanished;
    try {
        // An empty file is set aside only when the operator agrees.
        if (SharedDatabaseSetting().isEmpty())
            SetAsideEmptyDatabaseFile(QDir::current().filePath(kDatabaseFileName));
        m_integrityCheck = CheckDatabase(&vanished);
    } catch (const UnusableDatabaseFile &error) {
        // A file found damaged before the start: the offer of the newest good
        // copy, and the end unless that copy was put in place (its check has
        // then run whole, so no check runs beside the start).
        m_damageReported = true;
        if (!RestoreDamagedDatabaseFromBackup(error.Message())) {
            RequestTermination(1);
            return;
        }
        m_damageReported = false;
    } catch (const DatabaseUnavailable &error) {
        // The environment's fault, not the program's: one box naming the cause.
        StopOnUnavailableDatabase(error.Message());
        return;
    } catch (const ReadOnlyDatabase &error) {
        const QString path = QDir::current().filePath(kDatabaseFileName);
        const QString reason = SharedDatabaseSetting().isEmpty() ? ReadOnlyReason(path) : QString();
        StopOnUnavailableDatabase(QStringLiteral("Базу данных нужно дополнить (проверка при запуске добавляет "
                                                 "недостающие таблицы, поля и записи), но её нельзя изменить.\r")
                                  + (reason.isEmpty() ? error.Message() : reason)
                                  + QStringLiteral("\rОткройте базу там, где её можно изменять, или попросите "
                                                   "администратора дать право записи."));
        return;
    } catch (const OrmenaError &error) {
        // Everything after the check would only fail again: one box.
        ShowError(QStringLiteral("Ошибка проверки базы..."), error.Message());
        RequestTermination(1);
        return;
    } catch (const std::exception &error) {
        ShowError(QStringLiteral("Ошибка проверки базы..."), QString::fromUtf8(error.what()));
        RequestTermination(1);
        return;
    }

    ProgramDir = NormalizeDir(QDir::currentPath());
    // Named only: the folder is checked where a document is written into it.
    TempDocPath = TempDirPath() + QStringLiteral("/tmp.doc");
    CheckTemplateFolder(ProgramDir + QStringLiteral("/Shablon"));

    if (!DeleteTempDocument()) {
        const bool goOn = AskYesNo(
            QStringLiteral("Временный файл для создания документов не был удален\r"
                           "При продолжении работы с программой возможно Вы не сможете\r"
                           "формировать документы.\r"
                           "Возможно у Вас запущена еще одна копия программы или\r"
                           "Вы забыли закрыть сформированный документ в приложении\r"
                           "LibreOffice Writer.\r\r"
                           "Продолжить работу с программой ?"),
            QStringLiteral("Предупреждение!"));
        if (!goOn)
            RequestTermination();
    }

    if (!vanished.isEmpty()) {
        // Said once: on the next start the table is there (empty).
        const bool one = vanished.size() == 1;
        const QString where = SharedDatabaseSetting().isEmpty()
            ? QStringLiteral("\"%1\"").arg(QDir::toNativeSeparators(ProgramDir + QLatin1Char('/') + kDatabaseFileName))
            : QStringLiteral("на сервере");
        ShowMessageBox(QStringLiteral("В базе данных %1 не было %2: %3.\r%4, и записи, которые в %5 хранились, в "
                                      "программе не видны.\r\r"
                                      "Если таблицу переименовали или удалили по ошибке, закройте программу, ничего не "
                                      "изменяя, и верните её (или восстановите базу из резервной копии).")
                           .arg(where, one ? QStringLiteral("таблицы") : QStringLiteral("таблиц"),
                                vanished.join(QStringLiteral(", ")),
                                one ? QStringLiteral("Она создана заново пустой")
                                    : QStringLiteral("Они созданы заново пустыми"),
                                one ? QStringLiteral("ней") : QStringLiteral("них")),
                       QStringLiteral("Предупреждение!"), mkWarning);
    }

    OpenDatabase(false);
    if (m_integrityCheck) {
        connect(m_integrityCheck.get(), &BackgroundIntegrityCheck::CheckEnded, this, &TfData::IntegrityCheckEnded,
                Qt::QueuedConnection);
        // Ended before the connection was made: its signal is gone.
        if (m_integrityCheck->Ended())
            QMetaObject::invokeMethod(this, &TfData::IntegrityCheckEnded, Qt::QueuedConnection);
    }
}

void TfData::StopOnUnavailableDatabase(const QString &cause)
{
    ShowMessageBox(QStringLiteral("Работа с базой данных невозможна.\r") + cause, QStringLiteral("Ошибка!"), mkError);
    RequestTermination(1);
}

void TfData::ReportUnusableDatabase(const QString &message)
{
    if (m_damageReported)
        return;
    m_damageReported = true;
    // Nothing more is written to a damaged file: one message offering the
    // newest good copy, and the end unless that copy was put in place. The
    // check beside the start may end with the file open: the connection lets
    // go of it first, so that the copy takes its place and is opened anew.
    m_integrityCheck.reset();
    if (Con)
        Con->Close();
    if (!RestoreDamagedDatabaseFromBackup(message)) {
        RequestTermination(1);
        return;
    }
    m_damageReported = false;
    OpenDatabase(false);
}

void TfData::IntegrityCheckEnded()
{
    if (m_integrityCheck && m_integrityCheck->Ended() && !m_integrityCheck->Passed())
        ReportUnusableDatabase(m_integrityCheck->Damage());
}

void TfData::AwaitIntegrityCheck()
{
    if (!m_integrityCheck)
        return;
    m_integrityCheck->WaitPassed();
    IntegrityCheckEnded();
}
