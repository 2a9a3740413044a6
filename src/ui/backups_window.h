// TfBackups, the window "Резервные копии": the copies of the working database
// with their date, size and number of documents (the copy a restore kept and
// one named later than now marked as such); a copy made now; a copy put in
// place after one question (the file in place is first kept as a copy that
// rotation never removes, so a restore can itself be undone) and the database
// reopened; the folder opened in the desktop's file manager. When the copies
// cannot be kept in "Backup" beside the database, the window says where they are. Every failure is shown in a
// message box and leaves the database as it was.
#pragma once

#include "db/database_backup.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

class TfBackups : public QDialog {
    Q_OBJECT
public:
    explicit TfBackups(QWidget *parent = nullptr);
    ~TfBackups() override;

    // The working database file the copies belong to, and the server's
    // connection string when the working database is on a server (empty for the file).
    void SetDatabase(const QString &databasePath, const QString &server = QString());

    // Called around a restore: the program closes its connection before the
    // file is replaced and opens the database again afterwards (in every case).
    std::function<void()> BeforeRestore;
    std::function<void()> AfterRestore;
    // Shows a folder (the desktop's file manager unless replaced by a test).
    std::function<void(const QString &folder)> OpenFolderHandler;
    // Shows a line in the main window's status bar.
    std::function<void(const QString &text)> StatusHandler;
    // The clock copies are named by (the wall clock unless a test sets one).
    BackupClock Clock;

    // Reads the list again; the newest copy is current.
    void Refresh();
    void CreateCopy();
    void RestoreSelected();
    void OpenFolder();

    QTableWidget *Grid = nullptr;
    QPushButton *btnCreate = nullptr;
    QPushButton *btnRestore = nullptr;
    QPushButton *btnOpenFolder = nullptr;
    QPushButton *btnClose = nullptr;
    QLabel *lblStatus = nullptr;

private:
    TDatabaseBackup Backup() const;
    void ShowStatus(const QString &text);

    QString m_databasePath;
    QString m_server;
    QList<BackupCopy> m_copies;
};
