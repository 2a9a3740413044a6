/*
 * A read-only QTableView over TDataSetTableModel, with a delegate that wraps each cell's text. The
 * current row is kept in step in both directions. The dataset's CurrentChanged and the model's
 * reset call FollowDataSet, which moves the view's current index. The selection model's
 * currentRowChanged calls ViewRowChanged, which moves the dataset through SetRecNo. m_syncing
 * stops each direction from echoing back into the other. Row height comes from the line count and
 * the largest line spacing among the grid's and the columns' fonts, and it is applied again when
 * the font changes. Sort markers live in the model's columns and are copied onto the header's
 * indicator by ShowSortIndicator.
 */
#include "ui/widgets/db_grid.h"

#include "common/message_boxes.h"
#include "db/dataset/dataset.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTextLayout>

namespace {
// Bounds for column widths read back from a saved layout.
constexpr int kMinRestoredWidth = 8;
constexpr int kMaxRestoredWidth = 4000;

// Draws a cell's text wrapped at word boundaries in as many whole lines as the
// row holds; text that does not fit ends the last line with an ellipsis, so no
// line is ever shown cut in half.
class TGridCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem cell(option);
        initStyleOption(&cell, index);
        QString text = cell.text;
        // The text is cleared so that the style draws only the background, the selection and the
        // focus frame; the text is drawn by hand below.
        cell.text.clear();
        const QWidget *widget = cell.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
        if (text.isEmpty())
            return;

        // The text area is inset by 2 pixels at the sides and 1 pixel at the top and bottom.
        const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget).adjusted(2, 1, -2, -1);
        const QFontMetrics metrics(cell.font);
        const int lineHeight = metrics.lineSpacing();
        // At least one line is drawn, even in a cell shorter than a line; an area 40 pixels high
        // with 15-pixel spacing holds 2 lines.
        const int maxLines = std::max(1, area.height() / lineHeight);
        // Newlines become Unicode line separators, which QTextLayout treats as forced breaks.
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);

        QTextLayout layout(text, cell.font);
        QTextOption textOption;
        textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        textOption.setAlignment(Qt::Alignment(cell.displayAlignment & Qt::AlignHorizontal_Mask));
        layout.setTextOption(textOption);
        layout.beginLayout();
        QList<QTextLine> lines;
        // Lays out at most one line more than fits, so an overflow is detected without laying out
        // the whole text.
        while (lines.size() <= maxLines) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(area.width());
            lines.append(line);
        }
        layout.endLayout();

        // The colour group follows the enabled and active state, in the way the style would choose
        // it.
        const QPalette::ColorGroup group = !(cell.state & QStyle::State_Enabled) ? QPalette::Disabled
            : (cell.state & QStyle::State_Active)                               ? QPalette::Active
                                                                                : QPalette::Inactive;
        painter->save();
        painter->setClipRect(area);
        painter->setFont(cell.font);
        painter->setPen(cell.palette.color(group, (cell.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                         : QPalette::Text));
        // The text counts as cut only when that extra line exists.
        const bool cut = lines.size() > maxLines;
        const int shown = std::min<int>(lines.size(), maxLines);
        for (int i = 0; i < shown; ++i) {
            const QPointF at(area.left(), area.top() + i * lineHeight);
            if (i == shown - 1 && cut) {
                // The last line that fits carries the rest of the text, shortened.
                QString rest = text.mid(lines[i].textStart());
                rest.replace(QChar::LineSeparator, QLatin1Char(' '));
                const QString elided = metrics.elidedText(rest, Qt::ElideRight, area.width());
                const Qt::Alignment horizontal = Qt::Alignment(cell.displayAlignment & Qt::AlignHorizontal_Mask);
                painter->drawText(QRect(area.left(), area.top() + i * lineHeight, area.width(), lineHeight),
                                  int(horizontal | Qt::AlignTop) | Qt::TextSingleLine, elided);
            } else {
                lines[i].draw(painter, at);
            }
        }
        painter->restore();
    }
};
} // namespace

