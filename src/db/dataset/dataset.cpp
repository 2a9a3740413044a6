/*
 * Keeps a dataset's rows in memory as read by the subclass's SELECT, together with a current row,
 * a browse, edit or insert state, and a one-row edit buffer. Open reads every row. Navigation,
 * Locate, sorting and lookups then work on that copy, while Post writes the buffer back through an
 * INSERT or a guarded UPDATE and reads the saved row again by Id. Masters and details are linked
 * both ways: when a master moves, posts or closes, its details are read again, and the details
 * save their pending edits before the master moves. Bound controls learn of changes through
 * signals; DisableControls holds these back until the matching EnableControls, which sends one
 * reset.
 */
#include "db/dataset/dataset.h"

#include "common/errors.h"
#include "db/dataset/row_store.h"
#include "db/engine/db_connection.h"
#include "db/sqlite/sqlite_functions.h"

#include <QDateTime>

#include <algorithm>

namespace {

// Field names are matched trimmed and upper-cased, so "id " and "Id" name the same column.
QString Key(const QString &name)
{
    return name.trimmed().toUpper();
}

// A text form of a key value for the lookup and locate indexes.
QString KeyText(const QVariant &value)
{
    // A null gives empty text. Doubles are written with 17 significant digits so that distinct
    // doubles keep distinct texts; e.g. 0.1 becomes "0.10000000000000001" and 5.0 becomes "5",
    // which matches the integer 5.
    if (!value.isValid() || value.isNull())
        return QString();
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 17);
    return value.toString();
}

// Two nulls match, and a null never matches a value. If either side is text, both are compared as
// text (as a prefix when partialKey is set, ignoring case when caseInsensitive is set). If either
// is Bool, they are compared as booleans. Otherwise they are compared as doubles when both
// convert, and by QVariant equality when they do not. E.g. 5 against "5" is compared as text and
// matches.
bool SameValue(const QVariant &have, const QVariant &want, TLocateOptions options)
{
    const bool haveNull = !have.isValid() || have.isNull();
    const bool wantNull = !want.isValid() || want.isNull();
    if (haveNull || wantNull)
        return haveNull && wantNull;
    if (want.typeId() == QMetaType::QString || have.typeId() == QMetaType::QString) {
        const QString h = have.toString();
        const QString w = want.toString();
        const Qt::CaseSensitivity cs = options.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
        return options.partialKey ? h.startsWith(w, cs) : h.compare(w, cs) == 0;
    }
    if (want.typeId() == QMetaType::Bool || have.typeId() == QMetaType::Bool)
        return have.toBool() == want.toBool();
    bool okHave = false;
    bool okWant = false;
    const double h = have.toDouble(&okHave);
    const double w = want.toDouble(&okWant);
    if (okHave && okWant)
        return h == w;
    return have == want;
}

} // namespace

TDataSet::TDataSet(QObject *parent)
    : QObject(parent)
    , m_rows(std::make_unique<TRowStore>())
{
}

TDataSet::~TDataSet() = default;

// Only one connection's AboutToClose is followed: the old connection is disconnected, so closing
// it no longer closes this dataset.
void TDataSet::SetConnection(DbConnection *connection)
{
    if (m_connection)
        disconnect(m_connection, nullptr, this, nullptr);
    m_connection = connection;
    if (m_connection)
        connect(m_connection, &DbConnection::AboutToClose, this, &TDataSet::Close);
}

// ---------------------------------------------------------------- opening

void TDataSet::Open()
{
    // Opening a dataset that is already open does nothing; it does not read again.
    if (Active())
        return;
    if (!m_connection)
        throw OrmenaError(QStringLiteral("Набор данных %1 не связан с базой данных").arg(objectName()));
    ReadRows();
    m_state = dsBrowse;
    // The first row becomes current, or -1 when nothing was read, and BOF starts set.
    m_current = m_rows->IsEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows->IsEmpty();
    Q_EMIT StateChanged(m_state);
    NotifyReset();
    // NotifyScroll also reads the details again, so they follow the first row.
    NotifyScroll();
}

void TDataSet::Close()
{
    if (!Active())
        return;
    ClearRows();
    m_state = dsInactive;
    m_current = -1;
    m_bof = m_eof = true;
    Q_EMIT StateChanged(m_state);
    NotifyReset();
    // Details are told only after this dataset is inactive, so they read again against a closed
    // master.
    for (const QPointer<TDataSet> &detail : m_details)
        if (detail)
            detail->MasterChanged();
}

void TDataSet::Requery()
{
    // A closed dataset is simply opened. An open one first saves the pending detail edits and its
    // own (a refused post throws and nothing is read again), then reads every row again and goes
    // to the first.
    if (!Active()) {
        Open();
        return;
    }
    CheckBrowseMode();
    RereadFromFirst();
}

