// A read-only table model over one dataset of the data module: each column
// shows one field (display text through the field's GetText handler), and the
// model follows the dataset's rows through its signals. It holds no rows itself.
// The row titles show the current-row indicator: a triangle while browsing, "I"
// while the row is edited, "*" while it is being inserted.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <functional>
#include <optional>

class TDataSet;

struct TGridColumn {
    QString title;
    QString fieldName;
    int width = 64;
    std::optional<QFont> font;
    std::optional<QColor> background;
    QString titleHint;
    int sortMarker = 0; // 0 none, 1 down arrow, 2 up arrow
    bool visible = true;
    std::optional<QColor> foreground;
};

// A column showing one field under a title, at a width in pixels.
inline TGridColumn GridColumn(const QString &title, const QString &fieldName, int width)
{
    TGridColumn column;
    column.title = title;
    column.fieldName = fieldName;
    column.width = width;
    return column;
}

class TDataSetTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDataSetTableModel(QObject *parent = nullptr);

    void SetDataSet(TDataSet *dataSet);
    TDataSet *DataSet() const { return m_dataSet; }
    void SetColumns(const QList<TGridColumn> &columns);
    const QList<TGridColumn> &Columns() const { return m_columns; }
    TGridColumn &Column(int index) { return m_columns[index]; }
    // The column showing the field (names compared without regard to case); -1 if none.
    int ColumnOfField(const QString &fieldName) const;
    void SetSortMarker(int column, int marker);
    // Rows the operator cannot change: the hint gives the reason for a row
    // (empty for an editable one); such a row is shown in the disabled text
    // colour, with the reason as its tool tip.
    using ReadOnlyRowHint = std::function<QString(int row)>;
    void SetReadOnlyRows(ReadOnlyRowHint hint);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void ResetRows();
    void CurrentRowMoved(int row);

    QPointer<TDataSet> m_dataSet;
    QList<TGridColumn> m_columns;
    int m_indicatorRow = -1;
    ReadOnlyRowHint m_readOnlyRows;
};
