/*
 * Builds and tears down the shared main-window scene and supplies the helpers the tests lean on.
 * SetUp checks a database in a temporary folder, opens the data module on it, seeds templates,
 * documents, dictionary fields and values by SQL, then closes and reopens it as a program start
 * would. Tests call OpenMain to show the window; TearDown destroys the window before the data
 * module it reads. The SQL helpers run on data->Con, so they need SetUp to have run. TypeText
 * sends synthetic key events, and WhileModal drives a modal dialog from a polling timer.
 */
#include "main_window_fixture.h"
#include "support/sql_helpers.h"

#include "common/application_control.h"
#include "db/schema/check_database.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

void MainWindowTest::SetUp()
{
    // The template folder and the checked database file must exist before the data module is made
    // and registered. ProgramDir and TemplateDir then point the module into the workspace.
    ws.MakeTemplateFolder();
    CheckDatabase();
    data = std::make_unique<TfData>();
    SetDataModule(data.get());
    data->ProgramDir = ws.path();
    data->TemplateDir = ws.File(QStringLiteral("Shablon"));
    ResetTerminationRequest();
    {
        // Any message box raised while opening fails SetUp, and its first text goes into the
        // report.
        ScriptedMessageBoxes quiet;
        data->OpenDatabase(false);
        ASSERT_TRUE(quiet.Shown().isEmpty()) << quiet.Shown().first().text.toStdString();
    }
    // The contract template gets three documents whose numbers 1, 2, 3 differ from their name
    // order (альфа, Бета, Гамма), so a sort by number and a sort by name give different lists. The
    // bill template gets one document.
    Sql(QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES (?, ?), (?, ?)"),
        {QStringLiteral("Договор поставки"), QStringLiteral("dogovor.rtf"), QStringLiteral("Счёт"),
         QStringLiteral("schet.doc")});
    // Ids are assigned by the database, so each one is read back by name.
    contractId = Scalar(QStringLiteral("SELECT Id FROM Shablon WHERE Name=?"), {QStringLiteral("Договор поставки")})
                     .toInt();
    const int billId = Scalar(QStringLiteral("SELECT Id FROM Shablon WHERE Name=?"), {QStringLiteral("Счёт")}).toInt();
    Sql(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (?, 1, ?), (?, 2, ?), (?, 3, ?), (?, 1, ?)"),
        {contractId, QStringLiteral("Бета"), contractId, QStringLiteral("альфа"), contractId, QStringLiteral("Гамма"),
         billId, QStringLiteral("Счёт первый")});
    // ПАСПОРТ is the secret field (isSecure 1). Both fields belong to the contract template, and
    // only Бета gets value rows.
    Sql(QStringLiteral("INSERT INTO SprField (Npp, Name, Skript, isEdit, isSecure) VALUES (10, ?, ?, 0, 0), (11, ?, ?, 0, 1)"),
        {QStringLiteral("ФИО"), QStringLiteral("Фамилия и инициалы"), QStringLiteral("ПАСПОРТ"),
         QStringLiteral("Номер паспорта")});
    const int fio = Scalar(QStringLiteral("SELECT Id FROM SprField WHERE Name=?"), {QStringLiteral("ФИО")}).toInt();
    const int passport = Scalar(QStringLiteral("SELECT Id FROM SprField WHERE Name=?"), {QStringLiteral("ПАСПОРТ")}).toInt();
    Sql(QStringLiteral("INSERT INTO ShablonFld (Shablon_Id, SprField_Id, Npp) VALUES (?, ?, 1), (?, ?, 2)"),
        {contractId, fio, contractId, passport});
    const int beta = Scalar(QStringLiteral("SELECT Id FROM Fio WHERE Name=?"), {QStringLiteral("Бета")}).toInt();
    Sql(QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_) VALUES (?, ?, ?, 1, ?), "
                       "(?, ?, ?, 2, ?)"),
        {contractId, beta, fio, QStringLiteral("Иванов И.И."), contractId, beta, passport,
         QStringLiteral("4509 123456")});

    // Read everything again, as a start on this file would.
    data->Con->Close();
    ScriptedMessageBoxes quiet;
    data->OpenDatabase(false);
    ASSERT_TRUE(quiet.Shown().isEmpty()) << quiet.Shown().first().text.toStdString();
    // Order 0 loads the contract's documents by name, which the tests expect as "2|альфа",
    // "1|Бета", "3|Гамма".
    ASSERT_TRUE(data->Shablon->Locate(QStringLiteral("Id"), contractId));
    data->LoadDocuments(0);
}

