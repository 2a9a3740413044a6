// The rows of a spreadsheet file (.csv, .xlsx, .ods) one at a time, as the
// cells show them, in bounded memory: a row is read when it is asked for.
// Rows without any text are passed over; each row carries its number as the
// spreadsheet shows it. Every failure throws TableReadError with a Russian
// message that names the file's fault and, where there is one, row and column.
#pragma once

#include "common/errors.h"

#include <QString>
#include <QStringList>

#include <memory>

class TableReadError : public OrmenaError {
public:
    using OrmenaError::OrmenaError;
};

struct TableRow {
    qint64 number = 0;  // from 1, as the spreadsheet numbers its rows
    QStringList cells;  // from column A; trailing empty cells left out
};

class TableReader {
public:
    virtual ~TableReader() = default;
    // The next row that holds any text; false at the end of the sheet.
    virtual bool Next(TableRow &row) = 0;
    // The names of the sheets (one, without a name, for a CSV file); an .ods
    // file knows them all only once its sheet has been read to the end.
    virtual QStringList Sheets() const = 0;
};

enum class TableFormat { Csv, Xlsx, Ods };

// The format by the file name's extension; false for any other.
bool TableFormatOf(const QString &path, TableFormat &format);

// Opens the file for reading its sheet: the named one, or the first when
// sheet is empty. Fails with TableReadError for a missing or empty file, an
// unknown extension, a damaged or encrypted package, a sheet not there.
std::unique_ptr<TableReader> OpenTableReader(const QString &path, const QString &sheet = QString());

// The letter name of a column from 0: A, B, ..., Z, AA, ...
QString TableColumnName(int column);
// "строка 5, столбец C" for messages.
QString TablePlace(qint64 row, int column);

// The longest text a cell may hold before the reader refuses the file: a
// value is at most 255 characters, and a longer cell usually means a quote
// that was never closed.
inline constexpr qsizetype kTableCellLimit = 32767;
// The widest row read (the column count of a spreadsheet).
inline constexpr int kTableColumnLimit = 16384;
// The most text a row may hold in all its cells: every column of the widest
// row with a value of the longest length an import takes, and more.
inline constexpr qsizetype kTableRowTextLimit = 8 * 1024 * 1024;
// The longest sheet read (the row count of a spreadsheet).
inline constexpr qint64 kTableRowLimit = 1048576;
// The most text a whole sheet may hold in all its cells, a repeated cell or
// row counted as often as it repeats: far more than a list of documents
// holds, and it bounds the work of an import as well as its memory.
inline constexpr qint64 kTableSheetTextLimit = 128LL * 1024 * 1024;
// The Russian reason a sheet passed kTableSheetTextLimit at row.
QString TableSheetTextFault(qint64 row);
