// The rows of one sheet of an .xlsx workbook, as the cells show them: shared
// and inline strings, numbers with a decimal comma, dates (by the cell's number
// format) as дд.мм.гггг, a formula's cached value, booleans. A merged area's
// value stands in its first cell, the others are empty, as the file keeps
// them. The sheet's XML is read as a stream; only the shared strings are held.
#pragma once

#include "docs/tables/table_reader.h"

#include <QHash>
#include <QList>
#include <QXmlStreamReader>

#include <memory>

class ZipFileArchive;
class QIODevice;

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

    std::unique_ptr<ZipFileArchive> m_archive;
    std::unique_ptr<QIODevice> m_part;
    QXmlStreamReader m_xml;
    QStringList m_sheetNames;
    QStringList m_shared;
    QList<int> m_styleFormats;     // cellXfs index -> numFmtId
    QHash<int, QString> m_formats; // custom numFmtId -> formatCode
    bool m_date1904 = false;
    qint64 m_lastRow = 0;
};

// True when an Excel number format shows a date (its built-in number, or a
// code with a day, month or year outside quotes and brackets).
bool XlsxFormatIsDate(int id, const QString &code);
// A number as a spreadsheet in the Russian locale shows it under the format
// code: decimals as the code asks, else as few as the value needs; a comma.
QString XlsxNumberText(double value, const QString &code);
