/*
 * Builds and runs schema statements on a DbConnection in a bracketed SQL dialect. The existence
 * tests read the connection's catalogue of table names, columns and indexes, and compare names
 * trimmed and upper-cased. Each creating or dropping function first checks that its table exists,
 * composes its statement from fixed pieces and passes it to ExecuteSql. BuildFieldList turns
 * TAccessField records into the column text that CreateTable and AddOrAlterField use, reading the
 * largest existing key to seed an auto-increment column. SetDatabasePath and SetOpenMode edit
 * "Key=value;" pairs of the connection string, and they need the connection to be closed.
 */
#include "db/schema/ado_dao_tools.h"

#include "db/engine/database_errors.h"
#include "db/sqlite/sqlite_engine.h"

#include "common/errors.h"
#include "common/file_utils.h"
#include "common/message_boxes.h"
#include "common/text_utils.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The name comparison of every existence test: trimmed, upper-cased, case-blind.
bool SameName(const QString &a, const QString &b)
{
    return SameTextNoCase(TrimUpper(a), TrimUpper(b));
}

// Replaces the text between a key and the next ";" (or the end) by a value.
QString ReplaceKeyValue(const QString &text, const QString &key, const QString &value)
{
    // The key itself, at the start or after a ";", not the same letters inside a path.
    qsizetype at = -1;
    // Each hit moves the search on by the key's length, and a hit counts only at the start or
    // right after a ";". For example, with key "Mode=" in "Data Source=Mode=1;Mode=Read", the
    // first hit follows "=" and is skipped, and the second is taken.
    for (qsizetype from = 0; (from = text.indexOf(key, from)) >= 0; from += key.size())
        if (from == 0 || text.at(from - 1) == QLatin1Char(';')) {
            at = from;
            break;
        }
    // A missing key is appended with a closing ";", and with a ";" before it only when the text is
    // non-empty and does not already end in one. For example, "A=1" with key "Mode=" and value
    // "Read" gives "A=1;Mode=Read;".
    if (at < 0)
        return text + (text.isEmpty() || text.endsWith(QLatin1Char(';')) ? QString() : QStringLiteral(";")) + key
            + value + QLatin1Char(';');
    const qsizetype start = at + key.size();
    qsizetype end = text.indexOf(QLatin1Char(';'), start);
    if (end < 0)
        end = text.size();
    QString result = text;
    // Only the value part is replaced, so the key and the following ";" stay. An empty slot such
    // as "Mode=;" becomes "Mode=Read;".
    result.replace(start, end - start, value);
    return result;
}

// Gives the type word of each fixed-type kind, followed by the ", " separator that BuildFieldList
// strips at the end. Auto-increment and the two text kinds are handled there, and any other value
// gives an empty text, so that column is left out.
QString KindSuffix(TAccessFieldKind kind)
{
    switch (kind) {
    case afInteger:
        return QStringLiteral(" INT, ");
    case afImage:
        return QStringLiteral(" IMAGE, ");
    case afLongText:
        return QStringLiteral(" TEXT, ");
    case afFloat:
        return QStringLiteral(" FLOAT, ");
    case afBit:
        return QStringLiteral(" BIT, ");
    case afMoney:
        return QStringLiteral(" MONEY, ");
    case afDateTime:
        return QStringLiteral(" DATETIME, ");
    case afBinary:
        return QStringLiteral(" BINARY, ");
    default:
        return QString();
    }
}

QString MessageOf(const std::exception &error)
{
    // An OrmenaError supplies its own message; any other exception falls back to what(), read as
    // UTF-8.
    if (const auto *ormena = dynamic_cast<const OrmenaError *>(&error))
        return ormena->Message();
    return QString::fromUtf8(error.what());
}

} // namespace

// Each "%S" is filled in turn, and the search resumes after the inserted argument, so a "%S"
// inside an argument is never replaced. Extra arguments are ignored and extra markers stay. For
// example, "Max(%S) From %S" with {"Id","T"} gives "Max(Id) From T".
QString FormatS(const QString &pattern, const QStringList &arguments)
{
    QString result = pattern;
    qsizetype from = 0;
    for (const QString &argument : arguments) {
        const qsizetype at = result.indexOf(QLatin1String("%S"), from);
        if (at < 0)
            break;
        result.replace(at, 2, argument);
        from = at + argument.size();
    }
    return result;
}

QString CreateConnectionString(const QString &path)
{
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path
        + QStringLiteral(";Jet OLEDB:Engine Type=5;");
}

