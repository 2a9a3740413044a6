/*
 * Reads one key's value from a connection string and holds the scoped transaction that
 * DbConnection's begin, commit and rollback sit behind; CompareNoCase reduces Qt's case-blind
 * comparison to -1, 0 or 1.
 */
#include "db/engine/db_connection.h"

#include <QRegularExpression>

QString ConnectionStringValue(const QString &text, const QString &key)
{
    static const QRegularExpression nextKey(QStringLiteral(";\\s*[A-Za-z][A-Za-z0-9 :]*="));
    qsizetype at = -1;
    // A match counts only at the start or after a ";" (blanks allowed), so "Mode=" inside "XMode="
    // is skipped.
    for (qsizetype from = 0; (from = text.indexOf(key, from, Qt::CaseInsensitive)) >= 0; from += key.size()) {
        const QString before = text.left(from).trimmed();
        if (before.isEmpty() || before.endsWith(QLatin1Char(';'))) {
            at = from + key.size();
            break;
        }
    }
    if (at < 0)
        return QString();
    // For "Data Source=/x;y/db;Mode=Read" the ";y/db" part has no "=", so the path stays
    // "/x;y/db".
    const QRegularExpressionMatch match = nextKey.match(text, at);
    const qsizetype end = match.hasMatch() ? match.capturedStart() : text.size();
    QString value = text.mid(at, end - at);
    if (!match.hasMatch() && value.endsWith(QLatin1Char(';')))
        value.chop(1);
    return value;
}

DbTransaction::DbTransaction(DbConnection &connection) : m_connection(connection)
{
    m_connection.BeginTransaction();
}

DbTransaction::~DbTransaction()
{
    if (m_done)
        return;
    try {
        m_connection.Rollback();
    } catch (...) {
        // The connection may have been closed, which rolled it back already.
    }
}

void DbTransaction::Commit()
{
    // Set before committing, so if Commit throws the destructor does not also roll back.
    m_done = true;
    m_connection.Commit();
}

int CompareNoCase(const QString &a, const QString &b)
{
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
