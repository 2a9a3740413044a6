/*
 * Builds and shows the stop message for a damaged working database and, when the operator accepts,
 * restores the newest good backup copy. DamagedDatabaseMessage assembles the text from the reason
 * and an optional copy. RestoreDamagedDatabaseFromBackup looks for a copy only when no server is
 * set, asks Yes or No through the current message box presenter, restores, runs the schema check
 * again and reports how it went. Lines of every text here are separated by "\r".
 */
#include "db/damaged_database_offer.h"

#include "common/file_utils.h"
#include "common/message_box_presenter.h"
#include "common/message_boxes.h"
#include "db/connection_factory.h"
#include "db/schema/check_database.h"
#include "db/schema/database_schema.h"

#include <QDir>

namespace {

const QString kFirstLine = QStringLiteral("Работа с базой данных невозможна.\r");

QString Offer(const BackupCopy &copy)
{
    return QStringLiteral("Восстановить из копии от %1").arg(BackupDateText(copy.made));
}

} // namespace

QString DamagedDatabaseMessage(const QString &databasePath, const QString &reason, const std::optional<BackupCopy> &copy)
{
    QString text = kFirstLine + reason + QStringLiteral("\r\r");
    if (copy) {
        // A negative count leaves the clause with the number of documents out of the sentence.
        const qint64 documents = DocumentCount(copy->path);
        text += QStringLiteral("Последняя исправная резервная копия сделана %1%2.\r")
                    .arg(BackupDateText(copy->made),
                         documents >= 0 ? QStringLiteral(", документов в ней: %1").arg(documents) : QString());
        text += Offer(*copy) + QStringLiteral("?\rПовреждённый файл сохранится в папке \"")
            + QDir::toNativeSeparators(TDatabaseBackup(databasePath).Folder())
            + QStringLiteral("\". При отказе программа будет закрыта.");
        return text;
    }
    text += QStringLiteral("Исправных резервных копий в папке \"%1\" нет. Верните файл %2 из копии, сделанной "
                           "вручную или администратором, или покажите повреждённый файл специалисту: данные "
                           "часто удаётся спасти командой sqlite3 \".recover\". Не удаляйте повреждённый файл.")
                .arg(QDir::toNativeSeparators(TDatabaseBackup(databasePath).Folder()), QFileInfo(databasePath).fileName());
    text += QStringLiteral("\r\rПрограмма будет закрыта.");
    return text;
}

bool RestoreDamagedDatabaseFromBackup(const QString &reason)
{
    const QString path = NormalizeDir(QDir::currentPath()) + QLatin1Char('/') + kDatabaseFileName;
    std::optional<BackupCopy> copy;
    // With a server setting no copy is looked for, so the message gives only the advice and the
    // function returns false.
    if (SharedDatabaseSetting().isEmpty())
        copy = TDatabaseBackup(path).NewestGoodCopy();
    const QString text = DamagedDatabaseMessage(path, reason, copy);
    if (!copy) {
        ShowMessageBox(text, QStringLiteral("Ошибка!"), mkError);
        return false;
    }
    MessageBoxRequest request;
    request.text = text;
    request.caption = QStringLiteral("Ошибка!");
    request.icon = QMessageBox::Critical;
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = QMessageBox::Yes;
    request.escapeButton = QMessageBox::No;
    // Any answer but Yes, including Escape, which maps to No, ends the start.
    if (CurrentMessageBoxPresenter().Present(request) != QMessageBox::Yes)
        return false;
    try {
        // Restore returns the path where the damaged file was kept; the success message shows it.
        const QString saved = TDatabaseBackup(path, {}, BackupPolicyFromSettings()).Restore(copy->path);
        // The schema check runs on the restored file; a failure there is caught below like a
        // failed restore.
        CheckDatabase();
        ShowMessageBox(QStringLiteral("База данных восстановлена из копии от %1.\rПовреждённый файл сохранён: %2")
                           .arg(BackupDateText(copy->made), QDir::toNativeSeparators(saved)),
                       QStringLiteral("Информация"), mkInformation);
        return true;
    } catch (const std::exception &error) {
        // An OrmenaError's own Message is shown in place of what().
        const auto *own = dynamic_cast<const OrmenaError *>(&error);
        ShowMessageBox(QStringLiteral("Восстановить базу данных из копии не удалось.\r")
                           + (own ? own->Message() : QString::fromUtf8(error.what()))
                           + QStringLiteral("\r\rПрограмма будет закрыта."),
                       QStringLiteral("Ошибка!"), mkError);
        return false;
    }
}
