/*
 * Prints a data grid's visible columns as a ruled table on any paged device and previews it.
 * Measure converts the grid's pixel widths and fonts to the device, with a scale of the device's
 * logical DPI over 96. It narrows columns that overflow the page and works out the height of every
 * band and row. Pages packs rows into pages by those heights. Print measures again and hands each
 * page's rows to PaintPage, which draws the header, footer, title row and cells. Preview connects
 * Qt's preview dialog to Print and rewrites its zoom box in the program's locale.
 */
#include "ui/grid_printer.h"

#include "db/dataset/dataset.h"
#include "ui/widgets/db_grid.h"

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPrintPreviewWidget>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <algorithm>
#include <functional>

namespace {
constexpr qreal kScreenDpi = 96.0;
constexpr qreal kCellPaddingPx = 2.0; // screen pixels around a cell's text
} // namespace

// The layout of the table on one device, built anew by Measure each time; columns and widths are
// parallel lists, and rowHeights is indexed by model row.
struct TPrintDBGrid::Metrics {
    qreal scale = 1.0;            // device units per screen pixel
    QFont headerFont;
    QFont footerFont;
    QFont titleFont;
    QFont cellFont;
    QList<int> columns;           // logical columns in print order
    QList<qreal> widths;          // their widths in device units
    qreal padding = 0;
    qreal headerHeight = 0;       // the page header band
    qreal footerHeight = 0;       // the page footer band
    qreal titleHeight = 0;        // the column titles row
    QList<qreal> rowHeights;      // every grid row
    QRectF area;                  // the paintable area of a page
};

// The grid is held through a QPointer, so a grid deleted later reads as null and the pages then
// carry only their header and footer.
TPrintDBGrid::TPrintDBGrid(TDBGrid *grid)
    : PrintFont(grid ? grid->font() : QFont())
    , m_grid(grid)
{
    PageHeaderFont = PrintFont;
    PageFooterFont = QFont();
}

TPrintDBGrid::Metrics TPrintDBGrid::Measure(QPagedPaintDevice *device) const
{
    Metrics m;
    // The margins go on the device before anything is measured, so its width and height below are
    // the area inside them.
    device->setPageMargins(PageMarginsMm, QPageLayout::Millimeter);
    m.area = QRectF(0, 0, device->width(), device->height());
    m.scale = device->logicalDpiX() / kScreenDpi;
    m.padding = kCellPaddingPx * m.scale;
    // Each font is rebuilt for the device, so sizes and metrics are measured at the device's
    // resolution, not the screen's.
    m.headerFont = QFont(PageHeaderFont, device);
    m.footerFont = QFont(PageFooterFont, device);
    m.cellFont = QFont(PrintFont, device);
    m.titleFont = m.cellFont;
    m.titleFont.setBold(true);

    // Without a grid there are no columns and no rows: Pages then gives one empty page.
    if (!m_grid)
        return m;
    QHeaderView *header = m_grid->horizontalHeader();
    const TDataSetTableModel *model = m_grid->GridModel();
    int lastVisible = -1;
    // Columns are taken in visual order, so the printout follows any reordering made on screen;
    // hidden sections and unmapped indexes are skipped.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical < 0 || m_grid->isColumnHidden(logical))
            continue;
        m.columns.append(logical);
        lastVisible = logical;
    }
    qreal total = 0;
    for (int logical : m.columns) {
        // The last column is stretched on screen to fill the grid: print the width it was given.
        const int pixels = (logical == lastVisible && header->stretchLastSection())
            ? model->Columns().value(logical).width
            : m_grid->columnWidth(logical);
        // At least one pixel per column; for example, 100 pixels at a scale of 12.5 become 1250
        // device units.
        m.widths.append(std::max(1, pixels) * m.scale);
        total += m.widths.last();
    }
    // For example, columns totalling 9000 units on a 6000-unit page are each multiplied by 6000 /
    // 9000 ≈ 0.667, keeping their proportions.
    if (total > m.area.width() && total > 0) {
        const qreal fit = m.area.width() / total;
        for (qreal &width : m.widths)
            width *= fit;
    }

    const QFontMetricsF headerMetrics(m.headerFont, device);
    // A band 1.8 line spacings tall when it has text, and none at all when it is empty.
    m.headerHeight = PageHeaderText.isEmpty() ? 0 : headerMetrics.lineSpacing() * 1.8;
    const QFontMetricsF footerMetrics(m.footerFont, device);
    m.footerHeight = PageFooterText.isEmpty() ? 0 : footerMetrics.lineSpacing() * 1.8;

    // The wrapped height of a text in a column, padding included; an empty text is measured as a
    // space, so even an empty cell is one line high.
    auto heightOf = [&](const QFont &font, const QString &text, qreal width) {
        const QFontMetricsF metrics(font, device);
        const QRectF bounds = metrics.boundingRect(QRectF(0, 0, std::max<qreal>(1, width - 2 * m.padding), 1e9),
                                                   Qt::TextWordWrap, text.isEmpty() ? QStringLiteral(" ") : text);
        return bounds.height() + 2 * m.padding;
    };
    m.titleHeight = 0;
    for (int i = 0; i < m.columns.size(); ++i)
        m.titleHeight = std::max(m.titleHeight,
                                 heightOf(m.titleFont, model->headerData(m.columns[i], Qt::Horizontal).toString(),
                                          m.widths[i]));
    // Each row starts at one line of the cell font, measured at a width too wide to wrap, and
    // grows to its tallest wrapped cell.
    for (int row = 0; row < model->rowCount(); ++row) {
        qreal height = heightOf(m.cellFont, QString(), 1e6);
        for (int i = 0; i < m.columns.size(); ++i)
            height = std::max(height, heightOf(m.cellFont, model->data(model->index(row, m.columns[i])).toString(),
                                               m.widths[i]));
        m.rowHeights.append(height);
    }
    return m;
}

