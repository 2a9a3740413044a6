// The order in which the wait for the operator puts its windows up: the wait
// window first, then the document, so that the office's window comes to the
// front over it. A recording word processor stands in for the office here:
// what is checked is the workflow's own order of calls.
#include "common/document_wait_window.h"
#include "common/wait_form.h"
#include "docs/generation/word_automation.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace {

bool DocumentWaitWindowShown()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *form = qobject_cast<TWaitForm *>(widget);
            form && form->isVisible() && form->Message().startsWith(QStringLiteral("Документ открыт")))
            return true;
    return false;
}

class RecordingWordProcessor : public WordProcessor {
public:
    QStringList *calls = nullptr;

    void Connect() override {}
    bool IsConnected() const override { return true; }
    DocumentId CreateDocument() override { return 1; }
    DocumentId OpenDocument(const QString &) override { return 1; }
    int ReplaceAll(DocumentId, const QString &, const QString &) override { return 0; }
    void SaveAs(DocumentId, const QString &) override {}
    void ShowDocument(DocumentId) override
    {
        calls->append(DocumentWaitWindowShown() ? QStringLiteral("show after the wait window")
                                                : QStringLiteral("show before the wait window"));
    }
    QString DocumentText(DocumentId) override { return QString(); }
    QList<DocumentId> DocumentsAt(const QString &) override { return {1}; }
    void WaitUntilClosed(const QList<DocumentId> &, const std::function<void()> &started) override
    {
        calls->append(DocumentWaitWindowShown() ? QStringLiteral("wait with the wait window")
                                                : QStringLiteral("wait without the wait window"));
        if (started)
            started();
    }
    void CloseDocument(DocumentId) override {}
    void Quit() override {}
};

} // namespace

TEST(DocumentWaitOrderTest, TheWaitWindowIsUpBeforeTheDocumentComesToTheFront)
{
    QMainWindow main;
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QStringList calls;
    auto word = std::make_unique<RecordingWordProcessor>();
    word->calls = &calls;
    InstallWordProcessor(std::move(word));
    WaitForDocumentWindow(QStringLiteral("/tmp/tmp_Договор.odt"));
    InstallWordProcessor(nullptr);
    EXPECT_EQ(calls, QStringList({QStringLiteral("show after the wait window"), QStringLiteral("wait with the wait window")}));
    EXPECT_FALSE(DocumentWaitWindowShown());
}
