// TRowStore: the rows of a dataset kept compactly — a tag and eight bytes per
// cell in one array, the texts in one shared buffer of UTF-16 — instead of a
// QVariant per cell and a string allocation per text (a list of 100,000
// documents held about 30 MB that way). A value comes back exactly as it was
// stored: same type, same null; types without a compact form are kept as they are.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

#include <cstdint>

class TRowStore {
public:
    // Clears the store and fixes the number of columns of every row; the room
    // taken by earlier rows is kept for the next ones.
    void Reset(int columns);
    void Clear() { Reset(m_columns); }
    int ColumnCount() const { return m_columns; }
    qsizetype size() const { return m_columns == 0 ? m_rowCount : static_cast<qsizetype>(m_tags.size()) / m_columns; }
    bool IsEmpty() const { return size() == 0; }
    // Room for this many rows in all.
    void Reserve(qsizetype rows);

    QVariant Value(qsizetype row, int column) const;
    QVector<QVariant> Row(qsizetype row) const;
    // A row of the store's column count (shorter rows get empty values).
    void Append(const QVector<QVariant> &values);
    void Insert(qsizetype at, const QVector<QVariant> &values);
    void SetRow(qsizetype row, const QVector<QVariant> &values);
    void SetValue(qsizetype row, int column, const QVariant &value);
    void RemoveAt(qsizetype row);
    // Puts the rows in the given order: order[i] is the row that goes to place i.
    void Reorder(const QVector<int> &order);

private:
    enum Tag : quint8 { Null, Int, LongLong, Double, Bool, Text, Other };
    void Encode(qsizetype cell, const QVariant &value);
    // Drops texts and other values no cell refers to once they outweigh the live ones.
    void CompactIfWasteful();

    int m_columns = 0;
    qsizetype m_rowCount = 0; // rows of a store without columns
    QVector<quint8> m_tags;   // one per cell, row after row
    QVector<quint64> m_cells; // the cell's value, or where its text (offset, length) or other value is
    QString m_text;          // every text, one after another
    QList<QVariant> m_other;
    qsizetype m_deadText = 0;  // characters of texts no cell refers to any more
    qsizetype m_deadOther = 0; // other values no cell refers to any more
};
