/*
 * Implements LibreOfficeClient's WordProcessor operations on top of its Impl, which holds the
 * office link, the document table and any office process it started. Each operation finds its
 * document by id through Impl::Find, copies the UNO references it needs into a lambda and runs
 * that lambda through Impl::Call under an action name. Ids come from Impl::Register and leave the
 * table through CloseDocument, WaitUntilClosed and disconnecting. The document operations rely on
 * the desktop, detection and filter references that Connect fills.
 */
#include "docs/office/libreoffice_client.h"

#include "docs/office/libreoffice_office.h"

#include <com/sun/star/frame/DispatchHelper.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>

LibreOfficeClient::LibreOfficeClient(LibreOfficeSettings settings)
    : d(std::make_unique<Impl>(std::move(settings)))
{
}

LibreOfficeClient::~LibreOfficeClient()
{
    try {
        d->Release(true);
    } catch (...) {
        // A destructor must not throw; an office left running is attached to next time.
    }
}

QString LibreOfficeClient::DefaultPipeName()
{
    // Keyed by user id, so two users of one machine get different pipes; Impl::NewPipe adds a
    // random suffix for each office it starts.
    return QStringLiteral("ormena-") + QString::number(getuid());
}

const LibreOfficeSettings &LibreOfficeClient::Settings() const
{
    return d->settings;
}

bool LibreOfficeClient::StartedOffice() const
{
    return d->process != nullptr;
}

qint64 LibreOfficeClient::OfficeProcessId() const
{
    // Running reaps the process, so an office that has ended also reports 0.
    return d->process && d->process->Running() ? d->process->Pid() : 0;
}

void LibreOfficeClient::Connect()
{
    try {
        d->Connect();
    } catch (const css::uno::Exception &e) {
        // A UNO failure drops the partly built link before it becomes an OrmenaError; an
        // OrmenaError from Impl::Connect passes through unchanged.
        d->Disconnect();
        throw OrmenaError(QStringLiteral("Ошибка подключения к LibreOffice:\r") + OfficeMessage(e.Message));
    }
}

bool LibreOfficeClient::IsConnected() const
{
    return d->Connected();
}

WordProcessor::DocumentId LibreOfficeClient::CreateDocument()
{
    // Each office call gets its own copies of the references it needs; the lambda never touches
    // the client or the document table.
    Reference<css::frame::XDesktop2> office = d->desktop;
    Reference<css::lang::XComponent> component =
        d->Call(QStringLiteral("создание документа"), [office]() {
            Sequence<css::beans::PropertyValue> arguments = Properties({Property("Hidden", Any(true))});
            return office->loadComponentFromURL("private:factory/swriter", "_blank", 0, arguments);
        });
    if (!component.is())
        throw OrmenaError(QStringLiteral("LibreOffice Writer не создал документ."));
    // A new document has no path or filter, so SaveAs later takes the filter from the target's
    // extension.
    return d->Register(component, QString(), QString(), true);
}

WordProcessor::DocumentId LibreOfficeClient::OpenDocument(const QString &path)
{
    if (!QFileInfo(path).isFile())
        throw OrmenaError(QStringLiteral("Файл не найден:\r") + path);
    // Detection runs before loading: a file whose detected service is not a text document, or
    // whose filter name starts with Text, is refused without being opened.
    const FilterInfo format = d->Detect(path);
    // Plain text is what the office makes of any file it does not recognise.
    if (format.documentService != QLatin1String("com.sun.star.text.TextDocument")
        || format.filter.startsWith(QLatin1String("Text")))
        throw OrmenaError(QStringLiteral("Файл не является документом текстового процессора:\r") + path);

    Reference<css::frame::XDesktop2> office = d->desktop;
    // Any question the office would ask while loading goes to NeverAsk, which aborts it and keeps
    // its reason for the message below.
    rtl::Reference<NeverAsk> handler(new NeverAsk);
    const OUString url = FileUrl(path);
    const OUString filter = U(format.filter);
    Reference<css::lang::XComponent> component = d->Call(QStringLiteral("открытие документа"), [office, handler, url, filter]() {
        Sequence<css::beans::PropertyValue> arguments = Properties({
            Property("Hidden", Any(true)),
            Property("FilterName", Any(filter)),
            Property("InteractionHandler", Any(Reference<css::task::XInteractionHandler>(handler.get()))),
            Property("MacroExecutionMode", Any(css::document::MacroExecMode::NEVER_EXECUTE)),
            Property("UpdateDocMode", Any(css::document::UpdateDocMode::NO_UPDATE)),
        });
        return office->loadComponentFromURL(url, "_blank", 0, arguments);
    });
    if (!component.is()) {
        QString message = QStringLiteral("LibreOffice Writer не смог открыть файл\r") + path;
        if (!handler->Reason().isEmpty())
            message += QStringLiteral("\r") + handler->Reason();
        throw OrmenaError(message);
    }
    // Registered before the text check, so a component that is not a text document can still be
    // closed through CloseDocument, which needs an id.
    const int id = d->Register(component, AbsolutePath(path), format.filter, true);
    const bool isText = d->Call(QStringLiteral("открытие документа"), [component]() {
        return Reference<css::text::XTextDocument>(component, UNO_QUERY).is();
    });
    if (!isText) {
        CloseDocument(id);
        throw OrmenaError(QStringLiteral("Файл не является документом текстового процессора:\r") + path);
    }
    return id;
}

