// A CSV file read row by row (RFC 4180: quoted cells, doubled quotes, line
// breaks inside quotes, empty cells). The text is UTF-8, with or without a
// byte-order mark, or Windows-1251 when the file's beginning is not UTF-8;
// the delimiter is ";" or ",", whichever the first row holds more of outside
// quotes (a spreadsheet in the Russian locale writes ";").
#pragma once

#include "docs/tables/table_reader.h"

#include <QFile>

class CsvTableReader : public TableReader {
public:
    // Fails with TableReadError when the file cannot be opened or is not text.
    explicit CsvTableReader(const QString &path);
    bool Next(TableRow &row) override;
    QStringList Sheets() const override { return {QString()}; }

    // What the beginning of the file was taken for.
    bool Utf8() const { return m_utf8; }
    QChar Delimiter() const { return m_delimiter; }

private:
    bool Fill();     // more decoded text in m_text; false at the end of the file
    bool ReadChar(QChar &c);
    void Decode(const QByteArray &bytes, bool last);

    QFile m_file;
    bool m_utf8 = true;
    QChar m_delimiter = QLatin1Char(';');
    QByteArray m_pendingUtf8; // an incomplete UTF-8 sequence at the end of a block
    QString m_text;
    qsizetype m_pos = 0;
    bool m_end = false;
    qint64 m_record = 0;      // records read so far
    bool m_afterCr = false;
};