QList<QList<int>> TPrintDBGrid::Pages(QPagedPaintDevice *device) const
{
    const Metrics m = Measure(device);
    // The height left for data rows once the header, footer and title row are taken from every
    // page.
    const qreal room = m.area.height() - m.headerHeight - m.footerHeight - m.titleHeight;
    // One empty page to start with, so a grid with no rows still prints a page with its header and
    // titles.
    QList<QList<int>> pages{QList<int>()};
    qreal used = 0;
    // For example, with room 1000 and rows of 400, 400 and 400, rows 0 and 1 fill the first page
    // (800 + 400 > 1000) and row 2 starts the second.
    for (int row = 0; row < m.rowHeights.size(); ++row) {
        // Every page takes at least one row, however high, so printing always ends.
        if (!pages.last().isEmpty() && used + m.rowHeights[row] > room) {
            pages.append(QList<int>());
            used = 0;
        }
        pages.last().append(row);
        used += m.rowHeights[row];
    }
    return pages;
}

void TPrintDBGrid::Print(QPagedPaintDevice *device) const
{
    // Pages measures on the same device, so the page breaks agree with the metrics used for
    // painting.
    const QList<QList<int>> pages = Pages(device);
    const Metrics m = Measure(device);
    QPainter painter;
    // A device that cannot be painted on gets nothing.
    if (!painter.begin(device))
        return;
    for (int page = 0; page < pages.size(); ++page) {
        // A new page only between pages: the painter already begins on the first.
        if (page > 0)
            device->newPage();
        PaintPage(painter, m, pages[page]);
    }
    painter.end();
}

void TPrintDBGrid::PaintPage(QPainter &painter, const Metrics &m, const QList<int> &rows) const
{
    painter.save();
    // Nothing is drawn outside the paintable area, so an oversized cell is cut at the margin.
    painter.setClipRect(m.area);
    if (!PageHeaderText.isEmpty()) {
        painter.setFont(m.headerFont);
        painter.drawText(QRectF(m.area.left(), m.area.top(), m.area.width(), m.headerHeight), Qt::AlignCenter,
                         PageHeaderText);
    }
    if (!PageFooterText.isEmpty()) {
        painter.setFont(m.footerFont);
        painter.drawText(QRectF(m.area.left(), m.area.bottom() - m.footerHeight, m.area.width(), m.footerHeight),
                         Qt::AlignCenter, PageFooterText);
    }
    // Without a grid or visible columns the page keeps only its header and footer.
    if (!m_grid || m.columns.isEmpty()) {
        painter.restore();
        return;
    }
    const TDataSetTableModel *model = m_grid->GridModel();
    QPen pen(Qt::black);
    // Lines are one screen pixel wide at the device's scale, and never thinner than one device
    // unit.
    pen.setWidthF(std::max<qreal>(1.0, m.scale));
    painter.setPen(pen);

    // Draws one row of cells left to right from the page's left edge: each cell gets its frame, an
    // optional grey fill, and text wrapped inside the padding.
    auto drawRow = [&](qreal top, qreal height, const QFont &font, const std::function<QString(int)> &text,
                       const std::function<Qt::Alignment(int)> &alignment, bool shaded) {
        painter.setFont(font);
        qreal left = m.area.left();
        for (int i = 0; i < m.columns.size(); ++i) {
            const QRectF cell(left, top, m.widths[i], height);
            if (shaded)
                painter.fillRect(cell, QColor(235, 235, 235));
            painter.drawRect(cell);
            painter.drawText(cell.adjusted(m.padding, m.padding, -m.padding, -m.padding),
                             alignment(i) | Qt::TextWordWrap, text(i));
            left += m.widths[i];
        }
    };

    // The column titles start under the header band on every page, centred and shaded.
    qreal top = m.area.top() + m.headerHeight;
    drawRow(
        top, m.titleHeight, m.titleFont,
        [&](int i) { return model->headerData(m.columns[i], Qt::Horizontal).toString(); },
        [](int) { return Qt::Alignment(Qt::AlignCenter); }, true);
    top += m.titleHeight;
    for (int row : rows) {
        drawRow(
            top, m.rowHeights[row], m.cellFont,
            [&](int i) { return model->data(model->index(row, m.columns[i])).toString(); },
            [&](int i) {
                // A cell keeps the horizontal part of the model's alignment, or left when the
                // model gives none; vertically every cell is centred.
                const QVariant value = model->data(model->index(row, m.columns[i]), Qt::TextAlignmentRole);
                const Qt::Alignment horizontal =
                    value.isValid() ? Qt::Alignment(value.toInt()) & Qt::AlignHorizontal_Mask : Qt::AlignLeft;
                return horizontal | Qt::AlignVCenter;
            },
            false);
        top += m.rowHeights[row];
    }
    painter.restore();
}