int LibreOfficeClient::ReplaceAll(DocumentId document, const QString &findText, const QString &replaceText)
{
    const Impl::Document &entry = d->Find(document);
    struct Replacing {
        Reference<css::util::XReplaceable> replaceable;
        Reference<css::util::XReplaceDescriptor> descriptor;
        int count = 0;
    };
    Reference<css::lang::XComponent> component = entry.component;
    // The lambda works on copies of the cached replaceable and descriptor and returns them; they
    // go back into the entry only after the call.
    const Replacing before{entry.replaceable, entry.replaceDescriptor};
    const OUString find = U(findText);
    const OUString replace = U(replaceText);
    // A document is filled with one pair after another: the descriptor made
    // for the first, its options set, serves the rest, which then take three
    // round trips to the office each instead of a dozen.
    const Replacing done = d->Call(QStringLiteral("замена текста"), [component, before, find, replace]() {
        Replacing now = before;
        if (!now.descriptor.is()) {
            now.replaceable.set(component, UNO_QUERY_THROW);
            Reference<css::util::XReplaceDescriptor> made = now.replaceable->createReplaceDescriptor();
            Reference<css::beans::XPropertySet> options(made, UNO_QUERY_THROW);
            // All six options are off: a literal, case-insensitive forward search, not limited to
            // whole words or styles and without similarity.
            options->setPropertyValue("SearchBackwards", Any(false));
            options->setPropertyValue("SearchCaseSensitive", Any(false));
            options->setPropertyValue("SearchWords", Any(false));
            options->setPropertyValue("SearchRegularExpression", Any(false));
            options->setPropertyValue("SearchSimilarity", Any(false));
            options->setPropertyValue("SearchStyles", Any(false));
            now.descriptor = made;
        }
        now.descriptor->setSearchString(find);
        now.descriptor->setReplaceString(replace);
        // replaceAll returns the number of replacements made, which becomes the result.
        now.count = now.replaceable->replaceAll(Reference<css::util::XSearchDescriptor>(now.descriptor.get()));
        return now;
    });
    // Looked up again rather than reusing entry, so a document dropped from the table during the
    // call makes Find throw instead of being written to.
    Impl::Document &filled = d->Find(document);
    filled.replaceable = done.replaceable;
    filled.replaceDescriptor = done.descriptor;
    return done.count;
}

void LibreOfficeClient::SaveAs(DocumentId document, const QString &path)
{
    Impl::Document &entry = d->Find(document);
    const QString target = AbsolutePath(path);
    QString filter;
    // Saving over its own file keeps an exportable format; otherwise the target's extension
    // decides. Example: report.docx opened with "MS Word 2007 XML" and saved as copy.rtf gets
    // "Rich Text Format". Saved as copy.txt, whose extension is unknown, it keeps "MS Word 2007
    // XML" when that filter can export, else falls back to "MS Word 97".
    if (target == entry.path && d->CanExport(entry.filter))
        filter = entry.filter;
    else
        filter = ExportFilterForExtension(target);
    if (filter.isEmpty())
        filter = d->CanExport(entry.filter) ? entry.filter : QStringLiteral("MS Word 97");

    Reference<css::lang::XComponent> component = entry.component;
    const OUString url = FileUrl(target);
    const OUString filterName = U(filter);
    try {
        d->Call(QStringLiteral("сохранение документа"), [component, url, filterName]() {
            Reference<css::frame::XStorable> storable(component, UNO_QUERY_THROW);
            Sequence<css::beans::PropertyValue> arguments =
                Properties({Property("FilterName", Any(filterName)), Property("Overwrite", Any(true))});
            storable->storeAsURL(url, arguments);
        });
    } catch (const OrmenaError &e) {
        // The caller's path, not the absolute target, appears in the message.
        throw OrmenaError(QStringLiteral("LibreOffice Writer не смог сохранить файл\r") + path + QStringLiteral("\r")
                          + e.Message());
    }
    Impl::Document &saved = d->Find(document);
    // Recording the new path and filter lets a later SaveAs over the same target keep this format.
    saved.path = target;
    saved.filter = filter;
}

