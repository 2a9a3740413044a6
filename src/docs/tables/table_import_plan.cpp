/*
 * Plans a table import in memory. SetTitles maps the title row's columns to the template's fields,
 * the number and the name. Each later call to Row turns one row of cells into an ImportedDocument
 * with its number, name and one value per field. SetTitles must come first, because Row reads the
 * column map it builds. Both feed the rows' text into a SHA-256 digest, so a second planner over
 * the same table gives the same digest. Problem counts every fault, keeps the first
 * kImportProblemsShown and marks the plan blocked on any blocking one.
 */
#include "docs/tables/table_import_plan.h"

#include "docs/generation/reserved_fields.h"
#include "docs/inspection/template_marker_fields.h"

#include <QDate>
#include <QRegularExpression>

#include <limits>

namespace {

// Folds a title for comparison: surrounding spaces and one leading '&' are dropped and case is
// folded, so '& Сумма ' and 'сумма' give the same key.
QString Key(const QString &title)
{
    QString text = title.trimmed();
    if (text.startsWith(QLatin1Char('&')))
        text = text.mid(1).trimmed();
    return text.toCaseFolded();
}

// Expects a key from Key, so 'NPP' in the table matches 'npp' after folding.
bool IsNumberTitle(const QString &key)
{
    return key == QStringLiteral("№") || key == QStringLiteral("npp");
}

bool IsNameTitle(const QString &key)
{
    return key == QStringLiteral("название") || key == QStringLiteral("name");
}

// A title that reads as a value: a number or a date.
bool LooksLikeValue(const QString &title)
{
    // The number form takes an optional sign, digits and one fraction after a point or comma, as
    // in '-12,5'. The date form takes '1.2.24' as well as '01.02.2024'.
    static const QRegularExpression number(QStringLiteral("^[-+]?\\d+([.,]\\d+)?$"));
    static const QRegularExpression date(QStringLiteral("^\\d{1,2}\\.\\d{1,2}\\.\\d{2,4}$"));
    const QString text = title.trimmed();
    return number.match(text).hasMatch() || date.match(text).hasMatch();
}

// What the program puts into a reserved field, for the note on its column.
QString ReservedMeaning(const QString &name)
{
    // Called only for reserved titles. Any name other than НОМДОК or НД gets the template-name
    // meaning.
    const QString key = name.trimmed().toUpper();
    if (key == QStringLiteral("НОМДОК"))
        return QStringLiteral("номер документа");
    if (key == QStringLiteral("НД"))
        return QStringLiteral("название документа");
    return QStringLiteral("название шаблона");
}

} // namespace

qsizetype ImportCharacterCount(const QString &text)
{
    // A low surrogate right after a high surrogate is the second half of one code point and is not
    // counted, while a lone surrogate counts as one. For example, an emoji followed by 'a' is
    // three UTF-16 units and counts 2.
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))
            ++count;
    return count;
}

QString ImportProblem::Text() const
{
    // Row 0 means the whole table, so the text stands alone. Otherwise the row, and the column as
    // TableColumnName spells it, are put before the text.
    if (row <= 0)
        return text;
    if (column < 0)
        return QStringLiteral("Строка %1: %2").arg(row).arg(text);
    return QStringLiteral("Строка %1, столбец %2: %3").arg(row).arg(TableColumnName(column), text);
}

ImportPlanner::ImportPlanner(QList<ImportField> fields, QSet<int> existingNumbers, QString templateName,
                             ImportOptions options)
    : m_fields(std::move(fields))
    , m_taken(std::move(existingNumbers))
    , m_templateName(std::move(templateName))
    , m_options(options)
{
    // m_last starts at the largest number already taken, so that NextNumber continues after it.
    // With no documents it stays 0 and the first number given is 1.
    for (const int number : std::as_const(m_taken))
        m_last = qMax(m_last, number);
}

void ImportPlanner::Problem(qint64 row, int column, const QString &text, bool blocking)
{
    // Every problem is counted, and a blocking one blocks the plan for good. Only the first
    // kImportProblemsShown are kept, so ProblemCount can exceed the size of Problems.
    ++m_problemCount;
    m_blocked = m_blocked || blocking;
    if (m_problems.size() < kImportProblemsShown)
        m_problems.append({row, column, text, blocking});
}

QString ImportPlanner::Cell(const TableRow &row, int column) const
{
    // A column of -1 (a role the table lacks) or one past the end of a short row reads as empty
    // text.
    return column >= 0 && column < row.cells.size() ? row.cells.at(column) : QString();
}

