/*
 * Picks a reader for a spreadsheet file by its extension, and builds the column names, places and
 * sheet-size message that readers put in their errors. OpenTableReader first checks that the file
 * exists and is not empty. For .xlsx and .ods it refuses a file that starts with the OLE signature
 * before any reader opens it. Any TableReadError or OrmenaError raised while opening is rethrown
 * with a first line naming the file.
 */
#include "docs/tables/table_reader.h"

#include "docs/tables/table_csv_reader.h"
#include "docs/tables/table_ods_reader.h"
#include "docs/tables/table_xlsx_reader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool TableFormatOf(const QString &path, TableFormat &format)
{
    // Only the text after the last dot counts, lower-cased: "Отчёт.XLSX" is Xlsx, "data.csv.bak"
    // is refused.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv") || suffix == QLatin1String("txt"))
        format = TableFormat::Csv;
    else if (suffix == QLatin1String("xlsx"))
        format = TableFormat::Xlsx;
    else if (suffix == QLatin1String("ods"))
        format = TableFormat::Ods;
    else
        return false;
    return true;
}

std::unique_ptr<TableReader> OpenTableReader(const QString &path, const QString &sheet)
{
    const QString shown = QDir::toNativeSeparators(path);
    TableFormat format;
    if (!TableFormatOf(path, format))
        throw TableReadError(QStringLiteral("Таблица %1 не загружена: читаются только файлы .csv, .xlsx и .ods")
                                 .arg(shown));
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        throw TableReadError(QStringLiteral("Нет файла %1").arg(shown));
    if (info.size() == 0)
        throw TableReadError(QStringLiteral("Файл %1 пуст (0 байт)").arg(shown));
    try {
        if (format != TableFormat::Csv) {
            // An encrypted .xlsx or .ods is an OLE compound file, not a zip archive.
            QFile file(path);
            // If the file cannot be opened here, the check is skipped and the format's reader
            // opens it itself.
            if (file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("\xD0\xCF\x11\xE0", 4))
                throw TableReadError(QStringLiteral("Файл защищён паролем или это таблица старого формата (.xls)"));
        }
        switch (format) {
        case TableFormat::Csv:
            if (!sheet.isEmpty())
                throw TableReadError(QStringLiteral("В файле CSV нет листов: лист «%1» не выбирается").arg(sheet));
            return std::make_unique<CsvTableReader>(path);
        case TableFormat::Xlsx:
            return std::make_unique<XlsxTableReader>(path, sheet);
        case TableFormat::Ods:
            return std::make_unique<OdsTableReader>(path, sheet);
        }
    } catch (const TableReadError &error) {
        // The file's line and the inner reason are joined by "\r".
        throw TableReadError(QStringLiteral("Таблица %1 не загружена.\r").arg(shown) + error.Message());
    } catch (const OrmenaError &error) {
        throw TableReadError(QStringLiteral("Таблица %1 не загружена.\r").arg(shown) + error.Message());
    }
    // Reached only for a format value outside the three cases.
    return nullptr;
}

QString TableColumnName(int column)
{
    QString name;
    // Letters with no zero digit: column 0 gives n=1, "A"; column 26 gives n=27, "A", then n=1,
    // "AA"; column 16383 gives "XFD".
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

QString TablePlace(qint64 row, int column)
{
    return QStringLiteral("строка %1, столбец %2").arg(row).arg(TableColumnName(column));
}

QString TableSheetTextFault(qint64 row)
{
    // Integer division turns the limit into a count of millions: 128.
    return QStringLiteral("Строка %1: в ячейках листа больше %2 млн символов текста; "
                          "такая таблица не загружается")
        .arg(row)
        .arg(kTableSheetTextLimit / 1024 / 1024);
}
