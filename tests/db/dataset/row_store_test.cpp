// The compact row store of the datasets: every value comes back with its type,
// its null and its content, through inserts, removals, rewrites, reordering
// and the dropping of texts no row refers to any more.
#include "db/dataset/row_store.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// One value kind under test; name is used only in SCOPED_TRACE.
struct Case {
    const char *name;
    QVariant value;
};

std::vector<Case> Cases()
{
    // Each case is a value the store must give back unchanged. INT_MIN is written as -2147483647 -
    // 1 because 2147483648 does not fit an int literal. 1 << 40 needs more than 32 bits. The empty
    // and null texts differ only in isNull(). The lone surrogate is not valid UTF-16. The unsigned
    // value must keep its own type.
    return {
        {"null", QVariant()},
        {"int", QVariant(42)},
        {"negative int", QVariant(-2147483647 - 1)},
        {"long long", QVariant(qlonglong(1) << 40)},
        {"negative long long", QVariant(-(qlonglong(1) << 40))},
        {"double", QVariant(-0.125)},
        {"true", QVariant(true)},
        {"false", QVariant(false)},
        {"empty text", QVariant(QString(QLatin1String("")))},
        {"null text", QVariant(QString())},
        {"Cyrillic text", QVariant(QStringLiteral("Смирнов Ёжик 99"))},
        {"lone surrogate", QVariant(QString(QChar(0xD800)) + QStringLiteral("x"))},
        {"date and time", QVariant(QDateTime(QDate(2024, 2, 29), QTime(13, 45, 7)))},
        {"bytes", QVariant(QByteArray("\0\1\2", 3))},
        {"unsigned", QVariant(7u)},
    };
}

// QVariant equality alone is not enough: it can treat values of different types as equal, and a
// null QString equals an empty one. So the type id and validity are compared first, and for texts
// also isNull() and length.
void ExpectSame(const QVariant &got, const QVariant &want)
{
    EXPECT_EQ(got.typeId(), want.typeId());
    EXPECT_EQ(got.isValid(), want.isValid());
    EXPECT_EQ(got, want);
    if (want.typeId() == QMetaType::QString) {
        EXPECT_EQ(got.toString().isNull(), want.toString().isNull());
        EXPECT_EQ(got.toString().size(), want.toString().size());
    }
}

TEST(RowStoreTest, EveryKindOfValueComesBackAsItWasStored)
{
    const std::vector<Case> cases = Cases();
    TRowStore store;
    // Two columns: the second holds the same fixed text in every row, so a value spilling into its
    // neighbour would show.
    store.Reset(2);
    for (const Case &c : cases)
        store.Append({c.value, QVariant(QStringLiteral("рядом"))});
    ASSERT_EQ(store.size(), static_cast<qsizetype>(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ExpectSame(store.Value(static_cast<qsizetype>(i), 0), cases[i].value);
        ExpectSame(store.Value(static_cast<qsizetype>(i), 1), QVariant(QStringLiteral("рядом")));
        // Row() must return the whole row with the same values as Value() gives one by one.
        const QVector<QVariant> row = store.Row(static_cast<qsizetype>(i));
        ASSERT_EQ(row.size(), 2);
        ExpectSame(row[0], cases[i].value);
    }
}

TEST(RowStoreTest, InsertsRemovalsRewritesAndReorderingKeepEachRowWhole)
{
    TRowStore store;
    store.Reset(3);
    QList<QVector<QVariant>> expected;
    // 50 rows of int, text and double; expected mirrors every change made to the store, step by
    // step.
    for (int i = 0; i < 50; ++i) {
        QVector<QVariant> row = {QVariant(i), QVariant(QStringLiteral("Имя %1").arg(i)), QVariant(i * 0.5)};
        store.Append(row);
        expected.append(row);
    }
    // A shorter row is filled with empty values.
    store.Insert(3, {QVariant(100)});
    // The one-value row inserted at position 3 is expected to come back with two invalid QVariants
    // filling its missing columns.
    expected.insert(3, {QVariant(100), QVariant(), QVariant()});
    // Index 10 is removed before index 0, so the two removals act on different rows in the same
    // order in both lists: 51 rows become 49.
    store.RemoveAt(10);
    expected.removeAt(10);
    store.RemoveAt(0);
    expected.removeAt(0);
    // Row 5 is rewritten whole, including a null text, which must stay null rather than become
    // empty.
    store.SetRow(5, {QVariant(QString()), QVariant(QStringLiteral("новое")), QVariant(true)});
    expected[5] = {QVariant(QString()), QVariant(QStringLiteral("новое")), QVariant(true)};
    store.SetValue(7, 1, QVariant(QByteArray("x")));
    expected[7][1] = QVariant(QByteArray("x"));
    // Reversed.
    QVector<int> order;
    // For 49 rows, order is 48, 47, …, 0. A full reversal maps each position to the same partner
    // in either direction, so expected can simply be reversed.
    for (int i = static_cast<int>(store.size()) - 1; i >= 0; --i)
        order.append(i);
    store.Reorder(order);
    std::reverse(expected.begin(), expected.end());
    // Many rewrites: the texts no row refers to are dropped on the way.
    for (int round = 0; round < 300; ++round)
        for (int row = 0; row < store.size(); ++row) {
            // Every write is a new text four times repeated: 300 rounds over 49 rows make 14,700
            // writes to column 1. Older texts lose their last reference along the way, and the
            // surviving values must still read back right.
            const QVariant text(QStringLiteral("круг %1 строка %2 ").arg(round).arg(row).repeated(4));
            store.SetValue(row, 1, text);
            expected[row][1] = text;
        }
    ASSERT_EQ(store.size(), expected.size());
    for (int row = 0; row < expected.size(); ++row)
        for (int column = 0; column < 3; ++column) {
            SCOPED_TRACE(testing::Message() << "row " << row << ", column " << column);
            ExpectSame(store.Value(row, column), expected[row][column]);
        }
    // Clear removes the rows but keeps the column count set by Reset(3).
    store.Clear();
    EXPECT_TRUE(store.IsEmpty());
    EXPECT_EQ(store.ColumnCount(), 3);

    // Filled again in the room the earlier rows leave, with another column
    // count: only the new rows' values come back.
    store.Reset(2);
    // Only two rows are written after Reset(2); Value(1, 0) must be null and not something left
    // over from the cleared rows.
    store.Append({QVariant(QStringLiteral("снова")), QVariant(QByteArray("y"))});
    store.Append({QVariant(), QVariant(QStringLiteral("ещё"))});
    ASSERT_EQ(store.size(), 2);
    ExpectSame(store.Value(0, 0), QVariant(QStringLiteral("снова")));
    ExpectSame(store.Value(0, 1), QVariant(QByteArray("y")));
    ExpectSame(store.Value(1, 0), QVariant());
    ExpectSame(store.Value(1, 1), QVariant(QStringLiteral("ещё")));
}

} // namespace
