// The window "Резервные копии" on the main window's real database: the list
// with date, size and documents, a copy made now, a restore asked once that
// keeps the replaced file as a copy and reopens the database, the folder
// opened; and its entry in the File menu.
#include "main_window_fixture.h"

#include "db/database_backup.h"
#include "ui/backups_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// The database file inside the test workspace, which is also the file the fixture's main window
// opens.
class BackupsWindowTest : public MainWindowTest {
protected:
    QString Db() const { return ws.File(QStringLiteral("Ormena.mdb")); }
    // The clock always returns the one parsed time, so copy names and listed dates do not depend
    // on when the test runs. The text must match "yyyy-MM-dd HH:mm".
    static BackupClock At(const QString &when)
    {
        const QDateTime time = QDateTime::fromString(when, QStringLiteral("yyyy-MM-dd HH:mm"));
        return [time] { return time; };
    }
    // Counts the rows of Fio, the number the grid's third column shows for each copy.
    int Documents() { return Scalar(QStringLiteral("SELECT count(*) FROM Fio")).toInt(); }
    // Reads one column from top to bottom; every row must have an item in that column.
    QStringList Column(QTableWidget *grid, int column)
    {
        QStringList texts;
        for (int row = 0; row < grid->rowCount(); ++row)
            texts.append(grid->item(row, column)->text());
        return texts;
    }
};

} // namespace

TEST_F(BackupsWindowTest, TheFileMenuOpensTheWindow)
{
    OpenMain();
    EXPECT_TRUE(main->MenuFile->actions().contains(main->actBackups));
    EXPECT_EQ(main->actBackups->text(), QStringLiteral("Р&езервные копии..."));
    int opened = 0;
    main->BackupsHandler = [&opened] { ++opened; };
    main->actBackups->trigger();
    EXPECT_EQ(opened, 1);
}

TEST_F(BackupsWindowTest, ListCreateRestoreAndOpenTheFolder)
{
    const int before = Documents();
    // There must be at least one document, so the two copies below end up with different counts.
    ASSERT_GT(before, 0);
    // Two copies a day apart, with one more document in the second. The grid lists the newest copy
    // first, so the second copy shows before + 1.
    TDatabaseBackup(Db(), At(QStringLiteral("2026-12-11 18:00"))).MakeCopy();
    Sql(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (?, 900, 'Новый документ')"), {contractId});
    TDatabaseBackup(Db(), At(QStringLiteral("2026-12-12 18:00"))).MakeCopy();

    ScriptedMessageBoxes boxes;
    TfBackups window;
    QStringList status;
    QString openedFolder;
    int closed = 0, reopened = 0;
    window.Clock = At(QStringLiteral("2026-12-13 10:00"));
    window.StatusHandler = [&status](const QString &text) { status.append(text); };
    window.OpenFolderHandler = [&openedFolder](const QString &folder) { openedFolder = folder; };
    // The connection is closed so the database file can be replaced, then reopened afterwards. The
    // counters show that each hook runs exactly once.
    window.BeforeRestore = [this, &closed] { ++closed; data->Con->Close(); };
    window.AfterRestore = [this, &reopened] { ++reopened; data->OpenDatabase(false); };
    window.SetDatabase(Db());
    window.show();

    EXPECT_EQ(Column(window.Grid, 0), (QStringList{QStringLiteral("12.12.2026 18:00"), QStringLiteral("11.12.2026 18:00")}));
    EXPECT_EQ(Column(window.Grid, 2), (QStringList{QString::number(before + 1), QString::number(before)}));
    EXPECT_FALSE(window.Grid->item(0, 1)->text().isEmpty());

    // The copy made now takes the window's clock, 13.12 10:00, and goes to the top of the list.
    QTest::mouseClick(window.btnCreate, Qt::LeftButton);
    EXPECT_EQ(Column(window.Grid, 0).first(), QStringLiteral("13.12.2026 10:00"));
    EXPECT_EQ(window.Grid->rowCount(), 3);
    ASSERT_EQ(status.size(), 1);
    EXPECT_TRUE(status.first().startsWith(QStringLiteral("Резервная копия базы создана за"))) << status.first().toStdString();
    EXPECT_EQ(window.lblStatus->text(), status.first());

    // Declined: nothing happens.
    window.Grid->selectRow(2);
    boxes.SetNextAnswer(QMessageBox::No);
    QTest::mouseClick(window.btnRestore, Qt::LeftButton);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(Documents(), before + 1);

    // Accepted: asked once, the file in place saved, the oldest copy in place, the database reopened.
    boxes.Clear();
    // A later clock gives the copy of the replaced file its own time, 14.12 09:00, so it comes
    // first in the list.
    window.Clock = At(QStringLiteral("2026-12-14 09:00"));
    window.Grid->selectRow(2);
    boxes.SetNextAnswer(QMessageBox::Yes);
    QTest::mouseClick(window.btnRestore, Qt::LeftButton);
    // Exactly one question is asked; the scripted Yes answers it.
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_TRUE(boxes.Shown().first().text.startsWith(QStringLiteral("Восстановить базу данных из копии от 11.12.2026 18:00?")))
        << boxes.Shown().first().text.toStdString();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(reopened, 1);
    EXPECT_TRUE(data->Con->IsConnected());
    // The count is back to what the 11.12 copy held, so the restored file is the one now open.
    EXPECT_EQ(Documents(), before);
    EXPECT_EQ(Column(window.Grid, 0),
              (QStringList{QStringLiteral("14.12.2026 09:00 (перед восстановлением)"), QStringLiteral("13.12.2026 10:00"),
                           QStringLiteral("12.12.2026 18:00"), QStringLiteral("11.12.2026 18:00")}));
    EXPECT_EQ(Column(window.Grid, 2).first(), QString::number(before + 1)) << "the replaced file is the newest copy";
    EXPECT_TRUE(window.lblStatus->text().contains(QStringLiteral("восстановлена из копии от 11.12.2026 18:00")));
    // With ORMENA_SCREENSHOTS set to a folder, the list after the restore is
    // saved there for a person to look at.
    if (const QString folder = qEnvironmentVariable("ORMENA_SCREENSHOTS"); !folder.isEmpty()) {
        QDir().mkpath(folder);
        // Without this, the layout would not yet have given room to the status label's new text.
        QCoreApplication::processEvents(); // the layout takes the new status text's height
        EXPECT_TRUE(window.grab().save(QDir(folder).filePath(QStringLiteral("backups_after_restore.png"))));
    }

    QTest::mouseClick(window.btnOpenFolder, Qt::LeftButton);
    // Copies are kept in the "Backup" folder beside the database, and that folder is what the
    // handler receives.
    EXPECT_EQ(openedFolder, ws.File(QStringLiteral("Backup")));
}

TEST_F(BackupsWindowTest, AServerDatabaseCannotBeRestoredHere)
{
    TDatabaseBackup(Db(), At(QStringLiteral("2026-12-11 18:00"))).MakeCopy();
    TfBackups window;
    // With a server address given, local copies are still listed, but restoring is disabled, with
    // a tooltip on the button.
    window.SetDatabase(Db(), QStringLiteral("postgresql://127.0.0.1:1/ormena"));
    EXPECT_EQ(window.Grid->rowCount(), 1);
    EXPECT_FALSE(window.btnRestore->isEnabled());
    EXPECT_FALSE(window.btnRestore->toolTip().isEmpty());
}