QString OpenModeWord(TOpenMode mode)
{
    switch (mode) {
    case omReadWrite:
        return QStringLiteral("ReadWrite");
    case omRead:
        return QStringLiteral("Read");
    case omWrite:
        return QStringLiteral("Write");
    case omShareDenyReadWrite:
        return QStringLiteral("Share Deny Read|Share Deny Write");
    case omShareDenyNone:
        return QStringLiteral("Share Deny None");
    default:
        return QString();
    }
}

// An existing path counts as success without being opened. Otherwise the file is created at the
// value that follows "Data Source=" in the creating connection string, which is the path itself.
bool CreateAccessDatabase(const QString &path)
{
    if (QFileInfo::exists(path))
        return true;
    CreateSqliteDatabaseFile(ConnectionStringValue(CreateConnectionString(path), QStringLiteral("Data Source=")));
    return true;
}

TAccessField MakeAccessField(DbConnection &connection, const QString &table, const QString &column,
                             TAccessFieldKind kind, qint32 size)
{
    return TAccessField{&connection, table, column, kind, size};
}

QString BuildFieldList(const TAccessFields &fields)
{
    QString text;
    // Enforces the one-auto-increment rule across the whole list: a second afAutoInc throws before
    // any text is returned.
    bool autoIncSeen = false;
    for (const TAccessField &field : fields) {
        const QString name = QLatin1Char('[') + field.FieldName + QLatin1Char(']');
        switch (field.Kind) {
        case afAutoInc: {
            if (autoIncSeen)
                throw OrmenaError(QStringLiteral("В таблицах MsAccess допускается только одно автоинкрементное поле"));
            autoIncSeen = true;
            qint32 seed = 1;
            if (!field.Connection)
                throw OrmenaError(QStringLiteral("Для поля \"%1\" не задано соединение с базой данных.").arg(field.FieldName));
            // A table that does not exist yet (CREATE TABLE with its columns) has no
            // keys: its seed is 1, instead of the failure FieldExists gives there.
            if (TableExists(*field.Connection, field.TableName)
                && FieldExists(*field.Connection, field.TableName, field.FieldName)) {
                // Reads the largest key, taking the last row. Get_FieldValueBySql gives 0 for an
                // empty table or a null maximum, so the seed is then 1. For example, keys up to 41
                // give IDENTITY(42,1).
                const QVariant largest =
                    Get_FieldValueBySql(*field.Connection,
                                        FormatS(QStringLiteral("Select Max(%S) as x From %S"),
                                                {field.FieldName, field.TableName}),
                                        QStringLiteral("x"), QString(), true);
                seed = static_cast<qint32>(largest.toLongLong() + 1);
            }
            text += name + QStringLiteral(" INT IDENTITY(%D,1), ");
            // Only this column's text can still hold "%D", because the marker is substituted right
            // after it is appended.
            text.replace(QLatin1String("%D"), QString::number(seed));
            break;
        }
        case afText:
        case afText2:
            if (field.Size > 255)
                throw OrmenaError(QStringLiteral("Размер текстового поля превысил 255 символов"));
            // A sized text column is declared compressed; for example, size 20 for Name gives
            // "[Name] TEXT(20) WITH COMPRESSION, ".
            text += name + QStringLiteral(" TEXT(") + QString::number(field.Size) + QStringLiteral(") WITH COMPRESSION")
                + QStringLiteral(", ");
            break;
        default: {
            const QString suffix = KindSuffix(field.Kind);
            if (!suffix.isEmpty())
                text += name + suffix;
            break;
        }
        }
    }
    // Every definition ends in ", ", so two characters come off the last one. A list that produced
    // no text stays empty.
    if (!text.isEmpty()) {
        DropLastChar(text);
        DropLastChar(text);
    }
    return text;
}

bool TableExists(DbConnection &connection, const QString &table)
{
    // The connection stays open: its catalogue answers for the database as it
    // is now (SQLite reads it from the file; a server's is read once per
    // session and again after every schema change made through the
    // connection). Closing it here cost a new catalogue read per question,
    // and dropped the rows of every list on the connection.
    for (const QString &name : connection.TableNames())
        if (SameName(name, table))
            return true;
    return false;
}

bool FieldExists(DbConnection &connection, const QString &table, const QString &column)
{
    if (!TableExists(connection, table))
        throw OrmenaError(FormatS(QStringLiteral("Нельзя проверить наличие поля \"%S\" в несуществующей таблице \"%S\" !"),
                                  {column, table}));
    // Columns and Indexes are asked with the trimmed, upper-cased table name, while the column
    // names that come back are compared through SameName.
    for (const DbColumnInfo &info : connection.Columns(TrimUpper(table)))
        if (SameName(info.name, column))
            return true;
    return false;
}

