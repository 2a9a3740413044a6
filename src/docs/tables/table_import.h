// Documents of a template loaded from a table file: the preview reads the
// table and the database and writes nothing; the load reads the table again
// and writes every row (and the fields asked for) in one transaction, or
// nothing. Both fail with OrmenaError (TableReadError for the file) carrying
// a Russian message with the row and column of the fault.
#pragma once

#include "docs/tables/table_import_plan.h"

#include <QList>
#include <QString>

class DbConnection;

struct TableImportRequest {
    int templateId = 0;
    QString path;
    QString sheet; // empty: the first
    ImportOptions options;
    // More than kImportDocumentLimit documents are loaded only when the
    // operator agreed to it (the preview's question, --allow-large).
    bool allowLarge = false;
};

struct TableImportPreview {
    QStringList sheets;
    QList<ImportField> fields;      // the template's fields, then the columns to be added
    QList<ImportColumn> columns;
    QStringList unmatched;          // titles of columns that match no field
    QList<ImportedDocument> rows;   // the first documents, as they will be written
    int documents = 0;              // all the documents the load would write
    bool large = false;             // more than kImportDocumentLimit of them
    int skipped = 0;                // rows left out (numbers already there)
    QList<ImportProblem> problems;
    qint64 problemCount = 0;
    bool blocked = false;           // a problem refuses the load
    QByteArray digest;              // of the table as read
};

// Says that the table holds more documents than kImportDocumentLimit, for
// the preview's question and the refusals.
QString LargeImportText(int documents);

// The template's fields in the order of its list, as documents' values hold them.
QList<ImportField> TemplateImportFields(DbConnection &connection, int templateId);

// Reads the whole table once; keeps the first keepRows documents for showing.
TableImportPreview PreviewTableImport(DbConnection &connection, const TableImportRequest &request,
                                      int keepRows = 200);

// The cells of a .csv file are read back through CsvCellText (an apostrophe
// the export put before text a spreadsheet would run is taken off).
//
// Writes what the preview showed. expectedDigest (from the preview; empty:
// not checked) guards against a table changed in between. Returns the number
// of documents added. Fails, writing nothing, when the plan is blocked, the
// table differs from the preview, it holds more than kImportDocumentLimit
// documents and request.allowLarge is not set, or the database refuses a row.
int LoadTableImport(DbConnection &connection, const TableImportRequest &request,
                    const QByteArray &expectedDigest = QByteArray());
