// The documents of a template, with their values, written to a table file
// (.csv, .xlsx, .ods) one row each: «№», «Название», then the template's
// fields in their order. Secret values are written only when asked for, else
// left empty. Every value is read back exactly by the import: a value a
// format cannot hold (a control character in .csv or .ods, where .xlsx keeps
// it) refuses the export, naming its row and column. The file appears whole, with mode 0600, or not at all; an
// existing file is replaced only on request. Fails with OrmenaError.
#pragma once

#include <QList>
#include <QString>

class DbConnection;

struct TableExportRequest {
    int templateId = 0;
    QList<int> documentIds; // empty: every document of the template
    QString path;
    bool writeSecrets = false;
    bool replace = false;   // an existing file at path is replaced (the operator agreed)
};

// True when the documents to be written have a non-blank value of a secret field.
bool ExportHasSecretValues(DbConnection &connection, const TableExportRequest &request);

// Writes the file; returns the number of documents written.
int ExportTable(DbConnection &connection, const TableExportRequest &request);

// CSV is written as a spreadsheet in the Russian locale reads it at a double
// click: UTF-8 with a byte-order mark (so it is not taken for Windows-1251),
// ";" between cells (the locale's list separator; "," is its decimal comma),
// CR LF line ends, quotes as RFC 4180 has them.
inline constexpr char kExportCsvDelimiter = ';';

// A CSV cell a spreadsheet would take for a formula (it begins with "=", "+",
// "-", "@", a tab or a carriage return) is written with an apostrophe before
// it, so that it is shown as text and never run. A cell that itself begins
// with an apostrophe gets one more, so that the scheme is one to one:
// CsvCellText(CsvGuardedCell(text)) == text for every text. The import reads
// the cells of every .csv file back with CsvCellText, which takes off one
// apostrophe only where one of those characters or another apostrophe
// follows it; "'abc" typed in a spreadsheet stays as it is.
QString CsvGuardedCell(const QString &text);
QString CsvCellText(const QString &cell);