void TDataSet::SortRows(const QStringList &fields)
{
    CheckBrowse("SortRows");
    CheckBrowseMode();
    // Each sort key is read out of its row once, when a comparison first needs
    // it (a conversion per comparison would cost more than the sort; the keys
    // after the first are only needed for rows the first ones leave equal);
    // then the rows are moved once.
    struct SortKey {
        bool null = true;
        bool text = false;
        double number = 0;
        const QString *string = nullptr;
    };
    // Per sort field: what each row's key is (0 not read yet, 1 null, 2 a
    // number, 3 a text), the numbers, and the case-folded texts.
    struct FieldKeys {
        int column = 0;
        QVector<quint8> state;
        QVector<double> numbers;
        QVector<QString> texts;
    };
    // Every entry of state and numbers is allocated up front; texts is allocated only when the
    // first text value turns up, so numeric fields need no string storage.
    const int count = static_cast<int>(m_rows->size());
    QVector<FieldKeys> keys;
    for (const QString &field : fields) {
        FieldKeys fieldKeys;
        fieldKeys.column = ColumnOfOrThrow(field);
        fieldKeys.state = QVector<quint8>(count, 0);
        fieldKeys.numbers = QVector<double>(count, 0);
        keys.append(std::move(fieldKeys));
    }
    auto keyOf = [&](int field, int row) {
        FieldKeys &fieldKeys = keys[field];
        quint8 &state = fieldKeys.state[row];
        if (state == 0) {
            const QVariant value = m_rows->Value(row, fieldKeys.column);
            if (!value.isValid() || value.isNull()) {
                state = 1;
            } else if (value.typeId() == QMetaType::QString) {
                if (fieldKeys.texts.isEmpty())
                    fieldKeys.texts.resize(count);
                fieldKeys.texts[row] = value.toString().toCaseFolded(); // compared code by code below
                state = 3;
            } else {
                fieldKeys.numbers[row] = value.toDouble();
                state = 2;
            }
        }
        SortKey key;
        key.null = state == 1;
        key.text = state == 3;
        key.number = fieldKeys.numbers[row];
        // texts is resized only once, before any pointer into it is handed out, so the pointers
        // stay valid for the whole sort.
        key.string = key.text ? &fieldKeys.texts[row] : nullptr;
        return key;
    };
    // Nulls come first. Two texts are compared by their folded codes. A text against a number is
    // compared through CompareNoCase with the number in decimal form, so 10 against "9" is ordered
    // by the texts "10" and "9", not by value. Two numbers are compared by value.
    auto compare = [](const SortKey &a, const SortKey &b) {
        if (a.null || b.null)
            return a.null == b.null ? 0 : (a.null ? -1 : 1);
        // Case-folded texts compared code by code, as the engine's case-blind
        // comparison does, without folding them again at every comparison.
        if (a.text && b.text) {
            const int c = a.string->compare(*b.string, Qt::CaseSensitive);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        if (a.text || b.text)
            return CompareNoCase(a.text ? *a.string : QString::number(a.number),
                                 b.text ? *b.string : QString::number(b.number));
        return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    };
    QVector<int> order(count);
    for (int row = 0; row < count; ++row)
        order[row] = row;
    // The sort moves row indices, not rows. A stable sort keeps rows with equal keys in their
    // present order, so sorting again by another field keeps the previous order among ties.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        for (int field = 0; field < keys.size(); ++field) {
            const int result = compare(keyOf(field, a), keyOf(field, b));
            if (result != 0)
                return result < 0;
        }
        return false;
    });
    PutRowsInOrder(order);
}

// Returns true when the connection orders texts by folded codes. Otherwise it returns true only
// when the first field's declared kind is numeric or Bit, where no text comparison is involved. No
// fields or no connection give false.
bool TDataSet::SortsAsTheEngine(const QStringList &fields) const
{
    if (fields.isEmpty() || !m_connection)
        return false;
    if (m_connection->OrdersTextsByFoldedCodes())
        return true;
    // The first field's declared kind says whether its values are numbers.
    switch (m_columnKinds.value(ColumnOf(fields.first()), DbColumnKind::Unknown)) {
    case DbColumnKind::AutoInc:
    case DbColumnKind::Integer:
    case DbColumnKind::Float:
    case DbColumnKind::Money:
    case DbColumnKind::Bit:
        return true;
    default:
        return false;
    }
}

bool TDataSet::RestoreReadOrder()
{
    // The rows are put back without a query only when nothing can have changed: the dataset is
    // browsing, the read order is still tracked, no commit moved the change marker, and the
    // subclass would send the same SQL with the same bindings.
    if (!Active() || m_state != dsBrowse || !m_readOrderKnown || !RowsUnchangedSinceRead())
        return false;
    const TSelectStatement statement = SelectStatement();
    if (statement.sql != m_readStatement.sql || statement.bindings != m_readStatement.bindings)
        return false;
    const int count = static_cast<int>(m_rows->size());
    // An empty m_readPosition means the rows still stand in read order; otherwise it must cover
    // every row.
    if (!m_readPosition.isEmpty() && m_readPosition.size() != count)
        return false;
    QVector<int> order(count);
    if (m_readPosition.isEmpty()) {
        for (int row = 0; row < count; ++row)
            order[row] = row;
    } else {
        // m_readPosition[row] is where the row now at place row stood in the read, and inverting
        // it gives the order. E.g. positions {2,0,1} give order[2]=0, order[0]=1 and order[1]=2,
        // so place 0 gets the row now at 1.
        for (int row = 0; row < count; ++row)
            order[m_readPosition[row]] = row;
    }
    PutRowsInOrder(order);
    return true;
}

