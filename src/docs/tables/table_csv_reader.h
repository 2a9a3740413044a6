// A CSV file read row by row (RFC 4180: quoted cells, doubled quotes, line
// breaks inside quotes, empty cells). The encoding is decided from the whole
// file before the first row (table_text_encoding: UTF-8, UTF-16, Windows-1251,
// KOI8-R, DOS); the delimiter is ";", "," or a tab, whichever the first row
// holds most of outside quotes (a spreadsheet in the Russian locale writes
// ";", its "Unicode text" a tab). Control characters are kept as written.
#pragma once

#include "docs/tables/table_reader.h"
#include "docs/tables/table_text_encoding.h"

#include <QFile>
#include <QStringDecoder>

class CsvTableReader : public TableReader {
public:
    // Fails with TableReadError when the file cannot be opened, is not text,
    // or holds bytes its encoding does not read.
    explicit CsvTableReader(const QString &path);
    bool Next(TableRow &row) override;
    QStringList Sheets() const override { return {QString()}; }

    // What the file was taken for.
    TableTextEncoding Encoding() const { return m_encoding; }
    bool Utf8() const { return m_encoding == TableTextEncoding::Utf8; }
    QChar Delimiter() const { return m_delimiter; }

private:
    bool Fill();     // more decoded text in m_text; false at the end of the file
    bool ReadChar(QChar &c);
    void Decode(const QByteArray &bytes, bool last);

    QFile m_file;
    TableTextEncoding m_encoding = TableTextEncoding::Utf8;
    QStringDecoder m_decoder; // UTF-8 and UTF-16, which keep a cut character for the next block
    QChar m_delimiter = QLatin1Char(';');
    QString m_text;
    qsizetype m_pos = 0;
    bool m_end = false;
    qint64 m_record = 0;      // records read so far
    bool m_afterCr = false;
};
