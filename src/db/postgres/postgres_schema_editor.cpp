/*
 * Carries out the program's Jet schema statements (create and drop tables, add and alter columns,
 * create and drop indexes) on the PostgreSQL server through a PostgresConnection. Apply dispatches
 * each statement, carries out index drops noted earlier before any statement other than an index
 * one, and afterwards makes the connection read its catalogue again unless nothing changed.
 * Written names, Jet types and index signatures are kept in server comments, which the catalogue
 * reads back to match later statements against what exists. Multi-step changes run inside one
 * DbTransaction, and a table's Yes/No trigger is rebuilt after every column change.
 */
#include "db/postgres/postgres_schema_editor.h"

#include "common/errors.h"
#include "db/engine/db_connection.h"
#include "db/postgres/postgres_engine.h"

#include <QCryptographicHash>
#include <QDateTime>

namespace {

// Longest name the server keeps (NAMEDATALEN - 1 bytes).
constexpr int kMaxServerName = 63;

// The first 16 hex digits of the MD5 of the text's UTF-8 bytes, so names built from it have a
// fixed length whatever the input.
QString ShortHash(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex().left(16));
}

// Written names match when they are equal after trimming, compared case-blind: " Code" and "CODE"
// are the same name.
bool SameName(const QString &a, const QString &b)
{
    return CompareNoCase(a.trimmed(), b.trimmed()) == 0;
}

QString ServerTypeOf(const PostgresConnection &connection, DbColumnKind kind)
{
    // Text and LongText share the connection's text type; only Text gets a length limit, added as
    // a CHECK in ColumnDefinition.
    switch (kind) {
    case DbColumnKind::AutoInc:
    case DbColumnKind::Integer:
        return QStringLiteral("integer");
    case DbColumnKind::Text:
    case DbColumnKind::LongText:
        return connection.TextType();
    case DbColumnKind::Image:
    case DbColumnKind::Binary:
        return QStringLiteral("bytea");
    case DbColumnKind::Float:
        return QStringLiteral("double precision");
    case DbColumnKind::Bit:
        // A number, as Jet keeps Yes/No: SQL that compares it with 0 or 1 works.
        return QStringLiteral("smallint");
    case DbColumnKind::Money:
        return QStringLiteral("numeric(19,4)");
    case DbColumnKind::DateTime:
        return QStringLiteral("timestamp(3) without time zone");
    case DbColumnKind::Unknown:
        break;
    }
    // Unknown kinds fall through the switch and are stored as plain text.
    return QStringLiteral("text");
}

// What the catalogue comment keeps as the column's declared type.
QString DeclaredTypeOf(const JetColumnDefinition &column)
{
    if (column.kind == DbColumnKind::AutoInc)
        return QStringLiteral("INTEGER");
    return JetDefinitionText(column);
}

QString IndexSignature(bool unique, const QStringList &serverColumns, DbIndexNullMode mode)
{
    // The signature stored on the index's second comment line; CreateIndex compares it to decide
    // whether a dropped index can be kept. With unique, columns "a","b" (already quoted) and
    // IgnoreNull it reads unique|"a","b"|ignore.
    const char *modeWord = mode == DbIndexNullMode::DisallowNull ? "disallow"
        : mode == DbIndexNullMode::IgnoreNull                    ? "ignore"
                                                                 : "none";
    return (unique ? QStringLiteral("unique|") : QStringLiteral("plain|")) + serverColumns.join(QLatin1Char(','))
        + QLatin1Char('|') + QLatin1String(modeWord);
}

// Shared by every editor in the process; only its value modulo 1000 reaches the order stamp, so
// names created within one millisecond still get different stamps.
int s_indexCounter = 0;

} // namespace

