// The data module's operations on the template folder and the temporary
// document: the folder check at start-up, the template file of the current
// template, and writing, reading and removing the temporary document.
#include "db/data_module.h"

#include "common/application_control.h"
#include "common/errors.h"
#include "common/file_utils.h"
#include "common/message_boxes.h"
#include "common/wait_form.h"
#include "docs/generation/produced_file.h"
#include "docs/locator/template_file_name.h"

#include <QFile>
#include <QFileInfo>

void TfData::CheckTemplateFolder(const QString &folder)
{
    TemplateDir = folder;
    if (DirectoryExists(folder))
        return;
    ShowMessageBox(QStringLiteral("Нет директории для хранения шаблонов документов\r") + folder
                       + QStringLiteral("\r\rВозможно программа запущена не в своем каталоге\r"
                                        "либо обратитесь в отдел АСУП для создания директории."),
                   QStringLiteral("Ошибка запуска!"), mkPlain);
    TerminateApplication();
}

QString TfData::GetTemplateFile()
{
    const QString name = Shablon->Active() ? Shablon->AsString(QStringLiteral("Shablon")).trimmed() : QString();
    if (name.isEmpty())
        throw OrmenaError(QStringLiteral("Не указан файл шаблона для выбранного документа"));
    // A name stored by an older version may lead out of the template folder.
    CheckTemplateFileName(name);
    const QString full = TemplateDir + QLatin1Char('/') + name;
    if (!QFileInfo(full).isFile())
        throw OrmenaError(QStringLiteral("Шаблон документа отсутствует по указанному пути\r") + full);
    return full;
}

bool TfData::DeleteTempDocument()
{
    if (TempDocPath.isEmpty() || !QFileInfo::exists(TempDocPath))
        return true;
    return DeleteFileRetry(TempDocPath, QStringLiteral("Удаление временного файла..."), true);
}

bool TfData::SaveStoredDocument()
{
    if (!SaveDocToDb || !Fio->Active() || Fio->IsNull(QStringLiteral("Doc")) || !DeleteTempDocument())
        return false;
    // The private folder is checked before anything is written into it; the
    // file is created 0600 under a new name and renamed into place, so a link
    // planted at its path is replaced, never followed.
    GetTempDir();
    WritePrivateFile(TempDocPath, Fio->Value(QStringLiteral("Doc")).toByteArray());
    // A document written out from the database counts as produced: reopened,
    // it may be stored back only while it is still this file.
    RememberProducedFile(TempDocPath);
    return true;
}

bool TfData::HasStoredDocument()
{
    if (!SaveDocToDb || !Fio->Active() || Fio->IsNull(QStringLiteral("Doc")))
        return false;
    if (!SaveStoredDocument())
        return true;
    if (FileSizeOf(TempDocPath) != 0)
        return true;
    DeleteTempDocument();
    return false;
}

bool TfData::StoreDocument()
{
    if (!SaveDocToDb)
        return false;
    const QFileInfo produced(TempDocPath);
    if (!TempDocPath.isEmpty() && (produced.exists() || produced.isSymLink())) {
        // Only the very file the office wrote is stored: not a link, not a file swapped in.
        const QByteArray content = ReadProducedFile(TempDocPath);
        Fio->Edit();
        Fio->SetValue(QStringLiteral("Doc"), content);
        Fio->Post();
    }
    return true;
}

TaReplace TfData::BuildReplaceList()
{
    TaReplace list;
    // Esc leaves the secret fields empty, as Yes does.
    const bool blankSecrets = AskBlankSecretFields();
    ScopedWaitForm wait(QStringLiteral("Формирование полей для документа..."), QStringLiteral("Ожидайте!"),
                        wsProgress);
    const int rows = FioValue->RecordCount();
    wait->SetRange(0, rows);
    try {
        for (int row = 0; row < rows; ++row) {
            const QString name = FioValue->ValueAt(row, QStringLiteral("Name")).toString().trimmed();
            // The reserved fields print the document's number and names as they are now,
            // whatever their stored rows say.
            const QString reserved = ReservedValue(name);
            const QString value =
                reserved.isNull() ? FioValue->ValueAt(row, QStringLiteral("Value_")).toString().trimmed() : reserved;
            const bool secret = FioValue->ValueAt(row, QStringLiteral("isSecure")).toBool();
            const QString replacement = value.isEmpty() || (secret && blankSecrets) ? QStringLiteral(" ") : value;
            list.append({QLatin1Char('&') + name, replacement});
            wait->SetPosition(row + 1);
        }
    } catch (...) {
        FioValue->First();
        throw;
    }
    FioValue->First();
    return list;
}
