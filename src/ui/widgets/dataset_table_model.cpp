/*
 * Presents a dataset as a Qt table model that stores no cells: rows come from the dataset's record
 * count, columns from a list of TGridColumn, and every cell is read from the dataset when the view
 * asks for it. Dataset signals arrive in three kinds. A change in row count resets the model, a
 * changed row repaints that row, and a move of the current row or a change of edit state repaints
 * the vertical header. m_indicatorRow remembers where the indicator was last drawn, so that the
 * section it leaves can be repainted too. Changing the column list or the read-only hint resets
 * the model, because either one affects every cell.
 */
#include "ui/widgets/dataset_table_model.h"

#include "db/dataset/dataset.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

TDataSetTableModel::TDataSetTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void TDataSetTableModel::ResetRows()
{
    beginResetModel();
    // Computed between the begin and end of the reset, so the indicator agrees with the rebuilt
    // rows; an inactive dataset has no current row, so -1 is stored.
    m_indicatorRow = m_dataSet && m_dataSet->Active() ? m_dataSet->CurrentIndex() : -1;
    endResetModel();
}

void TDataSetTableModel::CurrentRowMoved(int row)
{
    // Both the section the indicator leaves and the one it reaches are repainted; moving from row
    // 3 to row 5 emits for 3, then for 5, and an index outside the present row count, such as -1,
    // is skipped.
    const int previous = m_indicatorRow;
    m_indicatorRow = row;
    const int rows = rowCount();
    if (previous >= 0 && previous < rows)
        Q_EMIT headerDataChanged(Qt::Vertical, previous, previous);
    if (row >= 0 && row < rows)
        Q_EMIT headerDataChanged(Qt::Vertical, row, row);
}

void TDataSetTableModel::SetDataSet(TDataSet *dataSet)
{
    beginResetModel();
    // Drops every connection from the previous dataset to this model, so its signals no longer
    // reach this model once another dataset is set.
    if (m_dataSet)
        disconnect(m_dataSet, nullptr, this, nullptr);
    m_dataSet = dataSet;
    m_indicatorRow = m_dataSet && m_dataSet->Active() ? m_dataSet->CurrentIndex() : -1;
    if (m_dataSet) {
        connect(m_dataSet, &TDataSet::RowsReset, this, &TDataSetTableModel::ResetRows);
        // A changed row repaints all its cells and also its header, since the indicator mark there
        // may depend on the edit state.
        connect(m_dataSet, &TDataSet::RowChanged, this, [this](int row) {
            if (row >= 0 && row < rowCount()) {
                Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
                Q_EMIT headerDataChanged(Qt::Vertical, row, row);
            }
        });
        // Inserted and removed rows are rare; a reset keeps the view simple and correct.
        connect(m_dataSet, &TDataSet::RowInserted, this, &TDataSetTableModel::ResetRows);
        connect(m_dataSet, &TDataSet::RowRemoved, this, &TDataSetTableModel::ResetRows);
        connect(m_dataSet, &TDataSet::CurrentChanged, this, &TDataSetTableModel::CurrentRowMoved);
        // A state change keeps the row but changes its mark, so the indicator is moved to the
        // dataset's present index; this repaints both the old and the new section.
        connect(m_dataSet, &TDataSet::StateChanged, this,
                [this] { CurrentRowMoved(m_dataSet ? m_dataSet->CurrentIndex() : -1); });
    }
    endResetModel();
}

void TDataSetTableModel::SetColumns(const QList<TGridColumn> &columns)
{
    beginResetModel();
    m_columns = columns;
    endResetModel();
}

int TDataSetTableModel::ColumnOfField(const QString &fieldName) const
{
    // Linear search; if two columns show the same field, the first one wins.
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TDataSetTableModel::SetSortMarker(int column, int marker)
{
    // A column outside the list is ignored; otherwise only that one title is repainted.
    if (column < 0 || column >= m_columns.size())
        return;
    m_columns[column].sortMarker = marker;
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

void TDataSetTableModel::SetReadOnlyRows(ReadOnlyRowHint hint)
{
    beginResetModel();
    m_readOnlyRows = std::move(hint);
    endResetModel();
}

int TDataSetTableModel::rowCount(const QModelIndex &parent) const
{
    // A table model has no children, so any valid parent gets zero rows; an inactive dataset shows
    // no rows at all.
    if (parent.isValid() || !m_dataSet || !m_dataSet->Active())
        return 0;
    return m_dataSet->RecordCount();
}

int TDataSetTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant TDataSetTableModel::data(const QModelIndex &index, int role) const
{
    // A column beyond the column list gets an empty value for every role.
    if (!index.isValid() || !m_dataSet || index.column() >= m_columns.size())
        return QVariant();
    const TGridColumn &column = m_columns[index.column()];
    switch (role) {
    case Qt::DisplayRole:
        return m_dataSet->DisplayText(index.row(), column.fieldName);
    case Qt::ToolTipRole: {
        // The hint is asked on every call; an empty reason means the row is editable, and the tool
        // tip then falls back to the cell's text. Carriage returns in a reason become newlines, so
        // a reason written with "\r" shows as several lines.
        const QString reason = m_readOnlyRows ? m_readOnlyRows(index.row()) : QString();
        return reason.isEmpty() ? m_dataSet->DisplayText(index.row(), column.fieldName)
                                : QString(reason).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    case Qt::FontRole:
        return column.font ? QVariant(*column.font) : QVariant();
    case Qt::BackgroundRole:
        return column.background ? QVariant(*column.background) : QVariant();
    case Qt::ForegroundRole:
        // The read-only hint takes precedence over the column's own foreground colour.
        if (m_readOnlyRows && !m_readOnlyRows(index.row()).isEmpty())
            return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
        return column.foreground ? QVariant(*column.foreground) : QVariant();
    case Qt::TextAlignmentRole: {
        // Alignment follows the value's runtime type: Int, LongLong and Double are right-aligned,
        // and anything else, a null included, is left-aligned; every cell is top-aligned.
        const QVariant value = m_dataSet->ValueAt(index.row(), column.fieldName);
        const bool number = value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong
            || value.typeId() == QMetaType::Double;
        return QVariant::fromValue(Qt::Alignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop));
    }
    default:
        return QVariant();
    }
}

QVariant TDataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
        if (role != Qt::DisplayRole)
            return QVariant();
        // Only the current row's section shows a mark; every other section shows an empty string.
        if (!m_dataSet || section != m_dataSet->CurrentIndex())
            return QString();
        switch (m_dataSet->State()) {
        case dsEdit: return QStringLiteral("I");
        case dsInsert: return QStringLiteral("*");
        default: return QStringLiteral("\u25B8");
        }
    }
    // Sections outside the column list are handed to the base class.
    if (section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    const TGridColumn &column = m_columns[section];
    switch (role) {
    case Qt::DisplayRole:
        return column.title;
    case Qt::ToolTipRole:
        // An empty title hint returns no value, so no tool tip appears.
        return column.titleHint.isEmpty() ? QVariant() : QVariant(column.titleHint);
    default:
        return QVariant();
    }
}
