/*
 * Keeps the import request and the preview that PreviewTableImport returns for it, and shows that
 * preview without writing anything. The constructor sets the template and path, lays out the
 * widgets and calls Refresh, which reads the preview again and refills every widget from it. A
 * change to any option goes through OptionsChanged, which copies the widgets into the request and
 * refreshes; m_filling stops the widgets' own change signals from doing the same while Refresh
 * fills them. Load confirms a large load, writes through LoadTableImport with the preview's digest
 * and closes the dialog as accepted.
 */
#include "ui/table_import_dialog.h"

#include "common/errors.h"
#include "common/message_boxes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

TfTableImport::TfTableImport(DbConnection &connection, int templateId, const QString &templateName,
                             const QString &path, QWidget *parent)
    : QDialog(parent), m_connection(connection)
{
    setWindowTitle(QStringLiteral("Загрузка документов из таблицы"));
    setObjectName(QStringLiteral("fTableImport"));
    resize(900, 640);
    m_request.templateId = templateId;
    m_request.path = path;

    auto *layout = new QVBoxLayout(this);
    // Both values are HTML-escaped because the label renders the bold tag, so a name holding "<"
    // shows as text.
    auto *heading = new QLabel(QStringLiteral("Шаблон: <b>%1</b><br>Таблица: %2")
                                   .arg(templateName.toHtmlEscaped(),
                                        QDir::toNativeSeparators(path).toHtmlEscaped()),
                               this);
    layout->addWidget(heading);
    auto *form = new QFormLayout;
    SheetBox = new QComboBox(this);
    SheetBox->setObjectName(QStringLiteral("SheetBox"));
    form->addRow(QStringLiteral("Лист:"), SheetBox);
    NameColumnBox = new QComboBox(this);
    NameColumnBox->setObjectName(QStringLiteral("NameColumnBox"));
    form->addRow(QStringLiteral("Названия документов из столбца:"), NameColumnBox);
    DuplicatesBox = new QComboBox(this);
    DuplicatesBox->setObjectName(QStringLiteral("DuplicatesBox"));
    // Item order matters: OptionsChanged maps index 1 to NextFree and any other index to Skip.
    DuplicatesBox->addItem(QStringLiteral("пропустить строку"));
    DuplicatesBox->addItem(QStringLiteral("дать следующий свободный номер"));
    form->addRow(QStringLiteral("Номер, который уже есть:"), DuplicatesBox);
    layout->addLayout(form);
    ColumnsLabel = new QLabel(this);
    ColumnsLabel->setObjectName(QStringLiteral("ColumnsLabel"));
    ColumnsLabel->setWordWrap(true);
    layout->addWidget(ColumnsLabel);
    AddFieldsBox = new QCheckBox(this);
    AddFieldsBox->setObjectName(QStringLiteral("AddFieldsBox"));
    layout->addWidget(AddFieldsBox);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    RowsGrid = new QTableWidget(splitter);
    RowsGrid->setObjectName(QStringLiteral("RowsGrid"));
    RowsGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RowsGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    RowsGrid->verticalHeader()->setVisible(false);
    auto *problemsBox = new QWidget(splitter);
    auto *problemsLayout = new QVBoxLayout(problemsBox);
    problemsLayout->setContentsMargins(0, 0, 0, 0);
    problemsLayout->addWidget(new QLabel(QStringLiteral("<b>Замечания и ошибки</b>"), problemsBox));
    ProblemsList = new QListWidget(problemsBox);
    ProblemsList->setObjectName(QStringLiteral("ProblemsList"));
    problemsLayout->addWidget(ProblemsList);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);
    SummaryLabel = new QLabel(this);
    SummaryLabel->setObjectName(QStringLiteral("SummaryLabel"));
    SummaryLabel->setWordWrap(true);
    layout->addWidget(SummaryLabel);
    auto *buttons = new QDialogButtonBox(this);
    LoadButton = buttons->addButton(QStringLiteral("Загрузить"), QDialogButtonBox::AcceptRole);
    LoadButton->setObjectName(QStringLiteral("LoadButton"));
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);

    // Load is reached only from this click, and the dialog closes only when Load calls accept; an
    // OrmenaError shows a message and leaves the window open with its options.
    connect(LoadButton, &QPushButton::clicked, this, [this] {
        try {
            Load();
        } catch (const OrmenaError &error) {
            ShowMessageBox(error.Message(), QStringLiteral("Ошибка загрузки"), mkError);
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    for (QComboBox *box : {SheetBox, NameColumnBox, DuplicatesBox})
        connect(box, &QComboBox::currentIndexChanged, this, &TfTableImport::OptionsChanged);
    connect(AddFieldsBox, &QCheckBox::toggled, this, &TfTableImport::OptionsChanged);

    // Nothing here catches an exception from the first read, so it leaves the constructor and the
    // caller gets it before the dialog is shown.
    Refresh();
}

void TfTableImport::OptionsChanged()
{
    if (m_filling)
        return;
    // Item 0, "(первый лист)", is stored as an empty sheet name.
    const QString sheet = SheetBox->currentIndex() > 0 ? SheetBox->currentText() : QString();
    if (sheet != m_request.sheet) {
        // Another sheet has other columns: the name column is chosen anew.
        m_request.options.nameColumn = -1;
    } else {
        // Item 0, "(без названий)", carries no data, which gives -1.
        m_request.options.nameColumn = NameColumnBox->currentData().isValid() ? NameColumnBox->currentData().toInt() : -1;
    }
    m_request.sheet = sheet;
    m_request.options.duplicates = DuplicatesBox->currentIndex() == 1 ? DuplicateChoice::NextFree : DuplicateChoice::Skip;
    m_request.options.addUnmatched = AddFieldsBox->isChecked();
    // On a failed read the request keeps the new options while the widgets still show the last
    // preview.
    try {
        Refresh();
    } catch (const OrmenaError &error) {
        ShowMessageBox(error.Message(), QStringLiteral("Ошибка чтения таблицы"), mkError);
    }
}

void TfTableImport::Refresh()
{
    m_preview = PreviewTableImport(m_connection, m_request);
    // Declared after the read, so a read that throws leaves m_filling false; otherwise it stays
    // true until Refresh returns, and the clear, addItem and setCurrentIndex calls below do not
    // re-enter OptionsChanged.
    const QScopedValueRollback<bool> filling(m_filling, true);

    // The sheet list is rebuilt only when its size changed, e.g. 3 sheets need 4 items; keeping
    // the list keeps the operator's chosen sheet.
    if (SheetBox->count() != m_preview.sheets.size() + 1) {
        SheetBox->clear();
        SheetBox->addItem(QStringLiteral("(первый лист)"));
        for (const QString &sheet : std::as_const(m_preview.sheets))
            SheetBox->addItem(sheet);
    }
    SheetBox->setEnabled(m_preview.sheets.size() > 1);

    bool hasNameColumn = false;
    int nameColumn = m_request.options.nameColumn;
    QStringList matched;
    NameColumnBox->clear();
    NameColumnBox->addItem(QStringLiteral("(без названий)"));
    for (const ImportColumn &column : std::as_const(m_preview.columns)) {
        // A Name column other than the one the request chose becomes the shown choice and locks
        // the box; when it equals the request's choice, the box stays enabled.
        if (column.role == ImportColumn::Role::Name && m_request.options.nameColumn != column.column) {
            hasNameColumn = true;
            nameColumn = column.column;
        }
        if (column.role == ImportColumn::Role::Field)
            matched << column.title;
        // Untitled columns and Number columns are not offered as names.
        if (!column.title.isEmpty() && column.role != ImportColumn::Role::Number)
            NameColumnBox->addItem(column.title, column.column);
    }
    // findData returns -1 when no item carries nameColumn, for instance -1 itself, and qMax turns
    // that into item 0.
    NameColumnBox->setCurrentIndex(qMax(0, NameColumnBox->findData(nameColumn)));
    NameColumnBox->setEnabled(!hasNameColumn);

    ColumnsLabel->setText(QStringLiteral("Столбцы для полей: %1").arg(matched.isEmpty() ? QStringLiteral("нет") : matched.join(QStringLiteral(", "))));
    const QStringList unmatched = m_preview.unmatched;
    // With no unmatched columns and the box unchecked, the text says all columns match; when it is
    // checked with none left, the text points to the fields marked «(новое)» in the grid.
    AddFieldsBox->setText(unmatched.isEmpty() && !AddFieldsBox->isChecked()
                              ? QStringLiteral("Все столбцы совпадают с полями шаблона")
                              : QStringLiteral("Добавить в поля шаблона столбцы без поля: %1")
                                    .arg(unmatched.isEmpty() ? QStringLiteral("отмечены «(новое)»") : unmatched.join(QStringLiteral(", "))));
    // A checked box stays enabled so it can be cleared even when the preview lists no unmatched
    // columns.
    AddFieldsBox->setEnabled(!unmatched.isEmpty() || AddFieldsBox->isChecked());

    // The rows as documents: number, name, then every field.
    QStringList titles = {QStringLiteral("Строка"), QStringLiteral("№"), QStringLiteral("Название")};
    for (const ImportField &field : std::as_const(m_preview.fields))
        titles << (field.id == 0 ? field.name + QStringLiteral(" (новое)") : field.name);
    RowsGrid->clear();
    RowsGrid->setColumnCount(static_cast<int>(titles.size()));
    RowsGrid->setHorizontalHeaderLabels(titles);
    RowsGrid->setRowCount(static_cast<int>(m_preview.rows.size()));
    for (int r = 0; r < m_preview.rows.size(); ++r) {
        const ImportedDocument &document = m_preview.rows.at(r);
        QStringList cells = {QString::number(document.row), QString::number(document.number), document.name};
        cells << document.values;
        // Cells past the titles are dropped: with 2 fields, a row with 3 values fills 5 columns
        // and loses its last value.
        for (int c = 0; c < cells.size() && c < titles.size(); ++c)
            RowsGrid->setItem(r, c, new QTableWidgetItem(cells.at(c)));
    }
    RowsGrid->resizeColumnsToContents();

    ProblemsList->clear();
    for (const ImportProblem &problem : std::as_const(m_preview.problems)) {
        // Carriage returns become spaces so each problem reads as one line.
        auto *item = new QListWidgetItem((problem.blocking ? QStringLiteral("Ошибка. ") : QStringLiteral("Замечание. "))
                                             + QString(problem.Text()).replace(QLatin1Char('\r'), QLatin1Char(' ')),
                                         ProblemsList);
        if (problem.blocking)
            item->setForeground(Qt::darkRed);
    }
    // The preview may list fewer problems than it counts: 120 counted with 100 listed adds "… и
    // ещё 20".
    if (m_preview.problemCount > m_preview.problems.size())
        ProblemsList->addItem(QStringLiteral("… и ещё %1").arg(m_preview.problemCount - m_preview.problems.size()));

    QString summary = QStringLiteral("Будет добавлено документов: %1").arg(m_preview.documents);
    if (m_preview.skipped > 0)
        summary += QStringLiteral(", пропущено строк: %1").arg(m_preview.skipped);
    // The grid may show only the first rows of the documents to be added.
    if (m_preview.rows.size() < m_preview.documents)
        summary += QStringLiteral(" (показаны первые %1)").arg(m_preview.rows.size());
    if (m_preview.large)
        summary += QStringLiteral(". Это больше %1: перед загрузкой программа спросит подтверждение").arg(kImportDocumentLimit);
    // A blocking problem replaces the whole summary.
    if (m_preview.blocked)
        summary = QStringLiteral("Загрузка невозможна: исправьте ошибки в таблице и откройте её снова.");
    SummaryLabel->setText(summary);
    // Load is enabled only when nothing blocks and at least one document would be added.
    LoadButton->setEnabled(!m_preview.blocked && m_preview.documents > 0);
}

void TfTableImport::Load()
{
    // A table past the limit is loaded only when the operator says so; No
    // (and Esc) leaves the window open with nothing written.
    m_request.allowLarge = m_preview.large
        && AskYesNo(LargeImportText(m_preview.documents) + QStringLiteral(".\rЗагрузить все?"),
                    QStringLiteral("Загрузка документов"));
    if (m_preview.large && !m_request.allowLarge)
        return;
    // LoadTableImport gets the preview's digest along with the request; the count it returns is
    // what Added reports.
    m_added = LoadTableImport(m_connection, m_request, m_preview.digest);
    ShowMessageBox(QStringLiteral("Добавлено документов: %1").arg(m_added), QStringLiteral("Загрузка документов"),
                   mkInformation);
    // Accepting closes the dialog only after the write; the main window refreshes its lists only
    // when Added is above 0.
    accept();
}
