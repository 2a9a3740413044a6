// Shared part of the spreadsheet readers' fuzz harnesses: the input becomes
// a file the reader opens by its path (the readers stream from files), and
// the rows are read to the end or to a cap; a damaged file may only fail
// with OrmenaError, within the fuzzer's memory limit.
#pragma once

#include "common/errors.h"
#include "docs/fill/zip_package.h"
#include "docs/tables/table_reader.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <unistd.h>

// A file of this process's own in /dev/shm with the given extension.
inline QString FuzzTablePath(const char *extension)
{
    return QStringLiteral("/dev/shm/ormena-table-fuzz-%1.%2").arg(::getpid()).arg(QLatin1String(extension));
}

inline void FuzzWriteFile(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size)) != static_cast<qint64>(size))
        std::abort();
}

// A package of the given parts at path (an input that is not a zip archive
// is taken as its parts, so that the fuzzer works on the XML, not on deflate).
inline void FuzzWritePackage(const QString &path, const QList<QPair<QString, QByteArray>> &parts)
{
    QFile::remove(path);
    WriteZipArchive(path, parts, {});
}

// The input split at zero bytes into at most count pieces.
inline QList<QByteArray> FuzzPieces(const uint8_t *data, size_t size, int count)
{
    const QByteArray all(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    QList<QByteArray> pieces = all.split('\0');
    while (pieces.size() > count)
        pieces[count - 1] += '\0' + pieces.takeAt(count);
    while (pieces.size() < count)
        pieces << QByteArray();
    return pieces;
}

inline void FuzzReadRows(TableReader &reader)
{
    TableRow row;
    // The repeated rows of a sheet can be a million; a few thousand show the faults.
    for (int rows = 0; rows < 20000 && reader.Next(row); ++rows) {
    }
    (void)reader.Sheets();
}
