// The office behind LibreOfficeClient: the soffice process Ormena starts or
// attaches to, the UNO connection over its named pipe with every call bounded
// in time, and the register of the documents the client opened. Shared by the
// client's document operations and its text read-back; not for other callers.
// The bodies are in libreoffice_office.cpp.
#pragma once

#include "docs/office/libreoffice_client.h"

#include "common/errors.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QProcessEnvironment>
#include <QThread>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <com/sun/star/awt/XTopWindow.hpp>
#include <com/sun/star/awt/XTopWindow2.hpp>
#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/beans/XPropertySetInfo.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/document/BrokenPackageRequest.hpp>
#include <com/sun/star/document/LockedDocumentRequest.hpp>
#include <com/sun/star/document/MacroExecMode.hpp>
#include <com/sun/star/document/UpdateDocMode.hpp>
#include <com/sun/star/document/XTypeDetection.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XFrames.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/lang/XEventListener.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/task/ErrorCodeRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionDisapprove.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>
#include <com/sun/star/drawing/XDrawPageSupplier.hpp>
#include <com/sun/star/text/XEndnotesSupplier.hpp>
#include <com/sun/star/text/XTextFrame.hpp>
#include <com/sun/star/text/XFootnotesSupplier.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextTable.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <com/sun/star/text/XTextFramesSupplier.hpp>
#include <com/sun/star/style/XStyleFamiliesSupplier.hpp>
#include <com/sun/star/ucb/InteractiveIOException.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XCloseListener.hpp>
#include <com/sun/star/util/XReplaceDescriptor.hpp>
#include <com/sun/star/util/XReplaceable.hpp>
#include <com/sun/star/util/XSearchDescriptor.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <rtl/bootstrap.hxx>
#include <rtl/ref.hxx>
#include <rtl/ustrbuf.hxx>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;
using rtl::OUStringBuffer;

// Helpers and pieces of the office connection, shared by the client's files.
namespace lo_detail {

constexpr int kTerminateWaitMs = 15000;

QString Q(const OUString &text);

OUString U(const QString &text);

QString AbsolutePath(const QString &path);

OUString FileUrl(const QString &path);

QString LocalPathOf(const OUString &url);

css::beans::PropertyValue Property(const char *name, const Any &value);

Sequence<css::beans::PropertyValue> Properties(std::initializer_list<css::beans::PropertyValue> values);

// The office's messages end with the source location that raised them; the
// operator has no use for it.
QString OfficeMessage(const OUString &message);

// The format each extension stands for when a document is saved under a new name.
QString ExportFilterForExtension(const QString &path);

struct Connection;

// Set once the connection to the office is gone; read by the waits.
struct LinkState {
    std::atomic<bool> lost{false};
};

// Learns that a document has been closed, whoever closed it.
class CloseWatch : public cppu::WeakImplHelper1<css::util::XCloseListener> {
public:
    explicit CloseWatch(std::shared_ptr<std::atomic<bool>> closed) : m_closed(std::move(closed)) {}
    void SAL_CALL queryClosing(const css::lang::EventObject &, sal_Bool) override {}
    void SAL_CALL notifyClosing(const css::lang::EventObject &) override { *m_closed = true; }
    void SAL_CALL disposing(const css::lang::EventObject &) override { *m_closed = true; }

private:
    std::shared_ptr<std::atomic<bool>> m_closed;
};

// Answers every question the office would put to the operator while loading
// (repair a damaged file, filter options, a locked file) with "cancel", and
// remembers what was asked so the failure can say why.
class NeverAsk : public cppu::WeakImplHelper1<css::task::XInteractionHandler> {
public:
    void SAL_CALL handle(const Reference<css::task::XInteractionRequest> &request) override;

    QString Reason() const;

private:
    mutable std::mutex m_guard;
    QString m_reason;
};

struct FilterInfo {
    QString filter;
    QString documentService;
    sal_Int32 flags = 0;
};

QString Seconds(int ms);

// The office process Ormena starts. Unlike a QProcess it is not killed when
// its owner goes: an office still holding the operator's documents must
// outlive the client (and the program).
class OfficeProcess {
public:
    OfficeProcess(const QString &program, const QStringList &arguments, const QStringList &environment,
                  bool stopWithParent);

    ~OfficeProcess();
    OfficeProcess(const OfficeProcess &) = delete;
    OfficeProcess &operator=(const OfficeProcess &) = delete;

    qint64 Pid() const { return m_pid; }

    // Reaps the process once it has ended.
    bool Running();

    int ExitCode() const { return m_exitCode; }

    // True when the process ended within ms.
    bool WaitForExit(int ms);

    void Kill();

private:
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_exitCode = -1;
};

// The bridge writes to the office's pipe with a plain send(): when the office
// has gone away, the write must fail (the bridge then reports the link lost)
// rather than end this process with SIGPIPE. Called by every client; a handler
// the program installed itself is kept.
void IgnoreBrokenPipes();
} // namespace lo_detail

using namespace lo_detail;