// Moves the rows once into the given order (order[i]: the row that goes to
// place i), keeps where each stood in the read, and makes the first current.
void TDataSet::PutRowsInOrder(const QVector<int> &order)
{
    const int count = static_cast<int>(m_rows->size());
    m_rows->Reorder(order);
    if (m_readOrderKnown) {
        QVector<int> positions(count);
        for (int place = 0; place < count; ++place)
            positions[place] = m_readPosition.isEmpty() ? order[place] : m_readPosition[order[place]];
        m_readPosition = std::move(positions);
    }
    // The key indexes hold row numbers, and the move makes those numbers stale.
    InvalidateKeyIndexes();
    m_current = m_rows->IsEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows->IsEmpty();
    NotifyReset();
    NotifyScroll();
}

bool TDataSet::RowsUnchangedSinceRead() const
{
    // A missing marker, an inactive dataset or a disconnected connection all count as changed.
    // Otherwise the connection's marker must still equal the one taken at the read.
    if (!Active() || !m_readMarker || !m_connection || !m_connection->IsConnected())
        return false;
    return m_connection->ChangeMarker() == m_readMarker;
}

void TDataSet::CheckBrowseMode()
{
    if (!Active())
        return;
    // The detail lists are read again once this list moves, so their pending
    // edits are saved first; a refused post stops the move with the edit kept.
    for (const QPointer<TDataSet> &detail : m_details)
        if (detail)
            detail->CheckBrowseMode();
    // Post may throw, from BeforePost or from a stale edit; the state then stays Edit or Insert
    // and the caller's move never happens.
    if (m_state == dsEdit || m_state == dsInsert)
        Post();
}

void TDataSet::RereadFromFirst()
{
    // An open edit is cancelled here, not posted; callers that must keep it call CheckBrowseMode
    // first, as Requery does.
    if (m_state == dsEdit || m_state == dsInsert)
        Cancel();
    ClearRows();
    ReadRows();
    m_current = m_rows->IsEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows->IsEmpty();
    NotifyReset();
    NotifyScroll();
}

void TDataSet::ClearRows()
{
    // Everything tied to the old rows is dropped, including the read marker and the read order, so
    // RestoreReadOrder refuses until the next read.
    m_rows->Clear();
    m_readMarker.reset();
    m_readPosition.clear();
    m_readOrderKnown = false;
    m_buffer.clear();
    m_changed.clear();
    m_editRow = -1;
    InvalidateKeyIndexes();
}

void TDataSet::ReadRows()
{
    const TSelectStatement statement = SelectStatement();
    std::unique_ptr<DbQuery> query = m_connection->Prepare(statement.sql);
    // Taken before the rows are read: a commit made while they are read moves
    // the marker, and the rows then count as possibly stale.
    m_readMarker = m_connection->ChangeMarker();
    for (int i = 0; i < statement.bindings.size(); ++i)
        query->BindValue(i, statement.bindings.at(i));

    // The column metadata is rebuilt on every read, so a changed SQL text can bring different
    // columns.
    m_columns.clear();
    m_columnKinds.clear();
    m_columnIndex.clear();
    m_deferredOrigins.clear();
    const int count = query->ColumnCount();
    for (int c = 0; c < count; ++c) {
        const QString name = query->ColumnName(c);
        m_columns.append(name);
        m_columnKinds.append(query->ColumnKind(c));
        // When two columns share a name, lookups by that name find the first of them.
        if (!m_columnIndex.contains(Key(name)))
            m_columnIndex.insert(Key(name), c);
    }
    // Whole files (stored documents) are read only when a row's value is asked
    // for, so a list of many documents does not hold every stored file in memory.
    const bool canFetch = !m_updateTable.isEmpty() && m_columnIndex.contains(Key(QStringLiteral("Id")));
    for (int c = 0; c < count && canFetch; ++c) {
        const DbColumnKind kind = query->ColumnKind(c);
        if (kind == DbColumnKind::Image || kind == DbColumnKind::Binary) {
            const QString origin = query->ColumnOrigin(c);
            // The origin names the base-table column to fetch; when the connection reports none,
            // the result column's name is used.
            m_deferredOrigins.insert(c, origin.isEmpty() ? m_columns[c] : origin);
        }
    }
    m_rows->Reset(count);
    QVector<bool> deferred(count, false);
    for (int c = 0; c < count; ++c)
        deferred[c] = m_deferredOrigins.contains(c);
    QVector<QVariant> row(count);
    while (query->Next()) {
        for (int c = 0; c < count; ++c)
            row[c] = deferred[c] ? QVariant() : query->Value(c);
        m_rows->Append(row);
    }
    // The statement is kept so RestoreReadOrder can compare against it; an empty position list
    // marks the rows as being in read order.
    m_readStatement = statement;
    m_readPosition.clear();
    m_readOrderKnown = true;
    InvalidateKeyIndexes();
}

// ---------------------------------------------------------------- navigation

int TDataSet::RecordCount() const
{
    return static_cast<int>(m_rows->size());
}

bool TDataSet::IsEmpty() const
{
    return m_rows->IsEmpty();
}

void TDataSet::SetCurrent(int index, bool notify)
{
    if (m_rows->IsEmpty()) {
        m_current = -1;
    } else {
        // Keeps the index within the rows: e.g. index 10 on 3 rows becomes 2, and -1 becomes 0.
        // BOF and EOF are left for the callers to set.
        m_current = std::clamp(index, 0, static_cast<int>(m_rows->size()) - 1);
    }
    if (notify)
        NotifyScroll();
}

