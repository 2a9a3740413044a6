// Small helpers for the database tests: a connection on a file of the test's
// folder, one-value queries and reading a file's bytes.
#pragma once

#include "db/sqlite/sqlite_engine.h"

#include <QFile>
#include <QString>
#include <QVariant>

#include <memory>

// Builds a SqliteConnection from an OLE DB style connection string naming the file in Data Source.
// Mode defaults to ReadWrite; the tests pass "Read" when they only inspect a file.
inline std::unique_ptr<SqliteConnection> ConnectionOn(const QString &path, const QString &mode = QStringLiteral("ReadWrite"))
{
    auto connection = std::make_unique<SqliteConnection>();
    connection->SetConnectionString(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path
                                    + QStringLiteral(";Mode=") + mode + QStringLiteral(";Persist Security Info=False"));
    return connection;
}

// Binds values by position in list order, then returns the first column of the first row, or an
// invalid QVariant when the query gives no row.
inline QVariant Scalar(DbConnection &connection, const QString &sql, const QVariantList &values = {})
{
    auto query = connection.Prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        query->BindValue(i, values.at(i));
    return query->Next() ? query->Value(0) : QVariant();
}

// The same positional binding as Scalar, for statements whose result is not read.
inline void Exec(DbConnection &connection, const QString &sql, const QVariantList &values = {})
{
    auto query = connection.Prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        query->BindValue(i, values.at(i));
    query->Exec();
}

inline QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened gives an empty array, so a missing file and a zero-byte one
    // compare equal here.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The names come back in the order the connection's Indexes() lists them; the tests compare the
// whole list, so that order matters.
inline QStringList IndexNames(DbConnection &connection, const QString &table)
{
    QStringList names;
    for (const DbIndexInfo &index : connection.Indexes(table))
        names.append(index.name);
    return names;
}
