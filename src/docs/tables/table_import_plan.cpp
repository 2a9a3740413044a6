#include "docs/tables/table_import_plan.h"

#include "docs/inspection/template_marker_fields.h"

#include <QDate>
#include <QRegularExpression>

#include <limits>

namespace {

QString Key(const QString &title)
{
    QString text = title.trimmed();
    if (text.startsWith(QLatin1Char('&')))
        text = text.mid(1).trimmed();
    return text.toCaseFolded();
}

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
    static const QRegularExpression number(QStringLiteral("^[-+]?\\d+([.,]\\d+)?$"));
    static const QRegularExpression date(QStringLiteral("^\\d{1,2}\\.\\d{1,2}\\.\\d{2,4}$"));
    const QString text = title.trimmed();
    return number.match(text).hasMatch() || date.match(text).hasMatch();
}

} // namespace

QString ImportProblem::Text() const
{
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
    for (const int number : std::as_const(m_taken))
        m_last = qMax(m_last, number);
}

void ImportPlanner::Problem(qint64 row, int column, const QString &text, bool blocking)
{
    ++m_problemCount;
    m_blocked = m_blocked || blocking;
    if (m_problems.size() < kImportProblemsShown)
        m_problems.append({row, column, text, blocking});
}

QString ImportPlanner::Cell(const TableRow &row, int column) const
{
    return column >= 0 && column < row.cells.size() ? row.cells.at(column) : QString();
}

void ImportPlanner::SetTitles(const TableRow &titles)
{
    m_digest.addData(QByteArrayView("T"));
    for (const QString &title : titles.cells)
        m_digest.addData(QByteArrayView(title.toUtf8() + '\0'));
    m_fieldColumns = QList<int>(m_fields.size(), -1);
    bool matched = false;
    bool valueLike = false;
    for (int column = 0; column < titles.cells.size(); ++column) {
        ImportColumn entry;
        entry.column = column;
        entry.title = titles.cells.at(column).trimmed();
        const QString key = Key(entry.title);
        if (key.isEmpty()) {
            m_columns << entry;
            continue;
        }
        valueLike = valueLike || LooksLikeValue(entry.title);
        int field = -1;
        for (int i = 0; i < m_fields.size() && field < 0; ++i)
            if (m_fields.at(i).name.toCaseFolded() == key)
                field = i;
        if (IsNumberTitle(key) && m_numberColumn < 0) {
            entry.role = ImportColumn::Role::Number;
            m_numberColumn = column;
        } else if (IsNameTitle(key) && m_nameColumn < 0) {
            entry.role = ImportColumn::Role::Name;
            m_nameColumn = column;
        } else if (field >= 0) {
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
            if (name.size() > FieldNameLimit() || name.contains(QLatin1Char(' '))) {
                entry.role = ImportColumn::Role::Unmatched;
                Problem(titles.number, column,
                        QStringLiteral("«%1» не может быть именем поля (не длиннее %2 символов, без пробелов)")
                            .arg(name)
                            .arg(FieldNameLimit()));
            } else {
                entry.role = ImportColumn::Role::Field;
                entry.field = static_cast<int>(m_fields.size());
                m_fields.append({0, name, 0});
                m_fieldColumns.append(column);
            }
        } else {
            entry.role = ImportColumn::Role::Unmatched;
        }
        matched = matched || entry.role == ImportColumn::Role::Number || entry.role == ImportColumn::Role::Name
            || entry.role == ImportColumn::Role::Field;
        m_columns << entry;
    }
    if (!matched && valueLike)
        throw TableReadError(QStringLiteral("В таблице нет строки заголовков: в строке %1 вместо названий "
                                            "столбцов значения. Первая строка должна содержать названия полей, "
                                            "«№» и «Название»")
                                 .arg(titles.number));
    if (!matched)
        Problem(titles.number, -1,
                QStringLiteral("ни один заголовок не совпадает с полем шаблона, «№» или «Название»"));
    if (m_nameColumn < 0 && m_options.nameColumn >= 0) {
        m_nameColumn = m_options.nameColumn;
        for (ImportColumn &entry : m_columns)
            if (entry.column == m_nameColumn && entry.role != ImportColumn::Role::Field
                && entry.role != ImportColumn::Role::Number)
                entry.role = ImportColumn::Role::Name;
    }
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

int ImportPlanner::NextNumber()
{
    // Numbers follow on from the last one; a template without documents starts at 1.
    while (m_taken.contains(m_last + 1))
        ++m_last;
    return ++m_last;
}

bool ImportPlanner::Row(const TableRow &row, ImportedDocument &document)
{
    m_digest.addData(QByteArrayView("R"));
    m_digest.addData(QByteArrayView(QByteArray::number(row.number)));
    for (const QString &cell : row.cells)
        m_digest.addData(QByteArrayView(cell.toUtf8() + '\0'));
    const qint64 before = m_problemCount;
    const bool blockedBefore = m_blocked;
    document = ImportedDocument();
    document.row = row.number;

    // The number: given, or following on from the last one.
    bool hasNumber = false;
    const QString numberText = Cell(row, m_numberColumn).trimmed();
    if (!numberText.isEmpty()) {
        bool ok = false;
        const qlonglong value = numberText.toLongLong(&ok);
        if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
            Problem(row.number, m_numberColumn,
                    QStringLiteral("номер «%1» не является целым числом").arg(numberText.left(40)));
        } else {
            document.number = static_cast<int>(value);
            hasNumber = true;
        }
    }
    document.name = Cell(row, m_nameColumn).trimmed();
    if (document.name.size() > kImportNameLimit)
        Problem(row.number, m_nameColumn,
                QStringLiteral("название длиннее %1 символов (%2), оно не сокращается")
                    .arg(kImportNameLimit)
                    .arg(document.name.size()));
    for (int i = 0; i < m_fields.size(); ++i) {
        const int column = m_fieldColumns.value(i, -1);
        QString value = Cell(row, column);
        if (value.size() > kImportValueLimit)
            Problem(row.number, column,
                    QStringLiteral("значение поля %1 длиннее %2 символов (%3), оно не сокращается")
                        .arg(m_fields.at(i).name)
                        .arg(kImportValueLimit)
                        .arg(value.size()));
        document.values << value;
    }
    if (m_blocked && !blockedBefore) {
        Q_UNUSED(before);
        return false;
    }
    if (m_blocked)
        return false;

    if (hasNumber && m_taken.contains(document.number)) {
        if (m_options.duplicates == DuplicateChoice::Skip) {
            Problem(row.number, m_numberColumn,
                    QStringLiteral("номер %1 уже есть у документа шаблона или строки выше, строка пропускается")
                        .arg(document.number),
                    false);
            ++m_skipped;
            return false;
        }
        const int given = document.number;
        document.number = NextNumber();
        Problem(row.number, m_numberColumn,
                QStringLiteral("номер %1 уже есть у документа шаблона или строки выше, дан номер %2")
                    .arg(given)
                    .arg(document.number),
                false);
    } else if (!hasNumber) {
        document.number = NextNumber();
    }
    m_taken.insert(document.number);
    m_last = qMax(m_last, document.number);

    // Reserved fields without a column of their own get what a new value row gets.
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fieldColumns.value(i, -1) >= 0)
            continue;
        const QString name = m_fields.at(i).name.trimmed().toUpper();
        if (name == QStringLiteral("НОМДОК"))
            document.values[i] = QString::number(document.number);
        else if (name == QStringLiteral("НД"))
            document.values[i] = document.name;
        else if (name == QStringLiteral("НШ"))
            document.values[i] = m_templateName.trimmed();
    }
    return true;
}