void TDataSet::CheckBrowse(const char *what) const
{
    Q_UNUSED(what);
    if (!Active())
        throw OrmenaError(QStringLiteral("Набор данных %1 закрыт").arg(objectName()));
}

void TDataSet::SetRecNo(int recNo)
{
    // Record numbers start at 1: SetRecNo(1) makes row 0 current, and numbers out of range are
    // clamped to the first or last row.
    CheckBrowse("SetRecNo");
    CheckBrowseMode();
    m_bof = m_eof = false;
    SetCurrent(recNo - 1);
}

void TDataSet::First()
{
    CheckBrowse("First");
    CheckBrowseMode();
    SetCurrent(0);
    m_bof = true;
    // EOF is set together with BOF only when there are no rows.
    m_eof = m_rows->IsEmpty();
}

void TDataSet::Last()
{
    CheckBrowse("Last");
    CheckBrowseMode();
    SetCurrent(static_cast<int>(m_rows->size()) - 1);
    m_eof = true;
    m_bof = m_rows->IsEmpty();
}

void TDataSet::Next()
{
    CheckBrowse("Next");
    CheckBrowseMode();
    m_bof = false;
    // At the last row Next keeps the current row and only sets EOF, so a loop that stops on EOF
    // visits the last row once.
    if (m_current + 1 >= m_rows->size()) {
        m_eof = true;
        return;
    }
    m_eof = false;
    SetCurrent(m_current + 1);
}

void TDataSet::Prior()
{
    CheckBrowse("Prior");
    CheckBrowseMode();
    m_eof = false;
    // At the first row, or with no rows, Prior only sets BOF.
    if (m_current <= 0) {
        m_bof = true;
        return;
    }
    m_bof = false;
    SetCurrent(m_current - 1);
}

bool TDataSet::Locate(const QString &field, const QVariant &value, TLocateOptions options)
{
    return Locate(QStringList{field}, QVariantList{value}, options);
}

bool TDataSet::Locate(const QStringList &fields, const QVariantList &values, TLocateOptions options)
{
    // Pending edits are saved first. The rows are scanned from the first, and the first row on
    // which every field matches becomes current; with no match, the current row, BOF and EOF stay
    // as they were.
    CheckBrowse("Locate");
    CheckBrowseMode();
    if (fields.size() != values.size())
        throw OrmenaError(QStringLiteral("Число полей поиска не совпадает с числом значений"));
    QVector<int> columns;
    for (const QString &field : fields) {
        // An unknown name throws here, while a lookup field passes and gets column -1.
        if (!HasField(field))
            ColumnOfOrThrow(field);
        columns.append(ColumnOf(field)); // -1 for a lookup field, read through ValueAt
    }
    for (int row = 0; row < m_rows->size(); ++row) {
        bool all = true;
        for (int i = 0; i < fields.size() && all; ++i) {
            const QVariant have = columns[i] >= 0 ? m_rows->Value(row, columns[i]) : ValueAt(row, fields[i]);
            all = SameValue(have, values[i], options);
        }
        if (all) {
            m_bof = m_eof = false;
            SetCurrent(row);
            return true;
        }
    }
    return false;
}

QVariant TDataSet::GetBookmark() const
{
    // A bookmark is the current row's Id value, so it still works after the rows are read again or
    // sorted. With no current row or no Id column, the bookmark is invalid.
    if (m_current < 0 || !HasField(QStringLiteral("Id")))
        return QVariant();
    return m_rows->Value(m_current, ColumnOf(QStringLiteral("Id")));
}

bool TDataSet::GotoBookmark(const QVariant &bookmark)
{
    if (!bookmark.isValid())
        return false;
    // Returning to a bookmark is a Locate on Id: pending edits are saved, and the current row
    // stays where it is if that Id is gone.
    return Locate(QStringLiteral("Id"), bookmark);
}

// ---------------------------------------------------------------- fields

int TDataSet::ColumnOf(const QString &field) const
{
    return m_columnIndex.value(Key(field), -1);
}

int TDataSet::ColumnOfOrThrow(const QString &field) const
{
    const int column = ColumnOf(field);
    if (column < 0)
        throw OrmenaError(QStringLiteral("%1: поле '%2' не найдено").arg(objectName(), field));
    return column;
}

QStringList TDataSet::FieldNames() const
{
    // Real columns come first, then lookup fields in the order they were first added.
    return m_columns + m_lookupOrder;
}

bool TDataSet::HasField(const QString &name) const
{
    return m_columnIndex.contains(Key(name)) || m_lookups.contains(Key(name));
}

QVariant TDataSet::Value(const QString &field) const
{
    // While editing, values come from the edit row through the buffer, not from the current row.
    // With no current row, an unknown field still throws on an open dataset, and a known field
    // gives null.
    if ((m_state == dsEdit || m_state == dsInsert) && !m_buffer.isEmpty())
        return ValueAt(m_editRow, field);
    if (m_current < 0) {
        if (!HasField(field) && Active())
            ColumnOfOrThrow(field);
        return QVariant();
    }
    return ValueAt(m_current, field);
}

