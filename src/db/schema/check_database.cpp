#include "db/schema/check_database.h"

#include "common/file_utils.h"
#include "common/wait_form.h"
#include "db/connection_factory.h"
#include "db/engine/database_errors.h"
#include "db/schema/ado_dao_tools.h"
#include "db/schema/database_file_guard.h"
#include "db/schema/database_schema.h"
#include "db/sqlite/background_integrity_check.h"
#include "db/sqlite/sqlite_engine.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <optional>

namespace {

// Closes the check's connection on every way out.
class ClosedOnExit {
public:
    explicit ClosedOnExit(DbConnection &connection) : m_connection(connection) {}
    ~ClosedOnExit() { m_connection.Close(); }
    ClosedOnExit(const ClosedOnExit &) = delete;
    ClosedOnExit &operator=(const ClosedOnExit &) = delete;

private:
    DbConnection &m_connection;
};

// Brings one table into line; a table that was missing is created empty and
// its name added to `created`.
void CheckTable(DbConnection &connection, const SchemaTable &table, QStringList &created)
{
    if (connection.FindTable(table.name).isEmpty())
        created.append(table.name);
    CreateTable(connection, table.name, {});
    for (const SchemaColumn &column : table.columns)
        AddOrAlterField(MakeAccessField(connection, table.name, column.name, column.kind, column.size));
    DropAllIndexes(connection, table.name);
    CreateIndex(connection, table.name, QStringLiteral("Id"), QStringLiteral("Id"), true, inNone);
    for (const SchemaIndex &index : table.indexes)
        CreateIndex(connection, table.name, index.name, index.columns, index.unique, inNone);
}

// Adds each reserved dictionary row whose name is missing; rows that exist are
// left as they are, whatever their other columns hold. One question tells which
// exist (a round trip per name is what a server's start would feel).
void AddReservedFields(DbConnection &connection)
{
    const QList<ReservedField> &fields = ReservedFields();
    QStringList counts;
    for (qsizetype i = 0; i < fields.size(); ++i)
        counts.append(QStringLiteral("(SELECT count(*) FROM SprField WHERE Name = ?)"));
    auto find = connection.Prepare(QStringLiteral("SELECT ") + counts.join(QStringLiteral(", ")));
    for (qsizetype i = 0; i < fields.size(); ++i)
        find->BindValue(static_cast<int>(i), fields.at(i).name);
    QList<bool> present;
    if (find->Next())
        for (qsizetype i = 0; i < fields.size(); ++i)
            present.append(find->Value(static_cast<int>(i)).toLongLong() > 0);
    find.reset();
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (present.value(i))
            continue;
        const ReservedField &field = fields.at(i);
        auto insert =
            connection.Prepare(QStringLiteral("INSERT INTO SprField (Npp, Name, Skript, isEdit) VALUES (?, ?, ?, ?)"));
        insert->BindValue(0, field.npp);
        insert->BindValue(1, field.name);
        insert->BindValue(2, field.skript);
        insert->BindValue(3, true);
        insert->Exec();
    }
}

// Whether any table of the schema besides `created` holds a row the operator
// made (the reserved dictionary rows are the program's own).
bool HoldsData(DbConnection &connection, const QStringList &created)
{
    for (const SchemaTable &table : DatabaseSchema()) {
        if (created.contains(table.name))
            continue;
        QString sql = QStringLiteral("SELECT count(*) FROM %1").arg(table.name);
        if (table.name == QLatin1String("SprField")) {
            QStringList names;
            for (const ReservedField &field : ReservedFields())
                names.append(QLatin1Char('\'') + field.name + QLatin1Char('\''));
            sql += QStringLiteral(" WHERE Name NOT IN (%1)").arg(names.join(QLatin1Char(',')));
        }
        auto count = connection.Prepare(sql);
        if (count->Next() && count->Value(0).toLongLong() > 0)
            return true;
    }
    return false;
}

// The check itself on a connection that already names its database. The
// tables it had to create go to `vanished` when the database holds data
// besides them (a new database is created whole and says nothing).
void CheckSchemaOf(DbConnection &connection, QStringList *vanished)
{
    QStringList created;
    for (const SchemaTable &table : DatabaseSchema())
        CheckTable(connection, table, created);
    AddReservedFields(connection);
    if (vanished && !created.isEmpty() && created.size() < DatabaseSchema().size() && HoldsData(connection, created))
        *vanished = created;
}

} // namespace

std::shared_ptr<BackgroundIntegrityCheck> CheckDatabaseAt(const QString &directory, DbConnection &connection,
                                                          QStringList *vanished)
{
    ClosedOnExit closed(connection);
    ScopedWaitForm wait(QString(), QStringLiteral("Ожидайте!"), wsAnimation);
    wait->PlaceAt(5);
    wait->SetMessage(QStringLiteral("Производится проверка базы..."));
    QCoreApplication::processEvents();

    // An existing file is read whole beside the schema check; the schema
    // check's first write (on this connection or any other to the file) waits
    // for that check, and a damaged file refuses it: nothing is written to it.
    const QString path = directory + QDir::separator() + kDatabaseFileName;
    std::shared_ptr<BackgroundIntegrityCheck> integrity;
    if (QFileInfo(path).isFile())
        integrity = BackgroundIntegrityCheck::Start(path);
    if (QFileInfo(path).isDir())
        throw DatabaseUnavailable(QStringLiteral("\"%1\" — папка, а не файл базы данных. Уберите или переименуйте "
                                                 "эту папку и запустите программу снова.")
                                      .arg(QDir::toNativeSeparators(path)));
    try {
        if (CreateAccessDatabase(path))
            SetDatabasePath(connection, kDatabaseFileName, directory, true, omReadWrite);
        // Another program's database gets no tables of ours.
        RefuseForeignDatabase(connection);
        CheckSchemaOf(connection, vanished);
    } catch (...) {
        // Damage met on the schema check's way is reported as the check reports it.
        if (integrity)
            integrity->Wait();
        throw;
    }
    return integrity;
}

void CheckDatabaseOn(DbConnection &connection, QStringList *vanished)
{
    ClosedOnExit closed(connection);
    // A command (a backup of a server database through the migration) runs
    // without a window system: the check runs there without its wait window.
    std::optional<ScopedWaitForm> wait;
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        wait.emplace(QString(), QStringLiteral("Ожидайте!"), wsAnimation);
        (*wait)->PlaceAt(5);
        (*wait)->SetMessage(QStringLiteral("Производится проверка базы..."));
        QCoreApplication::processEvents();
    }
    connection.Open();
    CheckSchemaOf(connection, vanished);
}

std::shared_ptr<BackgroundIntegrityCheck> CheckDatabase(QStringList *vanished)
{
    const QString server = SharedDatabaseSetting();
    if (!server.isEmpty()) {
        std::unique_ptr<DbConnection> connection = CreateConnection(server);
        CheckDatabaseOn(*connection, vanished);
        return nullptr;
    }
    SqliteConnection connection;
    return CheckDatabaseAt(NormalizeDir(QDir::currentPath()), connection, vanished);
}
