// The rows of one sheet of an OpenDocument spreadsheet (.ods), as the cells
// show them: the cell's displayed text, a date as дд.мм.гггг. Repeated rows
// and columns cost nothing while empty (a sheet's million empty rows at the
// end are passed over), and a covered cell of a merged area is empty. The
// sheet is read as a stream, in one pass over the file; nothing past a
// sheet's last row and column is read, and a repeated space, cell or row
// is counted against the limits before it is made.
#pragma once

#include "docs/tables/table_reader.h"

#include <memory>

class ZipFileArchive;
class TableXmlStream;

class OdsTableReader : public TableReader {
public:
    // sheet: a sheet's name, or empty for the first. Fails with TableReadError.
    OdsTableReader(const QString &path, const QString &sheet);
    ~OdsTableReader() override;
    bool Next(TableRow &row) override;
    // The sheets up to the one read; all of them once it has been read to its end.
    QStringList Sheets() const override { return m_sheetNames; }

private:
    // Reads on to the named sheet (the next one when sheet is empty), noting
    // the names of the sheets passed; with namesOnly, to the end of the file.
    bool FindSheet(const QString &sheet, bool namesOnly = false);
    QString CellText();
    [[noreturn]] void Fail(const QString &reason) const;

    std::unique_ptr<ZipFileArchive> m_archive;
    std::unique_ptr<TableXmlStream> m_xml;
    QStringList m_sheetNames;
    qint64 m_nextRow = 1;
    // A repeated row with text is handed out once per repetition.
    TableRow m_repeated;
    qint64 m_repeatLeft = 0;
    qint64 m_sheetText = 0; // the characters of the rows read, repeats counted
    bool m_done = false; // the sheet has been read to its end
};
