// Carries out one Jet schema statement on an SQLite file: tables created with
// or without columns, columns added or re-declared, indexes created and dropped
// under their own names. A column re-declared with the definition it already
// has costs nothing; a real change rebuilds the table in one transaction,
// keeping rows, indexes and the identity seed, and is refused (nothing
// changed) when stored values do not fit the new definition.
#pragma once

#include "db/sqlite/sqlite_statement_text.h"

#include <QString>
#include <QStringList>

class SqliteConnection;

class SqliteSchemaEditor {
public:
    explicit SqliteSchemaEditor(SqliteConnection &connection) : m_connection(connection) {}
    void Apply(const JetStatement &statement);

    // The column definitions and table constraints of a CREATE TABLE text, as written.
    static QStringList SplitTableDefinition(const QString &createSql, QString *tableOptions = nullptr);
    // The column an item of a table definition declares; empty for a table constraint.
    static QString ItemColumnName(const QString &item);

private:
    struct TableItem {
        QString text;   // the definition as the file holds it
        QString column; // empty for a table constraint
    };
    struct TableShape {
        QString name;   // as stored
        QString options; // "WITHOUT ROWID" and the like, after the closing parenthesis
        QList<TableItem> items;
        bool hasPlaceholder = false;
        QString identityColumn; // empty when the table has none
    };
    struct RebuildColumn {
        QString definition; // item text of the new table
        QString column;     // empty for a table constraint
        QString source;     // expression reading the old row; empty for a new column
    };

    void CreateTable(const JetStatement &statement);
    void AddColumn(const JetStatement &statement);
    void AlterColumn(const JetStatement &statement);
    void CreateIndex(const JetStatement &statement);
    void DropIndex(const JetStatement &statement);
    void DropTable(const JetStatement &statement);

    QString RequireTable(const QString &table);
    TableShape ShapeOf(const QString &storedTable);
    void Validate(const JetColumnDefinition &column) const;
    void RequireFits(const TableShape &shape, const QString &column, const JetColumnDefinition &target);
    void Rebuild(const TableShape &shape, const QList<RebuildColumn> &columns, qint64 identitySeed);
    void SetIdentitySeed(const QString &storedTable, qint64 seed);
    QString MasterSql(const QString &type, const QString &name);
    // The SQLite name of an index of the table, by the name it lists under.
    QString StoredIndexName(const QString &table, const QString &index);
    qint64 Scalar(const QString &sql, const QVariantList &values = {});

    SqliteConnection &m_connection;
};
