// The rows of one sheet of an .xlsx workbook, as the cells show them: shared
// and inline strings, numbers with a decimal comma, dates (by the cell's number
// format) as дд.мм.гггг, a formula's cached value, booleans. A merged area's
// value stands in its first cell, the others are empty, as the file keeps
// them. The sheet's XML is read as a stream; only the shared strings are held,
// and their count and length are bounded while they are read. A character
// the file writes as _xHHHH_ (a control character, or an underscore before
// such a text) is read back as that character.
#pragma once

#include "docs/tables/table_reader.h"

#include <QHash>
#include <QList>

#include <memory>

class ZipFileArchive;
class TableXmlStream;

class XlsxTableReader : public TableReader {
public:
    // sheet: a sheet's name, or empty for the first. Fails with TableReadError.
    XlsxTableReader(const QString &path, const QString &sheet);
    ~XlsxTableReader() override;
    bool Next(TableRow &row) override;
    QStringList Sheets() const override { return m_sheetNames; }

private:
    void ReadWorkbook(const QString &sheet, QString &sheetPart);
    void ReadSharedStrings();
    void ReadStyles();
    QString CellText(const QString &type, int style, const QString &value, const QString &inlineText) const;
    [[noreturn]] void Fail(const QString &reason) const;
    [[noreturn]] void FailPart(const TableXmlStream &xml) const;

    std::unique_ptr<ZipFileArchive> m_archive;
    std::unique_ptr<TableXmlStream> m_xml;
    QStringList m_sheetNames;
    QStringList m_shared;
    QList<int> m_styleFormats;     // cellXfs index -> numFmtId
    QHash<int, QString> m_formats; // custom numFmtId -> formatCode
    bool m_date1904 = false;
    qint64 m_lastRow = 0;
    qint64 m_sheetText = 0; // the characters of the rows read
};

// A string of the file with its _xHHHH_ escapes read back as characters.
QString XlsxUnescapeText(const QString &text);

// The most shared strings a workbook may hold: two different texts in each
// row of the longest sheet, more than any import of documents takes.
inline constexpr qsizetype kXlsxSharedStringsCountLimit = 2 * 1024 * 1024;
