// The main window's batch commands: "Сформировать документы шаблона…" for all
// or the selected documents of the current template, and "Сохранить документ
// в PDF…" for the current document. The work itself is the data layer's.
#include "ui/main_window.h"

#include "common/errors.h"
#include "common/message_boxes.h"
#include "db/data_module.h"
#include "docs/batch/batch_file_names.h"
#include "docs/batch/batch_workflow.h"
#include "ui/action_icons.h"
#include "ui/batch_production_dialog.h"
#include "ui/widgets/db_grid.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>

#include <algorithm>

// Builds both commands, adds them to the window and to the service menu, lets the document grid
// hold several rows, and installs the default dialog hooks that the two commands call.
void TfMain::CreateBatchCommands()
{
    actProduceDocs = MakeAction(QStringLiteral("Сформировать документы &шаблона…"), QKeySequence(),
                                ActionIcon(QStringLiteral("document-multiple"), QStyle::SP_FileDialogListView),
                                &TfMain::actProduceDocsExecute);
    actProduceDocs->setObjectName(QStringLiteral("actProduceDocs"));
    actSavePdf = MakeAction(QStringLiteral("Сохранить &документ в PDF…"), QKeySequence(),
                            ActionIcon(QStringLiteral("document-export"), QStyle::SP_DialogSaveButton),
                            &TfMain::actSavePdfExecute);
    actSavePdf->setObjectName(QStringLiteral("actSavePdf"));
    addActions({actProduceDocs, actSavePdf});

    // Right after "Создать документ", the command they extend.
    InsertServiceActions(actCreateDoc, {actProduceDocs, actSavePdf});

    // Ctrl and Shift add documents to the selection; a plain click or a key
    // still selects one row, which stays the current document.
    GridFio->setSelectionMode(QAbstractItemView::ExtendedSelection);

    // The commands reach the batch dialog and the PDF save prompt only through these stored
    // callables, so anything assigned to them afterwards takes the place of the real windows.
    ExecBatchDialog = [](TfBatchProduction &dialog) { return dialog.exec() == QDialog::Accepted; };
    AskPdfPath = [this](const QString &suggested) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить документ в PDF"), suggested,
                                            QStringLiteral("Документы PDF (*.pdf)"));
    };
}

// Returns the Id of every selected document row that the open document set holds, in grid order;
// with no data module, a closed set or no selection model, the list is empty.
QList<int> TfMain::SelectedDocumentIds() const
{
    QList<int> ids;
    TfData *data = DataModule();
    if (!data || !data->Fio->Active() || !GridFio->selectionModel())
        return ids;
    QList<int> rows;
    for (const QModelIndex &index : GridFio->selectionModel()->selectedRows())
        rows.append(index.row());
    // Sorting puts the Ids in grid order whatever order the rows were clicked in: rows 5 then 2
    // selected give the Id of row 2 first.
    std::sort(rows.begin(), rows.end());
    for (int row : rows) {
        // A selected row past the records the set holds is skipped instead of read.
        if (row >= 0 && row < data->Fio->RecordCount())
            ids.append(data->Fio->ValueAt(row, QStringLiteral("Id")).toInt());
    }
    return ids;
}

void TfMain::actProduceDocsExecute()
{
    TfData *data = DataModule();
    if (!data)
        return;
    if (data->CurrentTemplateId() == 0) {
        ShowMessageBox(QStringLiteral("Нет текущего шаблона.\rВыберите шаблон в списке шаблонов (F2) и повторите."),
                       QStringLiteral("Предупреждение!"), mkWarning);
        return;
    }
    const QString file = data->Shablon->AsString(QStringLiteral("Shablon")).trimmed();
    // The dialog gets the template's name, the lower-cased suffix of its file ("Act.DOCX" gives
    // "docx"), the document count (0 when the set is closed) and the selected Ids.
    TfBatchProduction dialog(data->Shablon->AsString(QStringLiteral("Name")).trimmed(),
                             QFileInfo(file).suffix().toLower(), data->Fio->Active() ? data->Fio->RecordCount() : 0,
                             SelectedDocumentIds(), this);
    if (!ExecBatchDialog(dialog))
        return;
    ProduceTemplateDocuments(*data, dialog.Choice());
}

void TfMain::actSavePdfExecute()
{
    TfData *data = DataModule();
    if (!data)
        return;
    // A missing data module returns quietly, but a closed or empty document set is reported by
    // throwing OrmenaError.
    if (!data->Fio->Active() || data->Fio->IsEmpty())
        throw OrmenaError(QStringLiteral("Не выбран документ"));
    const QString suggested = QDir::homePath() + QLatin1Char('/')
        + SafeFileStem(data->Fio->AsString(QStringLiteral("NPP")), data->Fio->AsString(QStringLiteral("Name")))
        + QStringLiteral(".pdf");
    QString path = AskPdfPath(suggested);
    if (path.isEmpty())
        return;
    // Only a name typed without a suffix gets ".pdf" appended, e.g. "act" becomes "act.pdf"; a
    // name with any suffix is used as typed.
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".pdf");
        // The save dialog confirmed replacing the name as typed, not this one.
        if (QFileInfo::exists(path)
            && !AskYesNo(QStringLiteral("Файл уже существует:\r") + path + QStringLiteral("\rЗаменить его?"),
                         QStringLiteral("Вопрос.")))
            return;
    }
    SaveDocumentAsPdf(*data, path);
}

// Inserts before the action that follows `after`; when `after` is last or not in the menu, next is
// null and insertActions appends at the end.
void TfMain::InsertServiceActions(QAction *after, const QList<QAction *> &actions)
{
    const QList<QAction *> service = MenuService->actions();
    const qsizetype at = service.indexOf(after);
    QAction *next = at >= 0 && at + 1 < service.size() ? service.at(at + 1) : nullptr;
    MenuService->insertActions(next, actions);
}
