/*
 * Builds a modal dialog that collects which documents of a template to produce, the target folder
 * and the output format, and hands them out as a BatchChoice through Choice(). The constructor
 * builds the widgets, and RestoreChoice then fills the folder and format from the per-user
 * settings key. accept refuses an empty folder; otherwise SaveChoice writes the folder and format
 * back before the dialog closes. The folder box shows native separators, while the stored and
 * returned folder uses forward slashes. The Browse button reaches the folder picker only through
 * the replaceable ChooseFolder function.
 */
#include "ui/batch_production_dialog.h"

#include "common/message_boxes.h"
#include "common/settings_store.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Where the operator's last choice is kept (the per-user settings store).
const QString kBatchKey = QStringLiteral("Batch");
// Value names under the Batch key; RestoreChoice and SaveChoice must use the same names or the
// last choice does not come back.
const QString kFolderValue = QStringLiteral("Folder");
const QString kFormatValue = QStringLiteral("Format");

} // namespace

TfBatchProduction::TfBatchProduction(const QString &templateName, const QString &templateExtension, int allCount,
                                     const QList<int> &selectedIds, QWidget *parent)
    : QDialog(parent), m_selectedIds(selectedIds)
{
    setObjectName(QStringLiteral("fBatchProduction"));
    setWindowTitle(QStringLiteral("Сформировать документы шаблона"));
    // The default picker. The button's slot calls it through the member at click time, so a
    // function assigned after construction replaces it.
    ChooseFolder = [](QWidget *owner, const QString &start) {
        return QFileDialog::getExistingDirectory(owner, QStringLiteral("Папка для документов"), start);
    };

    auto *which = new QGroupBox(QStringLiteral("Шаблон \"%1\"").arg(templateName), this);
    rbAll = new QRadioButton(QStringLiteral("Все документы шаблона (%1)").arg(allCount), which);
    rbSelected = new QRadioButton(QStringLiteral("Выбранные в списке (%1)").arg(selectedIds.size()), which);
    // With no selection the second button cannot be picked. The default checks it only for two or
    // more ids, so a single selected id still starts at "all documents".
    rbSelected->setEnabled(!selectedIds.isEmpty());
    (selectedIds.size() > 1 ? rbSelected : rbAll)->setChecked(true);
    auto *whichLayout = new QVBoxLayout(which);
    whichLayout->addWidget(rbAll);
    whichLayout->addWidget(rbSelected);

    EditFolder = new QLineEdit(this);
    EditFolder->setObjectName(QStringLiteral("EditFolder"));
    btnFolder = new QPushButton(QStringLiteral("Обзор..."), this);
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(EditFolder, 1);
    folderRow->addWidget(btnFolder);
    connect(btnFolder, &QPushButton::clicked, this, [this] {
        // The picker starts at the typed folder, or at the home folder when the box is blank or
        // holds only spaces. A cancelled picker returns empty text, which leaves the box as it
        // was.
        const QString chosen = ChooseFolder(this, EditFolder->text().trimmed().isEmpty() ? QDir::homePath()
                                                                                         : EditFolder->text());
        if (!chosen.isEmpty())
            EditFolder->setText(QDir::toNativeSeparators(chosen));
    });

    cbFormat = new QComboBox(this);
    // For example, the extension "docx" gives "Как шаблон (.docx)"; the third item reuses the same
    // text with " и PDF" appended.
    const QString same = templateExtension.isEmpty() ? QStringLiteral("Как шаблон")
                                                     : QStringLiteral("Как шаблон (.%1)").arg(templateExtension);
    // Each item carries its BatchFormat as int data. Choice, RestoreChoice and SaveChoice all go
    // by that data, not by the item's position.
    cbFormat->addItem(same, static_cast<int>(BatchFormat::Same));
    cbFormat->addItem(QStringLiteral("PDF"), static_cast<int>(BatchFormat::Pdf));
    cbFormat->addItem(same + QStringLiteral(" и PDF"), static_cast<int>(BatchFormat::Both));

    // Called after the combo is filled, because findData needs the items to be present.
    RestoreChoice();

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Папка:"), folderRow);
    form->addRow(QStringLiteral("Формат:"), cbFormat);

    auto *buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(QStringLiteral("Сформировать"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &TfBatchProduction::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TfBatchProduction::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(which);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

BatchChoice TfBatchProduction::Choice() const
{
    BatchChoice choice;
    // The ids are copied only for the selected-only case; for all documents the returned list
    // stays empty.
    choice.selectedOnly = rbSelected->isChecked();
    if (choice.selectedOnly)
        choice.selectedIds = m_selectedIds;
    // Trimmed and converted to forward slashes, the same form that SaveChoice writes.
    choice.outputDir = QDir::fromNativeSeparators(EditFolder->text().trimmed());
    choice.format = static_cast<BatchFormat>(cbFormat->currentData().toInt());
    return choice;
}

void TfBatchProduction::accept()
{
    // A folder of only spaces counts as empty. The warning shows, the focus returns to the box,
    // and the dialog stays open without saving.
    if (EditFolder->text().trimmed().isEmpty()) {
        ShowMessageBox(QStringLiteral("Укажите папку для документов"), QStringLiteral("Предупреждение!"), mkWarning);
        EditFolder->setFocus();
        return;
    }
    // Saved only on acceptance, so a cancelled dialog keeps the previous run's folder and format.
    SaveChoice();
    QDialog::accept();
}

void TfBatchProduction::RestoreChoice()
{
    // When the key cannot be opened, the fields keep their defaults: an empty folder and the first
    // format item.
    if (!OpenSettingsKey(kBatchKey))
        return;
    const TSettingsKey *key = SettingsKey();
    EditFolder->setText(QDir::toNativeSeparators(key->ReadString(kFolderValue)));
    // A format this dialog does not offer (a hand-edited store) leaves the first.
    const int at = cbFormat->findData(key->ReadInteger(kFormatValue, static_cast<int>(BatchFormat::Same)));
    if (at >= 0)
        cbFormat->setCurrentIndex(at);
}

void TfBatchProduction::SaveChoice()
{
    if (!OpenSettingsKey(kBatchKey))
        return;
    TSettingsKey *key = SettingsKey();
    key->WriteString(kFolderValue, QDir::fromNativeSeparators(EditFolder->text().trimmed()));
    // The format is stored as its BatchFormat number taken from the item data, which is what
    // findData looks up on restore.
    key->WriteInteger(kFormatValue, cbFormat->currentData().toInt());
}
