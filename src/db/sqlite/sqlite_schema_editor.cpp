/*
 * Carries out the Jet schema statements on an SQLite file through SqliteConnection. Apply hands
 * each statement to its handler and first carries out pending index drops, unless the statement
 * itself creates or drops an index. Table shapes are read back from the CREATE TABLE text kept in
 * sqlite_master, which is split into column and constraint items. Changes SQLite cannot make in
 * place go through Rebuild, which copies the rows into a new table, swaps it in and replays the
 * old indexes and triggers. DROP INDEX is only recorded in the connection's pending set, so that a
 * following CREATE INDEX with an identical definition can take it back without rebuilding the
 * index.
 */
#include "db/sqlite/sqlite_schema_editor.h"

#include "common/errors.h"
#include "db/sqlite/sqlite_engine.h"
#include "db/sqlite/sqlite_functions.h"

#include <QRegularExpression>

#include <sqlite3.h>

namespace {

// The new table is built under this fixed name and renamed at the end; IsReservedName keeps user
// tables off the ormena_ prefix.
constexpr const char *kRebuildTable = "ormena_rebuild";

// Doubles every single quote: it's becomes 'it''s'. It is used for the RAISE message of the
// not-null triggers.
QString SqlLiteral(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Names beginning with either prefix, in any case, are refused for new tables.
bool IsReservedName(const QString &name)
{
    return name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive)
        || name.startsWith(QLatin1String("ormena_"), Qt::CaseInsensitive);
}

// Trimmed and compared case-blind, so " Name" and "NAME" are the same field.
bool SameName(const QString &a, const QString &b)
{
    return CompareNoCase(a.trimmed(), b.trimmed()) == 0;
}

// Turns PRAGMA legacy_alter_table on for a rebuild: the final RENAME must not
// try to re-parse views and triggers while the old table is gone.
class LegacyAlterTable {
public:
    explicit LegacyAlterTable(SqliteConnection &connection) : m_connection(connection)
    {
        m_connection.ExecuteNative(QStringLiteral("PRAGMA legacy_alter_table=ON"));
    }
    ~LegacyAlterTable()
    {
        try {
            m_connection.ExecuteNative(QStringLiteral("PRAGMA legacy_alter_table=OFF"));
        } catch (...) {
        }
    }

private:
    SqliteConnection &m_connection;
};

} // namespace

// ---------------------------------------------------------------------------
// Reading table definitions

QStringList SqliteSchemaEditor::SplitTableDefinition(const QString &createSql, QString *tableOptions)
{
    // Walks the CREATE TABLE text, counting parentheses and skipping quoted text. Commas at depth
    // 1 separate items, and the parenthesis that brings the depth back to 0 ends the list; what
    // follows it becomes the table options. For example, "CREATE TABLE t (a INT, b DEC(5,2))
    // WITHOUT ROWID" gives "a INT" and "b DEC(5,2)", with options "WITHOUT ROWID". Text without a
    // closing parenthesis returns the items found so far and leaves the options untouched.
    QStringList items;
    int depth = 0;
    QChar quote;
    qsizetype start = -1;
    for (qsizetype i = 0; i < createSql.size(); ++i) {
        const QChar c = createSql.at(i);
        // A doubled quote closes and at once reopens the quoted text, so '' or "" inside a name
        // keeps the scan inside the quotes.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('`')) {
            quote = c;
        } else if (c == QLatin1Char('[')) {
            quote = QLatin1Char(']');
        } else if (c == QLatin1Char('(')) {
            if (++depth == 1)
                start = i + 1;
        } else if (c == QLatin1Char(')')) {
            if (--depth == 0) {
                items.append(createSql.mid(start, i - start).trimmed());
                if (tableOptions)
                    *tableOptions = createSql.mid(i + 1).trimmed();
                return items;
            }
        } else if (c == QLatin1Char(',') && depth == 1) {
            items.append(createSql.mid(start, i - start).trimmed());
            start = i + 1;
        }
    }
    return items;
}

