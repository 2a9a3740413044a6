// The main window's table commands: «Загрузить документы из таблицы…» into
// the current template through the preview window, and «Выгрузить документы в
// таблицу…» for all or the selected documents. The work itself is the data
// layer's (docs/table_import, docs/table_export).
#include "ui/main_window.h"

#include "common/errors.h"
#include "common/message_boxes.h"
#include "db/data_module.h"
#include "docs/batch/batch_file_names.h"
#include "docs/tables/table_export.h"
#include "ui/action_icons.h"
#include "ui/table_import_dialog.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>

void TfMain::CreateTableCommands()
{
    actImportTable = MakeAction(QStringLiteral("Загрузить документы из &таблицы…"), QKeySequence(),
                                ActionIcon(QStringLiteral("document-import"), QStyle::SP_DialogOpenButton),
                                &TfMain::actImportTableExecute);
    actImportTable->setObjectName(QStringLiteral("actImportTable"));
    actExportTable = MakeAction(QStringLiteral("Выгрузить документы в т&аблицу…"), QKeySequence(),
                                ActionIcon(QStringLiteral("document-export"), QStyle::SP_DialogSaveButton),
                                &TfMain::actExportTableExecute);
    actExportTable->setObjectName(QStringLiteral("actExportTable"));
    addActions({actImportTable, actExportTable});
    // After the batch commands, which they feed and follow.
    InsertServiceActions(actSavePdf, {actImportTable, actExportTable});

    const QString filter = QStringLiteral("Таблицы (*.csv *.xlsx *.ods);;CSV (*.csv);;Excel (*.xlsx);;OpenDocument (*.ods)");
    AskImportTablePath = [this, filter] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Загрузить документы из таблицы"), QDir::homePath(), filter);
    };
    AskExportTablePath = [this, filter](const QString &suggested) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Выгрузить документы в таблицу"), suggested, filter);
    };
    ExecTableImport = [](TfTableImport &dialog) { return dialog.exec() == QDialog::Accepted; };
}

void TfMain::actImportTableExecute()
{
    TfData *data = DataModule();
    if (!data)
        return;
    if (data->CurrentTemplateId() == 0) {
        ShowMessageBox(QStringLiteral("Нет текущего шаблона.\rВыберите шаблон в списке шаблонов (F2) и повторите."),
                       QStringLiteral("Предупреждение!"), mkWarning);
        return;
    }
    const QString path = AskImportTablePath();
    if (path.isEmpty())
        return;
    data->Fio->CheckBrowseMode();
    std::unique_ptr<TfTableImport> dialog;
    try {
        dialog = std::make_unique<TfTableImport>(*data->Con, data->CurrentTemplateId(),
                                                 data->Shablon->AsString(QStringLiteral("Name")).trimmed(), path, this);
    } catch (const TableReadError &error) {
        ShowMessageBox(error.Message(), QStringLiteral("Ошибка чтения таблицы"), mkError);
        return;
    }
    if (!ExecTableImport(*dialog) || dialog->Added() == 0)
        return;
    // Fields may have been added; the list shows the new documents.
    data->tSprField->Requery();
    data->LoadTemplateFields(0);
    data->LoadFreeFields(0);
    data->SortDocuments(data->DocumentOrder);
}

void TfMain::actExportTableExecute()
{
    TfData *data = DataModule();
    if (!data)
        return;
    if (data->CurrentTemplateId() == 0) {
        ShowMessageBox(QStringLiteral("Нет текущего шаблона.\rВыберите шаблон в списке шаблонов (F2) и повторите."),
                       QStringLiteral("Предупреждение!"), mkWarning);
        return;
    }
    TableExportRequest request;
    request.templateId = data->CurrentTemplateId();
    // Several selected documents: those; otherwise every document of the template.
    const QList<int> selected = SelectedDocumentIds();
    if (selected.size() > 1)
        request.documentIds = selected;
    const QString suggested = QDir::homePath() + QLatin1Char('/')
        + SafeFileStem(QString(), data->Shablon->AsString(QStringLiteral("Name")).trimmed()) + QStringLiteral(".xlsx");
    QString path = AskExportTablePath(suggested);
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".xlsx");
        // The save dialog confirmed replacing the name as typed, not this one.
        if (QFileInfo::exists(path)
            && !AskYesNo(QStringLiteral("Файл уже существует:\r") + path + QStringLiteral("\rЗаменить его?"),
                         QStringLiteral("Вопрос.")))
            return;
    }
    // The save dialog asked before a file was chosen to be replaced.
    request.replace = QFileInfo::exists(path);
    request.path = path;
    // The question F10 asks; its safe answer (Yes, also Esc) leaves them empty.
    request.writeSecrets = ExportHasSecretValues(*data->Con, request) && !AskBlankSecretFields();
    const int written = ExportTable(*data->Con, request);
    ShowMessageBox(QStringLiteral("Выгружено документов: %1\r%2").arg(written).arg(QDir::toNativeSeparators(path)),
                   QStringLiteral("Выгрузка документов"), mkInformation);
}
