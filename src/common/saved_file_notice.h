// The message that ends a command which wrote a file for the operator: it names
// the file and offers a button that opens the file's folder in the desktop's
// file manager. Opening goes through one replaceable opener, so tests see
// where it would go without starting anything.
#pragma once

#include "common/message_boxes.h"

#include <QString>
#include <QUrl>

#include <functional>

// The caption of the button that opens the folder.
QString OpenFolderCaption();

// Shows text (which names filePath) with an OK button and «Открыть папку»; the
// latter opens the folder that holds filePath. A folder the desktop cannot
// open is said in a second box.
void ShowSavedFileNotice(const QString &text, const QString &caption, MessageKind kind, const QString &filePath);

// Opens a folder: QDesktopServices::openUrl unless a test installed another.
// True when the desktop took the request.
using FolderOpener = std::function<bool(const QUrl &folder)>;
// Installs an opener (null puts the desktop's back) and returns the previous one.
FolderOpener InstallFolderOpener(FolderOpener opener);
