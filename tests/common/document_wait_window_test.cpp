// The wait window shown while a document is open in the office: the only wait
// window on the screen, kept over the main window, and the hidden ones back
// when it goes.
#include "common/document_wait_window.h"
#include "common/message_box_presenter.h"
#include "common/wait_form.h"

#include <QApplication>
#include <QMainWindow>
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
            EXPECT_EQ(shown[0], waiting.form());
            EXPECT_EQ(shown[0]->message(), TWaitForm::SpacedMessage(DisplayText(ScopedDocumentWaitWindow::Message(QStringLiteral("/tmp/tmp_Договор.doc")))));
            EXPECT_TRUE(shown[0]->message().contains(QStringLiteral("LibreOffice Writer")));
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
