/*
 * Reads a file's permission bits and, when the group or other users may read it, shows one warning
 * that names the file and the chmod command that removes that access.
 */
#include "app/database_access_warning.h"

#include "common/message_boxes.h"

#include <QFileInfo>

bool ReadableByOthers(const QString &path)
{
    const QFileInfo info(path);
    // A missing path or a folder is never reported, because isFile is false for both.
    return info.isFile() && (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
}

void WarnWhenReadableByOthers(const QString &path)
{
    if (!ReadableByOthers(path))
        return;
    ShowMessageBox(QStringLiteral("Файл рабочей базы данных\r") + path
                       + QStringLiteral("\rдоступен для чтения другим пользователям компьютера:\r"
                                        "они могут прочитать все значения и сохраненные документы.\r\r"
                                        "Чтобы закрыть доступ, выполните:\rchmod 600 \"")
                       + path + QLatin1Char('"'),
                   QStringLiteral("Предупреждение!"), mkWarning);
}