QVariant TDataSet::ValueAt(int row, const QString &field) const
{
    // The value is found in this order: the edit row's buffer, a deferred column fetched from the
    // database, the stored value, then a lookup field. An unknown name throws. A deferred column
    // is read from the buffer only after it was set in this edit, because its buffered copy starts
    // out empty.
    if (row < 0 || row >= m_rows->size())
        return QVariant();
    const bool buffered = (m_state == dsEdit || m_state == dsInsert) && row == m_editRow && !m_buffer.isEmpty();
    const int column = ColumnOf(field);
    if (column >= 0) {
        const bool deferred = m_deferredOrigins.contains(column);
        if (buffered && (!deferred || m_changed[column]))
            return m_buffer[column];
        return deferred ? FetchDeferred(row, column) : m_rows->Value(row, column);
    }
    const auto lookup = m_lookups.constFind(Key(field));
    if (lookup == m_lookups.cend()) {
        ColumnOfOrThrow(field);
        return QVariant();
    }
    return LookupValue(*lookup, row);
}

void TDataSet::SetValue(const QString &field, const QVariant &value)
{
    // Only real columns can be set; lookup fields and unknown names throw. Each set marks its
    // column as changed, and that mark decides which columns PostInsert and PostEdit send.
    if (m_state != dsEdit && m_state != dsInsert)
        throw OrmenaError(QStringLiteral("Набор данных %1 не в режиме редактирования").arg(objectName()));
    const int column = ColumnOf(field);
    if (column < 0) {
        if (m_lookups.contains(Key(field)))
            throw OrmenaError(QStringLiteral("Поле '%1' нельзя изменить").arg(field));
        ColumnOfOrThrow(field);
    }
    m_buffer[column] = value;
    m_changed[column] = true;
    // RowChanged is held back while controls are disabled; EnableControls sends a full reset
    // instead.
    if (m_disableCount == 0)
        Q_EMIT RowChanged(m_editRow);
}

void TDataSet::AddLookupField(const QString &name, const QString &keyField, TDataSet *lookup,
                              const QString &lookupKeyField, const QString &resultField)
{
    // Adding a name again replaces its definition but keeps its place in FieldNames. Each source
    // dataset is connected only once, however many lookup fields use it.
    if (!m_lookups.contains(Key(name)))
        m_lookupOrder.append(name);
    m_lookups.insert(Key(name), LookupField{keyField, lookup, lookupKeyField, resultField});
    if (lookup && !m_lookupSources.contains(lookup)) {
        // Lookup values change whenever the other dataset's rows do.
        m_lookupSources.insert(lookup);
        connect(lookup, &TDataSet::RowsReset, this, [this] {
            if (Active() && m_disableCount == 0)
                Q_EMIT RowsReset();
        });
    }
}

QVariant TDataSet::LookupValue(const LookupField &lookup, int row) const
{
    // The key's row is found through the source's cached key index, so a repeated lookup costs one
    // hash probe instead of a scan. A closed source, a null key or a key that is not found gives
    // null.
    if (!lookup.lookup || !lookup.lookup->Active())
        return QVariant();
    const QVariant key = ValueAt(row, lookup.keyField);
    const QString keyText = KeyText(key);
    if (keyText.isEmpty())
        return QVariant();
    const int found = lookup.lookup->KeyIndex(lookup.lookupKeyField).value(keyText, -1);
    if (found < 0)
        return QVariant();
    return lookup.lookup->ValueAt(found, lookup.resultField);
}

const QHash<QString, int> &TDataSet::KeyIndex(const QString &field) const
{
    // The index for a field is built on first use and kept until InvalidateKeyIndexes; an unknown
    // field gets an empty index. Walking from the last row upward lets earlier rows overwrite
    // later ones: e.g. key "7" at rows 2 and 5 maps to 2.
    const QString key = Key(field);
    auto it = m_keyIndexes.find(key);
    if (it != m_keyIndexes.end())
        return *it;
    QHash<QString, int> index;
    const int column = ColumnOf(field);
    if (column >= 0) {
        index.reserve(m_rows->size());
        for (int row = static_cast<int>(m_rows->size()) - 1; row >= 0; --row)
            index.insert(KeyText(m_rows->Value(row, column)), row); // the first row of a key wins
    }
    return *m_keyIndexes.insert(key, index);
}

void TDataSet::InvalidateKeyIndexes() const
{
    m_keyIndexes.clear();
}

void TDataSet::SetGetText(const QString &field, GetTextHandler handler)
{
    // A null handler removes the override. An open dataset resets its views so the new text shows
    // at once.
    if (handler)
        m_getText.insert(Key(field), std::move(handler));
    else
        m_getText.remove(Key(field));
    if (Active() && m_disableCount == 0)
        Q_EMIT RowsReset();
}

bool TDataSet::HasGetText(const QString &field) const
{
    return m_getText.contains(Key(field));
}

QString TDataSet::DisplayText(int row, const QString &field) const
{
    // A handler takes over completely, nulls included. Without one, a null gives empty text, a
    // date-time at midnight shows in dd.MM.yyyy form only, any other date-time shows with its
    // time, and non-empty bytes show as (BLOB).
    const QVariant value = ValueAt(row, field);
    const auto handler = m_getText.constFind(Key(field));
    if (handler != m_getText.cend())
        return (*handler)(*this, row, value);
    if (!value.isValid() || value.isNull())
        return QString();
    if (value.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = value.toDateTime();
        return dt.time() == QTime(0, 0) ? dt.date().toString(QStringLiteral("dd.MM.yyyy"))
                                         : dt.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    }
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray().isEmpty() ? QString() : QStringLiteral("(BLOB)");
    return value.toString();
}

