// The wait window shown while a document is open in the office: the only wait
// window on the screen, kept over the main window, and the hidden ones back
// when it goes.
#include "common/document_wait_window.h"
#include "common/message_box_presenter.h"
#include "common/wait_form.h"
#include "support/test_screens.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

QList<TWaitForm *> VisibleWaitForms()
{
    QList<TWaitForm *> forms;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *form = qobject_cast<TWaitForm *>(widget); form && form->isVisible())
            forms.append(form);
    return forms;
}

} // namespace

TEST(DocumentWaitWindowTest, OneWindowInFrontOfTheMainWindowSaysWhatTheProgramWaitsFor)
{
    QMainWindow main;
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    {
        ScopedWaitForm outer(QStringLiteral("Формирование документа..."), QStringLiteral("Ожидайте!"), wsAnimation);
        ScopedWaitForm inner(QStringLiteral("Формирование документа..."), QStringLiteral("Ожидайте"), wsProgress);
        ASSERT_EQ(VisibleWaitForms().size(), 2);
        // Every wait window stays over the main window it greys out.
        for (TWaitForm *form : VisibleWaitForms()) {
            ASSERT_NE(form->windowHandle(), nullptr);
            EXPECT_EQ(form->windowHandle()->transientParent(), main.windowHandle());
        }
        {
            ScopedDocumentWaitWindow waiting(QStringLiteral("/tmp/tmp_Договор.doc"));
            const QList<TWaitForm *> shown = VisibleWaitForms();
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown[0], waiting.Form());
            EXPECT_EQ(shown[0]->Message(), TWaitForm::SpacedMessage(DisplayText(ScopedDocumentWaitWindow::Message(QStringLiteral("/tmp/tmp_Договор.doc")))));
            EXPECT_TRUE(shown[0]->Message().contains(QStringLiteral("LibreOffice Writer")));
            ASSERT_NE(shown[0]->windowHandle(), nullptr);
            EXPECT_EQ(shown[0]->windowHandle()->transientParent(), main.windowHandle());
            EXPECT_FALSE(main.isEnabled()) << "the main window waits too";
        }
        // The operation's own windows come back until it ends.
        EXPECT_EQ(VisibleWaitForms().size(), 2);
    }
    EXPECT_TRUE(VisibleWaitForms().isEmpty());
    EXPECT_TRUE(main.isEnabled());
}

// While Writer shows the document, the wait window lies over the program's
// main window at each operator screen size: within the main window's frame and
// its screen, a transient of the main window with no stays-on-top hint, so the
// office's window and other programs stay in front of it.
TEST(DocumentWaitWindowTest, SitsOverTheMainWindowAndNeverAboveOtherPrograms)
{
    for (const QSize &size : OperatorScreenSizes()) {
        SCOPED_TRACE(size.width());
        QScreen *screen = OperatorScreen(size);
        if (!screen)
            GTEST_SKIP() << "the platform offers no screen of the operators' sizes";
        // The main window as the operator leaves it: most of the screen, not maximised,
        // off-centre (the office's window takes the screen's middle).
        QMainWindow main;
        main.setWindowTitle(QStringLiteral("Ormena"));
        PutOnScreen(&main, screen);
        const QRect available = screen->availableGeometry();
        main.setGeometry(available.left() + 10, available.top() + 30, available.width() * 2 / 3, available.height() * 2 / 3);
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        ScopedDocumentWaitWindow waiting(QStringLiteral("/tmp/ormena-operator/tmp_Заявление на выдачу паспорта.docx"));
        TWaitForm *form = waiting.Form();
        ASSERT_NE(form, nullptr);
        QTest::qWait(20);
        EXPECT_EQ(form->screen(), screen);
        EXPECT_TRUE(main.frameGeometry().contains(form->frameGeometry()))
            << "main " << main.frameGeometry().x() << ',' << main.frameGeometry().y() << ' '
            << main.frameGeometry().width() << 'x' << main.frameGeometry().height() << ", wait "
            << form->frameGeometry().x() << ',' << form->frameGeometry().y();
        EXPECT_TRUE(screen->geometry().contains(form->frameGeometry()));
        // Centred over the main window.
        EXPECT_LE((form->frameGeometry().center() - main.frameGeometry().center()).manhattanLength(), 4);
        EXPECT_FALSE(form->windowFlags() & Qt::WindowStaysOnTopHint);
        ASSERT_NE(form->windowHandle(), nullptr);
        EXPECT_FALSE(form->windowHandle()->flags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(form->windowHandle()->transientParent(), main.windowHandle());
        SaveScreenPicture(QStringLiteral("document_wait_%1x%2").arg(size.width()).arg(size.height()), screen,
                          {&main, form});
    }
}