void LibreOfficeClient::ShowDocument(DocumentId document)
{
    Impl::Document &entry = d->Find(document);
    Reference<css::lang::XComponent> component = entry.component;
    d->Call(QStringLiteral("показ документа"), [component]() {
        Reference<css::frame::XModel> model(component, UNO_QUERY_THROW);
        Reference<css::frame::XController> controller = model->getCurrentController();
        // A document without a controller or window is left as it is, yet is still marked shown
        // below.
        if (!controller.is())
            return;
        Reference<css::frame::XFrame> frame = controller->getFrame();
        Reference<css::awt::XWindow> window = frame->getContainerWindow();
        if (!window.is())
            return;
        window->setVisible(true);
        // Only windows that offer XTopWindow2 are restored from minimised and then maximised.
        if (Reference<css::awt::XTopWindow2> top{window, UNO_QUERY}; top.is()) {
            top->setIsMinimized(false);
            top->setIsMaximized(true);
        }
        if (Reference<css::awt::XTopWindow> top{window, UNO_QUERY}; top.is())
            top->toFront();
        frame->activate();
        window->setFocus();
    });
    // The shown flag keeps the destructor's Release(true) from closing a document the operator can
    // now see.
    d->Find(document).shown = true;
}

void LibreOfficeClient::DispatchCommand(DocumentId document, const QString &command)
{
    Reference<css::lang::XComponent> component = d->Find(document).component;
    Reference<css::uno::XComponentContext> context = d->remote;
    const OUString url = U(command);
    d->Call(QStringLiteral("команда ") + command, [component, context, url]() {
        Reference<css::frame::XModel> model(component, UNO_QUERY_THROW);
        Reference<css::frame::XController> controller = model->getCurrentController();
        if (!controller.is())
            throw css::uno::RuntimeException(U(QStringLiteral("у документа нет окна")));
        Reference<css::frame::XDispatchProvider> provider(controller->getFrame(), UNO_QUERY_THROW);
        // The command runs in the document's own frame ("_self") through a DispatchHelper made in
        // the office's context.
        css::frame::DispatchHelper::create(context)->executeDispatch(provider, url, OUString("_self"), 0, {});
    });
}

void LibreOfficeClient::Store(DocumentId document)
{
    Reference<css::lang::XComponent> component = d->Find(document).component;
    d->Call(QStringLiteral("сохранение документа"), [component]() {
        Reference<css::frame::XStorable> storable(component, UNO_QUERY_THROW);
        storable->store();
    });
}

QList<WordProcessor::DocumentId> LibreOfficeClient::DocumentsAt(const QString &path)
{
    Reference<css::frame::XDesktop2> office = d->desktop;
    const QString wanted = AbsolutePath(path);
    const std::vector<Reference<css::lang::XComponent>> found =
        d->Call(QStringLiteral("поиск окна документа"), [office, wanted]() {
            std::vector<Reference<css::lang::XComponent>> matches;
            // Every component of the office is enumerated, including documents this client did not
            // open.
            Reference<css::container::XEnumeration> all = office->getComponents()->createEnumeration();
            while (all->hasMoreElements()) {
                Reference<css::frame::XModel> model(all->nextElement(), UNO_QUERY);
                // Both sides pass through AbsolutePath. A model without a local file URL, such as
                // a new unsaved document, yields an empty path and never matches.
                if (model.is() && LocalPathOf(model->getURL()) == wanted)
                    matches.emplace_back(model, UNO_QUERY);
            }
            return matches;
        });
    // Found documents are registered as not ours, so CloseOurDocuments leaves them open. A
    // component already known keeps its existing id and flags.
    QList<DocumentId> ids;
    for (const auto &component : found)
        ids.append(d->Register(component, wanted, QString(), false));
    return ids;
}

