// Carries out one Jet schema statement on a PostgreSQL database: tables
// created with or without columns, columns added or re-declared in place,
// indexes created and dropped under per-table names. A column re-declared with
// the definition it already has costs nothing; a real change runs in one
// transaction and is refused, nothing changed, when stored values do not fit.
#pragma once

#include "db/engine/jet_statement.h"

#include <QString>

class PostgresConnection;
struct PgColumnMeta;

// The server's name of a table's index (index names are per schema there).
QString PgIndexName(const QString &table, const QString &index);
// The check that makes an index "WITH DISALLOW NULL" refuse empty values.
QString PgNotNullConstraintName(const QString &serverIndexName);
// The check that keeps a sized text column within its length.
QString PgLengthConstraintName(const QString &column);

class PostgresSchemaEditor {
public:
    explicit PostgresSchemaEditor(PostgresConnection &connection) : m_connection(connection) {}
    void Apply(const JetStatement &statement);

private:
    void CreateTable(const JetStatement &statement);
    void AddColumn(const JetStatement &statement);
    void AlterColumn(const JetStatement &statement);
    void CreateIndex(const JetStatement &statement);
    void DropIndex(const JetStatement &statement);
    void DropTable(const JetStatement &statement);

    QString RequireTable(const QString &table);
    void Validate(const JetColumnDefinition &column) const;
    // The column's definition and the statements that complete it (comments, checks).
    QString ColumnDefinition(const JetColumnDefinition &column) const;
    void DescribeColumn(const QString &table, const JetColumnDefinition &column);
    void RequireFits(const QString &table, const PgColumnMeta &current, const JetColumnDefinition &target);
    void RefreshBitTrigger(const QString &table);
    void SetIdentitySeed(const QString &table, const QString &column, qint64 seed);
    qint64 Scalar(const QString &sql, const QStringList &parameters = {});

    PostgresConnection &m_connection;
    // Set by a statement that left the tables as they were (a column
    // re-declared as it is): the catalogue read stays true.
    bool m_schemaUnchanged = false;
};

// A text literal of PostgreSQL's SQL (standard strings: quotes doubled).
QString PgLiteral(const QString &text);
