#include "docs/generation/word_automation.h"

#include "common/document_wait_window.h"
#include "common/errors.h"
#include "common/file_utils.h"
#include "common/idle_watcher.h"
#include "common/message_boxes.h"
#include "common/wait_form.h"
#include "docs/fill/engine_template_filler.h"
#include "docs/fill/fill_engine.h"
#include "docs/fill/replace_order.h"
#include "docs/generation/left_markers_notice.h"
#include "docs/generation/produced_file.h"
#include "docs/generation/working_copies.h"
#include "docs/locator/template_locator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtDebug>

#include <optional>

namespace {

DocumentWaitHook g_waitHook;
bool g_waitActive = false;

// How often the production's wait window repaints the pair being replaced.
constexpr qint64 kProgressRepaintMs = 50;

void ProcessPendingEvents()
{
    // Repaint and timers only: a click queued now must not start a second
    // operation inside this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

class WaitActiveScope {
public:
    WaitActiveScope() : m_previous(g_waitActive) { g_waitActive = true; }
    ~WaitActiveScope() { g_waitActive = m_previous; }

private:
    bool m_previous;
};

} // namespace

QString WorkingCopyPath(const QString &templatePath)
{
    return GetTempDir() + QStringLiteral("/tmp_") + QFileInfo(templatePath.trimmed()).fileName();
}

bool CreateWordDocument(const QString &path)
{
    bool result = false;
    WordProcessor &word = GetWordApplication();
    ScopedWaitForm wait(QStringLiteral("Создание документа LibreOffice Writer...\r") + path, QStringLiteral("Ожидайте!"),
                        wsAnimation);
    ProcessPendingEvents();
    WordProcessor::DocumentId document = -1;
    try {
        document = word.CreateDocument();
        word.SaveAs(document, path);
        word.Quit();
        result = true;
    } catch (const OrmenaError &e) {
        ShowMessageBox(QStringLiteral("Ошибка создания документа LibreOffice Writer\r") + path + QStringLiteral("\r")
                           + QStringLiteral("Текст ошибки:") + QStringLiteral("\r") + e.Message(),
                       QStringLiteral("Ошибка!"), mkPlain);
        // The office stays up, but the hidden empty document it made is of no use to anyone.
        if (document >= 0 && word.IsConnected()) {
            try {
                word.CloseDocument(document);
            } catch (const OrmenaError &) {
                // closed already
            }
        }
    }
    return result;
}

void OpenWordDocument(const QString &path)
{
    WordProcessor &word = GetWordApplication();
    ScopedWaitForm wait(QStringLiteral("Открытие документа\r") + path, QStringLiteral("Ожидайте!"), wsAnimation);
    ProcessPendingEvents();
    WordProcessor::DocumentId document = -1;
    bool shown = false;
    try {
        document = word.OpenDocument(path);
        ProcessPendingEvents();
        shown = true;
        WaitForDocumentWindow(path);
    } catch (const OrmenaError &e) {
        ShowMessageBox(QStringLiteral("Ошибка открытия документа\r") + path + QStringLiteral("\r")
                           + QStringLiteral("Текст ошибки:") + QStringLiteral("\r") + e.Message(),
                       QStringLiteral("Ошибка!"), mkPlain);
        // A document the operator never saw is closed again; a shown one is left to the operator.
        if (document >= 0 && !shown && word.IsConnected()) {
            try {
                word.CloseDocument(document);
            } catch (const OrmenaError &) {
                // closed already
            }
        }
    }
    ProcessPendingEvents();
}

void FillTemplateCopy(const QString &templatePath, const TaReplace &pairs, QString &result)
{
    const TaReplace list = OrderForProduction(pairs);
    result.clear();
    QString path = templatePath;
    FindTemplateFile(path);
    WordProcessor &word = GetWordApplication();
    ForgetProducedFile();
    {
        ScopedWaitForm wait(QStringLiteral("Формирование документа..."), QStringLiteral("Ожидайте"), wsProgress);
        try {
            // Checks the private folder first: nothing is produced in one another user can reach.
            const QString copy = WorkingCopyPath(path);
            // A new 0600 file renamed into place: a link planted at the name is replaced, never followed.
            if (!CopyFileRetry(path, copy, true))
                throw OrmenaError(QStringLiteral("Ошибка копирования шаблона документа!"));
            // An office killed while it showed the last copy of this name left
            // its lock, which would make the office refuse this one.
            RemoveStaleOfficeLock(copy);
            wait->SetRange(1, static_cast<int>(list.size()));
            const FillRoute route = FillRouteFor(path);
            // The office route leaves its filled document open, so showing it needs no second load.
            std::unique_ptr<TemplateFiller> filler = MakeTemplateFiller(route, word, true);
            auto showPair = [&wait](const TReplace &pair) {
                wait->SetMessage(QStringLiteral("Ищем: ") + pair.FindText + QStringLiteral("\r")
                                 + QStringLiteral("Заменяем на: ") + pair.ReplaceText);
            };
            // The pair being replaced and the progress bar (which repaints at
            // once when its value moves) are updated at most every
            // kProgressRepaintMs: the engine fills a whole document in a few
            // milliseconds, several times less than painting the window for
            // each pair took. The last pair and the full bar are shown in any case.
            QElapsedTimer sincePaint;
            std::optional<TReplace> notShown;
            filler->Fill(copy, list, copy, [&](int done, const TReplace &pair) {
                if (sincePaint.isValid() && !sincePaint.hasExpired(kProgressRepaintMs)) {
                    notShown = pair;
                    return;
                }
                notShown.reset();
                wait->SetPosition(done);
                showPair(pair);
                ProcessPendingEvents();
                sincePaint.start();
            });
            if (notShown)
                showPair(*notShown);
            wait->SetPosition(static_cast<int>(list.size()));
            // Produced documents may hold secret values; what is stored back
            // later must be this very file.
            RestrictToOwner(copy);
            RememberProducedFile(copy);
            result = copy;
            // A template the engine handed to the word processor is open there already.
            const auto *engine = dynamic_cast<const EngineTemplateFiller *>(filler.get());
            ShowFilledDocument(word, copy, route == FillRoute::WordProcessor || (engine && engine->FilledByOffice()));
        } catch (const OrmenaError &e) {
            ShowMessageBox(QStringLiteral("Ошибка создания отчета!\rТест ошибки:\r") + e.Message(), QString(), mkPlain);
            try {
                word.Quit();
            } catch (const OrmenaError &) {
                // the office is gone already
            }
        }
    }
    ProcessPendingEvents();
}

void ShowFilledDocument(WordProcessor &word, const QString &path, bool alreadyOpen)
{
    const WordProcessor::DocumentId document
        = alreadyOpen ? word.DocumentsAt(path).value(0, -1) : word.OpenDocument(path);
    ProcessPendingEvents();
    // Markers left in the produced document are told before the operator prints it.
    if (document >= 0)
        NoticeMarkersLeft(word, document);
    WaitForDocumentWindow(path);
}

void WaitForDocumentWindow(const QString &path)
{
    WordProcessor *word = CurrentWordProcessor();
    if (!word || !word->IsConnected())
        return;
    const QList<WordProcessor::DocumentId> documents = word->DocumentsAt(path);
    if (documents.isEmpty())
        return;
    WaitActiveScope active;
    // The wait window first, then the document: the office's window comes to
    // the front over it, and the wait window stays over the main window only.
    ScopedDocumentWaitWindow waitWindow(path);
    for (WordProcessor::DocumentId document : documents)
        word->ShowDocument(document);
    // The operator works in the word processor meanwhile: that is not idle time.
    ScopedIdlePause operatorWorks;
    std::function<void()> started;
    if (g_waitHook)
        started = [word, path]() { g_waitHook(*word, path); };
    word->WaitUntilClosed(documents, started);
}

bool DocumentWaitActive()
{
    return g_waitActive;
}

void SetDocumentWaitHook(DocumentWaitHook hook)
{
    g_waitHook = std::move(hook);
}