void LibreOfficeClient::WaitUntilClosed(const QList<DocumentId> &documents, const std::function<void()> &started)
{
    struct Watched {
        int id;
        Reference<css::lang::XComponent> component;
        Reference<css::util::XCloseListener> listener;
        std::shared_ptr<std::atomic<bool>> closed;
    };
    std::vector<Watched> watched;
    for (int id : documents) {
        // Each document gets a CloseWatch sharing an atomic closed flag, which the listener sets
        // and the wait below polls.
        Watched w{id, d->Find(id).component, nullptr, std::make_shared<std::atomic<bool>>(false)};
        w.listener = new CloseWatch(w.closed);
        Reference<css::lang::XComponent> component = w.component;
        Reference<css::util::XCloseListener> listener = w.listener;
        const bool alive = d->Call(QStringLiteral("ожидание закрытия документа"), [component, listener]() {
            try {
                Reference<css::util::XCloseable>(component, UNO_QUERY_THROW)->addCloseListener(listener);
                component->addEventListener(Reference<css::lang::XEventListener>(listener.get()));
                return true;
            } catch (const css::lang::DisposedException &) {
                return false;
            }
        });
        // A component already disposed when the listener is added counts as closed at once.
        if (!alive)
            *w.closed = true;
        watched.push_back(w);
    }

    std::shared_ptr<LinkState> link = d->link;
    auto finished = [&watched, link]() {
        // A lost link ends the wait, since no close notice can arrive over it any more.
        if (!link || link->lost)
            return true;
        for (const Watched &w : watched)
            if (!*w.closed)
                return false;
        return true;
    };

    std::exception_ptr failure;
    // The loop also runs when everything is already closed but a started callback is given, so
    // started is always called.
    if (!finished() || started) {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&]() {
            if (finished())
                loop.quit();
        });
        // Closing is checked every 50 ms, while the nested loop keeps processing events.
        poll.start(50);
        // started runs once the loop is running. An exception from it stops the wait and is
        // rethrown only after the listeners are removed.
        if (started)
            QTimer::singleShot(0, &loop, [&]() {
                try {
                    started();
                } catch (...) {
                    failure = std::current_exception();
                    loop.quit();
                }
            });
        loop.exec();
    }

    for (const Watched &w : watched) {
        // Every watched id leaves the table whether closed or not; listeners are removed only from
        // documents still open over a live link.
        d->documents.remove(w.id);
        if (*w.closed || !d->Connected())
            continue;
        Reference<css::lang::XComponent> component = w.component;
        Reference<css::util::XCloseListener> listener = w.listener;
        try {
            d->Call(QStringLiteral("ожидание закрытия документа"), [component, listener]() {
                Reference<css::util::XCloseable>(component, UNO_QUERY_THROW)->removeCloseListener(listener);
                component->removeEventListener(Reference<css::lang::XEventListener>(listener.get()));
            });
        } catch (const OrmenaError &) {
            // the document went away meanwhile
        }
    }
    // A lost link is torn down; otherwise the frames left empty by closed documents are closed.
    if (link && link->lost)
        d->Disconnect();
    else
        d->CloseEmptyFrames();
    if (failure)
        std::rethrow_exception(failure);
}

void LibreOfficeClient::CloseDocument(DocumentId document)
{
    d->CloseDocument(document);
}

void LibreOfficeClient::Quit()
{
    d->Release(false);
}

void LibreOfficeClient::ExportPdf(DocumentId document, const QString &path)
{
    // The PDF filter is an export filter: storeToURL writes the file and leaves
    // the document bound to its own file and format.
    Reference<css::lang::XComponent> component = d->Find(document).component;
    const OUString url = FileUrl(AbsolutePath(path));
    try {
        d->Call(QStringLiteral("сохранение в PDF"), [component, url]() {
            Reference<css::frame::XStorable> storable(component, UNO_QUERY_THROW);
            storable->storeToURL(url, Properties({Property("FilterName", Any(OUString("writer_pdf_Export"))),
                                                  Property("Overwrite", Any(true))}));
        });
    } catch (const OrmenaError &e) {
        throw OrmenaError(QStringLiteral("LibreOffice Writer не смог сохранить PDF\r") + path + QStringLiteral("\r")
                          + e.Message());
    }
}
