#include "db/dataset/dynamic_ado_query.h"

#include "db/dataset/sql_template.h"

TDynamicADOQuery::TDynamicADOQuery(QObject *parent)
    : TADOQuery(parent)
{
}

void TDynamicADOQuery::SetSqlShablon(const QStringList &lines)
{
    m_template = lines;
    RebuildSql();
}

void TDynamicADOQuery::SetSqlParams(const QString &params)
{
    m_params = params;
    RebuildSql();
}

void TDynamicADOQuery::RebuildSql()
{
    const QString text = FillSqlTemplate(m_template, m_params);
    if (text.isEmpty())
        return; // a template of blanks: the query keeps its text and its state
    Close();
    SetSQL(text);
}

void TDynamicADOQuery::SetSqlParamsSorted(const QString &params, const QStringList &orderFields)
{
    if (!Active()) {
        SetSqlParams(params);
        return;
    }
    CheckBrowseMode();
    // Rows that may no longer be the database's are read again instead.
    if (!RowsUnchangedSinceRead()) {
        SetSqlParams(params);
        Open();
        return;
    }
    const QString text = FillSqlTemplate(m_template, params);
    if (text.isEmpty())
        return;
    m_params = params;
    SetSQL(text);
    if (RestoreReadOrder())
        return;
    if (!SortsAsTheEngine(orderFields)) {
        Close();
        Open();
        return;
    }
    SortRows(orderFields);
}