void MainWindowTest::TearDown()
{
    // The main window goes before the data module it reads. The termination flag is cleared
    // because a test may close the window by its frame.
    CloseMain();
    SetDataModule(nullptr);
    data.reset();
    ResetTerminationRequest();
}

void MainWindowTest::OpenMain()
{
    main = std::make_unique<TfMain>();
    main->FormCreate();
    main->resize(1280, 800);
    main->show();
    main->activateWindow();
    // An ASSERT failure here returns only from this helper; the calling test goes on with the
    // failure recorded.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    main->FormShow();
    QApplication::processEvents();
}

void MainWindowTest::KeyOnMain(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // Shortcuts reach the active window only; a dialog that has just closed can
    // stay the active one for a moment.
    if (QApplication::activeWindow() != main.get()) {
        main->activateWindow();
        // Allows the window system two seconds to hand back activation, then forces it.
        if (!QTest::qWaitFor([&] { return QApplication::activeWindow() == main.get(); }, 2000))
            QApplication::setActiveWindow(main.get());
    }
    ASSERT_EQ(QApplication::activeWindow(), main.get());
    QTest::keyClick(main.get(), key, modifiers);
}

void MainWindowTest::CloseMain()
{
    // Resetting an empty pointer does nothing, so TearDown may call this after a test has already
    // closed the window.
    main.reset();
}

void MainWindowTest::Sql(const QString &statement, const QVariantList &values)
{
    RunSql(*data->Con, statement, values);
}

QVariant MainWindowTest::Scalar(const QString &statement, const QVariantList &values)
{
    return QueryScalar(*data->Con, statement, values);
}

QStringList MainWindowTest::Rows(const QString &statement)
{
    return QueryRows(*data->Con, statement);
}

QStringList MainWindowTest::DocumentList() const
{
    QStringList result;
    // Rows are read by position from the dataset, so the list follows its current sort rather than
    // the table's storage order.
    for (int row = 0; row < data->Fio->RecordCount(); ++row)
        result.append(data->Fio->ValueAt(row, QStringLiteral("NPP")).toString() + QLatin1Char('|')
                      + data->Fio->ValueAt(row, QStringLiteral("Name")).toString());
    return result;
}

QString MainWindowTest::CurrentDocument() const
{
    return data->Fio->AsString(QStringLiteral("Name"));
}

void MainWindowTest::LocateDocument(const QString &name)
{
    ASSERT_TRUE(data->Fio->Locate(QStringLiteral("Name"), name));
}

void MainWindowTest::TypeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        // Digits and ASCII letters get their own key codes. Anything else goes as Key_unknown
        // carrying the character as text. Examples: "7" sends Key_7, "x" sends Key_X with text
        // "x", and "ж" sends Key_unknown with text "ж".
        const Qt::Key key = c.isDigit() ? Qt::Key(Qt::Key_0 + c.digitValue())
            : c.unicode() < 128 && c.isLetter() ? Qt::Key(c.toUpper().unicode())
                                                : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Press, widget, key, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, key, QString(c), Qt::NoModifier);
    }
}

void MainWindowTest::WhileModal(QWidget *dialog, const std::function<void()> &answer,
                                const std::function<void()> &action)
{
    // action usually blocks in the dialog's own event loop. The 10 ms timer keeps firing inside
    // that loop, so answer runs there, and the seen flag makes it run only once.
    bool seen = false;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!seen && dialog->isVisible() && QApplication::activeModalWidget() == dialog) {
            // Answer once the dialog is the active window, as the operator sees it.
            if (QApplication::activeWindow() != dialog && clock.elapsed() < 2000)
                return;
            if (QApplication::activeWindow() != dialog)
                QApplication::setActiveWindow(dialog);
            seen = true;
            answer();
            return;
        }
        // Never hang: a modal window still open after ten seconds is closed.
        if (clock.elapsed() > 10000) {
            poll.stop();
            // Closes at most five stacked modal widgets, stopping early when none is left.
            for (int i = 0; i < 5 && QApplication::activeModalWidget(); ++i)
                QApplication::activeModalWidget()->close();
        }
    });
    poll.start();
    action();
    poll.stop();
    // Checked after action returns: the dialog must have been answered and must be closed.
    EXPECT_TRUE(seen) << "the dialog " << dialog->objectName().toStdString() << " did not appear";
    EXPECT_FALSE(dialog->isVisible()) << "the dialog " << dialog->objectName().toStdString() << " stayed open";
}
