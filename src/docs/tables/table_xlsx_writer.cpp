#include "docs/tables/table_xlsx_writer.h"

#include "common/errors.h"

#include <QFile>

#include <xlsxwriter.h>

namespace {

// Closes the workbook in every case (a workbook is written only when closed).
struct Workbook {
    lxw_workbook *book = nullptr;
    ~Workbook()
    {
        if (book)
            workbook_close(book);
    }
};

// A character XML cannot carry: every control character but tab and line
// feed (a carriage return is read back as a line feed), U+FFFE and U+FFFF.
bool NeedsEscape(QChar c)
{
    const char16_t code = c.unicode();
    return (code < 0x20 && code != u'\t' && code != u'\n') || code == 0xFFFE || code == 0xFFFF;
}

bool IsHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

} // namespace

QString XlsxCellText(const QString &text)
{
    QString written;
    written.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t code = c.unicode();
        // Text that would read as an escape (with an upper-case X too, as
        // readers take it) keeps its underscore as _x005F_; the underscore
        // that closes it may be the one an escaped character after it begins.
        const bool escapeLike = c == QLatin1Char('_') && i + 6 < text.size()
            && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))
            && IsHexDigit(text.at(i + 2)) && IsHexDigit(text.at(i + 3)) && IsHexDigit(text.at(i + 4))
            && IsHexDigit(text.at(i + 5)) && (text.at(i + 6) == QLatin1Char('_') || NeedsEscape(text.at(i + 6)));
        if (escapeLike || NeedsEscape(c))
            written += QStringLiteral("_x") + QString::number(code, 16).toUpper().rightJustified(4, QLatin1Char('0'))
                + QLatin1Char('_');
        else
            written += c;
    }
    return written;
}

void WriteXlsxTable(const QString &path, const QString &sheet, const QStringList &titles,
                    const QList<int> &numberColumns, const std::function<bool(QStringList &)> &next)
{
    auto fail = [&path](const QString &reason) {
        throw OrmenaError(QStringLiteral("Файл %1 не записан: %2").arg(path, reason));
    };
    lxw_workbook_options options {};
    options.constant_memory = LXW_TRUE; // rows go to the file as they are written
    options.tmpdir = nullptr;
    Workbook workbook;
    workbook.book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    if (!workbook.book)
        fail(QStringLiteral("книга не создаётся"));
    lxw_worksheet *worksheet = workbook_add_worksheet(workbook.book, sheet.toUtf8().constData());
    if (!worksheet)
        fail(QStringLiteral("лист не создаётся"));
    lxw_format *bold = workbook_add_format(workbook.book);
    format_set_bold(bold);
    lxw_format *wrap = workbook_add_format(workbook.book);
    format_set_text_wrap(wrap);
    for (int column = 0; column < titles.size(); ++column)
        if (worksheet_write_string(worksheet, 0, static_cast<lxw_col_t>(column), XlsxCellText(titles.at(column)).toUtf8().constData(), bold)
            != LXW_NO_ERROR)
            fail(QStringLiteral("заголовок не записан"));
    QStringList cells;
    lxw_row_t row = 0;
    while (next(cells)) {
        ++row;
        if (row >= LXW_ROW_MAX)
            fail(QStringLiteral("строк больше, чем помещается на лист"));
        for (int column = 0; column < cells.size(); ++column) {
            const QString &cell = cells.at(column);
            if (cell.isEmpty())
                continue;
            bool whole = false;
            const qlonglong number = numberColumns.contains(column) ? cell.toLongLong(&whole) : 0;
            lxw_error error;
            if (whole)
                error = worksheet_write_number(worksheet, row, static_cast<lxw_col_t>(column), static_cast<double>(number), nullptr);
            else
                error = worksheet_write_string(worksheet, row, static_cast<lxw_col_t>(column), XlsxCellText(cell).toUtf8().constData(),
                                               cell.contains(QLatin1Char('\n')) ? wrap : nullptr);
            if (error != LXW_NO_ERROR)
                fail(QStringLiteral("строка %1, столбец %2: %3").arg(row + 1).arg(column + 1).arg(QString::fromUtf8(lxw_strerror(error))));
        }
    }
    lxw_workbook *book = workbook.book;
    workbook.book = nullptr;
    const lxw_error closed = workbook_close(book);
    if (closed != LXW_NO_ERROR)
        fail(QString::fromUtf8(lxw_strerror(closed)));
}
