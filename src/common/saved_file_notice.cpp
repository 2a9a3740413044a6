/*
 * Shows a message box for a written file with an extra button that opens the file's folder. The
 * folder is opened through one swappable opener, defaulting to QDesktopServices, and a refused
 * open produces a second, warning box naming the folder.
 */
#include "common/saved_file_notice.h"

#include "common/message_box_presenter.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace {

bool OpenWithDesktop(const QUrl &folder)
{
    return QDesktopServices::openUrl(folder);
}

FolderOpener &Opener()
{
    // A function-local static, so the default opener exists on first use whichever function runs
    // first; InstallFolderOpener assigns through this same reference.
    static FolderOpener opener = OpenWithDesktop;
    return opener;
}

} // namespace

QString OpenFolderCaption()
{
    return QStringLiteral("Открыть папку");
}

void ShowSavedFileNotice(const QString &text, const QString &caption, MessageKind kind, const QString &filePath)
{
    MessageBoxRequest request;
    request.text = text;
    request.caption = caption.isEmpty() ? DefaultCaption(kind) : caption;
    switch (kind) {
    case mkWarning: request.icon = QMessageBox::Warning; break;
    case mkError: request.icon = QMessageBox::Critical; break;
    case mkQuestion: request.icon = QMessageBox::Question; break;
    case mkInformation: request.icon = QMessageBox::Information; break;
    case mkPlain: break;
    }
    request.buttons = QMessageBox::Ok | QMessageBox::Open;
    request.defaultButton = QMessageBox::Ok;
    request.escapeButton = QMessageBox::Ok;
    request.buttonTexts = {{QMessageBox::Open, OpenFolderCaption()}};
    // Any answer but Open ends here: OK, Esc (mapped to OK) or closing the box.
    if (CurrentMessageBoxPresenter().Present(request) != QMessageBox::Open)
        return;
    // The folder holding the file, made absolute; a relative "out/a.txt" with current directory
    // "/home/u" gives "/home/u/out".
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!Opener()(QUrl::fromLocalFile(folder)))
        ShowMessageBox(QStringLiteral("Не удалось открыть папку\r") + QDir::toNativeSeparators(folder),
                       QStringLiteral("Ошибка!"), mkWarning);
}

FolderOpener InstallFolderOpener(FolderOpener opener)
{
    // The previous opener comes back even when it is the default, so passing it back later
    // restores the earlier state exactly.
    FolderOpener previous = Opener();
    Opener() = opener ? std::move(opener) : FolderOpener(OpenWithDesktop);
    return previous;
}
