/*
 * Keeps a dataset's rows in flat arrays, row after row: one tag byte and one 64-bit word per cell.
 * Ints, long longs, doubles and bools sit in the word itself. A non-null string is appended to one
 * shared UTF-16 buffer, and the word packs its offset and length. Anything else, null strings
 * included, goes into a list of QVariants, and the word holds its index. Overwriting or removing a
 * cell never frees the old text or variant; the waste is only counted, and CompactIfWasteful
 * rebuilds both buffers once dead data outweighs live data past a slack.
 */
#include "db/dataset/row_store.h"

#include <QString>

#include <cstring>

namespace {

// The offset goes in the high 32 bits and the length in the low 32: offset 10 with length 3 packs
// to 0x0000000A00000003.
quint64 TextCell(qsizetype offset, qsizetype length)
{
    return (static_cast<quint64>(offset) << 32) | static_cast<quint64>(length);
}
qsizetype TextOffset(quint64 cell)
{
    return static_cast<qsizetype>(cell >> 32);
}
qsizetype TextLength(quint64 cell)
{
    return static_cast<qsizetype>(cell & 0xffffffffu);
}

// Texts longer than this, and a text buffer past 4 G characters, are kept as QVariants.
constexpr qsizetype kMaxTextLength = 0xffffffff;
constexpr qsizetype kMaxTextBuffer = 0xffffffff;

} // namespace

void TRowStore::Reset(int columns)
{
    m_columns = columns;
    m_rowCount = 0;
    // The arrays keep their room: a list read again (after a save, a sort, a
    // change of template) fills it again without growing from nothing, which
    // costs a copy of every array at each doubling and fresh pages from the
    // system each time.
    m_tags.clear();
    m_cells.clear();
    m_text.resize(0);
    m_other.clear();
    m_deadText = 0;
    m_deadOther = 0;
}

void TRowStore::Reserve(qsizetype rows)
{
    m_tags.reserve(rows * m_columns);
    m_cells.reserve(rows * m_columns);
}

QVariant TRowStore::Value(qsizetype row, int column) const
{
    // Cells are stored row-major, so with 4 columns, row 2, column 1 is cell 9.
    const qsizetype cell = row * m_columns + column;
    const quint64 bits = m_cells[cell];
    switch (static_cast<Tag>(m_tags[cell])) {
    case Null:
        return QVariant();
    case Int:
        // Encode sign-extended the int to 64 bits, so truncating back gives the original value,
        // negatives included.
        return QVariant(static_cast<int>(static_cast<qint64>(bits)));
    case LongLong:
        return QVariant(static_cast<qlonglong>(bits));
    case Double: {
        double number = 0;
        std::memcpy(&number, &bits, sizeof number);
        return QVariant(number);
    }
    case Bool:
        return QVariant(bits != 0);
    case Text: {
        const qsizetype length = TextLength(bits);
        if (length == 0)
            return QVariant(QString(QLatin1String(""))); // empty, not null
        return QVariant(QString(m_text.constData() + TextOffset(bits), length));
    }
    case Other:
        // For an Other cell the word is an index into m_other, not a value.
        return m_other[static_cast<qsizetype>(bits)];
    }
    return QVariant();
}

QVector<QVariant> TRowStore::Row(qsizetype row) const
{
    QVector<QVariant> values(m_columns);
    for (int c = 0; c < m_columns; ++c)
        values[c] = Value(row, c);
    return values;
}

void TRowStore::Encode(qsizetype cell, const QVariant &value)
{
    // What the cell held before is let go (counted, dropped at the next compaction).
    if (m_tags[cell] == Text)
        m_deadText += TextLength(m_cells[cell]);
    else if (m_tags[cell] == Other) {
        // The slot is emptied rather than removed, so the indexes that other cells hold into
        // m_other stay valid until compaction renumbers them.
        m_other[static_cast<qsizetype>(m_cells[cell])] = QVariant();
        ++m_deadOther;
    }
    // Any type not handled below, and any string that cannot go into the buffer, falls through to
    // Other.
    quint8 tag = Other;
    quint64 bits = 0;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        tag = Null;
        break;
    case QMetaType::Int:
        tag = Int;
        bits = static_cast<quint64>(static_cast<qint64>(value.toInt()));
        break;
    case QMetaType::LongLong:
        tag = LongLong;
        bits = static_cast<quint64>(value.toLongLong());
        break;
    case QMetaType::Double: {
        tag = Double;
        const double number = value.toDouble();
        std::memcpy(&bits, &number, sizeof number);
        break;
    }
    case QMetaType::Bool:
        tag = Bool;
        bits = value.toBool() ? 1 : 0;
        break;
    case QMetaType::QString: {
        const QString &text = *static_cast<const QString *>(value.constData());
        // A null string keeps its null as it is.
        if (!text.isNull() && text.size() <= kMaxTextLength && m_text.size() + text.size() <= kMaxTextBuffer) {
            // The offset is the buffer's length before the append. The buffer limit keeps every
            // offset within the 32 bits TextCell gives it.
            tag = Text;
            bits = TextCell(m_text.size(), text.size());
            m_text.append(text);
        }
        break;
    }
    default:
        break;
    }
    // A null QString reaches this point too, so it comes back from m_other as a null string, not
    // as an empty one.
    if (tag == Other) {
        bits = static_cast<quint64>(m_other.size());
        m_other.append(value);
    }
    m_tags[cell] = tag;
    m_cells[cell] = bits;
}

