/*
 * Copies every row of each schema table from a source database (a file path or a server connection
 * string) into a target that holds nothing but the reserved dictionary rows, creating the target
 * file first when it does not exist. The source is opened read-only and must have every schema
 * table. The target gets the schema check and the emptiness check. Then, in one transaction, its
 * reserved rows are deleted and the source rows are inserted in Id order, using only the columns
 * both sides share. Each table's key counter is also set to the source's next key. The result
 * lists the rows copied per table.
 */
#include "db/database_migration.h"

#include "common/errors.h"
#include "db/check_database.h"
#include "db/connection_factory.h"
#include "db/database_schema.h"
#include "db/jet_statement_translator.h"
#include "db/postgres_engine.h"
#include "db/sqlite_engine.h"

#include <QFileInfo>
#include <QSet>

namespace {

// Double quotes make the name an SQL identifier, so "Fio" is read as a table name even when it
// collides with a keyword.
QString QuoteName(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// In messages a server end is shown by its connection's database path, not by the connection
// string; a file end is shown as given.
QString Describe(const QString &end, const DbConnection &connection)
{
    return IsServerConnectionString(end) ? connection.databasePath() : end;
}

// Anything that is not a server connection string is taken as a file path and wrapped in a Jet OLE
// DB string; `readOnly` picks Mode=Read over ReadWrite.
std::unique_ptr<DbConnection> ConnectionTo(const QString &end, bool readOnly)
{
    if (IsServerConnectionString(end))
        return CreateConnection(end);
    return CreateConnection(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + end
                            + QStringLiteral(";Mode=") + (readOnly ? QStringLiteral("Read") : QStringLiteral("ReadWrite"))
                            + QStringLiteral(";Persist Security Info=False"));
}

qint64 Count(DbConnection &connection, const QString &table)
{
    auto query = connection.prepare(QStringLiteral("SELECT count(*) FROM %1").arg(QuoteName(table)));
    // A query that yields no row counts as 0.
    return query->next() ? query->value(0).toLongLong() : 0;
}

// The key a table's next new row would get.
qint64 NextKey(DbConnection &connection, const QString &table)
{
    // The start is max(Id)+1, or 1 for an empty table; it is then raised to the engine's own
    // counter, so keys handed out and later deleted stay used. Example: max Id 5 with
    // sqlite_sequence seq 9 gives 10.
    qint64 next = 1;
    auto max = connection.prepare(QStringLiteral("SELECT max(Id) FROM %1").arg(QuoteName(table)));
    if (max->next() && !max->isNull(0))
        next = max->value(0).toLongLong() + 1;
    if (auto *sqlite = dynamic_cast<SqliteConnection *>(&connection)) {
        auto seq = sqlite->prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"));
        // findTable gives the name as stored, since sqlite_sequence matches the name exactly.
        seq->bindValue(0, sqlite->findTable(table));
        if (seq->next())
            next = std::max(next, seq->value(0).toLongLong() + 1);
    } else if (auto *server = dynamic_cast<PostgresConnection *>(&connection)) {
        // When is_called is false the sequence has not yet handed out last_value, so that value
        // itself is next; a fresh sequence (1, false) gives 1.
        const QString sequence =
            server->nativeScalar(QStringLiteral("SELECT pg_get_serial_sequence($1, 'id')"), {QuoteIdentifier(PgName(table))});
        if (!sequence.isEmpty())
            next = std::max(next, server->nativeScalar(QStringLiteral("SELECT CASE WHEN is_called THEN last_value + 1 "
                                                                      "ELSE last_value END FROM %1")
                                                           .arg(sequence))
                                      .toLongLong());
    }
    return next;
}

// What a database the program has just created holds: the reserved dictionary rows and nothing else.
void RequireEmpty(DbConnection &target, const QString &description)
{
    // Names are compared upper-cased, so a reserved field spelled in another case still counts as
    // reserved.
    QSet<QString> reserved;
    for (const ReservedField &field : ReservedFields())
        reserved.insert(field.name.toUpper());
    for (const SchemaTable &table : DatabaseSchema()) {
        // SprField may hold the reserved rows a new database gets; any other name in it means
        // data.
        if (table.name == QLatin1String("SprField")) {
            auto names = target.prepare(QStringLiteral("SELECT Name FROM SprField"));
            while (names->next())
                if (!reserved.contains(names->value(0).toString().toUpper()))
                    throw OrmenaError(QStringLiteral("База данных %1 уже содержит данные (таблица SprField); перенос "
                                                     "возможен только в пустую базу. Ничего не изменено.")
                                          .arg(description));
            continue;
        }
        if (Count(target, table.name) > 0)
            throw OrmenaError(QStringLiteral("База данных %1 уже содержит данные (таблица %2); перенос возможен только "
                                             "в пустую базу. Ничего не изменено.")
                                  .arg(description, table.name));
    }
}

} // namespace

QList<MigratedTable> MigrateDatabase(const QString &from, const QString &to)
{
    if (from.trimmed().isEmpty() || to.trimmed().isEmpty())
        throw OrmenaError(QStringLiteral("Не указана исходная или целевая база данных."));
    // A file source must exist before any target file is created; a server source is not checked
    // here.
    if (!IsServerConnectionString(from) && !QFileInfo(from).isFile())
        throw OrmenaError(QStringLiteral("Нет файла базы данных \"%1\".").arg(from));

    std::unique_ptr<DbConnection> source = ConnectionTo(from, true);
    source->open();
    const QString sourceName = Describe(from, *source);
    // A source missing any schema table is refused before the target is touched.
    for (const SchemaTable &table : DatabaseSchema())
        if (source->findTable(table.name).isEmpty())
            throw OrmenaError(QStringLiteral("В исходной базе %1 нет таблицы %2: это не база данных Ormena.")
                                  .arg(sourceName, table.name));

    // The target gets the program's own schema first (as at a start), then the rows.
    if (!IsServerConnectionString(to) && !QFileInfo::exists(to))
        CreateSqliteDatabaseFile(to);
    std::unique_ptr<DbConnection> target = ConnectionTo(to, false);
    const QString targetName = Describe(to, *target);
    CheckDatabaseOn(*target);
    target->open();
    // The check runs after CheckDatabaseOn, so a freshly created file already holds its reserved
    // SprField rows and still passes.
    RequireEmpty(*target, targetName);

    QList<MigratedTable> result;
    DbTransaction transaction(*target);
    // The reserved dictionary rows the schema check added come with the source's rows.
    for (const SchemaTable &schemaTable : DatabaseSchema())
        target->prepare(QStringLiteral("DELETE FROM %1").arg(QuoteName(schemaTable.name)))->exec();
    for (const SchemaTable &schemaTable : DatabaseSchema()) {
        QStringList names;
        const QList<DbColumnInfo> targetColumns = target->columns(schemaTable.name);
        // The column list holds only columns present on both sides, matched case-insensitively, in
        // source order and spelled as in the target; a column found on one side only is left out
        // of the insert.
        for (const DbColumnInfo &column : source->columns(schemaTable.name))
            for (const DbColumnInfo &wanted : targetColumns)
                if (column.name.compare(wanted.name, Qt::CaseInsensitive) == 0)
                    names.append(wanted.name);
        QStringList quoted, marks;
        for (const QString &name : std::as_const(names)) {
            quoted.append(QuoteName(name));
            marks.append(QStringLiteral("?"));
        }
        // Reading in Id order inserts rows in key order.
        auto read = source->prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY Id")
                                        .arg(quoted.join(QLatin1Char(',')), QuoteName(schemaTable.name)));
        auto write = target->prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                         .arg(QuoteName(schemaTable.name), quoted.join(QLatin1Char(',')),
                                              marks.join(QLatin1Char(','))));
        MigratedTable copied{schemaTable.name, 0};
        while (read->next()) {
            // Positional binding works because the SELECT and INSERT list the same names in the
            // same order.
            for (int c = 0; c < names.size(); ++c)
                write->bindValue(c, read->value(c));
            write->exec();
            ++copied.rows;
        }
        // The next key the target hands out is the one the source would have.
        target->execute(QStringLiteral("ALTER TABLE %1 ALTER COLUMN [Id] INT IDENTITY(%2,1)")
                            .arg(schemaTable.name)
                            .arg(NextKey(*source, schemaTable.name)));
        // copied.rows counts each row read and inserted for this table.
        result.append(copied);
    }
    // Nothing is committed until every table is copied; the target is closed before the source.
    transaction.commit();
    target->close();
    source->close();
    return result;
}