// Returns the column an item defines, or an empty text for a table constraint. Inside quotes a
// doubled closing quote yields one quote (except for brackets): the item "a""b" INT names the
// column a"b. Otherwise the first word is the name, unless it is a constraint keyword.
QString SqliteSchemaEditor::ItemColumnName(const QString &item)
{
    if (item.isEmpty())
        return QString();
    const QChar first = item.at(0);
    if (first == QLatin1Char('"') || first == QLatin1Char('`') || first == QLatin1Char('[')
        || first == QLatin1Char('\'')) {
        const QChar closing = first == QLatin1Char('[') ? QLatin1Char(']') : first;
        QString name;
        for (qsizetype i = 1; i < item.size(); ++i) {
            if (item.at(i) == closing) {
                if (closing != QLatin1Char(']') && i + 1 < item.size() && item.at(i + 1) == closing) {
                    name += closing;
                    ++i;
                    continue;
                }
                break;
            }
            name += item.at(i);
        }
        return name;
    }
    qsizetype end = 0;
    while (end < item.size() && !item.at(end).isSpace())
        ++end;
    const QString word = item.left(end);
    static const QStringList constraints = {QStringLiteral("CONSTRAINT"), QStringLiteral("PRIMARY"),
                                            QStringLiteral("UNIQUE"), QStringLiteral("CHECK"),
                                            QStringLiteral("FOREIGN")};
    for (const QString &keyword : constraints)
        if (word.compare(keyword, Qt::CaseInsensitive) == 0)
            return QString();
    return word;
}

SqliteSchemaEditor::TableShape SqliteSchemaEditor::ShapeOf(const QString &storedTable)
{
    TableShape shape;
    shape.name = storedTable;
    // FindTable also finds views; a name with no 'table' row in sqlite_master is a view, which
    // cannot be reshaped.
    const QString sql = MasterSql(QStringLiteral("table"), storedTable);
    if (sql.isEmpty())
        throw OrmenaError(QStringLiteral("\"%1\" — это запрос (представление), а не таблица.").arg(storedTable));
    for (const QString &text : SplitTableDefinition(sql, &shape.options)) {
        TableItem item{text, ItemColumnName(text)};
        if (item.column == QLatin1String(kPlaceholderColumn)) {
            shape.hasPlaceholder = true;
            continue;
        }
        shape.items.append(item);
    }
    // The identity column comes from the connection's column information rather than from the
    // definition text.
    for (const DbColumnInfo &column : m_connection.Columns(storedTable))
        if (column.identity)
            shape.identityColumn = column.name;
    return shape;
}

