// An .xlsx workbook of one sheet written with libxlsxwriter: a title row,
// then rows of text, with chosen columns written as whole numbers. Fails with
// OrmenaError naming the file.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Writes path (which must not exist). next fills the next row and returns
// false at the end; cells of numberColumns holding a whole number are written
// as numbers, every other cell as text, through XlsxCellText.
void WriteXlsxTable(const QString &path, const QString &sheet, const QStringList &titles,
                    const QList<int> &numberColumns, const std::function<bool(QStringList &)> &next);

// A cell's text as the workbook holds it: a control character XML cannot
// carry (all below U+0020 but tab and line feed; the carriage return too, as
// XML reads it back as a line feed), U+FFFE and U+FFFF, are written as
// _xHHHH_, the escape spreadsheets read back; an underscore that begins text
// looking like such an escape is written as _x005F_, so that "_x0041_" in a
// value is read back as itself and not as "A".
QString XlsxCellText(const QString &text);