namespace {

// Qt's preview writes its zoom the C way ("54.0%"): its box shows it, and takes
// it, in the numbers of the program's locale ("54,0%").
void LocalizeZoom(QPrintPreviewDialog &preview)
{
    auto *widget = preview.findChild<QPrintPreviewWidget *>();
    QComboBox *zoom = nullptr;
    // The zoom box is found as an editable combo box whose first item ends in '%'; if several
    // match, the last one found is used.
    for (QComboBox *box : preview.findChildren<QComboBox *>())
        if (box->isEditable() && box->count() > 0 && box->itemText(0).endsWith(QLatin1Char('%')))
            zoom = box;
    if (!widget || !zoom)
        return;
    const QLocale locale;
    // The list items are rewritten with up to four significant digits in the locale; items that do
    // not read as numbers stay as they were.
    for (int i = 0; i < zoom->count(); ++i) {
        QString text = zoom->itemText(i);
        text.chop(1);
        bool ok = false;
        const double percent = text.toDouble(&ok);
        if (ok)
            zoom->setItemText(i, locale.toString(percent, 'g', 4) + QLatin1Char('%'));
    }
    // Writes the current zoom with one decimal: a factor of 0.54 shows as "54,0%" in a locale with
    // a decimal comma.
    auto show = [zoom, widget, locale] {
        zoom->setEditText(locale.toString(widget->zoomFactor() * 100.0, 'f', 1) + QLatin1Char('%'));
    };
    // Reads a typed or chosen zoom in the locale: "54,0%" becomes 54.0 and a factor of 0.54;
    // values are held to 1–1000 percent, and unreadable text is ignored.
    auto take = [widget, locale, show](QString text) {
        text.remove(QLatin1Char('%'));
        bool ok = false;
        const double percent = locale.toDouble(text.trimmed(), &ok);
        if (!ok)
            return;
        widget->setZoomMode(QPrintPreviewWidget::CustomZoom);
        widget->setZoomFactor(std::clamp(percent, 1.0, 1000.0) / 100.0);
        show();
    };
    // The box is rewritten whenever the preview changes, and reads the text when an item is picked
    // or editing ends.
    QObject::connect(widget, &QPrintPreviewWidget::previewChanged, zoom, show);
    QObject::connect(zoom, &QComboBox::textActivated, zoom, take);
    QObject::connect(zoom->lineEdit(), &QLineEdit::editingFinished, zoom, [zoom, take] { take(zoom->currentText()); });
    show();
}

} // namespace

void TPrintDBGrid::Preview(QWidget *owner) const
{
    // The margins go on the printer before the dialog is built; Print sets them again on each
    // device it paints.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageMargins(PageMarginsMm, QPageLayout::Millimeter);
    QPrintPreviewDialog preview(&printer, owner);
    preview.setWindowTitle(QStringLiteral("Предварительный просмотр - ") + PageHeaderText);
    // Each repaint of the preview, and printing from it, goes through Print, so the pages shown
    // are the pages printed.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [this](QPrinter *target) { Print(target); });
    preview.resize(900, 700);
    // The dialog's child widgets exist once it is constructed, so its zoom box can be found before
    // it is shown.
    LocalizeZoom(preview);
    preview.exec();
}
