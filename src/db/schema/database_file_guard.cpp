/*
 * Both functions run before the schema check writes anything. SetAsideEmptyDatabaseFile asks the
 * operator about a 0-byte file and renames it aside. RefuseForeignDatabase looks at an open
 * connection's table names. Each signals refusal only by throwing; a normal return lets the check
 * go on.
 */
#include "db/schema/database_file_guard.h"

#include "common/message_boxes.h"
#include "db/engine/database_errors.h"
#include "db/engine/db_connection.h"
#include "db/schema/database_schema.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

void SetAsideEmptyDatabaseFile(const QString &path)
{
    const QFileInfo info(path);
    // Missing paths, folders and non-empty files return at once, so the call costs nothing on an
    // ordinary start.
    if (!info.isFile() || info.size() != 0)
        return;
    const QString shown = QDir::toNativeSeparators(info.absoluteFilePath());
    QString kept = path + QStringLiteral(".empty-") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // The symlink test also catches a dangling link, which exists() reports as absent. Taken names
    // get a counter from 2: "<path>.empty-<date>", then "<path>.empty-<date>-2", "-3" and so on.
    for (int n = 2; QFileInfo::exists(kept) || QFileInfo(kept).isSymLink(); ++n)
        kept = path + QStringLiteral(".empty-%1-%2").arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))).arg(n);
    const bool replace = AskYesNo(
        QStringLiteral("Файл базы данных \"%1\" пуст (0 байт): в нём нет ни одной записи.\r"
                       "Так бывает после неудачного копирования или синхронизации.\r\r"
                       "Создать на его месте новую пустую базу данных?\r"
                       "Пустой файл будет сохранён под именем \"%2\".")
            .arg(shown, QFileInfo(kept).fileName()),
        QStringLiteral("Предупреждение!"));
    if (!replace)
        throw UnusableDatabaseFile(QStringLiteral("Файл базы данных \"%1\" пуст (0 байт). Файл не изменён; "
                                                  "восстановите его из резервной копии.")
                                       .arg(shown));
    // A failed rename throws, so the schema check never creates a new database over the empty
    // file.
    if (!QFile::rename(path, kept))
        throw UnusableDatabaseFile(QStringLiteral("Файл базы данных \"%1\" пуст (0 байт), и его не удалось "
                                                  "переименовать в \"%2\". Файл не изменён.")
                                       .arg(shown, QFileInfo(kept).fileName()));
}

void RefuseForeignDatabase(DbConnection &connection)
{
    const QStringList tables = connection.TableNames();
    // A file with no tables at all is a new database, and the schema check may fill it.
    if (tables.isEmpty())
        return;
    for (const SchemaTable &table : DatabaseSchema())
        if (!connection.FindTable(table.name).isEmpty())
            return;
    QStringList shown = tables.mid(0, 5);
    if (tables.size() > shown.size())
        shown.append(QStringLiteral("…"));
    throw UnusableDatabaseFile(QStringLiteral("Файл \"%1\" не является базой данных Ormena: в нём таблицы другой "
                                              "программы (%2). Файл не изменён; уберите его или укажите базу Ormena.")
                                   .arg(QDir::toNativeSeparators(connection.DatabasePath()), shown.join(QStringLiteral(", "))));
}
