/*
 * Chooses the database engine from a connection string and reads the server setting. The
 * environment variable wins over the settings store, and an empty result selects the embedded
 * file.
 */
#include "db/connection_factory.h"

#include "common/settings_store.h"
#include "db/postgres/postgres_engine.h"
#include "db/sqlite/sqlite_engine.h"

QString SharedDatabaseSetting()
{
    const QString fromEnvironment = qEnvironmentVariable(kServerEnvironmentVariable).trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // Without a Data key there is no stored server, so the empty string selects SQLite.
    if (!OpenSettingsKey(QStringLiteral("Data")))
        return QString();
    SettingsKeyCloser closer;
    return SettingsKey()->ReadString(QLatin1String(kServerSettingName)).trimmed();
}

std::unique_ptr<DbConnection> CreateConnection(const QString &connectionString)
{
    std::unique_ptr<DbConnection> connection;
    if (IsServerConnectionString(connectionString))
        connection = std::make_unique<PostgresConnection>();
    else
        connection = std::make_unique<SqliteConnection>();
    if (!connectionString.isEmpty())
        connection->SetConnectionString(connectionString);
    return connection;
}

bool IsServerConnection(const DbConnection &connection)
{
    // The engine is judged by the connection's type, not by its string.
    return qobject_cast<const PostgresConnection *>(&connection) != nullptr;
}
