/*
 * Lists the copies of the working database and lets the user make a copy, restore the selected one
 * or open the folder that holds them. Each action builds a fresh TDatabaseBackup through Backup()
 * from the current path, Clock and backup policy. Refresh() reads the copies into m_copies, and
 * grid row i always shows m_copies[i], which RestoreSelected relies on. SetDatabase must come
 * first, because it sets the path and server and fills the grid. With a server set, restoring
 * stays disabled and copies go through MakeServerCopy. Failures become message boxes built from
 * MessageOf.
 */
#include "ui/backups_window.h"

#include "common/message_boxes.h"
#include "ui/widgets/ui_helpers.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// An OrmenaError supplies its own message text; any other exception falls back to what(), read as
// UTF-8.
QString MessageOf(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const OrmenaError *>(&error))
        return own->Message();
    return QString::fromUtf8(error.what());
}

} // namespace

TfBackups::TfBackups(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("fBackups"));
    setWindowTitle(QStringLiteral("Резервные копии"));
    resize(620, 400);

    Grid = new QTableWidget(0, 3, this);
    Grid->setObjectName(QStringLiteral("GridBackups"));
    Grid->setHorizontalHeaderLabels({QStringLiteral("Дата"), QStringLiteral("Размер"), QStringLiteral("Документов")});
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->verticalHeader()->hide();
    Grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);

    btnCreate = new QPushButton(QStringLiteral("&Создать копию сейчас"), this);
    btnCreate->setObjectName(QStringLiteral("btnCreate"));
    btnRestore = new QPushButton(QStringLiteral("&Восстановить"), this);
    btnRestore->setObjectName(QStringLiteral("btnRestore"));
    btnOpenFolder = new QPushButton(QStringLiteral("&Открыть папку"), this);
    btnOpenFolder->setObjectName(QStringLiteral("btnOpenFolder"));
    btnClose = new QPushButton(QStringLiteral("&Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnCreate);
    buttons->addWidget(btnRestore);
    buttons->addWidget(btnOpenFolder);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Grid);
    layout->addWidget(lblStatus);
    layout->addLayout(buttons);

    connect(btnCreate, &QPushButton::clicked, this, [this] { RunHandler([this] { CreateCopy(); }); });
    connect(btnRestore, &QPushButton::clicked, this, [this] { RunHandler([this] { RestoreSelected(); }); });
    connect(btnOpenFolder, &QPushButton::clicked, this, [this] { RunHandler([this] { OpenFolder(); }); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    // Restore is enabled only for a file database with a row selected; a server database gets the
    // tooltip set in SetDatabase instead.
    connect(Grid, &QTableWidget::itemSelectionChanged, this,
            [this] { btnRestore->setEnabled(m_server.isEmpty() && Grid->currentRow() >= 0); });
}

TfBackups::~TfBackups() = default;

void TfBackups::SetDatabase(const QString &databasePath, const QString &server)
{
    m_databasePath = databasePath;
    m_server = server;
    btnRestore->setToolTip(m_server.isEmpty() ? QString()
                                              : QStringLiteral("База данных на сервере восстанавливается средствами "
                                                               "сервера (см. руководство администратора)."));
    // Refreshing here makes the grid show the new database's copies straight away.
    Refresh();
}

TDatabaseBackup TfBackups::Backup() const
{
    // No backup object is kept between actions: each call takes m_databasePath, Clock and
    // BackupPolicyFromSettings() as they are at that moment.
    return TDatabaseBackup(m_databasePath, Clock, BackupPolicyFromSettings());
}

void TfBackups::ShowStatus(const QString &text)
{
    lblStatus->setText(text);
    // The label is always updated; the main window's status bar only when a handler is set.
    if (StatusHandler)
        StatusHandler(text);
}

void TfBackups::Refresh()
{
    // Rows are created in m_copies order, so an index from the grid is also an index into
    // m_copies.
    m_copies = Backup().Copies(true);
    Grid->setRowCount(int(m_copies.size()));
    const QLocale russian(QLocale::Russian);
    for (int row = 0; row < m_copies.size(); ++row) {
        const BackupCopy &copy = m_copies.at(row);
        // The copy a restore kept and one named later than now say so beside their date.
        QString dateText = BackupDateText(copy.made);
        if (copy.beforeRestore)
            dateText += QStringLiteral(" (перед восстановлением)");
        if (copy.futureDated)
            dateText += QStringLiteral(" (дата в будущем)");
        auto *date = new QTableWidgetItem(dateText);
        date->setToolTip(QDir::toNativeSeparators(copy.path));
        Grid->setItem(row, 0, date);
        // One decimal in 1024-based units with Russian number formatting, so 1 572 864 bytes is
        // shown as 1,5 megabytes.
        auto *size = new QTableWidgetItem(russian.formattedDataSize(copy.size, 1, QLocale::DataSizeTraditionalFormat));
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Grid->setItem(row, 1, size);
        // A negative count means the copy's documents could not be counted, shown as "не
        // читается".
        auto *documents = new QTableWidgetItem(copy.documents >= 0 ? QString::number(copy.documents)
                                                                   : QStringLiteral("не читается"));
        documents->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Grid->setItem(row, 2, documents);
    }
    if (!m_copies.isEmpty())
        Grid->selectRow(0);
    // Set directly rather than left to itemSelectionChanged, which does not fire when the list is
    // empty or the selection stays the same.
    btnRestore->setEnabled(m_server.isEmpty() && !m_copies.isEmpty() && Grid->currentRow() >= 0);
    QStringList notes;
    if (!m_databasePath.isEmpty())
        notes.append(Backup().FolderNotice());
    bool future = false;
    // One note covers every future-dated copy, however many there are.
    for (const BackupCopy &copy : std::as_const(m_copies))
        future = future || copy.futureDated;
    if (future)
        notes.append(QStringLiteral("Есть копии, названные датой позже текущей: часы компьютера были переведены или "
                                    "файл назван вручную. Такие копии не удаляются при чистке и не считаются "
                                    "последними; удалите их вручную, если они не нужны."));
    if (m_copies.isEmpty())
        notes.append(QStringLiteral("Копий пока нет. Программа делает их сама: при первом запуске за день и "
                                    "при выходе после изменений."));
    // Drops empty notes, such as an empty FolderNotice(), so the label has no blank lines; with no
    // notes left the label keeps its earlier text.
    notes.removeAll(QString());
    if (!notes.isEmpty())
        lblStatus->setText(notes.join(QLatin1Char('\n')));
}

void TfBackups::CreateCopy()
{
    QElapsedTimer timer;
    timer.start();
    try {
        if (m_server.isEmpty())
            Backup().MakeCopy();
        else
            Backup().MakeServerCopy(m_server);
    } catch (const std::exception &error) {
        ShowMessageBox(QStringLiteral("Резервная копия не создана.\r") + MessageOf(error), QStringLiteral("Ошибка!"),
                       mkError);
        // The list is read again after a failure too, so it matches what is on disk after the
        // attempt.
        Refresh();
        return;
    }
    Refresh();
    // The note on elapsed milliseconds is set after Refresh, so Refresh's notes do not overwrite
    // it.
    ShowStatus(BackupTimeNote(timer.elapsed()));
}

void TfBackups::RestoreSelected()
{
    const int row = Grid->currentRow();
    // The public method checks again for itself, returning without a word for a server database,
    // no selection or a row outside m_copies.
    if (!m_server.isEmpty() || row < 0 || row >= m_copies.size())
        return;
    // Copied, because the Refresh below replaces m_copies while chosen.made is still needed for
    // the messages.
    const BackupCopy chosen = m_copies.at(row);
    if (!AskYesNo(QStringLiteral("Восстановить базу данных из копии от %1?\r"
                                 "Текущий файл сначала будет сохранён как ещё одна копия, так что восстановление "
                                 "можно отменить.")
                      .arg(BackupDateText(chosen.made)),
                  QStringLiteral("Восстановление базы данных")))
        return;
    QString saved;
    QString failure;
    try {
        // BeforeRestore sits inside the try: if it throws, Restore is not attempted and the error
        // is reported like a failed restore.
        if (BeforeRestore)
            BeforeRestore();
        // Restore returns the path where the replaced file was kept as a copy; only its file name
        // is shown.
        saved = Backup().Restore(chosen.path);
    } catch (const std::exception &error) {
        failure = MessageOf(error);
    }
    // The program opens the database again whether the copy is in place or not.
    if (AfterRestore)
        AfterRestore();
    // Refreshing after AfterRestore lists the copy that holds the previous file.
    Refresh();
    if (!failure.isEmpty()) {
        ShowMessageBox(QStringLiteral("Восстановить базу данных из копии не удалось.\r") + failure,
                       QStringLiteral("Ошибка!"), mkError);
        return;
    }
    ShowStatus(QStringLiteral("База данных восстановлена из копии от %1. Прежний файл сохранён как копия %2; "
                              "она не удаляется при чистке копий, удалите её вручную, когда она станет не нужна.")
                   .arg(BackupDateText(chosen.made), QFileInfo(saved).fileName()));
}

void TfBackups::OpenFolder()
{
    QString folder;
    try {
        // If the folder cannot be determined, the error is shown and nothing is opened.
        folder = BackupPlaceOf(m_databasePath, true).folder;
    } catch (const std::exception &error) {
        ShowMessageBox(MessageOf(error), QStringLiteral("Ошибка!"), mkError);
        return;
    }
    // A set handler takes the place of the desktop call entirely.
    if (OpenFolderHandler) {
        OpenFolderHandler(folder);
        return;
    }
    // openUrl returning false is the only failure reported here; the path is shown with native
    // separators.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        ShowMessageBox(QStringLiteral("Не удалось открыть папку\r") + QDir::toNativeSeparators(folder),
                       QStringLiteral("Ошибка!"), mkError);
}
