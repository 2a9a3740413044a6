/*
 * Holds the caller's SQL text and returns it, with no bound values, as the read statement.
 */
#include "db/dataset/ado_query.h"

#include "db/dataset/sql_template.h"

TADOQuery::TADOQuery(QObject *parent)
    : TDataSet(parent)
{
}

void TADOQuery::SetSQL(const QStringList &lines)
{
    m_sql = JoinTemplateLines(lines);
}

TSelectStatement TADOQuery::SelectStatement() const
{
    return {m_sql, {}};
}
