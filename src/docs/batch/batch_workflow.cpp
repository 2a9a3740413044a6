/*
 * Two commands that drive BatchProducer from the main window's current template and document.
 * ProduceTemplateDocuments writes all of the template's documents, or only the selected ones, to a
 * chosen folder under a cancellable progress window, then shows the summary. SaveDocumentAsPdf
 * produces the current document alone as PDF in a private temporary folder, then puts it over the
 * chosen path in one step. In both, BatchOffice is created inside the wait window's scope, so an
 * office it started ends before any message box appears.
 */
#include "docs/batch/batch_workflow.h"

#include "common/errors.h"
#include "common/exclusive_publish.h"
#include "common/file_utils.h"
#include "common/message_boxes.h"
#include "common/saved_file_notice.h"
#include "common/wait_form.h"
#include "db/data_module.h"
#include "docs/batch/batch_office.h"
#include "docs/batch/batch_source.h"
#include "docs/generation/left_markers_notice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kTitle = QStringLiteral("Формирование документов");

QString CurrentTemplatePath(TfData &data, BatchSource &source)
{
    // A non-positive id means no template is current.
    const int templateId = data.CurrentTemplateId();
    if (templateId <= 0)
        throw OrmenaError(QStringLiteral("Не выбран шаблон документа"));
    return BatchTemplatePath(data.TemplateDir, source.TemplateById(templateId));
}

} // namespace

BatchSummary ProduceTemplateDocuments(TfData &data, const BatchChoice &choice)
{
    BatchSource source(*data.Con);
    BatchRequest request;
    request.templatePath = CurrentTemplatePath(data, source);
    const int templateId = data.CurrentTemplateId();
    request.documents = choice.selectedOnly ? source.DocumentsWithIds(templateId, choice.selectedIds)
                                            : source.Documents(templateId);
    // Selected ids that all belong to other templates also end here, as none chosen.
    if (request.documents.isEmpty())
        throw OrmenaError(choice.selectedOnly ? QStringLiteral("Не выбрано ни одного документа")
                                              : QStringLiteral("У шаблона нет документов"));
    // A folder of blanks only is refused, but the untrimmed text is what goes into the request.
    if (choice.outputDir.trimmed().isEmpty())
        throw OrmenaError(QStringLiteral("Не указана папка для документов"));
    request.outputDir = choice.outputDir;
    request.format = choice.format;
    // The question is asked before the wait window opens, so no work starts until it is answered.
    request.blankSecrets = AskBlankSecretFields();

    BatchSummary summary;
    {
        ScopedWaitForm wait(QStringLiteral("Формирование документов..."), QStringLiteral("Ожидайте"),
                            wsProgress | wsCancel);
        // Lets the wait window paint before the office starts, while ignoring clicks and keys.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // Started under the wait window, ended before the summary is shown.
        BatchOffice office;
        BatchProducer producer(source, office.Word());
        const int count = static_cast<int>(request.documents.size());
        // Example with count 3: before sets 0, 1, 2 and after sets 1, 2, 3, so the bar is full
        // once the last document ends.
        wait->SetRange(0, count);
        auto before = [&wait, count](int index, const BatchDocument &document) {
            wait->SetPosition(index);
            wait->SetMessage(QStringLiteral("Документ %1 из %2\r№ %3 %4")
                                 .arg(index + 1)
                                 .arg(count)
                                 .arg(document.number, document.name));
            // The cancel button answers here, between two documents.
            QCoreApplication::processEvents();
            // False makes Run stop before this document and mark the summary cancelled. A document
            // already produced is never interrupted.
            return !wait->Cancelled();
        };
        auto after = [&wait](int index, const BatchItem &) {
            wait->SetPosition(index + 1);
            QCoreApplication::processEvents();
        };
        summary = producer.Run(request, before, after);
    }
    // A warning icon is used when anything failed, kept markers or was cut short; otherwise an
    // information icon.
    ShowMessageBox(summary.Text(), kTitle,
                   summary.Failed() > 0 || summary.WithMarkersLeft() > 0 || summary.cancelled ? mkWarning
                                                                                              : mkInformation);
    return summary;
}

bool SaveDocumentAsPdf(TfData &data, const QString &pdfPath)
{
    if (!data.Fio->Active() || data.Fio->IsEmpty())
        throw OrmenaError(QStringLiteral("Не выбран документ"));
    BatchSource source(*data.Con);
    BatchRequest request;
    request.templatePath = CurrentTemplatePath(data, source);
    const int documentId = data.Fio->AsInteger(QStringLiteral("Id"));
    // Asking within the current template makes an empty result mean the document is not that
    // template's.
    request.documents = source.DocumentsWithIds(data.CurrentTemplateId(), {documentId});
    if (request.documents.isEmpty())
        throw OrmenaError(QStringLiteral("Не выбран документ"));
    // Values are checked before the question, as F10 does.
    source.ReplaceList(documentId, false);
    request.blankSecrets = AskBlankSecretFields();
    request.format = BatchFormat::Pdf;

    // Produced in a private folder first, so a failure leaves the chosen file as it was.
    const QString target = QFileInfo(pdfPath).absoluteFilePath();
    // The folder is named by process id and emptied first, so files left there earlier cannot push
    // the PDF to a "(2)" name.
    QDir work(GetTempDir() + QStringLiteral("/pdf_%1").arg(QCoreApplication::applicationPid()));
    work.removeRecursively();
    request.outputDir = work.path();
    BatchSummary summary;
    {
        ScopedWaitForm wait(QStringLiteral("Сохранение документа в PDF...\r") + target, QStringLiteral("Ожидайте!"),
                            wsAnimation);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        BatchOffice office;
        BatchProducer producer(source, office.Word());
        summary = producer.Run(request);
    }
    // value(0) returns a default item when there are none, which has no files and so is not saved.
    const BatchItem item = summary.items.value(0);
    bool saved = false;
    QString reason = item.error;
    // Only a produced file with no error is moved over the target. A failed replace keeps its
    // message as the reason shown.
    if (reason.isEmpty() && !item.files.isEmpty()) {
        // The operator chose to overwrite the file: it is replaced in one
        // step, so a full disk or any other failure leaves the old one whole.
        try {
            ReplaceFileWhole(item.files.constFirst(), target);
            saved = true;
        } catch (const OrmenaError &error) {
            reason = error.Message();
        }
    }
    // The working folder is removed whether or not the save succeeded.
    work.removeRecursively();
    if (!saved) {
        ShowMessageBox(QStringLiteral("Не удалось сохранить документ в PDF\r") + target + QStringLiteral("\rТекст ошибки:\r")
                           + reason,
                       QStringLiteral("Ошибка!"), mkPlain);
        return false;
    }
    // The command ends naming the file, with the way to its folder; saved but
    // not as the operator would print it is told as F10 tells it.
    if (item.markersLeft.isEmpty())
        ShowSavedFileNotice(QStringLiteral("Документ сохранён в PDF:\r") + QDir::toNativeSeparators(target),
                            QStringLiteral("Сохранение в PDF"), mkInformation, target);
    else
        ShowSavedFileNotice(QDir::toNativeSeparators(target) + QStringLiteral("\r\r") + LeftMarkersNoticeText(item.markersLeft),
                            QStringLiteral("Внимание!"), mkWarning, target);
    return true;
}