void ImportPlanner::SetTitles(const TableRow &titles)
{
    // The 'T' tag and the NUL after each title keep the digest from confusing the title row with a
    // value row, or ['ab','c'] with ['a','bc'].
    m_digest.addData(QByteArrayView("T"));
    for (const QString &title : titles.cells)
        m_digest.addData(QByteArrayView(title.toUtf8() + '\0'));
    // Each of the template's fields starts without a column. Fields added below extend this list
    // in step with m_fields.
    m_fieldColumns = QList<int>(m_fields.size(), -1);
    bool matched = false;
    bool valueLike = false;
    for (int column = 0; column < titles.cells.size(); ++column) {
        ImportColumn entry;
        entry.column = column;
        entry.title = titles.cells.at(column).trimmed();
        const QString key = Key(entry.title);
        // A blank title gets no role and counts as no match. Its entry is still kept so that
        // m_columns stays indexed by column, which Row relies on when it looks for untitled
        // columns.
        if (key.isEmpty()) {
            m_columns << entry;
            continue;
        }
        valueLike = valueLike || LooksLikeValue(entry.title);
        int field = -1;
        // The first field whose folded name equals the key wins. It is looked up before the role
        // checks, so the reserved branch knows whether the template already has the field.
        for (int i = 0; i < m_fields.size() && field < 0; ++i)
            if (m_fields.at(i).name.toCaseFolded() == key)
                field = i;
        // Only the first «№» and the first «Название» take those roles. A second one falls through
        // to the later branches, so it may fill a field of that name or stay unmatched.
        if (IsNumberTitle(key) && m_numberColumn < 0) {
            entry.role = ImportColumn::Role::Number;
            m_numberColumn = column;
        } else if (IsNameTitle(key) && m_nameColumn < 0) {
            entry.role = ImportColumn::Role::Name;
            m_nameColumn = column;
        } else if (IsReservedField(key)) {
            // The program sets these values itself from the document; a
            // column for them would write what the next renumbering or
            // renaming contradicts. A template without the field gets it
            // when columns are added, so that it shows the value set.
            entry.role = ImportColumn::Role::Reserved;
            const QString name = entry.title.startsWith(QLatin1Char('&')) ? entry.title.mid(1).trimmed() : entry.title;
            Problem(titles.number, column,
                    QStringLiteral("столбец «%1» не загружается: значение поля %2 программа ставит сама (%3)")
                        .arg(entry.title, name.toUpper(), ReservedMeaning(name)),
                    false);
            // A reserved field the template lacks is added with id 0 and no column, so that Row
            // fills it from ReservedFieldValue. The check over m_fields also sees fields added for
            // earlier columns, so a repeated reserved title adds nothing.
            if (field < 0 && m_options.addUnmatched) {
                bool added = false;
                for (const ImportField &known : std::as_const(m_fields))
                    added = added || known.name.toCaseFolded() == key;
                if (!added) {
                    m_fields.append({0, name.toUpper(), 0});
                    m_fieldColumns.append(-1);
                }
            }
        } else if (field >= 0) {
            // A second column for the same field is left unloaded with a note, and the first
            // column keeps the field.
            if (m_fieldColumns.at(field) >= 0) {
                Problem(titles.number, column,
                        QStringLiteral("поле %1 уже заполняется из столбца %2, этот столбец не загружается")
                            .arg(m_fields.at(field).name, TableColumnName(m_fieldColumns.at(field))),
                        false);
            } else {
                entry.role = ImportColumn::Role::Field;
                entry.field = field;
                m_fieldColumns[field] = column;
            }
        } else if (m_options.addUnmatched && !LooksLikeValue(entry.title)) {
            const QString name = entry.title.startsWith(QLatin1Char('&')) ? entry.title.mid(1).trimmed() : entry.title;
            // A name longer than FieldNameLimit or with a space cannot become a field. The column
            // stays unmatched, and since Problem blocks by default, the load is refused.
            if (name.size() > FieldNameLimit() || name.contains(QLatin1Char(' '))) {
                entry.role = ImportColumn::Role::Unmatched;
                Problem(titles.number, column,
                        QStringLiteral("«%1» не может быть именем поля (не длиннее %2 символов, без пробелов)")
                            .arg(name)
                            .arg(FieldNameLimit()));
            } else {
                entry.role = ImportColumn::Role::Field;
                // The new field's index is the current size, so its column is appended at the same
                // index in m_fieldColumns.
                entry.field = static_cast<int>(m_fields.size());
                m_fields.append({0, name, 0});
                m_fieldColumns.append(column);
            }
        } else {
            entry.role = ImportColumn::Role::Unmatched;
        }
        // Only number, name and field roles count as a match; reserved and unmatched columns do
        // not.
        matched = matched || entry.role == ImportColumn::Role::Number || entry.role == ImportColumn::Role::Name
            || entry.role == ImportColumn::Role::Field;
        m_columns << entry;
    }
    // A first row of '1', 'Договор', '12.03.2024' matches nothing and '1' looks like a value, so
    // the table is refused as having no title row. Titles that merely match nothing give a
    // blocking problem instead.
    if (!matched && valueLike)
        throw TableReadError(QStringLiteral("В таблице нет строки заголовков: в строке %1 вместо названий "
                                            "столбцов значения. Первая строка должна содержать названия полей, "
                                            "«№» и «Название»")
                                 .arg(titles.number));
    if (!matched)
        Problem(titles.number, -1,
                QStringLiteral("ни один заголовок не совпадает с полем шаблона, «№» или «Название»"));
    // The operator's name column applies only when no «Название» was found. Its entry is not given
    // the name role when it already fills a field or gives numbers.
    if (m_nameColumn < 0 && m_options.nameColumn >= 0) {
        m_nameColumn = m_options.nameColumn;
        for (ImportColumn &entry : m_columns)
            if (entry.column == m_nameColumn && entry.role != ImportColumn::Role::Field
                && entry.role != ImportColumn::Role::Number)
                entry.role = ImportColumn::Role::Name;
    }
    // Row 0 and non-blocking: documents without names can still be loaded.
    if (m_nameColumn < 0)
        Problem(0, -1, QStringLiteral("В таблице нет столбца «Название»: документы будут без названий "
                                      "(выберите столбец для названий)"),
                false);
}

