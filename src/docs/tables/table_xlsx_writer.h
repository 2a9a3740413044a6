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
// as numbers, every other cell as text.
void WriteXlsxTable(const QString &path, const QString &sheet, const QStringList &titles,
                    const QList<int> &numberColumns, const std::function<bool(QStringList &)> &next);