bool IndexExists(DbConnection &connection, const QString &table, const QString &index)
{
    if (!TableExists(connection, table))
        throw OrmenaError(FormatS(
            QStringLiteral("Нельзя проверить наличие индекса \"%S\" в несуществующей таблице \"%S\" !"), {index, table}));
    for (const DbIndexInfo &info : connection.Indexes(TrimUpper(table)))
        if (SameName(info.name, index))
            return true;
    return false;
}

bool CreateTable(DbConnection &connection, const QString &table, const TAccessFields &fields)
{
    // An existing table gives false and its columns are left untouched. An empty field list gives
    // a bare CREATE TABLE with no column list, which is how the schema check creates a table
    // before adding its columns one by one.
    if (TableExists(connection, table))
        return false;
    const QString definitions = BuildFieldList(fields);
    const QString statement = definitions.isEmpty()
        ? QStringLiteral("CREATE TABLE ") + table
        : QStringLiteral("CREATE TABLE ") + table + QStringLiteral(" (") + definitions + QStringLiteral(")");
    ExecuteSql(connection, statement);
    return true;
}

bool AddOrAlterField(const TAccessField &field)
{
    if (!field.Connection)
        throw OrmenaError(QStringLiteral("Для поля \"%1\" не задано соединение с базой данных.").arg(field.FieldName));
    DbConnection &connection = *field.Connection;
    if (!TableExists(connection, field.TableName))
        throw OrmenaError(FormatS(QStringLiteral("Попытка добавления поля \"%S\" в несуществующую таблицу \"%S\""),
                                  {field.FieldName, field.TableName}));
    // Whether the column exists picks ALTER COLUMN or ADD COLUMN, and the same definition text
    // serves both. An auto-increment column that is re-declared is therefore seeded past its
    // current largest key.
    const bool exists = FieldExists(connection, field.TableName, field.FieldName);
    const QString definition = BuildFieldList({field});
    const QString statement = QStringLiteral("ALTER TABLE ") + field.TableName
        + (exists ? QStringLiteral(" ALTER COLUMN ") : QStringLiteral(" ADD COLUMN ")) + definition;
    try {
        ExecuteSql(connection, statement);
    } catch (const UnusableDatabaseFile &) {
        throw; // a damaged file stops the whole operation, with one message
    } catch (const ReadOnlyDatabase &) {
        throw; // so does one that cannot be written: no box per column
    } catch (const std::exception &error) {
        ShowError(QStringLiteral("Ошибка создания поля ") + field.FieldName + QStringLiteral("\r")
                      + QStringLiteral(" в таблице ") + field.TableName,
                  MessageOf(error));
    }
    return true;
}

QString IndexColumnList(const QString &index, const QString &columns)
{
    // With no column text, the index covers the column named like the index itself, as the schema
    // check's "Id" index does.
    if (columns.isEmpty())
        return QLatin1Char('[') + index + QLatin1Char(']');
    const QString comma = QStringLiteral(",");
    QStringList pieces;
    // Words are counted and taken one-based by the comma separator, and each is trimmed before it
    // is bracketed.
    const int count = WordCount(columns, comma);
    for (int i = 1; i <= count; ++i)
        pieces.append(QLatin1Char('[') + ExtractWord(columns, comma, i).trimmed() + QLatin1Char(']'));
    return pieces.join(comma);
}

bool CreateIndex(DbConnection &connection, const QString &table, const QString &index, const QString &columns,
                 bool unique, TIndexNullMode nullMode)
{
    if (!TableExists(connection, table))
        throw OrmenaError(FormatS(QStringLiteral("Попытка добавления индекса \"%S\" в несуществующую таблицу \"%S\""),
                                  {index, table}));
    // An index already present is kept even when its columns, uniqueness or null mode differ. The
    // schema check drops all indexes first, so its definitions are applied fresh.
    if (IndexExists(connection, table, index))
        return true;
    const QString indexName = QLatin1Char('[') + index + QLatin1Char(']');
    QString statement = (unique ? QStringLiteral("CREATE UNIQUE INDEX ") : QStringLiteral("CREATE INDEX ")) + indexName
        + QStringLiteral(" ON ") + table + QStringLiteral(" (") + IndexColumnList(index, columns) + QStringLiteral(")");
    if (nullMode == inDisallowNull)
        statement += QStringLiteral(" WITH DISALLOW NULL");
    else if (nullMode == inIgnoreNull)
        statement += QStringLiteral(" WITH IGNORE NULL");
    try {
        ExecuteSql(connection, statement);
    } catch (const UnusableDatabaseFile &) {
        throw;
    } catch (const ReadOnlyDatabase &) {
        throw;
    } catch (const std::exception &error) {
        // Unlike AddOrAlterField, a refused index statement is rethrown as an OrmenaError that
        // carries the bracketed index name, the table and the engine's message.
        throw OrmenaError(FormatS(QStringLiteral("Ошибка создания индекса <%S> в таблице <%S>"), {indexName, table})
                          + QStringLiteral("\r\r") + MessageOf(error));
    }
    return true;
}

