/*
 * Gives each reference-window test a fresh database world. SetUp prepares the template folder and
 * checks the database, then installs a new data module that points at the workspace and opens it
 * while message boxes are captured. TearDown takes the module down in the reverse order. The SQL
 * helpers run on the module's own connection, so they see exactly what the windows write. The
 * widget helpers send key events, and they watch for modal windows with a polling timer.
 */
#include "reference_windows_fixture.h"
#include "support/sql_helpers.h"

#include "common/application_control.h"
#include "db/schema/check_database.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

void ReferenceWindowsTest::SetUp()
{
    ws.MakeTemplateFolder();
    CheckDatabase();
    data = std::make_unique<TfData>();
    // The module is registered before its paths are set and before it opens. TearDown clears the
    // registration before destroying the module, so the registration never points at a freed
    // module.
    SetDataModule(data.get());
    data->ProgramDir = ws.path();
    data->TemplateDir = ws.File(QStringLiteral("Shablon"));
    // Reset in both SetUp and TearDown, so a request left by one test cannot carry into the next.
    ResetTerminationRequest();
    // Boxes raised while opening are recorded instead of shown. An empty record means the open
    // went without complaint; otherwise the first box's text becomes the failure message.
    ScriptedMessageBoxes quiet;
    data->OpenDatabase(false);
    ASSERT_TRUE(quiet.Shown().isEmpty()) << quiet.Shown().first().text.toStdString();
}

void ReferenceWindowsTest::TearDown()
{
    SetDataModule(nullptr);
    data.reset();
    ResetTerminationRequest();
}

void ReferenceWindowsTest::Sql(const QString &statement, const QVariantList &values)
{
    RunSql(*data->Con, statement, values);
}

QVariant ReferenceWindowsTest::Scalar(const QString &statement, const QVariantList &values)
{
    return QueryScalar(*data->Con, statement, values);
}

QStringList ReferenceWindowsTest::Rows(const QString &statement)
{
    return QueryRows(*data->Con, statement);
}

void ReferenceWindowsTest::Reopen()
{
    data->Shablon->Close();
    data->tSprField->Close();
    data->Shablon->Open();
    data->tSprField->Open();
}

void ReferenceWindowsTest::TypeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        // ASCII characters map to their upper-case key code, so 'a' is sent as Qt::Key_A (0x41).
        // Any other character, a Cyrillic letter for one, goes as Key_unknown and travels only in
        // the event's text.
        const Qt::Key key = c.unicode() < 128 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, widget, key, QString(c), Qt::NoModifier);
    }
}

void ReferenceWindowsTest::ShowActive(QWidget *window)
{
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

void ReferenceWindowsTest::WhileModal(const char *className, const std::function<void(QWidget *)> &answer,
                                      const std::function<void()> &action)
{
    bool seen = false;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(20);
    // The timer only fires while action spins an event loop, for example a modal exec. The lambda
    // captures by reference, so seen, clock and poll must outlive action.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->inherits(className) && modal->isVisible()) {
            poll.stop();
            seen = true;
            answer(modal);
            return;
        }
        // Never hang: after ten seconds close whatever modal window is up.
        if (clock.elapsed() > 10000) {
            poll.stop();
            if (modal)
                modal->close();
        }
    });
    poll.start();
    action();
    // Stops the timer when action returned without the awaited modal ever showing.
    poll.stop();
    EXPECT_TRUE(seen) << "no modal " << className << " appeared";
}