// Maps a Jet index name back to SQLite's stored name through JetIndexName. "sql IS NOT NULL" skips
// SQLite's automatic indexes. When nothing matches, the Jet name itself is returned.
QString SqliteSchemaEditor::StoredIndexName(const QString &table, const QString &index)
{
    auto query = m_connection.Prepare(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL"));
    query->BindValue(0, table);
    while (query->Next()) {
        const QString name = query->Value(0).toString();
        if (JetIndexName(name, table) == index)
            return name;
    }
    return index;
}

// Empty when no row of that type and name exists.
QString SqliteSchemaEditor::MasterSql(const QString &type, const QString &name)
{
    auto query = m_connection.Prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = ? AND name = ?"));
    query->BindValue(0, type);
    query->BindValue(1, name);
    return query->Next() ? query->Value(0).toString() : QString();
}

// Binds the values to positions from 0 and returns the first column of the first row, or 0 when
// there is no row.
qint64 SqliteSchemaEditor::Scalar(const QString &sql, const QVariantList &values)
{
    auto query = m_connection.Prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        query->BindValue(i, values.at(i));
    return query->Next() ? query->Value(0).toLongLong() : 0;
}

// Returns the table's stored spelling, which the later statements quote.
QString SqliteSchemaEditor::RequireTable(const QString &table)
{
    const QString stored = m_connection.FindTable(table);
    if (stored.isEmpty())
        throw OrmenaError(QStringLiteral("Нет таблицы \"%1\" в базе данных.").arg(table));
    return stored;
}

void SqliteSchemaEditor::Validate(const JetColumnDefinition &column) const
{
    if (column.name.trimmed().isEmpty())
        throw OrmenaError(QStringLiteral("Пустое имя поля."));
    if (column.name == QLatin1String(kPlaceholderColumn))
        throw OrmenaError(QStringLiteral("Имя поля \"%1\" занято самой программой.").arg(column.name));
    if (column.kind == DbColumnKind::Text && (column.size < 1 || column.size > 255))
        throw OrmenaError(QStringLiteral("Размер текстового поля \"%1\" должен быть от 1 до 255 символов, а указано %2.")
                              .arg(column.name)
                              .arg(column.size));
    if (column.kind == DbColumnKind::AutoInc && column.increment != 1)
        throw OrmenaError(QStringLiteral("Шаг счётчика поля \"%1\" может быть только 1, а указано %2.")
                              .arg(column.name)
                              .arg(column.increment));
}

// ---------------------------------------------------------------------------
// Statements

void SqliteSchemaEditor::Apply(const JetStatement &statement)
{
    // A CREATE INDEX may take back a pending drop, and further DROP INDEX
    // statements join the pending ones; anything else sees the drops done.
    if (statement.type != JetStatementType::CreateIndex && statement.type != JetStatementType::DropIndex)
        m_connection.ApplyPendingIndexDrops();
    switch (statement.type) {
    case JetStatementType::CreateTable:
        CreateTable(statement);
        break;
    case JetStatementType::AddColumn:
        AddColumn(statement);
        break;
    case JetStatementType::AlterColumn:
        AlterColumn(statement);
        break;
    case JetStatementType::CreateIndex:
        CreateIndex(statement);
        break;
    case JetStatementType::DropIndex:
        DropIndex(statement);
        break;
    case JetStatementType::DropTable:
        DropTable(statement);
        break;
    case JetStatementType::Other:
        break;
    }
}

void SqliteSchemaEditor::CreateTable(const JetStatement &statement)
{
    const QString table = statement.table.trimmed();
    if (!m_connection.FindTable(table).isEmpty())
        throw OrmenaError(QStringLiteral("Таблица \"%1\" уже есть в базе данных.").arg(table));
    if (IsReservedName(table))
        throw OrmenaError(QStringLiteral("Имя таблицы \"%1\" занято самой базой данных.").arg(table));
    QStringList items;
    const JetColumnDefinition *identity = nullptr;
    for (const JetColumnDefinition &column : statement.columns) {
        Validate(column);
        for (const JetColumnDefinition &other : statement.columns)
            if (&other != &column && SameName(other.name, column.name))
                throw OrmenaError(QStringLiteral("Поле \"%1\" указано в таблице \"%2\" дважды.").arg(column.name, table));
        if (column.kind == DbColumnKind::AutoInc) {
            if (identity)
                throw OrmenaError(QStringLiteral("В таблице \"%1\" может быть только одно поле-счётчик.").arg(table));
            identity = &column;
        }
        items.append(SqliteColumnDefinition(table, column));
    }
    if (items.isEmpty())
        items.append(QuoteIdentifier(QLatin1String(kPlaceholderColumn)) + QStringLiteral(" INT"));
    DbTransaction transaction(m_connection);
    m_connection.ExecuteNative(
        QStringLiteral("CREATE TABLE %1 (%2)").arg(QuoteIdentifier(table), items.join(QStringLiteral(", "))));
    if (identity)
        SetIdentitySeed(table, identity->seed);
    transaction.Commit();
}

void SqliteSchemaEditor::AddColumn(const JetStatement &statement)
{
    const QString table = RequireTable(statement.table);
    const JetColumnDefinition column = statement.columns.value(0);
    Validate(column);
    const TableShape shape = ShapeOf(table);
    for (const TableItem &item : shape.items)
        if (!item.column.isEmpty() && SameName(item.column, column.name))
            throw OrmenaError(QStringLiteral("Поле \"%1\" уже есть в таблице \"%2\".").arg(column.name, table));
    if (column.kind == DbColumnKind::AutoInc && !shape.identityColumn.isEmpty())
        throw OrmenaError(QStringLiteral("В таблице \"%1\" уже есть поле-счётчик \"%2\"; второе добавить нельзя.")
                              .arg(table, shape.identityColumn));
    const QString definition = SqliteColumnDefinition(table, column);
    if (column.kind != DbColumnKind::AutoInc && !shape.hasPlaceholder) {
        m_connection.ExecuteNative(
            QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(QuoteIdentifier(table), definition));
        return;
    }
    // SQLite adds neither a key column nor drops the stand-in column of an empty
    // table in place: the table is rebuilt with the new column.
    QList<RebuildColumn> columns;
    for (const TableItem &item : shape.items)
        columns.append({item.text, item.column, item.column.isEmpty() ? QString() : QuoteIdentifier(item.column)});
    // The new column has no source, so the copied rows take its default, or numbers from the seed
    // for an AutoInc column.
    columns.append({definition, column.name, QString()});
    Rebuild(shape, columns, column.kind == DbColumnKind::AutoInc ? column.seed : 0);
}

void SqliteSchemaEditor::AlterColumn(const JetStatement &statement)
{
    const QString table = RequireTable(statement.table);
    JetColumnDefinition column = statement.columns.value(0);
    Validate(column);
    const TableShape shape = ShapeOf(table);
    // If a name appears more than once, the last matching item is the one altered.
    qsizetype position = -1;
    for (qsizetype i = 0; i < shape.items.size(); ++i)
        if (!shape.items.at(i).column.isEmpty() && SameName(shape.items.at(i).column, column.name))
            position = i;
    if (position < 0)
        throw OrmenaError(QStringLiteral("Нет поля \"%1\" в таблице \"%2\".").arg(column.name, table));
    const TableItem &current = shape.items.at(position);
    column.name = current.column; // ALTER COLUMN never renames
    if (column.kind == DbColumnKind::AutoInc && !shape.identityColumn.isEmpty()
        && !SameName(shape.identityColumn, column.name))
        throw OrmenaError(QStringLiteral("В таблице \"%1\" уже есть поле-счётчик \"%2\"; второго быть не может.")
                              .arg(table, shape.identityColumn));

    const QString definition = SqliteColumnDefinition(table, column);
    // The comparison is on the definition text, so any difference in spelling from the stored item
    // leads to a rebuild.
    if (current.text == definition) {
        // Re-declared as it is: only an identity seed may change, and no row moves.
        if (column.kind == DbColumnKind::AutoInc)
            SetIdentitySeed(table, column.seed);
        return;
    }
    // Throws before anything is written if any row would not fit the new definition.
    RequireFits(shape, current.column, column);
    QList<RebuildColumn> columns;
    for (qsizetype i = 0; i < shape.items.size(); ++i) {
        const TableItem &item = shape.items.at(i);
        // The altered column is copied through ormena_convert with the new kind's number, so for
        // example text "12" becomes the integer 12 in an Integer column.
        if (i == position)
            columns.append({definition, item.column,
                            QStringLiteral("ormena_convert(%1, %2)")
                                .arg(QuoteIdentifier(item.column))
                                .arg(static_cast<int>(column.kind))});
        else
            columns.append({item.text, item.column, item.column.isEmpty() ? QString() : QuoteIdentifier(item.column)});
    }
    Rebuild(shape, columns, column.kind == DbColumnKind::AutoInc ? column.seed : 0);
}

// Counts the rows that ormena_fits rejects. When there are any, it fetches one sample (cut to 60
// characters) and, for a Text target, the longest length, so a Text(10) target over a column whose
// longest value is 14 reports 14. A null fails for AutoInc and is shown as the empty-value sample.
// When every row fits, an AutoInc target also counts the values that repeat.
void SqliteSchemaEditor::RequireFits(const TableShape &shape, const QString &column, const JetColumnDefinition &target)
{
    const QString name = QuoteIdentifier(column);
    const QString table = QuoteIdentifier(shape.name);
    const qint64 misfits = Scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE NOT ormena_fits(%2, %3, %4)")
                                      .arg(table, name)
                                      .arg(static_cast<int>(target.kind))
                                      .arg(target.size));
    QString problem;
    if (misfits > 0) {
        auto sample = m_connection.Prepare(QStringLiteral("SELECT %2 FROM %1 WHERE NOT ormena_fits(%2, %3, %4) LIMIT 1")
                                               .arg(table, name)
                                               .arg(static_cast<int>(target.kind))
                                               .arg(target.size));
        QString example;
        if (sample->Next())
            example = sample->IsNull(0) ? QStringLiteral("пустое значение") : sample->Value(0).toString().left(60);
        problem = QStringLiteral("в %1 записях значение не помещается в новое определение (например, \"%2\")")
                      .arg(misfits)
                      .arg(example);
        if (target.kind == DbColumnKind::Text) {
            const qint64 longest = Scalar(QStringLiteral("SELECT max(length(%2)) FROM %1").arg(table, name));
            problem += QStringLiteral("; самое длинное значение — %1 символов").arg(longest);
        }
    } else if (target.kind == DbColumnKind::AutoInc) {
        const qint64 repeated = Scalar(
            QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 GROUP BY %2 HAVING count(*) > 1)").arg(table, name));
        if (repeated > 0)
            problem = QStringLiteral("в поле повторяются значения (%1 повторяющихся)").arg(repeated);
    }
    if (!problem.isEmpty())
        throw OrmenaError(QStringLiteral("Поле %1 таблицы %2 нельзя сделать %3: %4. Изменение отменено, данные не "
                                         "изменены.")
                              .arg(column, shape.name, JetDefinitionText(target), problem));
}

