/*
 * Thin test wrappers that prepare a statement on a DbConnection, bind values by position, and
 * either run it, read one value, or flatten every row into a string.
 */
#include "support/sql_helpers.h"

#include "db/engine/db_connection.h"

namespace {
std::unique_ptr<DbQuery> Prepared(DbConnection &connection, const QString &statement, const QVariantList &values)
{
    auto query = connection.Prepare(statement);
    // Values bind to placeholders in order, starting at index 0.
    for (int i = 0; i < values.size(); ++i)
        query->BindValue(i, values.at(i));
    return query;
}
} // namespace

void RunSql(DbConnection &connection, const QString &statement, const QVariantList &values)
{
    Prepared(connection, statement, values)->Exec();
}

QVariant QueryScalar(DbConnection &connection, const QString &statement, const QVariantList &values)
{
    auto query = Prepared(connection, statement, values);
    // Gives the first column of the first row, or an invalid QVariant when there are no rows.
    return query->Next() ? query->Value(0) : QVariant();
}

QStringList QueryRows(DbConnection &connection, const QString &statement)
{
    QStringList result;
    auto query = connection.Prepare(statement);
    while (query->Next()) {
        QStringList values;
        for (int c = 0; c < query->ColumnCount(); ++c)
            values.append(query->IsNull(c) ? QStringLiteral("<null>") : query->Value(c).toString());
        result.append(values.join(QLatin1Char('|')));
    }
    return result;
}