TDBGrid::TDBGrid(QWidget *parent)
    : QTableView(parent)
    , m_model(new TDataSetTableModel(this))
{
    setModel(m_model);
    setItemDelegate(new TGridCellDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // No in-place editing, because the model gives no way to write cells.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(true);
    setAlternatingRowColors(false);
    setTabKeyNavigation(false);

    // The current-row indicator column at the left, as narrow as its mark.
    verticalHeader()->setVisible(true);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Wide enough for the one-character mark.
    verticalHeader()->setFixedWidth(16);
    verticalHeader()->setHighlightSections(false);

    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TDBGrid::TitleClicked);
    // A click flips the header's own indicator; what sorts is the grid's to say.
    connect(horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this] {
        // ShowSortIndicator calls setSortIndicator, which emits this same signal again; the
        // blocker prevents that recursion.
        const QSignalBlocker quiet(horizontalHeader());
        ShowSortIndicator();
    });
    // A reset loses the view's current index, so it is placed again on the dataset's current row.
    connect(m_model, &QAbstractItemModel::modelReset, this, &TDBGrid::FollowDataSet);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TDBGrid::ViewRowChanged);

    // The selected row keeps its colours when the focus is elsewhere.
    QPalette colours = palette();
    // The inactive highlight copies the active one.
    colours.setColor(QPalette::Inactive, QPalette::Highlight, colours.color(QPalette::Active, QPalette::Highlight));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(colours);
    ApplyRowHeight();
}

void TDBGrid::SetDataSet(TDataSet *dataSet)
{
    // Drops only the grid's own connections; the model drops its connections inside SetDataSet.
    if (TDataSet *old = m_model->DataSet())
        disconnect(old, nullptr, this, nullptr);
    m_model->SetDataSet(dataSet);
    if (dataSet)
        connect(dataSet, &TDataSet::CurrentChanged, this, &TDBGrid::FollowDataSet);
    FollowDataSet();
}

void TDBGrid::ViewRowChanged(const QModelIndex &current)
{
    TDataSet *ds = m_model->DataSet();
    // Ignored when the move came from FollowDataSet, or when the dataset is already on that row.
    if (m_syncing || !ds || !ds->Active() || !current.isValid() || ds->CurrentIndex() == current.row())
        return;
    m_syncing = true;
    try {
        // Moving to another row posts a pending edit; a refused post keeps the row.
        ds->SetRecNo(current.row() + 1);
    } catch (const std::exception &error) {
        // Cleared before the error box and FollowDataSet, so that the view is moved back to the
        // row the dataset kept.
        m_syncing = false;
        ShowUnhandledError(error);
        FollowDataSet();
        return;
    }
    m_syncing = false;
}

void TDBGrid::SetColumns(const QList<TGridColumn> &columns)
{
    m_model->SetColumns(columns);
    for (int i = 0; i < columns.size(); ++i) {
        // Widths and visibility are applied by logical index, after the model reset has created
        // the columns.
        setColumnWidth(i, columns[i].width);
        setColumnHidden(i, !columns[i].visible);
    }
    ApplyRowHeight();
    FollowDataSet();
}

void TDBGrid::FollowDataSet()
{
    TDataSet *ds = m_model->DataSet();
    if (!ds || !ds->Active() || ds->CurrentIndex() < 0 || !selectionModel())
        return;
    // Keeps the current column; with no current index, the column -1 becomes 0.
    const QModelIndex target = m_model->index(ds->CurrentIndex(), std::max(0, currentIndex().column()));
    if (!target.isValid() || currentIndex().row() == target.row())
        return;
    // setCurrentIndex emits currentRowChanged, and m_syncing makes ViewRowChanged ignore it.
    m_syncing = true;
    setCurrentIndex(target);
    scrollTo(target);
    m_syncing = false;
}

void TDBGrid::SetRowLines(int lines)
{
    m_rowLines = std::clamp(lines, 0, 10);
    ApplyRowHeight();
}

int TDBGrid::RowHeightForLines() const
{
    int lineHeight = fontMetrics().lineSpacing();
    for (const TGridColumn &column : m_model->Columns())
        if (column.font)
            lineHeight = std::max(lineHeight, QFontMetrics(*column.font).lineSpacing());
    // Two lines at 16-pixel spacing give 2 × 16 + 6 = 38 pixels; 0 lines counts as one line.
    return std::max(1, m_rowLines) * lineHeight + 6;
}

void TDBGrid::ApplyRowHeight()
{
    // A minimum of 1 stops the header from raising a small row height up to its default minimum.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(RowHeightForLines());
}

void TDBGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        ApplyRowHeight();
}

int TDBGrid::MaxColumnWidth() const
{
    const QScreen *place = screen();
    // Without a screen, only the 4000-pixel bound applies.
    return std::min(kMaxRestoredWidth, place ? place->availableGeometry().width() : kMaxRestoredWidth);
}

void TDBGrid::SetEmptyHint(std::function<QString()> hint)
{
    m_emptyHint = std::move(hint);
    viewport()->update();
}