// ---------------------------------------------------------------- editing

void TDataSet::Edit()
{
    // Calling Edit while already editing or inserting does nothing. BeforeEdit runs before the row
    // is copied, so an exception from it stops the edit. The buffer starts as a copy of the row
    // with nothing marked as changed.
    CheckBrowse("Edit");
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    if (m_current < 0)
        throw OrmenaError(QStringLiteral("Нет записи для изменения"));
    if (BeforeEdit)
        BeforeEdit(*this);
    m_buffer = m_rows->Row(m_current);
    m_changed = QVector<bool>(m_columns.size(), false);
    m_editRow = m_current;
    SetState(dsEdit);
}

void TDataSet::Insert()
{
    CheckBrowse("Insert");
    CheckBrowseMode();
    // The empty row is added only in memory, at the current place (or at 0), and nothing reaches
    // the database until Post. Because the rows no longer match the read order, RestoreReadOrder
    // will refuse.
    const int at = m_current < 0 ? 0 : m_current;
    m_rows->Insert(at, QVector<QVariant>(m_columns.size()));
    m_readOrderKnown = false;
    m_buffer = QVector<QVariant>(m_columns.size());
    m_changed = QVector<bool>(m_columns.size(), false);
    m_editRow = at;
    m_current = at;
    InvalidateKeyIndexes();
    // Detail link fields are filled in and marked as changed so the INSERT carries them.
    TakeMasterValues();
    if (m_disableCount == 0)
        Q_EMIT RowInserted(at);
    SetState(dsInsert);
    NotifyScroll();
}

void TDataSet::TakeMasterValues()
{
    // A new detail row belongs to the master's current row.
    if (!m_master)
        return;
    // A master that is itself inserting gives nulls here, because its new row has no saved key
    // yet.
    const QVector<QVariant> values = MasterValues();
    for (int i = 0; i < m_detailFields.size() && i < values.size(); ++i) {
        const int column = ColumnOf(m_detailFields[i]);
        if (column >= 0) {
            m_buffer[column] = values[i];
            m_changed[column] = true;
        }
    }
}

void TDataSet::Append()
{
    CheckBrowse("Append");
    CheckBrowseMode();
    // Works like Insert, but the new row goes after the last one.
    m_current = static_cast<int>(m_rows->size());
    m_rows->Append(QVector<QVariant>(m_columns.size()));
    m_readOrderKnown = false;
    m_buffer = QVector<QVariant>(m_columns.size());
    m_changed = QVector<bool>(m_columns.size(), false);
    m_editRow = m_current;
    InvalidateKeyIndexes();
    TakeMasterValues();
    if (m_disableCount == 0)
        Q_EMIT RowInserted(m_current);
    SetState(dsInsert);
    NotifyScroll();
}

bool TDataSet::Modified() const
{
    // Returns true once any column was set in this edit, even if it was set to its old value.
    for (bool changed : m_changed)
        if (changed)
            return true;
    return false;
}

QString TDataSet::QuotedUpdateTable() const
{
    // A dataset with no update table cannot be written: the write paths build their SQL through
    // here, so they throw.
    if (m_updateTable.isEmpty())
        throw OrmenaError(QStringLiteral("Набор данных %1 нельзя изменять").arg(objectName()));
    return QLatin1Char('"') + m_updateTable + QLatin1Char('"');
}

QVector<QVariant> TDataSet::ReadRowById(const QVariant &id) const
{
    // Columns are matched to the table's columns by name. Columns the table lacks and deferred
    // columns stay empty, and an Id with no row gives a row of empty values.
    std::unique_ptr<DbQuery> query =
        m_connection->Prepare(QStringLiteral("SELECT * FROM %1 WHERE \"Id\"=?").arg(QuotedUpdateTable()));
    query->BindValue(0, id);
    QVector<QVariant> row(m_columns.size());
    if (!query->Next())
        return row;
    for (int c = 0; c < m_columns.size(); ++c) {
        const int source = query->ColumnIndex(m_columns[c]);
        if (source >= 0 && !m_deferredOrigins.contains(c))
            row[c] = query->Value(source);
    }
    return row;
}

QVariant TDataSet::FetchDeferred(int row, int column) const
{
    const QVariant id = m_rows->Value(row, ColumnOf(QStringLiteral("Id")));
    if (!id.isValid() || id.isNull())
        return QVariant(); // a row not saved yet has nothing stored
    // Each call runs one query and the value is not cached, so reading the same stored file twice
    // queries the database twice.
    std::unique_ptr<DbQuery> query = m_connection->Prepare(
        QStringLiteral("SELECT \"%1\" FROM %2 WHERE \"Id\"=?").arg(m_deferredOrigins.value(column), QuotedUpdateTable()));
    query->BindValue(0, id);
    return query->Next() ? query->Value(0) : QVariant();
}

