// A number of an .xlsx cell as a spreadsheet in the Russian locale shows it
// under the cell's number format: the format's own code, or for a built-in
// format (no code in the file) the code its number stands for. Dates are
// shown as дд.мм.гггг, times by the format's hours, minutes and seconds,
// per cent multiplied by 100, decimals as the code asks with a decimal comma,
// thousands parted by a no-break space, as a Russian spreadsheet parts them.
#pragma once

#include <QString>

// The code of a built-in number format by its id (ECMA-376 Part 1, 18.8.30),
// the locale-dependent dates in the Russian form; empty for General and for
// an id the table leaves out.
QString XlsxBuiltInFormat(int id);

// The text shown for value under format id, whose code the file gives (empty
// for a built-in format); date1904: the workbook counts days from 1904.
QString XlsxShownNumber(double value, int id, const QString &code, bool date1904);
