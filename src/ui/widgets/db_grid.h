// TDBGrid: a read-only data grid over one dataset. Whole rows are selected and
// the selection, shown also while the grid has no focus, is the dataset's
// current row in both directions; each row shows a chosen number of text lines;
// a click on a column title is reported; the column layout (order, widths, sort
// markers, visibility) can be read and applied for the saved window layout.
#pragma once

#include "ui/widgets/dataset_table_model.h"
#include "ui/widgets/grid_layout_store.h"

#include <QTableView>

#include <functional>

class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget *parent = nullptr);

    void SetDataSet(TDataSet *dataSet);
    TDataSet *DataSet() const { return m_model->DataSet(); }
    void SetColumns(const QList<TGridColumn> &columns);
    TDataSetTableModel *GridModel() const { return m_model; }
    // The column showing the field, -1 if none.
    int ColumnOfField(const QString &fieldName) const { return m_model->ColumnOfField(fieldName); }

    // Text lines per row (0..10; 0 shows rows one line high).
    void SetRowLines(int lines);
    int RowLines() const { return m_rowLines; }
    // The height every row gets for the present line count and column fonts.
    int RowHeightForLines() const;

    // The column the rows are sorted by, shown by the header's sort indicator.
    // One column sorts: marking one (1 down, 2 up) clears the mark of the others.
    void SetSortMarker(int column, int marker);
    int SortMarker(int column) const { return m_model->Columns().value(column).sortMarker; }

    // The rectangle of a cell of the current row, in the grid's parent's coordinates.
    QRect CurrentCellRect(int column) const;

    // Layout for saving and restoring, one entry per column in model order.
    // Restored widths below 8 pixels are taken as damaged and ignored; wider
    // ones are kept within the screen (and 4000 pixels).
    QList<TGridColumnLayout> ColumnLayouts() const;
    // The text an empty grid shows in its middle, asked for at every paint
    // ("\n" breaks lines); an empty text shows nothing.
    void SetEmptyHint(std::function<QString()> hint);
    QString EmptyHint() const;
    void ApplyColumnLayouts(const QList<TGridColumnLayout> &layouts);

Q_SIGNALS:
    void TitleClicked(int column);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void FollowDataSet();
    void ShowSortIndicator();
    void ApplyRowHeight();
    int MaxColumnWidth() const;
    void ViewRowChanged(const QModelIndex &current);

    TDataSetTableModel *m_model;
    int m_rowLines = 2;
    bool m_syncing = false;
    std::function<QString()> m_emptyHint;
};