QString TDBGrid::EmptyHint() const
{
    // The hint callback is asked only when the model has no rows.
    if (!m_emptyHint || m_model->rowCount() > 0)
        return QString();
    return m_emptyHint();
}

void TDBGrid::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    const QString hint = EmptyHint();
    if (hint.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    const QRect area = viewport()->rect().adjusted(12, 12, -12, -12);
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, hint);
}

QRect TDBGrid::CurrentCellRect(int column) const
{
    const QModelIndex index = m_model->index(currentIndex().row(), column);
    QRect cell = visualRect(index);
    // visualRect is in viewport coordinates; adding the viewport's position gives grid
    // coordinates, and adding the grid's position gives parent coordinates.
    cell.translate(viewport()->pos());
    return cell.translated(pos());
}

void TDBGrid::keyPressEvent(QKeyEvent *event)
{
    // Enter belongs to the window (in-place editor, closing with OK), not to the view.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // An ignored key event propagates to the parent widget.
        event->ignore();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TDBGrid::SetSortMarker(int column, int marker)
{
    // Marker 0 clears only this column and leaves the other columns' marks alone.
    if (marker != 0)
        for (int i = 0; i < m_model->Columns().size(); ++i)
            if (i != column && m_model->Columns()[i].sortMarker != 0)
                m_model->SetSortMarker(i, 0);
    m_model->SetSortMarker(column, marker);
    ShowSortIndicator();
}

void TDBGrid::ShowSortIndicator()
{
    int marked = -1;
    // The first marked column is taken; if a restored layout left several marks, the earliest one
    // wins.
    for (int i = 0; i < m_model->Columns().size() && marked < 0; ++i)
        if (m_model->Columns()[i].sortMarker != 0)
            marked = i;
    QHeaderView *header = horizontalHeader();
    header->setSortIndicatorShown(marked >= 0);
    const int marker = marked >= 0 ? m_model->Columns()[marked].sortMarker : 0;
    // Marker 2 shows ascending, and any other marker descending; with no marked column, section -1
    // shows no indicator.
    header->setSortIndicator(marked, marker == 2 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

QList<TGridColumnLayout> TDBGrid::ColumnLayouts() const
{
    QList<TGridColumnLayout> result;
    for (int i = 0; i < m_model->Columns().size(); ++i) {
        TGridColumnLayout column;
        column.fieldName = m_model->Columns()[i].fieldName;
        // The visual index records where the column stands after the operator has moved it.
        column.layout.index = horizontalHeader()->visualIndex(i);
        column.layout.width = columnWidth(i);
        column.layout.titleSortMarker = m_model->Columns()[i].sortMarker;
        column.layout.visible = isColumnHidden(i) ? 0 : 1;
        result.append(column);
    }
    return result;
}

void TDBGrid::ApplyColumnLayouts(const QList<TGridColumnLayout> &layouts)
{
    for (int i = 0; i < layouts.size() && i < m_model->Columns().size(); ++i) {
        // Entries match columns by position; entries that were not restored leave their column as
        // it is.
        if (!layouts[i].restored)
            continue;
        const TColumnLayout &layout = layouts[i].layout;
        // A width below the smallest is damage and ignored; one wider than the
        // screen is brought back within it.
        if (layout.width >= kMinRestoredWidth)
            setColumnWidth(i, std::min(layout.width, MaxColumnWidth()));
        // Markers outside 0..2 are ignored.
        if (layout.titleSortMarker >= 0 && layout.titleSortMarker <= 2)
            m_model->SetSortMarker(i, layout.titleSortMarker);
        ShowSortIndicator();
        setColumnHidden(i, layout.visible == 0);
    }
    // Move columns to their saved places, lowest target first.
    QList<QPair<int, int>> order;
    // Pairs of saved visual position and logical column.
    for (int i = 0; i < layouts.size() && i < m_model->Columns().size(); ++i)
        if (layouts[i].restored)
            order.append({layouts[i].layout.index, i});
    // Moving to the lowest target first keeps the columns already placed where they are; with
    // targets {col2→0, col0→1}, col2 goes to 0 and then col0 to 1.
    std::sort(order.begin(), order.end());
    for (const auto &[target, logical] : order) {
        // The visual index is read again on each pass, because earlier moves shift it.
        const int from = horizontalHeader()->visualIndex(logical);
        if (target >= 0 && target < m_model->columnCount() && from != target)
            horizontalHeader()->moveSection(from, target);
    }
}