bool DropIndex(DbConnection &connection, const QString &table, const QString &index)
{
    if (!TableExists(connection, table))
        throw OrmenaError(FormatS(QStringLiteral("Попытка удаления индекса \"%S\" из несуществующей таблицу \"%S\""),
                                  {index, table}));
    // A missing index is not an error: nothing is executed and the result is false.
    if (!IndexExists(connection, table, index))
        return false;
    ExecuteSql(connection, QStringLiteral("DROP INDEX [") + index + QStringLiteral("] ON ") + table);
    return true;
}

bool DropAllIndexes(DbConnection &connection, const QString &table)
{
    if (!TableExists(connection, table))
        throw OrmenaError(
            FormatS(QStringLiteral("Попытка удаления индексов в несуществующей таблице \"%S\" !"), {table}));
    const QString upper = TrimUpper(table);
    // All names are read from the catalogue before the first drop. Each is then trimmed and passed
    // to DropIndex, which checks the table and the index again.
    QStringList names;
    for (const DbIndexInfo &info : connection.Indexes(upper))
        names.append(info.name);
    for (const QString &name : std::as_const(names))
        DropIndex(connection, upper, name.trimmed());
    return true;
}

// Every statement of these functions passes through here, so failures arrive as the connection's
// own exceptions.
void ExecuteSql(DbConnection &connection, const QString &statement)
{
    connection.Execute(statement);
}

QVariant Get_FieldValueBySql(DbConnection &connection, const QString &query, const QString &column,
                             const QString &caller, bool takeLast)
{
    // The caller's name, when given, is prefixed so the error box shows the chain that led to the
    // query.
    const QString context = caller.isEmpty() ? QStringLiteral("Get_FieldValueBySql")
                                             : caller + QStringLiteral(" -> ") + QStringLiteral("Get_FieldValueBySql");
    try {
        std::unique_ptr<DbQuery> dataset = connection.Prepare(query);
        // No row gives 0, as does a null or invalid value. With takeLast, the remaining rows are
        // stepped through and the last value is kept; for example, rows 3, 7, 5 give 5.
        if (!dataset->Next())
            return QVariant(0);
        QVariant value = dataset->Value(column);
        if (takeLast)
            while (dataset->Next())
                value = dataset->Value(column);
        return value.isValid() && !value.isNull() ? value : QVariant(0);
    } catch (const UnusableDatabaseFile &) {
        throw;
    } catch (const std::exception &error) {
        ShowError(QStringLiteral("Ошибка выполнения запроса (") + context + QStringLiteral("):") + QStringLiteral("\r")
                      + query,
                  MessageOf(error));
        return QVariant(0);
    }
}

bool SetDatabasePath(DbConnection &connection, const QString &fileName, const QString &directory, bool mustExist,
                     TOpenMode mode)
{
    // An empty directory means the current one. The path is the normalized folder, the native
    // separator and the file name.
    const QString folder = NormalizeDir(directory.isEmpty() ? QDir::currentPath() : directory);
    const QString path = folder + QDir::separator() + fileName;
    if (mustExist && !QFileInfo::exists(path))
        throw OrmenaError(QStringLiteral("Нет файла базы данных\r") + path);
    // The connection is closed first because SetOpenMode throws on an open connection.
    connection.Close();
    try {
        // The template replaces whatever string the connection had, and Data Source and Mode are
        // then filled into its empty slots.
        connection.SetConnectionString(kOpenConnectionTemplate);
        connection.SetConnectionString(
            ReplaceKeyValue(connection.ConnectionString(), QStringLiteral("Data Source="), path));
        SetOpenMode(connection, mode);
    } catch (const std::exception &error) {
        ShowError(QStringLiteral("Возникла ошибка при установлении пути \r") + path + QStringLiteral("\r")
                      + QStringLiteral("и установки режима открытия базы."),
                  MessageOf(error));
        return false;
    }
    return true;
}

void SetOpenMode(DbConnection &connection, TOpenMode mode)
{
    // The check runs before the string is touched, so a refused call leaves the string as it was.
    if (connection.IsConnected())
        throw OrmenaError(QStringLiteral("Не могу сменить режим открытия на уже открытой базе данных!"));
    connection.SetConnectionString(
        ReplaceKeyValue(connection.ConnectionString(), QStringLiteral("Mode="), OpenModeWord(mode)));
}