QStringList ImportPlanner::UnmatchedTitles() const
{
    QStringList titles;
    for (const ImportColumn &entry : m_columns)
        if (entry.role == ImportColumn::Role::Unmatched)
            titles << entry.title;
    return titles;
}

bool ImportPlanner::NextNumber(int &number)
{
    // Numbers follow on from the last one; a template without documents
    // starts at 1. Past the largest number the database takes there is none.
    while (m_last < std::numeric_limits<int>::max() && m_taken.contains(m_last + 1))
        ++m_last;
    // The loop stops either at a free number or at int's maximum, past which nothing can be given.
    // Example: with m_last 0 and taken {1, 2}, the loop moves m_last to 2 and 3 is given.
    if (m_last == std::numeric_limits<int>::max())
        return false;
    number = ++m_last;
    return true;
}

bool ImportPlanner::Row(const TableRow &row, ImportedDocument &document)
{
    // The row number goes into the digest too, so the same cells on another row give another
    // digest.
    m_digest.addData(QByteArrayView("R"));
    m_digest.addData(QByteArrayView(QByteArray::number(row.number)));
    for (const QString &cell : row.cells)
        m_digest.addData(QByteArrayView(cell.toUtf8() + '\0'));
    const qint64 before = m_problemCount;
    const bool blockedBefore = m_blocked;
    // The document is reset so that nothing from an earlier call survives in it.
    document = ImportedDocument();
    document.row = row.number;

    // The number: given, or following on from the last one.
    bool hasNumber = false;
    const QString numberText = Cell(row, m_numberColumn).trimmed();
    if (!numberText.isEmpty()) {
        bool ok = false;
        // toLongLong fails both for non-numbers and for whole numbers beyond qlonglong. The second
        // case is clamped to a qlonglong limit, so the range check reports it as out of range and
        // not as a non-number; '99999999999999999999' is refused with int's limits.
        qlonglong value = numberText.toLongLong(&ok);
        static const QRegularExpression whole(QStringLiteral("^[-+]?\\d+$"));
        if (!ok && whole.match(numberText).hasMatch())
            value = numberText.startsWith(QLatin1Char('-')) ? std::numeric_limits<qlonglong>::min()
                                                            : std::numeric_limits<qlonglong>::max();
        // value is 0 here only when the text was neither a qlonglong nor a whole number, as with
        // '12a' or '3,5'. Both number problems block the load.
        if (!ok && value == 0) {
            Problem(row.number, m_numberColumn,
                    QStringLiteral("номер «%1» не является целым числом").arg(numberText.left(40)));
        } else if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
            Problem(row.number, m_numberColumn,
                    QStringLiteral("номер «%1» вне пределов, которые принимает база (от %2 до %3)")
                        .arg(numberText.left(40))
                        .arg(std::numeric_limits<int>::min())
                        .arg(std::numeric_limits<int>::max()));
        } else {
            document.number = static_cast<int>(value);
            hasNumber = true;
        }
    }
    document.name = Cell(row, m_nameColumn).trimmed();
    // The name is measured in code points; a name that is too long is a blocking problem and is
    // never cut.
    if (ImportCharacterCount(document.name) > kImportNameLimit)
        Problem(row.number, m_nameColumn,
                QStringLiteral("название длиннее %1 символов (%2), оно не сокращается")
                    .arg(kImportNameLimit)
                    .arg(ImportCharacterCount(document.name)));
    // values gets one entry per field in the plan's order. A field without a column gets an empty
    // entry here, and reserved fields are filled at the end.
    for (int i = 0; i < m_fields.size(); ++i) {
        const int column = m_fieldColumns.value(i, -1);
        QString value = Cell(row, column);
        const qsizetype length = ImportCharacterCount(value);
        if (length > kImportValueLimit)
            Problem(row.number, column,
                    QStringLiteral("значение поля %1 длиннее %2 символов (%3), оно не сокращается")
                        .arg(m_fields.at(i).name)
                        .arg(kImportValueLimit)
                        .arg(length));
        document.values << value;
    }
    // A column with values but no title loads nothing; the first of its
    // values is named once, so that the operator sees what is left out.
    for (int column = 0; column < row.cells.size(); ++column) {
        // The name column is passed over because an operator-chosen name column may have no title.
        // Each untitled column is noted only at its first non-blank value.
        if (column == m_nameColumn || m_untitledNoted.contains(column) || row.cells.at(column).trimmed().isEmpty())
            continue;
        // A column past the title row's end has no entry and counts as untitled.
        if (column < m_columns.size() && !m_columns.at(column).title.isEmpty())
            continue;
        m_untitledNoted.insert(column);
        Problem(row.number, column,
                QStringLiteral("у столбца нет заголовка, его значения не загружаются (первое: «%1»)")
                    .arg(row.cells.at(column).trimmed().left(40)),
                false);
    }
    // A blocking problem in this row or any earlier one keeps the row from becoming a document.
    // The row's text and problems above were still recorded, so later rows are still checked and
    // digested.
    if (m_blocked && !blockedBefore) {
        Q_UNUSED(before);
        return false;
    }
    if (m_blocked)
        return false;

    // Duplicates are checked against the template's numbers and the numbers of earlier rows, since
    // each accepted number joins m_taken below.
    if (hasNumber && m_taken.contains(document.number)) {
        if (m_options.duplicates == DuplicateChoice::Skip) {
            Problem(row.number, m_numberColumn,
                    QStringLiteral("номер %1 уже есть у документа шаблона или строки выше, строка пропускается")
                        .arg(document.number),
                    false);
            // A skipped row is counted apart from the problems, and its note does not block the
            // load.
            ++m_skipped;
            return false;
        }
        // With NextFree the new number follows m_last, not the given number. Example: with taken
        // {1,2,3,10}, a row giving 2 gets 11.
        const int given = document.number;
        if (!NextNumber(document.number)) {
            Problem(row.number, m_numberColumn,
                    QStringLiteral("номер %1 уже есть, а следующего свободного нет: %2 - наибольший номер, "
                                   "который принимает база")
                        .arg(given)
                        .arg(std::numeric_limits<int>::max()));
            return false;
        }
        Problem(row.number, m_numberColumn,
                QStringLiteral("номер %1 уже есть у документа шаблона или строки выше, дан номер %2")
                    .arg(given)
                    .arg(document.number),
                false);
    } else if (!hasNumber && !NextNumber(document.number)) {
        Problem(row.number, m_numberColumn,
                QStringLiteral("следующего номера нет: %1 - наибольший номер, который принимает база")
                    .arg(std::numeric_limits<int>::max()));
        return false;
    }
    // Recording the number makes a later row with the same number a duplicate and keeps NextNumber
    // from reusing it. A given number above m_last moves the sequence on, so rows without numbers
    // continue after it.
    m_taken.insert(document.number);
    m_last = qMax(m_last, document.number);

    // Reserved fields without a column of their own get what a new value row gets.
    for (int i = 0; i < m_fields.size(); ++i) {
        // Only fields without a column are filled. Where ReservedFieldValue gives a null string,
        // the field keeps its empty value.
        if (m_fieldColumns.value(i, -1) >= 0)
            continue;
        const QString value = ReservedFieldValue(m_fields.at(i).name, {document.number, document.name, m_templateName});
        if (!value.isNull())
            document.values[i] = value;
    }
    return true;
}