void TRowStore::Append(const QVector<QVariant> &values)
{
    Insert(size(), values);
}

void TRowStore::Insert(qsizetype at, const QVector<QVariant> &values)
{
    if (m_columns == 0) {
        ++m_rowCount;
        return;
    }
    const qsizetype first = at * m_columns;
    // Inserting at the end only grows the arrays; any other position shifts every later row's
    // cells up by one row.
    if (first == m_tags.size()) {
        m_tags.resize(first + m_columns); // new elements are zero: Null
        m_cells.resize(first + m_columns);
    } else {
        m_tags.insert(first, m_columns, Null);
        m_cells.insert(first, m_columns, 0);
    }
    // The new cells are tagged Null, so Encode counts nothing as dead for them. Values beyond the
    // column count are ignored, and missing ones stay Null.
    for (int c = 0; c < m_columns && c < values.size(); ++c)
        Encode(first + c, values[c]);
}

void TRowStore::SetRow(qsizetype row, const QVector<QVariant> &values)
{
    for (int c = 0; c < m_columns; ++c)
        Encode(row * m_columns + c, c < values.size() ? values[c] : QVariant());
    CompactIfWasteful();
}

void TRowStore::SetValue(qsizetype row, int column, const QVariant &value)
{
    Encode(row * m_columns + column, value);
    CompactIfWasteful();
}

void TRowStore::RemoveAt(qsizetype row)
{
    if (m_columns == 0) {
        --m_rowCount;
        return;
    }
    const qsizetype first = row * m_columns;
    // Each cell is encoded as Null before its slots vanish, so its text and variant are counted as
    // dead; otherwise compaction would never learn they are waste.
    for (int c = 0; c < m_columns; ++c)
        Encode(first + c, QVariant());
    m_tags.remove(first, m_columns);
    m_cells.remove(first, m_columns);
    CompactIfWasteful();
}

void TRowStore::Reorder(const QVector<int> &order)
{
    if (m_columns == 0)
        return;
    // Only the tags and words move. Text offsets and m_other indexes stay valid, so the buffers
    // are untouched and no compaction is needed.
    QVector<quint8> tags(m_tags.size());
    QVector<quint64> cells(m_cells.size());
    qsizetype place = 0;
    for (const int row : order) {
        const qsizetype from = static_cast<qsizetype>(row) * m_columns;
        std::memcpy(tags.data() + place, m_tags.constData() + from, m_columns * sizeof(quint8));
        std::memcpy(cells.data() + place, m_cells.constData() + from, m_columns * sizeof(quint64));
        place += m_columns;
    }
    m_tags = std::move(tags);
    m_cells = std::move(cells);
}

void TRowStore::CompactIfWasteful()
{
    constexpr qsizetype kSlack = 65536;
    // With 70,000 dead characters in a 120,000-character buffer, 70,000 exceeds 65,536 and 140,000
    // exceeds 120,000, so the store compacts.
    const bool textWasteful = m_deadText > kSlack && m_deadText * 2 > m_text.size();
    const bool otherWasteful = m_deadOther > 1024 && m_deadOther * 2 > m_other.size();
    if (!textWasteful && !otherWasteful)
        return;
    QString text;
    text.reserve(m_text.size() - m_deadText);
    QList<QVariant> other;
    other.reserve(m_other.size() - m_deadOther);
    // Walking the cells in order copies only what a live cell refers to, and each cell is
    // re-pointed at its new place.
    for (qsizetype cell = 0; cell < m_tags.size(); ++cell) {
        if (m_tags[cell] == Text) {
            const qsizetype length = TextLength(m_cells[cell]);
            const qsizetype offset = text.size();
            text.append(QStringView(m_text).mid(TextOffset(m_cells[cell]), length));
            m_cells[cell] = TextCell(offset, length);
        } else if (m_tags[cell] == Other) {
            const qsizetype index = other.size();
            other.append(std::move(m_other[static_cast<qsizetype>(m_cells[cell])]));
            m_cells[cell] = static_cast<quint64>(index);
        }
    }
    m_text = std::move(text);
    m_other = std::move(other);
    m_deadText = 0;
    m_deadOther = 0;
}