class LibreOfficeClient::Impl {
public:
    struct Document {
        Reference<css::lang::XComponent> component;
        QString path;   // the file it was read from or last saved to
        QString filter; // the format it was read in
        bool ours = false;
        bool shown = false;
        // The replace descriptor of the first ReplaceAll, its options set, for
        // the next ones: every call on it is a round trip to the office.
        Reference<css::util::XReplaceable> replaceable;
        Reference<css::util::XReplaceDescriptor> replaceDescriptor;
    };

    explicit Impl(LibreOfficeSettings s);
    ~Impl();

    LibreOfficeSettings settings;
    // The pipe the office listens on: the settings' name with a random part
    // no other user can guess, new for each office started and kept in the
    // office's private profile folder for the next start to attach to.
    QString pipe;
    std::unique_ptr<OfficeProcess> process;
    std::shared_ptr<Connection> shared;
    std::shared_ptr<LinkState> link;
    Reference<css::lang::XComponent> bridge;
    Reference<css::uno::XComponentContext> remote;
    Reference<css::frame::XDesktop2> desktop;
    Reference<css::document::XTypeDetection> detection;
    Reference<css::container::XNameAccess> filters;
    QHash<int, Document> documents;
    int nextId = 1;

    bool Connected() const { return desktop.is() && link && !link->lost; }

    // Runs fn on a worker thread and waits for it at most timeoutMs while the
    // program keeps repainting. When the office does not answer in time it is
    // stopped (or, when Ormena did not start it, the connection is cut) so the
    // call returns, and the wait fails with a message naming what overran.
    template <typename Fn>
    auto Bounded(const QString &action, int timeoutMs, Fn fn) -> decltype(fn())
    {
        using Result = decltype(fn());
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(fn));
        std::future<Result> future = task->get_future();
        std::thread worker([task] { (*task)(); });
        const QDeadlineTimer deadline(timeoutMs);
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            if (deadline.hasExpired()) {
                const bool stopped = Abandon();
                if (future.wait_for(std::chrono::milliseconds(kTerminateWaitMs)) == std::future_status::ready)
                    worker.join();
                else
                    worker.detach(); // holds only its own references; it ends when the pipe closes
                QString message = QStringLiteral("LibreOffice Writer не ответил за %1 с (%2).")
                                      .arg(Seconds(timeoutMs), action);
                if (stopped)
                    message += QStringLiteral(" Процесс LibreOffice остановлен.");
                throw OrmenaError(message);
            }
            if (QCoreApplication::instance())
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        worker.join();
        try {
            return future.get();
        } catch (const css::lang::DisposedException &) {
            throw ConnectionLost(action);
        } catch (const css::uno::Exception &e) {
            if (link && link->lost)
                throw ConnectionLost(action);
            throw OrmenaError(QStringLiteral("Ошибка LibreOffice Writer (%1):\r%2").arg(action, OfficeMessage(e.Message)));
        }
    }

    // A call on the office that is up: the pending operation is bounded by the
    // call timeout of the settings.
    template <typename Fn>
    auto Call(const QString &action, Fn fn) -> decltype(fn())
    {
        if (!Connected()) {
            if (link && link->lost)
                Disconnect();
            throw ConnectionLost(action);
        }
        return Bounded(action, settings.callTimeoutMs, std::move(fn));
    }

    OrmenaError ConnectionLost(const QString &action);

    // Stops an office that does not answer. True when a process was stopped;
    // an office Ormena only attached to is cut off, not killed.
    bool Abandon();

    // Forgets the connection without talking to the office; reaps an office
    // process of ours that has ended.
    void Disconnect();

    // A killed office leaves the socket files of its pipes behind: the one it
    // accepted Ormena on and its single-instance pipe. A socket nobody listens
    // on any more refuses connections and is removed.
    void RemoveStalePipe() const;

    // The file in the profile folder naming the pipe of the office that uses
    // the profile.
    QString PipeRecord() const;
    // The pipe named by that file; empty when there is none.
    QString RecordedPipe() const;
    // A new pipe name for an office about to start, written to that file (in
    // the profile folder Connect has made private).
    QString NewPipe() const;

    bool Headless() const;

    void StartProcess();

    // One attempt to reach an office on the pipe. False when nothing listens there.
    bool TryConnect(int timeoutMs);

    void Adopt(const std::shared_ptr<Connection> &connection);

    void Connect();
    // Reaches, on our pipe, an office that already ran on this profile when
    // ours started and was handed its command line; false at the deadline.
    bool ConnectToRunningOffice(const QDeadlineTimer &deadline);

    Document &Find(int id);

    int Register(const Reference<css::lang::XComponent> &component, const QString &path, const QString &filter,
                 bool ours);

    FilterInfo Detect(const QString &path);

    bool CanExport(const QString &filter);

    // Frames of an office Ormena drives that show no document (the start
    // centre the office puts up when the operator closes its last document).
    void CloseEmptyFrames();

    bool OfficeIsEmpty();

    // Ends the office: politely first, by force when it does not go.
    void Terminate();

    void CloseOurDocuments(bool onlyHidden);

    void CloseDocument(int id);

    // Leaves the office as the operator should find it: the documents Ormena
    // opened closed (only the hidden ones at program end), and the office ended
    // when it holds nothing else.
    void Release(bool onlyHidden);
};
