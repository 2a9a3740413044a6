// TDynamicADOQuery: a query whose SQL text is its template with the
// parameters of SqlParams put in place of the "%S" markers. Every change of
// the template or of SqlParams rebuilds the text and leaves the query closed;
// a template of blanks changes nothing.
#pragma once

#include "db/dataset/ado_query.h"

class TDynamicADOQuery : public TADOQuery {
    Q_OBJECT
public:
    explicit TDynamicADOQuery(QObject *parent = nullptr);

    QStringList SqlShablon() const { return m_template; }
    // Replaces the whole template: one change, one rebuild.
    void SetSqlShablon(const QStringList &lines);
    QString SqlParams() const { return m_params; }
    // Stores the parameters and rebuilds, also when they did not change.
    void SetSqlParams(const QString &params);

    void RebuildSql();
    // Stores new parameters whose statement returns the same rows in another
    // order, and puts the rows in memory into that order (see TDataSet::SortRows)
    // instead of reading them again; a closed query is only given its text.
    // Rows the database may have changed since they were read (see
    // TDataSet::RowsUnchangedSinceRead) are read again with the new statement.
    // When the new statement is the one the rows were read with, they are put
    // back into their read order (TDataSet::RestoreReadOrder). Without order
    // fields, or with fields the engine would order otherwise than a sort in
    // memory (TDataSet::SortsAsTheEngine), the rows are read again unless that
    // read order can be restored.
    void SetSqlParamsSorted(const QString &params, const QStringList &orderFields);

private:
    QStringList m_template;
    QString m_params;
};