void TDataSet::PostInsert()
{
    QStringList names;
    QStringList marks;
    QVariantList values;
    // Only columns set during the edit, master links included, are listed, so the database fills
    // in the key and the defaults for the rest. With no column set, DEFAULT VALUES is used.
    for (int c = 0; c < m_columns.size(); ++c) {
        if (!m_changed[c])
            continue;
        names.append(QLatin1Char('"') + m_columns[c] + QLatin1Char('"'));
        marks.append(QStringLiteral("?"));
        values.append(m_buffer[c]);
    }
    const QString sql = names.isEmpty()
        ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(QuotedUpdateTable())
        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
              .arg(QuotedUpdateTable(), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    std::unique_ptr<DbQuery> query = m_connection->Prepare(sql);
    for (int i = 0; i < values.size(); ++i)
        query->BindValue(i, values[i]);
    query->Exec();
    const qint64 id = m_connection->LastInsertId();
    // The saved row is read back by the connection's last insert id, which brings in the assigned
    // Id and any defaults.
    m_rows->SetRow(m_editRow, ReadRowById(id));
}

void TDataSet::PostEdit()
{
    const int idColumn = ColumnOfOrThrow(QStringLiteral("Id"));
    QStringList sets;
    QVariantList values;
    for (int c = 0; c < m_columns.size(); ++c) {
        // Only changed columns are sent, and Id is never one of them.
        if (!m_changed[c] || c == idColumn)
            continue;
        sets.append(QLatin1Char('"') + m_columns[c] + QStringLiteral("\"=?"));
        values.append(m_buffer[c]);
    }
    if (!sets.isEmpty()) {
        // The row is written only while it still holds exactly what this
        // operator read: a change another operator saved in between is never
        // overwritten, not even one of letter case only.
        QStringList unchanged;
        QVariantList read;
        // For each changed, non-deferred column, the WHERE checks that the stored value still
        // exactly matches the value read. The bindings follow the placeholders: new values, then
        // Id, then the values read. E.g. changing "Name" read as "A" to "B" binds "B", the Id,
        // then "A".
        for (int c = 0; c < m_columns.size(); ++c) {
            if (!m_changed[c] || c == idColumn || m_deferredOrigins.contains(c))
                continue;
            unchanged.append(m_connection->ExactMatchCondition(QLatin1Char('"') + m_columns[c] + QLatin1Char('"'),
                                                               m_columnKinds.value(c, DbColumnKind::Unknown)));
            read.append(m_rows->Value(m_editRow, c));
        }
        std::unique_ptr<DbQuery> query = m_connection->Prepare(
            QStringLiteral("UPDATE %1 SET %2 WHERE \"Id\"=?").arg(QuotedUpdateTable(), sets.join(QLatin1Char(',')))
            + (unchanged.isEmpty() ? QString() : QStringLiteral(" AND ") + unchanged.join(QStringLiteral(" AND "))));
        int i = 0;
        for (; i < values.size(); ++i)
            query->BindValue(i, values[i]);
        query->BindValue(i++, m_rows->Value(m_editRow, idColumn));
        for (const QVariant &value : std::as_const(read))
            query->BindValue(i++, value);
        query->Exec();
        // Zero changed rows means the check failed or the row is gone, so the edit is refused.
        if (m_connection->Changes() == 0)
            RefuseStaleEdit(idColumn);
    }
    // When nothing was changed no UPDATE runs, but the row is still refreshed from the database.
    m_rows->SetRow(m_editRow, ReadRowById(m_rows->Value(m_editRow, idColumn)));
}

void TDataSet::RefuseStaleEdit(int idColumn)
{
    // The operator is shown the row as it now stands in the database, unless it was deleted, and
    // then an exception is thrown. The state stays Edit with the buffer intact, so the edit can be
    // made again.
    const QVector<QVariant> current = ReadRowById(m_rows->Value(m_editRow, idColumn));
    const bool deleted = !current.value(idColumn).isValid() || current.value(idColumn).isNull();
    if (!deleted)
        m_rows->SetRow(m_editRow, current);
    // The rows no longer match the order they were read in: the next sort reads again.
    m_readOrderKnown = false;
    throw OrmenaError(deleted ? QStringLiteral("Запись не сохранена: другой оператор удалил её, пока Вы её изменяли.")
                              : QStringLiteral("Запись не сохранена: другой оператор изменил её, пока Вы её изменяли.\r"
                                               "Запись перечитана из базы; внесите изменение ещё раз."));
}

void TDataSet::Post()
{
    // The steps run in a fixed order: the details save first, then BeforePost (which can refuse by
    // throwing), then the write. Only after the write succeeds is the buffer dropped and browsing
    // restored, so an exception at any step leaves the edit open. Afterwards the details are read
    // again, AfterPost runs, and then the subclass's AfterPostStep.
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    // Posting this row reads the detail lists again: their edits go first.
    for (const QPointer<TDataSet> &detail : m_details)
        if (detail)
            detail->CheckBrowseMode();
    if (BeforePost)
        BeforePost(*this);
    if (m_state == dsInsert)
        PostInsert();
    else
        PostEdit();
    const int row = m_editRow;
    m_buffer.clear();
    m_changed.clear();
    m_editRow = -1;
    // The key indexes are dropped because the saved row's values may differ from the read ones.
    InvalidateKeyIndexes();
    SetState(dsBrowse);
    if (m_disableCount == 0)
        Q_EMIT RowChanged(row);
    for (const QPointer<TDataSet> &detail : m_details)
        if (detail)
            detail->MasterChanged();
    if (AfterPost)
        AfterPost(*this);
    AfterPostStep();
}

void TDataSet::Cancel()
{
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    // Cancelling an insert removes the placeholder row and moves to the row that took its place,
    // or to the one before when the placeholder was last. Cancelling an edit only drops the
    // buffer, since the stored row was never changed.
    const bool inserting = m_state == dsInsert;
    const int row = m_editRow;
    m_buffer.clear();
    m_changed.clear();
    m_editRow = -1;
    if (inserting) {
        m_rows->RemoveAt(row);
        InvalidateKeyIndexes();
        if (m_disableCount == 0)
            Q_EMIT RowRemoved(row);
        SetState(dsBrowse);
        SetCurrent(row >= m_rows->size() ? row - 1 : row);
        return;
    }
    SetState(dsBrowse);
    if (m_disableCount == 0)
        Q_EMIT RowChanged(row);
}

void TDataSet::Delete()
{
    CheckBrowse("Delete");
    // During an insert, Delete only drops the unsaved row. Otherwise an open edit is abandoned,
    // BeforeDelete can refuse, and the row is deleted by Id in the database before it leaves
    // memory.
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    if (m_state == dsEdit)
        Cancel();
    if (m_current < 0)
        throw OrmenaError(QStringLiteral("Нет записи для удаления"));
    if (BeforeDelete)
        BeforeDelete(*this);
    const QVariant id = m_rows->Value(m_current, ColumnOfOrThrow(QStringLiteral("Id")));
    std::unique_ptr<DbQuery> query =
        m_connection->Prepare(QStringLiteral("DELETE FROM %1 WHERE \"Id\"=?").arg(QuotedUpdateTable()));
    query->BindValue(0, id);
    query->Exec();
    const int row = m_current;
    m_rows->RemoveAt(row);
    m_readOrderKnown = false;
    InvalidateKeyIndexes();
    if (m_disableCount == 0)
        Q_EMIT RowRemoved(row);
    // The next row becomes current, or the one before when the last row was deleted; BOF and EOF
    // are set only when no rows are left.
    SetCurrent(row >= m_rows->size() ? row - 1 : row);
    m_eof = m_rows->IsEmpty();
    m_bof = m_rows->IsEmpty();
}

void TDataSet::SetState(TDataSetState state)
{
    // StateChanged is emitted only when the state actually changes.
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT StateChanged(state);
}

// ---------------------------------------------------------------- master/detail

void TDataSet::SetMasterSource(TDataSet *master, const QStringList &masterFields, const QStringList &detailFields)
{
    // The dataset is first removed from the old master's detail list, so it follows at most one
    // master. Master and detail fields pair by position.
    if (m_master)
        m_master->m_details.removeAll(this);
    m_master = master;
    m_masterFields = masterFields;
    m_detailFields = detailFields;
    if (m_master)
        m_master->m_details.append(this);
}

QVector<QVariant> TDataSet::MasterValues() const
{
    // The values come from the master's current row; a closed or inserting master gives one null
    // per master field.
    QVector<QVariant> values;
    if (!m_master)
        return values;
    for (const QString &field : m_masterFields)
        values.append(m_master->Active() && m_master->m_state != dsInsert ? m_master->Value(field) : QVariant());
    return values;
}

bool TDataSet::MasterLinkEmpty() const
{
    if (!m_master)
        return false;
    if (!m_master->Active() || m_master->IsEmpty() || m_master->m_state == dsInsert)
        return true;
    for (const QVariant &value : MasterValues())
        if (!value.isValid() || value.isNull())
            return true;
    return false;
}

void TDataSet::MasterChanged()
{
    // When the master has its controls disabled, the read is postponed: the master is flagged, and
    // its EnableControls reads the details again once.
    if (!Active() || !m_master)
        return;
    if (m_master->m_disableCount > 0) {
        m_master->m_scrollPending = true;
        return;
    }
    RereadFromFirst();
}

// ---------------------------------------------------------------- bound controls

void TDataSet::DisableControls()
{
    // Calls nest: each DisableControls needs its own EnableControls.
    ++m_disableCount;
}

void TDataSet::EnableControls()
{
    // Calls made at zero are ignored. The last call sends a full reset and the current row in
    // place of everything held back, then reads the details again once if a scroll or master
    // change happened in the meantime.
    if (m_disableCount == 0)
        return;
    if (--m_disableCount > 0)
        return;
    Q_EMIT RowsReset();
    Q_EMIT CurrentChanged(m_current);
    if (m_scrollPending) {
        m_scrollPending = false;
        for (const QPointer<TDataSet> &detail : m_details)
            if (detail)
                detail->MasterChanged();
    }
}

void TDataSet::NotifyReset()
{
    if (m_disableCount == 0)
        Q_EMIT RowsReset();
}

void TDataSet::NotifyScroll()
{
    // AfterScroll runs even while controls are disabled; only the signal and the detail reads are
    // put off.
    if (m_disableCount > 0) {
        m_scrollPending = true;
    } else {
        Q_EMIT CurrentChanged(m_current);
        for (const QPointer<TDataSet> &detail : m_details)
            if (detail)
                detail->MasterChanged();
    }
    if (AfterScroll)
        AfterScroll(*this);
}
