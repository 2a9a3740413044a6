/*
 * Checks a database before a command reads it, in two independent steps. VerifyCommandDatabaseFile
 * looks at the path on disk and hands a plausible file to VerifyDatabaseFile. RequireOrmenaTables
 * compares an open connection's tables with DatabaseSchema. Each refusal is a throw, and neither
 * function writes.
 */
#include "db/schema/command_database_check.h"

#include "db/engine/database_errors.h"
#include "db/schema/database_schema.h"
#include "db/sqlite/sqlite_engine.h"

#include <QDir>
#include <QFileInfo>

void VerifyCommandDatabaseFile(const QString &path)
{
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(info.absoluteFilePath());
    // The folder test comes before the existence test, so a folder gets UnusableDatabaseFile
    // rather than the missing-file message.
    if (info.isDir())
        throw UnusableDatabaseFile(QStringLiteral("\"%1\" — папка, а не файл базы данных.").arg(shown));
    if (!info.exists())
        throw OrmenaError(QStringLiteral("Нет файла базы данных \"%1\".").arg(shown));
    // A 0-byte file is caught here with its own message before VerifyDatabaseFile looks at its
    // contents.
    if (info.size() == 0)
        throw UnusableDatabaseFile(QStringLiteral("Файл базы данных \"%1\" пуст (0 байт): в нём нет ни одной записи. "
                                                  "Восстановите его из резервной копии.")
                                       .arg(shown));
    VerifyDatabaseFile(info.absoluteFilePath());
}

void RequireOrmenaTables(DbConnection &connection)
{
    QStringList missing;
    for (const SchemaTable &table : DatabaseSchema())
        if (connection.FindTable(table.name).isEmpty())
            missing.append(table.name);
    if (missing.isEmpty())
        return;
    const QString shown = QDir::toNativeSeparators(connection.DatabasePath());
    // When some schema tables are present, the file counts as an incomplete Ormena database. For
    // example, with five schema tables and only SprField missing, the message names SprField. Only
    // a database lacking all of them goes on to the foreign-table check.
    if (missing.size() < DatabaseSchema().size())
        throw UnusableDatabaseFile(
            QStringLiteral("В базе данных \"%1\" нет таблиц: %2. Откройте её в программе Ormena: проверка базы "
                           "при запуске создаст недостающие таблицы.")
                .arg(shown, missing.join(QStringLiteral(", "))));
    const QStringList tables = connection.TableNames();
    if (tables.isEmpty())
        throw UnusableDatabaseFile(
            QStringLiteral("\"%1\" не является базой данных Ormena: в ней нет ни одной таблицы.").arg(shown));
    // At most five names are shown: seven foreign tables give the first five plus "…".
    QStringList named = tables.mid(0, 5);
    if (tables.size() > named.size())
        named.append(QStringLiteral("…"));
    throw UnusableDatabaseFile(QStringLiteral("\"%1\" не является базой данных Ormena: в ней таблицы другой программы "
                                              "(%2). Укажите файл базы данных Ormena.")
                                   .arg(shown, named.join(QStringLiteral(", "))));
}