// Steps, in order: legacy renames on, a transaction opened, the dependents and old sequence saved,
// a new table created and filled in rowid order, the old table dropped, the new one renamed, the
// dependents replayed, the sequence restored or reseeded, then commit.
void SqliteSchemaEditor::Rebuild(const TableShape &shape, const QList<RebuildColumn> &columns, qint64 identitySeed)
{
    const QString table = QuoteIdentifier(shape.name);
    const QString temporary = QuoteIdentifier(QLatin1String(kRebuildTable));
    LegacyAlterTable legacy(m_connection);
    DbTransaction transaction(m_connection);

    // Indexes and triggers go with the old table; their texts bring them back.
    QStringList dependents;
    {
        auto query = m_connection.Prepare(
            QStringLiteral("SELECT sql FROM sqlite_master WHERE tbl_name = ? AND type IN ('index','trigger') "
                           "AND sql IS NOT NULL ORDER BY rowid"));
        query->BindValue(0, shape.name);
        while (query->Next())
            dependents.append(query->Value(0).toString());
    }
    // sqlite_sequence exists only after some AUTOINCREMENT table has been created; reading it
    // before that would fail with no such table.
    const bool hadSequence =
        Scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_sequence'")) > 0;
    const qint64 oldSequence =
        hadSequence ? Scalar(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"), {shape.name}) : 0;

    QStringList definitions, targets, sources;
    QString identity;
    for (const RebuildColumn &column : columns) {
        definitions.append(column.definition);
        // The identity column is recognised from "PRIMARY KEY AUTOINCREMENT" in its definition
        // text.
        if (column.definition.contains(QLatin1String("PRIMARY KEY AUTOINCREMENT")) && !column.column.isEmpty())
            identity = column.column;
        // Only columns with both a name and a source are copied; the others take their defaults.
        if (!column.column.isEmpty() && !column.source.isEmpty()) {
            targets.append(QuoteIdentifier(column.column));
            sources.append(column.source);
        }
    }
    QString createSql = QStringLiteral("CREATE TABLE %1 (%2)").arg(temporary, definitions.join(QStringLiteral(", ")));
    if (!shape.options.isEmpty())
        createSql += QLatin1Char(' ') + shape.options;
    // Clears a table left under the rebuild name by an earlier run.
    m_connection.ExecuteNative(QStringLiteral("DROP TABLE IF EXISTS %1").arg(temporary));
    m_connection.ExecuteNative(createSql);
    // A new key column numbers the kept rows from its seed, in their old order.
    if (!identity.isEmpty() && identitySeed != 0)
        SetIdentitySeed(QLatin1String(kRebuildTable), identitySeed);
    if (!targets.isEmpty()) {
        // A WITHOUT ROWID table has no rowid to order by.
        const bool hasRowid = !shape.options.contains(QLatin1String("WITHOUT ROWID"), Qt::CaseInsensitive);
        m_connection.ExecuteNative(QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4%5")
                                       .arg(temporary, targets.join(QStringLiteral(", ")),
                                            sources.join(QStringLiteral(", ")), table,
                                            hasRowid ? QStringLiteral(" ORDER BY rowid") : QString()));
    } else {
        // No column to copy (a table that had none): keep the number of rows.
        m_connection.ExecuteNative(
            QStringLiteral("INSERT INTO %1 (rowid) SELECT NULL FROM %2 ORDER BY rowid").arg(temporary, table));
    }
    m_connection.ExecuteNative(QStringLiteral("DROP TABLE %1").arg(table));
    m_connection.ExecuteNative(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(temporary, table));
    // Replayed after the rename; their texts name the table under its final name.
    for (const QString &sql : std::as_const(dependents))
        m_connection.ExecuteNative(sql);
    // An explicit seed wins. Otherwise an old sequence of 57 is passed as seed 58, which
    // SetIdentitySeed stores back as 57, so numbering continues where it stopped.
    if (!identity.isEmpty()) {
        if (identitySeed != 0)
            SetIdentitySeed(shape.name, identitySeed);
        else if (oldSequence > 0)
            SetIdentitySeed(shape.name, oldSequence + 1);
    }
    transaction.Commit();
    m_connection.NoteRebuild();
}

void SqliteSchemaEditor::SetIdentitySeed(const QString &storedTable, qint64 seed)
{
    // AUTOINCREMENT hands out one more than the larger of the stored sequence and
    // the largest key, so the sequence is set to one less than the seed.
    const qint64 sequence = seed - 1;
    // Writes nothing when the stored sequence already equals the target.
    auto current = m_connection.Prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"));
    current->BindValue(0, storedTable);
    if (current->Next()) {
        if (current->Value(0).toLongLong() == sequence)
            return;
        // The reading statement is released before sqlite_sequence is written, so no read stays
        // open on it.
        current.reset();
        auto update = m_connection.Prepare(QStringLiteral("UPDATE sqlite_sequence SET seq = ? WHERE name = ?"));
        update->BindValue(0, sequence);
        update->BindValue(1, storedTable);
        update->Exec();
        return;
    }
    current.reset();
    auto insert = m_connection.Prepare(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"));
    insert->BindValue(0, storedTable);
    insert->BindValue(1, sequence);
    insert->Exec();
}

// Creates an index after these checks: the index name must be new for the table, and every listed
// column must exist; columns are quoted in their stored spelling. statementFor renders the CREATE
// INDEX text under a given SQLite name, adding a partial-index WHERE of IS NOT NULL tests for
// IgnoreNull.
void SqliteSchemaEditor::CreateIndex(const JetStatement &statement)
{
    const QString table = RequireTable(statement.table);
    const QString index = statement.index.trimmed();
    for (const DbIndexInfo &existing : m_connection.Indexes(table))
        if (SameName(existing.name, index))
            throw OrmenaError(QStringLiteral("Индекс \"%1\" уже есть в таблице \"%2\".").arg(index, table));
    const QList<DbColumnInfo> tableColumns = m_connection.Columns(table);
    QStringList columns;
    for (const QString &wanted : statement.indexColumns) {
        if (wanted.trimmed().isEmpty())
            throw OrmenaError(QStringLiteral("Пустое имя поля в списке полей индекса \"%1\".").arg(index));
        QString stored;
        for (const DbColumnInfo &column : tableColumns)
            if (SameName(column.name, wanted))
                stored = column.name;
        if (stored.isEmpty())
            throw OrmenaError(QStringLiteral("Нет поля \"%1\" в таблице \"%2\".").arg(wanted, table));
        columns.append(QuoteIdentifier(stored));
    }
    if (columns.isEmpty())
        throw OrmenaError(QStringLiteral("Не указаны поля индекса \"%1\".").arg(index));

    auto statementFor = [&](const QString &sqliteName) {
        QString sql = QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                          .arg(statement.unique ? QStringLiteral("UNIQUE ") : QString(), QuoteIdentifier(sqliteName),
                               QuoteIdentifier(table), columns.join(QLatin1Char(',')));
        if (statement.nullMode == DbIndexNullMode::IgnoreNull) {
            QStringList present;
            for (const QString &column : std::as_const(columns))
                present.append(column + QStringLiteral(" IS NOT NULL"));
            sql += QStringLiteral(" WHERE ") + present.join(QStringLiteral(" AND "));
        }
        return sql;
    };
    QStringList nullTests;
    for (const QString &column : std::as_const(columns))
        nullTests.append(column + QStringLiteral(" IS NULL"));

    // The same index dropped a moment ago (the schema check drops and creates
    // every index at each start) is kept as it is instead of being built again.
    for (const QString &pending : std::as_const(m_connection.PendingIndexDrops())) {
        if (!SameName(JetIndexName(pending, table), index))
            continue;
        if (MasterSql(QStringLiteral("index"), pending) == statementFor(pending)) {
            const bool hadTriggers = !MasterSql(QStringLiteral("trigger"), pending + QStringLiteral(":notnull:insert")).isEmpty();
            if (hadTriggers == (statement.nullMode == DbIndexNullMode::DisallowNull)) {
                m_connection.PendingIndexDrops().remove(pending);
                return;
            }
        }
    }
    // Any other pending drops are carried out first, so that a name they free can be used again.
    m_connection.ApplyPendingIndexDrops();

    // SQLite's index names are global: a name another table holds (a table
    // renamed by hand keeps its indexes' names) gets the next free variant.
    QString sqliteName;
    // Variants are tried until neither the name nor either of its trigger names exists, compared
    // case-blind.
    for (int variant = 1; sqliteName.isEmpty(); ++variant) {
        const QString candidate = SqliteIndexName(table, index, variant);
        if (!Scalar(QStringLiteral("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE lower(name) = lower(?) "
                                   "OR lower(name) = lower(?) OR lower(name) = lower(?))"),
                    {candidate, candidate + QStringLiteral(":notnull:insert"),
                     candidate + QStringLiteral(":notnull:update")}))
            sqliteName = candidate;
    }
    const QString sql = statementFor(sqliteName);

    DbTransaction transaction(m_connection);
    // With DisallowNull, existing rows with a null in any index column refuse the index. Two
    // triggers then abort inserts, and updates of these columns, that would bring a null.
    if (statement.nullMode == DbIndexNullMode::DisallowNull) {
        const QString anyNull = nullTests.join(QStringLiteral(" OR "));
        if (Scalar(QStringLiteral("SELECT EXISTS(SELECT 1 FROM %1 WHERE %2)").arg(QuoteIdentifier(table), anyNull)))
            throw OrmenaError(QStringLiteral("Индекс \"%1\" запрещает пустые значения, а в таблице \"%2\" есть записи "
                                             "с пустыми полями индекса.")
                                  .arg(index, table));
        const QString message = SqlLiteral(
            QStringLiteral("Поля индекса %1 таблицы %2 не могут быть пустыми.").arg(index, table));
        QString newNull = anyNull;
        // Prefixes each quoted column in the null test with NEW., so "a" IS NULL OR "b" IS NULL
        // becomes NEW."a" IS NULL OR NEW."b" IS NULL.
        newNull.replace(QRegularExpression(QStringLiteral("(\"(?:[^\"]|\"\")*\") IS NULL")), QStringLiteral("NEW.\\1 IS NULL"));
        m_connection.ExecuteNative(
            QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2 WHEN %3 BEGIN SELECT RAISE(ABORT, %4); END")
                .arg(QuoteIdentifier(sqliteName + QStringLiteral(":notnull:insert")), QuoteIdentifier(table), newNull,
                     message));
        m_connection.ExecuteNative(
            QStringLiteral("CREATE TRIGGER %1 BEFORE UPDATE OF %2 ON %3 WHEN %4 BEGIN SELECT RAISE(ABORT, %5); END")
                .arg(QuoteIdentifier(sqliteName + QStringLiteral(":notnull:update")), columns.join(QLatin1Char(',')),
                     QuoteIdentifier(table), newNull, message));
    }
    // The index is built in the same transaction as its triggers.
    m_connection.ExecuteNative(sql);
    transaction.Commit();
    m_connection.NoteIndexBuild();
}

// Finds the index by its Jet name, maps it to SQLite's name and only records it as pending; throws
// when the table has no such index.
void SqliteSchemaEditor::DropIndex(const JetStatement &statement)
{
    const QString table = RequireTable(statement.table);
    const QString index = statement.index.trimmed();
    for (const DbIndexInfo &existing : m_connection.Indexes(table)) {
        if (!SameName(existing.name, index))
            continue;
        const QString sqliteName = StoredIndexName(table, existing.name);
        // Carried out by the next statement that is not a CREATE INDEX restoring it.
        m_connection.PendingIndexDrops().insert(sqliteName);
        return;
    }
    throw OrmenaError(QStringLiteral("Нет индекса \"%1\" в таблице \"%2\".").arg(index, table));
}

void SqliteSchemaEditor::DropTable(const JetStatement &statement)
{
    const QString table = RequireTable(statement.table);
    // RequireTable also accepts views; a name with no 'table' row is dropped as a VIEW.
    const bool isView = MasterSql(QStringLiteral("table"), table).isEmpty();
    m_connection.ExecuteNative(
        QStringLiteral("DROP %1 %2").arg(isView ? QStringLiteral("VIEW") : QStringLiteral("TABLE"), QuoteIdentifier(table)));
}
