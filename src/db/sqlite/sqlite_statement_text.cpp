/*
 * Writes the SQLite declaration for a Jet column and converts index names between the Jet and
 * SQLite forms. SqliteColumnDefinition maps each column kind to one fixed declaration.
 * SqliteIndexName joins table, dot, index and an optional "!n" suffix, and JetIndexName takes that
 * suffix and prefix back off.
 */
#include "db/sqlite/sqlite_statement_text.h"

#include "db/sqlite/sqlite_functions.h"

#include <QRegularExpression>

QString SqliteColumnDefinition(const QString &table, const JetColumnDefinition &column)
{
    const QString name = QuoteIdentifier(column.name);
    const QString noCase = QStringLiteral(" COLLATE ") + QLatin1String(kNoCaseCollation);
    switch (column.kind) {
    case DbColumnKind::AutoInc:
        return name + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
    case DbColumnKind::Text:
        // The constraint is named by the quoted too-long message, so a failing check reports that
        // text. With size 50 the check reads CHECK(length("x")<=50).
        return name + QStringLiteral(" TEXT(%1)").arg(column.size) + noCase + QStringLiteral(" CONSTRAINT ")
            + QuoteIdentifier(TextTooLongMessage(table, column.name, column.size))
            + QStringLiteral(" CHECK(length(%1)<=%2)").arg(name).arg(column.size);
    case DbColumnKind::LongText:
        return name + QStringLiteral(" TEXT") + noCase;
    case DbColumnKind::Integer:
        return name + QStringLiteral(" INT");
    case DbColumnKind::Image:
        return name + QStringLiteral(" IMAGE");
    case DbColumnKind::Float:
        return name + QStringLiteral(" FLOAT");
    case DbColumnKind::Bit:
        // Jet's Yes/No column never holds null: a null written to it becomes false.
        return name + QStringLiteral(" BIT NOT NULL ON CONFLICT REPLACE DEFAULT 0");
    case DbColumnKind::Money:
        return name + QStringLiteral(" MONEY");
    case DbColumnKind::DateTime:
        return name + QStringLiteral(" DATETIME");
    case DbColumnKind::Binary:
        return name + QStringLiteral(" BINARY");
    case DbColumnKind::Unknown:
        break;
    }
    // An unknown kind gets only the quoted name, with no type.
    return name;
}

QString SqliteIndexName(const QString &table, const QString &index, int variant)
{
    const QString name = table + QLatin1Char('.') + index;
    // A variant of 0 or 1 gives the plain name. Table "T", index "ix" and variant 3 give "T.ix!3".
    return variant <= 1 ? name : name + QLatin1Char('!') + QString::number(variant);
}

QString JetIndexName(const QString &sqliteName, const QString &table)
{
    // Matches a name with exactly one dot and captures what follows it. It is used when the table
    // prefix does not match, as for a table renamed by hand.
    static const QRegularExpression made(QStringLiteral("^[^.]*\\.([^.]*)$"));
    static const QRegularExpression variant(QStringLiteral("![0-9]+$"));
    const QString prefix = table + QLatin1Char('.');
    QString name;
    if (!table.isEmpty() && sqliteName.startsWith(prefix)) {
        name = sqliteName.mid(prefix.size());
    } else {
        const QRegularExpressionMatch match = made.match(sqliteName);
        // A name without exactly one dot was not made by the engine and comes back unchanged.
        if (!match.hasMatch())
            return sqliteName;
        name = match.captured(1);
    }
    // The trailing "!n" is dropped, so "T.ix!3" with table "T" gives "ix".
    return name.remove(variant);
}
