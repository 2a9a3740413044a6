/*
 * Builds the SELECT for one table: every column, kept to the master's current row when a master is
 * set, and ordered by the semicolon-separated index fields. Names are trimmed and double-quoted,
 * and master values go in as bindings rather than into the SQL text.
 */
#include "db/dataset/ado_table.h"

namespace {
QString Quoted(const QString &name)
{
    return QLatin1Char('"') + name.trimmed() + QLatin1Char('"');
}
} // namespace

TADOTable::TADOTable(QObject *parent)
    : TDataSet(parent)
{
}

void TADOTable::SetTableName(const QString &table)
{
    m_table = table;
    // The table read here also becomes the one that posts and deletes write to.
    SetUpdateTable(table);
}

TSelectStatement TADOTable::SelectStatement() const
{
    TSelectStatement statement;
    statement.sql = QStringLiteral("SELECT * FROM ") + Quoted(m_table);
    if (MasterSource()) {
        // A master with no usable row (closed, empty, inserting, or a null link value) gives no
        // detail rows instead of all of them.
        if (MasterLinkEmpty()) {
            statement.sql += QStringLiteral(" WHERE 1=0");
        } else {
            const QVector<QVariant> values = MasterValues();
            QStringList conditions;
            const QStringList details = DetailFields();
            // Detail field i is paired with master value i, and extra names on either side are
            // ignored. E.g. detail "Fio_Id" with value 7 gives WHERE "Fio_Id"=? bound to 7.
            for (int i = 0; i < details.size() && i < values.size(); ++i) {
                conditions.append(Quoted(details[i]) + QStringLiteral("=?"));
                statement.bindings.append(values[i]);
            }
            if (!conditions.isEmpty())
                statement.sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
        }
    }
    QStringList order;
    // E.g. "Fio_Id;Npp" gives ORDER BY "Fio_Id","Npp"; empty pieces from stray semicolons are
    // dropped.
    for (const QString &field : m_indexFields.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        order.append(Quoted(field));
    if (!order.isEmpty())
        statement.sql += QStringLiteral(" ORDER BY ") + order.join(QLatin1Char(','));
    return statement;
}