// Doubles each single quote and wraps the text in quotes: it's becomes 'it''s'.
QString PgLiteral(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Joins the server names of table and index, so equal index names on different tables stay apart:
// "Orders" and "ByDate" give orders.bydate. Past 63 UTF-8 bytes the server would cut the name, so
// a hash is used instead, always 26 characters.
QString PgIndexName(const QString &table, const QString &index)
{
    const QString name = PgName(table) + QLatin1Char('.') + PgName(index);
    if (name.toUtf8().size() <= kMaxServerName)
        return name;
    return QStringLiteral("ormena_ix_") + ShortHash(name);
}

// Derived from the index's server name, so the NOT NULL check of an index is found again from that
// name alone.
QString PgNotNullConstraintName(const QString &serverIndexName)
{
    return QStringLiteral("ormena_nn_") + ShortHash(serverIndexName);
}

// Depends only on the column's server name, so AlterColumn can drop the constraint that
// ColumnDefinition made without looking it up.
QString PgLengthConstraintName(const QString &column)
{
    return QStringLiteral("ormena_len_") + ShortHash(PgName(column));
}

void PostgresSchemaEditor::Apply(const JetStatement &statement)
{
    // Cleared first; only AlterColumn sets it again, when a column is re-declared as it is.
    m_schemaUnchanged = false;
    // Index statements leave noted drops pending so that a following CREATE INDEX can take back
    // the same index; any other statement first carries them out.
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
    // An index drop is only noted (see DropIndex), an index created again as
    // it was and a column re-declared as it is change nothing: the catalogue
    // read stays true for them (CreateIndex forgets it when it does change the
    // server; every CREATE, ALTER and DROP sent forgets it too).
    if (statement.type != JetStatementType::CreateIndex && statement.type != JetStatementType::DropIndex
        && !m_schemaUnchanged)
        m_connection.ForgetCatalogue();
}

QString PostgresSchemaEditor::RequireTable(const QString &table)
{
    // FindTable gives the table's name as stored, empty when there is none.
    const QString stored = m_connection.FindTable(table);
    if (stored.isEmpty())
        throw OrmenaError(QStringLiteral("Нет таблицы \"%1\" в базе данных.").arg(table.trimmed()));
    return stored;
}

void PostgresSchemaEditor::Validate(const JetColumnDefinition &column) const
{
    // Text sizes must lie in 1..255 and an AutoInc step must be 1; anything else is refused before
    // the server is asked.
    if (column.name.trimmed().isEmpty())
        throw OrmenaError(QStringLiteral("Пустое имя поля."));
    if (column.kind == DbColumnKind::Text && (column.size < 1 || column.size > 255))
        throw OrmenaError(QStringLiteral("Размер текстового поля \"%1\" должен быть от 1 до 255 символов, а указано %2.")
                              .arg(column.name)
                              .arg(column.size));
    if (column.kind == DbColumnKind::AutoInc && column.increment != 1)
        throw OrmenaError(QStringLiteral("Шаг счётчика поля \"%1\" может быть только 1, а указано %2.")
                              .arg(column.name)
                              .arg(column.increment));
}

qint64 PostgresSchemaEditor::Scalar(const QString &sql, const QStringList &parameters)
{
    // The text answer converted to a number; an empty answer gives 0.
    return m_connection.NativeScalar(sql, parameters).toLongLong();
}

QString PostgresSchemaEditor::ColumnDefinition(const JetColumnDefinition &column) const
{
    // Quoted lower-case name followed by the server type; the kind then adds its own clauses.
    const QString name = QuoteIdentifier(PgName(column.name));
    QString text = name + QLatin1Char(' ') + ServerTypeOf(m_connection, column.kind);
    switch (column.kind) {
    case DbColumnKind::AutoInc:
        // MINVALUE is the smaller of the seed and 1 because an identity's start may not lie below
        // its minimum: seed 100 gives START WITH 100 MINVALUE 1, seed 0 gives START WITH 0
        // MINVALUE 0.
        text += QStringLiteral(" NOT NULL GENERATED BY DEFAULT AS IDENTITY (START WITH %1 MINVALUE %2)")
                    .arg(column.seed)
                    .arg(std::min<qint64>(column.seed, 1));
        break;
    case DbColumnKind::Text:
        // The constraint's name comes from the column name alone, and DescribeColumn comments it
        // with the too-long message that is read back when the server refuses a value.
        text += QStringLiteral(" CONSTRAINT %1 CHECK (char_length(%2) <= %3)")
                    .arg(QuoteIdentifier(PgLengthConstraintName(column.name)), name)
                    .arg(column.size);
        break;
    case DbColumnKind::Bit:
        // Jet's Yes/No column never holds null: the table's trigger turns one into 0.
        text += QStringLiteral(" NOT NULL DEFAULT 0");
        break;
    default:
        break;
    }
    return text;
}

// The comments that keep the names as written, the Jet type and the message of
// the length check (read back when the server refuses a value).
void PostgresSchemaEditor::DescribeColumn(const QString &table, const JetColumnDefinition &column)
{
    // The column comment holds two lines, the trimmed written name and the declared type, e.g.
    // "Amount" then the Jet definition text.
    const QString serverTable = QuoteIdentifier(PgName(table));
    m_connection.ExecuteNative(QStringLiteral("COMMENT ON COLUMN %1.%2 IS %3")
                                   .arg(serverTable, QuoteIdentifier(PgName(column.name)),
                                        PgLiteral(column.name.trimmed() + QLatin1Char('\n') + DeclaredTypeOf(column))));
    if (column.kind == DbColumnKind::Text)
        m_connection.ExecuteNative(QStringLiteral("COMMENT ON CONSTRAINT %1 ON %2 IS %3")
                                       .arg(QuoteIdentifier(PgLengthConstraintName(column.name)), serverTable,
                                            PgLiteral(TextTooLongMessage(table, column.name.trimmed(), column.size))));
}

void PostgresSchemaEditor::CreateTable(const JetStatement &statement)
{
    const QString table = statement.table.trimmed();
    if (!m_connection.FindTable(table).isEmpty())
        throw OrmenaError(QStringLiteral("Таблица \"%1\" уже есть в базе данных.").arg(table));
    // Prefixes kept for names the server and this engine make, such as the ormena_ix_ indexes and
    // ormena_bits_ functions.
    if (PgName(table).startsWith(QLatin1String("ormena_")) || PgName(table).startsWith(QLatin1String("pg_")))
        throw OrmenaError(QStringLiteral("Имя таблицы \"%1\" занято самой базой данных.").arg(table));
    QStringList items;
    bool hasIdentity = false;
    for (const JetColumnDefinition &column : statement.columns) {
        Validate(column);
        // Each column is compared with every other one, skipping itself by address, so a name
        // given twice is refused before anything reaches the server.
        for (const JetColumnDefinition &other : statement.columns)
            if (&other != &column && SameName(other.name, column.name))
                throw OrmenaError(QStringLiteral("Поле \"%1\" указано в таблице \"%2\" дважды.").arg(column.name, table));
        // At most one AutoInc column per table: the identity column is the only one the catalogue
        // records per table.
        if (column.kind == DbColumnKind::AutoInc) {
            if (hasIdentity)
                throw OrmenaError(QStringLiteral("В таблице \"%1\" может быть только одно поле-счётчик.").arg(table));
            hasIdentity = true;
        }
        items.append(ColumnDefinition(column));
    }
    // Table, comments and trigger are created in one transaction that commits only once all of
    // them have succeeded.
    DbTransaction transaction(m_connection);
    m_connection.ExecuteNative(
        QStringLiteral("CREATE TABLE %1 (%2)").arg(QuoteIdentifier(PgName(table)), items.join(QStringLiteral(", "))));
    m_connection.ExecuteNative(
        QStringLiteral("COMMENT ON TABLE %1 IS %2").arg(QuoteIdentifier(PgName(table)), PgLiteral(table)));
    for (const JetColumnDefinition &column : statement.columns)
        DescribeColumn(table, column);
    RefreshBitTrigger(table);
    transaction.Commit();
}

void PostgresSchemaEditor::AddColumn(const JetStatement &statement)
{
    const QString table = RequireTable(statement.table);
    const JetColumnDefinition column = statement.columns.value(0);
    Validate(column);
    // A copy of the catalogue entry, since the statements below make the connection forget its
    // catalogue.
    const PostgresConnection::TableMeta meta = *m_connection.tableMeta(table);
    // Refused when the written name matches case-blind or when both names reach the same server
    // name.
    for (const PgColumnMeta &existing : meta.columns)
        if (SameName(existing.info.name, column.name) || PgName(existing.info.name) == PgName(column.name))
            throw OrmenaError(QStringLiteral("Поле \"%1\" уже есть в таблице \"%2\".").arg(column.name, table));
    // A second AutoInc column is refused when the table already has an identity column, named in
    // the message by its stored name.
    if (column.kind == DbColumnKind::AutoInc && !meta.identityColumn.isEmpty())
        throw OrmenaError(QStringLiteral("В таблице \"%1\" уже есть поле-счётчик \"%2\"; второе добавить нельзя.")
                              .arg(table, meta.identityColumn));
    DbTransaction transaction(m_connection);
    m_connection.ExecuteNative(
        QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(QuoteIdentifier(meta.pgName), ColumnDefinition(column)));
    DescribeColumn(table, column);
    RefreshBitTrigger(table);
    transaction.Commit();
}

void PostgresSchemaEditor::RequireFits(const QString &table, const PgColumnMeta &current,
                                       const JetColumnDefinition &target)
{
    // Rows are checked before any change so the operator learns how many records do not fit and
    // sees an example; other target kinds have no check here, and a failing conversion is reported
    // by AlterColumn.
    const QString t = QuoteIdentifier(PgName(table));
    const QString c = QuoteIdentifier(PgName(current.info.name));
    QString problem;
    if (target.kind == DbColumnKind::Text) {
        // Rows longer than the new size: with size 20, a value of 25 characters counts as one
        // misfit.
        const qint64 misfits =
            Scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE char_length(%2::text) > %3").arg(t, c).arg(target.size));
        if (misfits > 0) {
            // The example shows at most the first 60 characters of one offending value.
            const QString example = m_connection.NativeScalar(
                QStringLiteral("SELECT left(%2::text, 60) FROM %1 WHERE char_length(%2::text) > %3 LIMIT 1")
                    .arg(t, c)
                    .arg(target.size));
            const qint64 longest = Scalar(QStringLiteral("SELECT max(char_length(%2::text)) FROM %1").arg(t, c));
            problem = QStringLiteral("в %1 записях значение не помещается в новое определение (например, \"%2\"); "
                                     "самое длинное значение — %3 символов")
                          .arg(misfits)
                          .arg(example)
                          .arg(longest);
        }
    } else if (target.kind == DbColumnKind::AutoInc) {
        // A column becoming AutoInc needs distinct values: the count is of values held by more
        // than one row, not of the rows themselves.
        const qint64 repeated =
            Scalar(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 GROUP BY %2 HAVING count(*) > 1) d").arg(t, c));
        // Nulls are checked only when no value repeats, so the message names one problem at a
        // time.
        const qint64 empty = Scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 IS NULL").arg(t, c));
        if (repeated > 0)
            problem = QStringLiteral("в поле повторяются значения (%1 повторяющихся)").arg(repeated);
        else if (empty > 0)
            problem = QStringLiteral("в %1 записях значение не помещается в новое определение (например, \"пустое "
                                     "значение\")")
                          .arg(empty);
    }
    if (!problem.isEmpty())
        throw OrmenaError(QStringLiteral("Поле %1 таблицы %2 нельзя сделать %3: %4. Изменение отменено, данные не "
                                         "изменены.")
                              .arg(current.info.name, table, JetDefinitionText(target), problem));
}

void PostgresSchemaEditor::AlterColumn(const JetStatement &statement)
{
    const QString table = RequireTable(statement.table);
    JetColumnDefinition column = statement.columns.value(0);
    Validate(column);
    const PostgresConnection::TableMeta meta = *m_connection.tableMeta(table);
    const PgColumnMeta *found = nullptr;
    // The last column whose written name matches is the one altered.
    for (const PgColumnMeta &existing : meta.columns)
        if (SameName(existing.info.name, column.name))
            found = &existing;
    if (!found)
        throw OrmenaError(QStringLiteral("Нет поля \"%1\" в таблице \"%2\".").arg(column.name, table));
    const PgColumnMeta current = *found;
    // The name is taken as stored so that the comment written later keeps the existing spelling.
    column.name = current.info.name; // ALTER COLUMN never renames
    const QString serverColumn = PgName(column.name);
    // Refused only when another column holds the identity; re-declaring the identity column itself
    // is allowed.
    if (column.kind == DbColumnKind::AutoInc && !meta.identityColumn.isEmpty() && meta.identityColumn != serverColumn)
        throw OrmenaError(QStringLiteral("В таблице \"%1\" уже есть поле-счётчик \"%2\"; второго быть не может.")
                              .arg(table, meta.identityColumn));

    // Same kind, and for Text the same size, counts as unchanged; sizes of other kinds are not
    // compared.
    const bool same = current.info.kind == column.kind
        && (column.kind != DbColumnKind::Text || current.info.size == column.size);
    if (same) {
        // Re-declared as it is: only an identity seed may change, and no row moves.
        if (column.kind == DbColumnKind::AutoInc)
            SetIdentitySeed(table, serverColumn, column.seed);
        m_schemaUnchanged = true;
        return;
    }
    // Throws before any change if existing rows would not fit the new definition.
    RequireFits(table, current, column);

    const QString t = QuoteIdentifier(meta.pgName);
    const QString c = QuoteIdentifier(serverColumn);
    DbTransaction transaction(m_connection);
    try {
        // The old identity, Yes/No default and NOT NULL, and length check are removed first so
        // that the type change below does not trip over them; IF EXISTS lets the same statement
        // serve columns that never had them.
        if (current.info.kind == DbColumnKind::AutoInc)
            m_connection.ExecuteNative(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 DROP IDENTITY IF EXISTS").arg(t, c));
        if (current.info.kind == DbColumnKind::Bit)
            m_connection.ExecuteNative(
                QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 DROP NOT NULL, ALTER COLUMN %2 DROP DEFAULT").arg(t, c));
        m_connection.ExecuteNative(QStringLiteral("ALTER TABLE %1 DROP CONSTRAINT IF EXISTS %2")
                                       .arg(t, QuoteIdentifier(PgLengthConstraintName(column.name))));
        // The conversion passes through text, so any old type can be cast: integer 5 becomes '5'
        // and then the target type.
        QString conversion = QStringLiteral("%1::text::%2").arg(c, ServerTypeOf(m_connection, column.kind));
        // A Yes/No target maps null, '0', 'false' and 'f' to 0 and any other value to 1: 'yes' and
        // '7' both become 1.
        if (column.kind == DbColumnKind::Bit)
            conversion = QStringLiteral("CASE WHEN %1 IS NULL THEN 0 WHEN %1::text IN ('0', 'false', 'f') THEN 0 ELSE 1 END")
                             .arg(c);
        m_connection.ExecuteNative(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE %3 USING %4")
                                       .arg(t, c, ServerTypeOf(m_connection, column.kind), conversion));
        if (column.kind == DbColumnKind::Bit) {
            m_connection.ExecuteNative(
                QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 SET DEFAULT 0, ALTER COLUMN %2 SET NOT NULL").arg(t, c));
        } else if (column.kind == DbColumnKind::AutoInc) {
            // The identity starts after the largest stored value or at the seed, whichever is
            // greater: max 41 with seed 10 gives START WITH 42 MINVALUE 1.
            const qint64 next = Scalar(QStringLiteral("SELECT coalesce(max(%2), 0) + 1 FROM %1").arg(t, c));
            m_connection.ExecuteNative(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 SET NOT NULL, ALTER COLUMN %2 ADD "
                                                      "GENERATED BY DEFAULT AS IDENTITY (START WITH %3 MINVALUE %4)")
                                           .arg(t, c)
                                           .arg(std::max(next, column.seed))
                                           .arg(std::min<qint64>(column.seed, 1)));
        } else if (column.kind == DbColumnKind::Text) {
            m_connection.ExecuteNative(QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 CHECK (char_length(%3) <= %4)")
                                           .arg(t, QuoteIdentifier(PgLengthConstraintName(column.name)), c)
                                           .arg(column.size));
        }
        DescribeColumn(table, column);
        RefreshBitTrigger(table);
    } catch (const OrmenaError &error) {
        throw OrmenaError(QStringLiteral("Поле %1 таблицы %2 нельзя сделать %3: %4. Изменение отменено, данные не "
                                         "изменены.")
                              .arg(column.name, table, JetDefinitionText(column), error.Message()));
    }
    transaction.Commit();
    // Counts altered columns for the connection's callers.
    m_connection.NoteRebuild();
}

// The next key becomes the seed, but never one that a stored row already holds:
// on a shared database another operator's rows must not get a key twice. The
// sequence comes from the catalogue, and its next key and the table's next free
// key are read in one question: an up-to-date table costs one round trip.
void PostgresSchemaEditor::SetIdentitySeed(const QString &table, const QString &column, qint64 seed)
{
    const PostgresConnection::TableMeta *meta = m_connection.tableMeta(table);
    QString sequence;
    if (meta)
        for (const PgColumnMeta &existing : meta->columns)
            if (PgName(existing.info.name) == column || existing.info.name == column)
                sequence = existing.sequence;
    // With no sequence there is no identity on the column, and nothing is changed.
    if (sequence.isEmpty())
        return;
    const QString t = QuoteIdentifier(PgName(table));
    // One round trip reads the sequence's next key and the table's next free key. If is_called is
    // false the sequence gives last_value itself, otherwise last_value + 1.
    const QString question =
        QStringLiteral("SELECT CASE WHEN is_called THEN last_value + 1 ELSE last_value END, "
                       "(SELECT coalesce(max(%2), 0) + 1 FROM %1) FROM %3")
            .arg(t, QuoteIdentifier(column), sequence);
    // The next key the sequence gives, and the one it should give.
    auto keys = [&] {
        const QStringList row = m_connection.NativeRow(question);
        // Example: last_value 7 with is_called true gives next 8; a stored maximum of 12 gives 13;
        // with seed 5 the wanted key is max(5, 13) = 13.
        return std::pair<qint64, qint64>(row.value(0).toLongLong(), std::max(seed, row.value(1).toLongLong()));
    };
    // Most calls end here, with no transaction or lock taken.
    if (const auto [next, wanted] = keys(); next == wanted)
        return;
    DbTransaction transaction(m_connection);
    // SHARE ROW EXCLUSIVE conflicts with the lock that row writes take, so no other session can
    // add rows while the keys are read again and the sequence is moved.
    m_connection.ExecuteNative(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE").arg(t));
    // Read again under the lock, since another operator may have inserted between the first
    // reading and the lock.
    const auto [next, target] = keys();
    if (next != target)
        m_connection.NativeScalar(QStringLiteral("SELECT setval($1::regclass, $2::bigint, false)"),
                                  {sequence, QString::number(target)});
    transaction.Commit();
}

// Yes/No columns never hold null, as in Jet: a trigger turns a null written to
// one into 0 before the row is stored (the NOT NULL check comes after it).
void PostgresSchemaEditor::RefreshBitTrigger(const QString &table)
{
    // Forgotten first so that the catalogue read below includes a column added or altered a moment
    // ago.
    m_connection.ForgetCatalogue();
    const PostgresConnection::TableMeta *meta = m_connection.tableMeta(table);
    if (!meta)
        return;
    QStringList assignments;
    for (const PgColumnMeta &column : meta->columns)
        if (column.info.kind == DbColumnKind::Bit) {
            const QString c = QuoteIdentifier(PgName(column.info.name));
            // A Yes/No column "Paid" gives NEW."paid" := coalesce(NEW."paid", 0);.
            assignments.append(QStringLiteral("NEW.%1 := coalesce(NEW.%1, 0);").arg(c));
        }
    // The function's name is derived from the table's server name, so each table has its own
    // function and recreating it replaces the previous body.
    const QString function = QuoteIdentifier(QStringLiteral("ormena_bits_") + ShortHash(meta->pgName));
    const QString t = QuoteIdentifier(meta->pgName);
    // The trigger is always dropped first; a table left with no Yes/No column ends without one.
    m_connection.ExecuteNative(QStringLiteral("DROP TRIGGER IF EXISTS ormena_bits ON %1").arg(t));
    if (assignments.isEmpty())
        return;
    m_connection.ExecuteNative(QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $f$ "
                                              "BEGIN %2 RETURN NEW; END $f$")
                                   .arg(function, assignments.join(QLatin1Char(' '))));
    m_connection.ExecuteNative(
        QStringLiteral("CREATE TRIGGER ormena_bits BEFORE INSERT OR UPDATE ON %1 FOR EACH ROW EXECUTE FUNCTION %2()")
            .arg(t, function));
}

void PostgresSchemaEditor::CreateIndex(const JetStatement &statement)
{
    const QString table = RequireTable(statement.table);
    const QString index = statement.index.trimmed();
    // Index names are compared case-blind with the table's existing indexes.
    for (const DbIndexInfo &existing : m_connection.Indexes(table))
        if (SameName(existing.name, index))
            throw OrmenaError(QStringLiteral("Индекс \"%1\" уже есть в таблице \"%2\".").arg(index, table));
    const QList<DbColumnInfo> tableColumns = m_connection.Columns(table);
    QStringList columns;
    // Each wanted column is resolved to its stored name and then to its quoted server name; the
    // signature compares these quoted names.
    for (const QString &wanted : statement.indexColumns) {
        if (wanted.trimmed().isEmpty())
            throw OrmenaError(QStringLiteral("Пустое имя поля в списке полей индекса \"%1\".").arg(index));
        QString stored;
        for (const DbColumnInfo &column : tableColumns)
            if (SameName(column.name, wanted))
                stored = column.name;
        if (stored.isEmpty())
            throw OrmenaError(QStringLiteral("Нет поля \"%1\" в таблице \"%2\".").arg(wanted, table));
        columns.append(QuoteIdentifier(PgName(stored)));
    }
    if (columns.isEmpty())
        throw OrmenaError(QStringLiteral("Не указаны поля индекса \"%1\".").arg(index));

    const QString serverName = PgIndexName(table, index);
    const QString signature = IndexSignature(statement.unique, columns, statement.nullMode);
    // The same index dropped a moment ago (the schema check drops and creates
    // every index at each start) is kept as it is instead of being built again.
    if (m_connection.PendingIndexDrops().contains(serverName)) {
        const QString comment = m_connection.IndexComment(serverName).value_or(QString());
        if (comment.section(QLatin1Char('\n'), 1, 1) == signature) {
            // Removing the name from the pending drops cancels the drop, so the index stays as
            // built.
            m_connection.PendingIndexDrops().remove(serverName);
            // The name given may differ in spelling from the one stored; only the comment is
            // rewritten, and the order stamp on the third line is kept.
            if (comment.section(QLatin1Char('\n'), 0, 0) != index) {
                m_connection.ExecuteNative(
                    QStringLiteral("COMMENT ON INDEX %1 IS %2")
                        .arg(QuoteIdentifier(serverName),
                             PgLiteral(index + QLatin1Char('\n') + signature + QLatin1Char('\n')
                                       + comment.section(QLatin1Char('\n'), 2, 2))));
                m_connection.ForgetCatalogue();
            }
            return;
        }
    }
    // From here on the server changes: the catalogue is read again afterwards,
    // whichever way this ends.
    struct CatalogueForgotten {
        PostgresConnection &connection;
        ~CatalogueForgotten() { connection.ForgetCatalogue(); }
    } forgotten{m_connection};
    // Carried out before CREATE so that an index of the same server name with another definition
    // is gone and the name is free.
    m_connection.ApplyPendingIndexDrops();

    const QString t = QuoteIdentifier(PgName(table));
    DbTransaction transaction(m_connection);
    QStringList present;
    // Each column gets an IS NOT NULL term; joined with AND they serve as both the null check and
    // the partial index's condition.
    for (const QString &column : std::as_const(columns))
        present.append(column + QStringLiteral(" IS NOT NULL"));
    if (statement.nullMode == DbIndexNullMode::DisallowNull) {
        // Existing rows with an empty index field are refused before the check constraint is
        // added.
        if (Scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE NOT (%2)").arg(t, present.join(QStringLiteral(" AND ")))) > 0)
            throw OrmenaError(QStringLiteral("Индекс \"%1\" запрещает пустые значения, а в таблице \"%2\" есть записи "
                                             "с пустыми полями индекса.")
                                  .arg(index, table));
        // The constraint is named from the index's server name and commented with the message the
        // operator sees when a row breaks it.
        const QString check = QuoteIdentifier(PgNotNullConstraintName(serverName));
        m_connection.ExecuteNative(QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 CHECK (%3)")
                                       .arg(t, check, present.join(QStringLiteral(" AND "))));
        m_connection.ExecuteNative(
            QStringLiteral("COMMENT ON CONSTRAINT %1 ON %2 IS %3")
                .arg(check, t, PgLiteral(QStringLiteral("Поля индекса %1 таблицы %2 не могут быть пустыми").arg(index, table))));
    }
    QString sql = QStringLiteral("CREATE %1INDEX %2 ON %3 (%4)")
                      .arg(statement.unique ? QStringLiteral("UNIQUE ") : QString(), QuoteIdentifier(serverName), t,
                           columns.join(QLatin1Char(',')));
    // IgnoreNull makes a partial index covering only rows whose index fields are all filled.
    if (statement.nullMode == DbIndexNullMode::IgnoreNull)
        sql += QStringLiteral(" WHERE ") + present.join(QStringLiteral(" AND "));
    m_connection.ExecuteNative(sql);
    // The third line orders the table's indexes as they were created (a column
    // change rebuilds an index under a new number, never a new stamp).
    const QString stamp = QStringLiteral("%1").arg(QDateTime::currentMSecsSinceEpoch() * 1000 + (++s_indexCounter % 1000), 20,
                                                   10, QLatin1Char('0'));
    m_connection.ExecuteNative(
        QStringLiteral("COMMENT ON INDEX %1 IS %2")
            .arg(QuoteIdentifier(serverName), PgLiteral(index + QLatin1Char('\n') + signature + QLatin1Char('\n') + stamp)));
    transaction.Commit();
    // Counts indexes actually built, not those kept from a pending drop.
    m_connection.NoteIndexBuild();
}

void PostgresSchemaEditor::DropIndex(const JetStatement &statement)
{
    const QString table = RequireTable(statement.table);
    const QString index = statement.index.trimmed();
    for (const DbIndexInfo &existing : m_connection.Indexes(table)) {
        if (!SameName(existing.name, index))
            continue;
        // Indexes this engine made carry the table's name; others keep their own.
        QString serverName = PgIndexName(table, existing.name);
        if (!m_connection.IndexComment(serverName))
            serverName = existing.name;
        // Carried out by the next statement that is not a CREATE INDEX restoring it.
        m_connection.PendingIndexDrops().insert(serverName);
        return;
    }
    throw OrmenaError(QStringLiteral("Нет индекса \"%1\" в таблице \"%2\".").arg(index, table));
}

void PostgresSchemaEditor::DropTable(const JetStatement &statement)
{
    const QString table = RequireTable(statement.table);
    // pg_class's relkind is 'v' for a view, which needs DROP VIEW; anything else found is dropped
    // as a table.
    const QString kind = m_connection.NativeScalar(
        QStringLiteral("SELECT c.relkind FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                       "WHERE c.relname = $1 AND n.nspname = current_schema()"),
        {m_connection.tableMeta(table)->pgName});
    m_connection.ExecuteNative(QStringLiteral("DROP %1 %2")
                                   .arg(kind == QLatin1String("v") ? QStringLiteral("VIEW") : QStringLiteral("TABLE"),
                                        QuoteIdentifier(m_connection.tableMeta(table)->pgName)));
}
