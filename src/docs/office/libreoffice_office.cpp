/*
 * Runs the office side of LibreOfficeClient::Impl. It starts soffice.bin as a child process,
 * records and probes the pipe it listens on, builds UNO bridges to it, and later closes documents
 * and ends the office. Connect pings an existing link first. Then, under a per-profile start lock,
 * it tries the pipe recorded in the profile folder, and only after that starts an office on a new
 * random pipe, retrying the connection until it answers, restarting the office on the exit codes
 * that ask for it and giving up at the start deadline. A Connection holds one bridge and its
 * office services; Connections() maps a settings pipe name to it by weak_ptr, so clients of this
 * process share it and the bridge is disposed with the last of them. BridgeWatch flags a dead
 * bridge in the shared LinkState, and offices left running by a destroyed OfficeProcess are reaped
 * by later Connect calls.
 */
#include "docs/office/libreoffice_office.h"

#include "common/file_utils.h"
#include "docs/office/office_start_lock.h"

#include <QRandomGenerator>

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

namespace lo_detail {

// soffice.bin asks its launcher to start it again after it has set up a new
// profile (81) or after a crash it wants to recover from (79).
constexpr int kExitNormalRestart = 81;
constexpr int kExitCrashRestart = 79;
// A fourth restart request within one Connect is treated like any other exit during start.
constexpr int kMaxRestarts = 3;
// Cap for the ping and terminate calls, further capped by callTimeoutMs.
constexpr int kPingTimeoutMs = 10000;

// Pause between connection attempts while a started office is not yet listening.
constexpr int kConnectRetryMs = 100;
// The filter flag that says a filter can write its format.
constexpr sal_Int32 kFilterFlagExport = 0x2;

// The first property with this name decides. When its value cannot be read as T, or the name is
// absent, the fallback is returned.
template <typename T>
inline T PropertyOf(const Sequence<css::beans::PropertyValue> &properties, const char *name, T fallback = T())
{
    for (const css::beans::PropertyValue &property : properties)
        if (property.Name.equalsAscii(name)) {
            T value = fallback;
            property.Value >>= value;
            return value;
        }
    return fallback;
}

// The UNO context of this process; it knows the office's types and the
// services that open a pipe and speak the remote protocol.
Reference<css::uno::XComponentContext> LocalContext();

class BridgeWatch : public cppu::WeakImplHelper1<css::lang::XEventListener> {
public:
    explicit BridgeWatch(std::shared_ptr<LinkState> state) : m_state(std::move(state)) {}
    // A disposed bridge marks the shared LinkState lost, which TryConnect and WaitUntilClosed
    // check.
    void SAL_CALL disposing(const css::lang::EventObject &) override { m_state->lost = true; }

private:
    std::shared_ptr<LinkState> m_state;
};

// One connection to an office, shared by every client of this process that
// talks to the same pipe: a second bridge to the same office would hand out
// the first bridge's objects (UNO keeps one proxy per remote object) and then
// close itself as unused.
struct Connection {
    // Shared with the BridgeWatch on bridge and with every client that adopts this connection.
    std::shared_ptr<LinkState> state;
    Reference<css::lang::XComponent> bridge;
    Reference<css::uno::XComponentContext> remote;
    Reference<css::frame::XDesktop2> desktop;
    Reference<css::document::XTypeDetection> detection;
    Reference<css::container::XNameAccess> filters;
    QString pipe; // the pipe name the office accepted this connection on

    ~Connection();
};

std::map<QString, std::weak_ptr<Connection>> &Connections();

// Offices whose client has gone while they still held documents; reaped once they end.
std::vector<pid_t> &Orphans();

void ReapOrphans();

QString Q(const OUString &text)
{
    // OUString and QString both hold UTF-16 code units, so the text is copied without conversion.
    return QString(reinterpret_cast<const QChar *>(text.getStr()), text.getLength());
}

OUString U(const QString &text)
{
    return OUString(reinterpret_cast<const sal_Unicode *>(text.utf16()), text.size());
}

QString AbsolutePath(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

OUString FileUrl(const QString &path)
{
    return U(QUrl::fromLocalFile(AbsolutePath(path)).toString(QUrl::FullyEncoded));
}

QString LocalPathOf(const OUString &url)
{
    const QUrl parsed(Q(url));
    // A URL that is not a local file, such as the empty URL of an unsaved document, gives an empty
    // path.
    return parsed.isLocalFile() ? AbsolutePath(parsed.toLocalFile()) : QString();
}

css::beans::PropertyValue Property(const char *name, const Any &value)
{
    css::beans::PropertyValue property;
    property.Name = OUString::createFromAscii(name);
    property.Value = value;
    return property;
}

Sequence<css::beans::PropertyValue> Properties(std::initializer_list<css::beans::PropertyValue> values)
{
    return Sequence<css::beans::PropertyValue>(values.begin(), static_cast<sal_Int32>(values.size()));
}

QString OfficeMessage(const OUString &message)
{
    static const QRegularExpression location(QStringLiteral("(^|\\s+)at\\s+\\S+:\\d+\\s*$"));
    // Drops a trailing source location: "Bad file at /src/x.cxx:42" becomes "Bad file".
    return Q(message).remove(location).trimmed();
}

QString ExportFilterForExtension(const QString &path)
{
    static const QHash<QString, QString> filters = {
        {QStringLiteral("doc"), QStringLiteral("MS Word 97")},
        {QStringLiteral("rtf"), QStringLiteral("Rich Text Format")},
        {QStringLiteral("docx"), QStringLiteral("MS Word 2007 XML")},
        {QStringLiteral("odt"), QStringLiteral("writer8")},
        {QStringLiteral("fodt"), QStringLiteral("OpenDocument Text Flat XML")},
    };
    // The suffix is compared in lower case, so X.DOCX gets "MS Word 2007 XML"; an unknown or
    // missing suffix gives an empty name.
    return filters.value(QFileInfo(path).suffix().toLower());
}

Reference<css::uno::XComponentContext> LocalContext()
{
    static std::mutex guard;
    static Reference<css::uno::XComponentContext> *context = nullptr; // outlives static destruction on purpose
    // The mutex makes the bootstrap happen once even when several threads ask at the same moment.
    std::lock_guard lock(guard);
    if (!context) {
        const OUString program = FileUrl(QStringLiteral(ORMENA_LIBREOFFICE_PROGRAM_DIR));
        // The office API types file is named before bootstrapping, so the context created from
        // unorc knows those types as well.
        rtl::Bootstrap::set(OUString("URE_MORE_TYPES"), program + "/types/offapi.rdb");
        Reference<css::uno::XComponentContext> created =
            cppu::defaultBootstrap_InitialComponentContext(program + "/unorc");
        context = new Reference<css::uno::XComponentContext>(created);
    }
    return *context;
}

void SAL_CALL NeverAsk::handle(const Reference<css::task::XInteractionRequest> &request)
{
    // An error code becomes a hex code in the reason. Broken packages, locked documents and I/O
    // errors get fixed texts, and any other exception gets its cleaned message.
    const Any asked = request->getRequest();
    QString reason;
    css::task::ErrorCodeRequest errorCode;
    css::uno::Exception exception;
    if (asked >>= errorCode)
        reason = QStringLiteral("Ошибка чтения файла (код 0x%1).").arg(quint32(errorCode.ErrCode), 0, 16);
    else if (asked.isExtractableTo(cppu::UnoType<css::document::BrokenPackageRequest>::get()))
        reason = QStringLiteral("Файл повреждён.");
    else if (asked.isExtractableTo(cppu::UnoType<css::document::LockedDocumentRequest>::get()))
        reason = QStringLiteral("Файл занят другим пользователем.");
    else if (asked.isExtractableTo(cppu::UnoType<css::ucb::InteractiveIOException>::get()))
        reason = QStringLiteral("Ошибка ввода-вывода.");
    else if (asked >>= exception)
        reason = OfficeMessage(exception.Message);
    // When nothing is recognised, or an exception's message is empty, the request's type name is
    // kept as the reason.
    if (reason.isEmpty())
        reason = Q(asked.getValueTypeName());
    {
        // Reason locks the same mutex; a later request overwrites an earlier reason.
        std::lock_guard lock(m_guard);
        m_reason = reason;
    }
    const Sequence<Reference<css::task::XInteractionContinuation>> choices = request->getContinuations();
    // Abort is preferred, then disapprove; a request offering neither is left without a choice.
    for (const auto &choice : choices)
        if (Reference<css::task::XInteractionAbort> abort{choice, UNO_QUERY}; abort.is()) {
            abort->select();
            return;
        }
    for (const auto &choice : choices)
        if (Reference<css::task::XInteractionDisapprove> no{choice, UNO_QUERY}; no.is()) {
            no->select();
            return;
        }
}

QString NeverAsk::Reason() const
{
    std::lock_guard lock(m_guard);
    return m_reason;
}

QString Seconds(int ms)
{
    // Rounds up to whole seconds: 60000 gives 60 and 1500 gives 2.
    return QString::number((ms + 999) / 1000);
}

Connection::~Connection()
{
    try {
        // Runs when the last client releases the shared connection, closing the bridge for all of
        // them.
        if (bridge.is())
            bridge->dispose();
    } catch (const css::uno::Exception &) {
        // already gone
    }
}

std::map<QString, std::weak_ptr<Connection>> &Connections()
{
    static std::map<QString, std::weak_ptr<Connection>> connections;
    return connections;
}

std::vector<pid_t> &Orphans()
{
    static std::vector<pid_t> orphans;
    return orphans;
}

void ReapOrphans()
{
    auto &orphans = Orphans();
    // waitpid returns the pid once the office has ended and -1 when it is no longer a child;
    // either removes it, while 0 keeps it for a later pass.
    orphans.erase(std::remove_if(orphans.begin(), orphans.end(),
                                 [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; }),
                  orphans.end());
}

OfficeProcess::OfficeProcess(const QString &program, const QStringList &arguments, const QStringList &environment,
                             bool stopWithParent)
{
    // The strings and pointer arrays are all built before fork, since the child may only make
    // async-signal-safe calls. argumentBytes and environmentBytes own the bytes that argv and envp
    // point into.
    std::vector<QByteArray> argumentBytes{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<QByteArray> environmentBytes;
    for (const QString &entry : environment)
        environmentBytes.push_back(entry.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (QByteArray &bytes : environmentBytes)
        envp.push_back(bytes.data());
    envp.push_back(nullptr);

    // The child reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    // Both ends close on exec, so a successful exec leaves the parent's read with 0 bytes.
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw OrmenaError(QStringLiteral("Не удалось запустить LibreOffice:\r") + QString::fromLocal8Bit(strerror(errno)));
    // Taken before fork so the child can tell that this process died before the death signal was
    // armed.
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        throw OrmenaError(QStringLiteral("Не удалось запустить LibreOffice:\r") + QString::fromLocal8Bit(strerror(error)));
    }
    if (m_pid == 0) {
        // Only async-signal-safe calls from here on.
        if (stopWithParent) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // A changed parent means the parent died between fork and prctl, so no signal would
            // come and the child stops itself.
            if (::getppid() != parent)
                ::_exit(127);
        }
        ::setsid(); // keystrokes meant for Ormena's terminal do not reach the office
        ::signal(SIGPIPE, SIG_DFL); // ignored here (IgnoreBrokenPipes), as usual for the office
        // Standard input, output and error go to /dev/null. Descriptors from 3 up are then marked
        // close-on-exec rather than closed, so report[1] survives to carry errno back if execve
        // fails.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(argv[0], argv.data(), envp.data());
        const int error = errno;
        ssize_t written = ::write(report[1], &error, sizeof error);
        (void)written;
        ::_exit(127);
    }
    ::close(report[1]);
    int error = 0;
    ssize_t got;
    do
        got = ::read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // A whole int means execve failed: the child is reaped and its errno becomes the message. 0
    // bytes means the office program is running.
    if (got == static_cast<ssize_t>(sizeof error)) {
        ::waitpid(m_pid, nullptr, 0);
        throw OrmenaError(QStringLiteral("Не удалось запустить LibreOffice:\r") + QString::fromLocal8Bit(strerror(error)));
    }
}

OfficeProcess::~OfficeProcess()
{
    // A running office is not killed but remembered for ReapOrphans, so one still holding
    // documents keeps running.
    if (Running())
        Orphans().push_back(m_pid);
}

bool OfficeProcess::Running()
{
    // Once ended, waitpid is not called again for a pid already reaped.
    if (m_ended)
        return false;
    int status = 0;
    const pid_t result = ::waitpid(m_pid, &status, WNOHANG);
    if (result == 0)
        return true;
    // Any result but 0, the pid or -1, counts as ended; the exit code is kept only for a normal
    // exit.
    m_ended = true;
    if (result == m_pid && WIFEXITED(status))
        m_exitCode = WEXITSTATUS(status);
    return false;
}

bool OfficeProcess::WaitForExit(int ms)
{
    // Polls every 10 ms, blocking the calling thread, until the process ends or ms run out.
    const QDeadlineTimer deadline(ms);
    while (Running()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

void OfficeProcess::Kill()
{
    if (Running()) {
        ::kill(m_pid, SIGKILL);
        // Waiting afterwards reaps the killed process.
        WaitForExit(kTerminateWaitMs);
    }
}

void IgnoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        // SIGPIPE is ignored only while it has its default action, so a handler installed by the
        // program is left alone. Writes to a closed pipe then fail with EPIPE instead of ending
        // the process.
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
    });
}
} // namespace lo_detail

LibreOfficeClient::Impl::Impl(LibreOfficeSettings s) : settings(std::move(s))
{
    IgnoreBrokenPipes();
    // Empty settings get their defaults here, so the rest of Impl always sees a program folder, a
    // pipe name and a profile folder.
    if (settings.programDir.isEmpty())
        settings.programDir = QStringLiteral(ORMENA_LIBREOFFICE_PROGRAM_DIR);
    if (settings.pipeName.isEmpty())
        settings.pipeName = DefaultPipeName();
    if (settings.profileDir.isEmpty())
        settings.profileDir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
            + QStringLiteral("/ormena/libreoffice-profile");
}

LibreOfficeClient::Impl::~Impl() = default;

OrmenaError LibreOfficeClient::Impl::ConnectionLost(const QString &action)
{
    // The link is torn down before the error is handed back for the caller to throw.
    Disconnect();
    return OrmenaError(QStringLiteral("Связь с LibreOffice Writer прервана (%1): LibreOffice не работает.").arg(action));
}

bool LibreOfficeClient::Impl::Abandon()
{
    bool stopped = false;
    // Kills only an office this client started that is still running, and reports true in that
    // case; the bridge is disposed after the kill.
    if (process && process->Running()) {
        process->Kill();
        RemoveStalePipe();
        stopped = true;
    }
    if (bridge.is()) {
        try {
            bridge->dispose(); // releases a call still waiting on the office
        } catch (const css::uno::Exception &) {
            // already gone
        }
    }
    Disconnect();
    return stopped;
}

void LibreOfficeClient::Impl::Disconnect()
{
    documents.clear();
    desktop.clear();
    detection.clear();
    filters.clear();
    remote.clear();
    bridge.clear();
    shared.reset(); // the last client of a connection closes it
    link.reset();
    // The process is dropped only once it has ended; a running office of ours stays, so Terminate
    // or Release can still end it.
    if (process && !process->Running()) {
        process.reset();
        RemoveStalePipe();
    }
}

void LibreOfficeClient::Impl::RemoveStalePipe() const
{
    // Probes /tmp/OSL_PIPE_<uid>_ followed by this pipe's name, plus every SingleOfficeIPC_ entry
    // of the same user.
    const QString prefix = QStringLiteral("OSL_PIPE_%1_").arg(getuid());
    const QDir folder(QStringLiteral("/tmp"));
    QStringList sockets;
    if (!pipe.isEmpty())
        sockets << prefix + pipe;
    sockets += folder.entryList({prefix + QStringLiteral("SingleOfficeIPC_*")}, QDir::System | QDir::Hidden);
    for (const QString &name : sockets) {
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        sockaddr_un address{};
        // A path too long for sun_path cannot be probed and is left alone.
        if (static_cast<size_t>(path.size()) >= sizeof address.sun_path)
            continue;
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe < 0)
            continue;
        // Only a refused connection, a socket file with nobody listening, is unlinked; a live
        // office's socket accepts and stays.
        const bool refused = ::connect(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            && errno == ECONNREFUSED;
        ::close(probe);
        if (refused)
            ::unlink(path.constData());
    }
}

QString LibreOfficeDescription(const LibreOfficeSettings &settings)
{
    const QString folder = settings.programDir.isEmpty() ? QStringLiteral(ORMENA_LIBREOFFICE_PROGRAM_DIR)
                                                         : settings.programDir;
    // Reports only whether soffice.bin is executable there.
    const bool found = QFileInfo(folder + QStringLiteral("/soffice.bin")).isExecutable();
    return QStringLiteral("LibreOffice Writer, папка ") + QDir::toNativeSeparators(folder)
        + (found ? QStringLiteral(" (найден)") : QStringLiteral(" (не найден: нет soffice.bin)"));
}

QString LibreOfficeClient::Impl::PipeRecord() const
{
    // One office runs per profile, and the profile folder is the user's own
    // (0700): the office's pipe is kept beside its settings.
    return settings.profileDir + QStringLiteral("/ormena-pipe");
}

QString LibreOfficeClient::Impl::RecordedPipe() const
{
    QFile record(PipeRecord());
    if (!record.open(QIODevice::ReadOnly))
        return {};
    const QString name = QString::fromLatin1(record.read(256)).trimmed();
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    // A recorded name is used only when it starts with the pipe name and a dash and holds only
    // letters, digits, '_', '.' and '-'. With pipeName ormena-1000, ormena-1000-0a1b passes;
    // anything else gives an empty name, meaning no recorded pipe.
    return name.startsWith(settings.pipeName + QLatin1Char('-')) && valid.match(name).hasMatch() ? name : QString();
}

QString LibreOfficeClient::Impl::NewPipe() const
{
    // 128 random bits as 32 zero-padded hex digits follow the pipe name and a dash. The name is
    // recorded in the profile before the office starts, so another program connecting later finds
    // it.
    quint64 random[2];
    QRandomGenerator::system()->fillRange(random);
    const QString name = settings.pipeName + QStringLiteral("-%1%2")
                                                 .arg(random[0], 16, 16, QLatin1Char('0'))
                                                 .arg(random[1], 16, 16, QLatin1Char('0'));
    WritePrivateFile(PipeRecord(), name.toLatin1());
    return name;
}

bool OfficeRunsHeadless(const LibreOfficeSettings &settings)
{
    switch (settings.display) {
    case LibreOfficeSettings::Display::Headless:
        return true;
    case LibreOfficeSettings::Display::Visible:
        return false;
    case LibreOfficeSettings::Display::Automatic:
        break;
    }
    // In automatic mode, a Qt GUI on the offscreen or minimal platform means headless even when a
    // display variable is set; otherwise the office runs headless only when neither DISPLAY nor
    // WAYLAND_DISPLAY is set.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
            return true;
    }
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool LibreOfficeClient::Impl::Headless() const
{
    return OfficeRunsHeadless(settings);
}

void LibreOfficeClient::Impl::StartProcess()
{
    const QString program = settings.programDir + QStringLiteral("/soffice.bin");
    if (!QFileInfo(program).isExecutable())
        throw OrmenaError(QStringLiteral("Не найдена программа LibreOffice:\r") + program);
    // The profile folder is limited to its owner before the office writes into it.
    QDir().mkpath(settings.profileDir);
    QFile::setPermissions(settings.profileDir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The office accepts urp connections on the current pipe, which NewPipe must have set. It
    // starts without restoring, a logo, a default document or the profile lock check.
    QStringList arguments{
        QStringLiteral("-env:UserInstallation=") + Q(FileUrl(settings.profileDir)),
        QStringLiteral("--accept=pipe,name=%1;urp;StarOffice.ComponentContext").arg(pipe),
        QStringLiteral("--norestore"),
        QStringLiteral("--nologo"),
        QStringLiteral("--nodefault"),
        QStringLiteral("--nolockcheck"),
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Headless runs use the svp plugin; otherwise the office starts with --invisible.
    if (Headless()) {
        arguments << QStringLiteral("--headless");
        environment.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), QStringLiteral("svp"));
    } else {
        arguments << QStringLiteral("--invisible");
    }
    // Ormena's own display settings are not the office's.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));

    process = std::make_unique<OfficeProcess>(program, arguments, environment.toStringList(),
                                              settings.stopWithProgram);
}

bool LibreOfficeClient::Impl::TryConnect(int timeoutMs)
{
    // A live connection of this process for the settings' pipe name is reused, whatever pipe this
    // Impl recorded; one whose bridge was lost is not reused.
    if (const auto existing = Connections()[settings.pipeName].lock(); existing && !existing->state->lost) {
        Adopt(existing);
        return true;
    }
    if (pipe.isEmpty())
        return false;
    const OUString address = U(QStringLiteral("pipe,name=") + pipe);
    auto state = std::make_shared<LinkState>();
    struct Link {
        Reference<css::lang::XComponent> bridge;
        Reference<css::uno::XComponentContext> remote;
        Reference<css::frame::XDesktop2> desktop;
        Reference<css::document::XTypeDetection> detection;
        Reference<css::container::XNameAccess> filters;
    };
    Reference<css::uno::XComponentContext> local = LocalContext();
    const std::optional<Link> made = Bounded(QStringLiteral("подключение"), timeoutMs, [local, address, state]() {
        Reference<css::connection::XConnection> connection;
        try {
            // NoConnectException means nobody listens on the pipe yet and gives false; other
            // failures leave through Bounded.
            connection = css::connection::Connector::create(local)->connect(address);
        } catch (const css::connection::NoConnectException &) {
            return std::optional<Link>();
        }
        Link made;
        Reference<css::bridge::XBridge> bridge =
            css::bridge::BridgeFactory::create(local)->createBridge(OUString(), "urp", connection, nullptr);
        made.bridge.set(bridge, UNO_QUERY_THROW);
        // The watch goes on the bridge before the other calls, so a bridge that dies midway is
        // still marked lost.
        made.bridge->addEventListener(new BridgeWatch(state));
        made.remote.set(bridge->getInstance("StarOffice.ComponentContext"), UNO_QUERY_THROW);
        made.desktop = css::frame::Desktop::create(made.remote);
        Reference<css::lang::XMultiComponentFactory> services = made.remote->getServiceManager();
        made.detection.set(services->createInstanceWithContext("com.sun.star.document.TypeDetection", made.remote),
                           UNO_QUERY_THROW);
        made.filters.set(services->createInstanceWithContext("com.sun.star.document.FilterFactory", made.remote),
                         UNO_QUERY_THROW);
        return std::optional<Link>(made);
    });
    if (!made)
        return false;
    auto connection = std::make_shared<Connection>();
    connection->state = state;
    connection->bridge = made->bridge;
    connection->remote = made->remote;
    connection->desktop = made->desktop;
    connection->detection = made->detection;
    connection->filters = made->filters;
    connection->pipe = pipe;
    // Entered in the map only after every service was obtained; the map holds a weak reference and
    // the clients hold the strong ones.
    Connections()[settings.pipeName] = connection;
    Adopt(connection);
    return true;
}

void LibreOfficeClient::Impl::Adopt(const std::shared_ptr<Connection> &connection)
{
    shared = connection;
    link = connection->state;
    bridge = connection->bridge;
    remote = connection->remote;
    desktop = connection->desktop;
    detection = connection->detection;
    filters = connection->filters;
    // pipe follows the adopted connection, so a reused link reports the pipe it really runs on.
    pipe = connection->pipe;
}

void LibreOfficeClient::Impl::Connect()
{
    ReapOrphans();
    if (Connected()) {
        try {
            Reference<css::frame::XDesktop2> office = desktop;
            // A live link is checked by listing frames, within the shorter of 10 s and the call
            // timeout.
            Bounded(QStringLiteral("проверка связи"), std::min(kPingTimeoutMs, settings.callTimeoutMs),
                    [office]() { office->getFrames(); });
            return;
        } catch (const OrmenaError &) {
            // The office went away or hangs; start afresh below.
        }
    }
    // An office of ours that failed the ping is killed before anything new is tried.
    if (process && process->Running())
        Abandon(); // ours but no longer answering
    Disconnect();

    // Another program may be starting the office on this profile right now:
    // wait until it is up and connect to it, rather than start a second office
    // that would hand its command line over to a first run about to restart.
    QDir().mkpath(settings.profileDir);
    EnsurePrivateFolder(settings.profileDir);
    // startLock is held until Connect returns, covering the whole search and start.
    OfficeStartLock startLock(settings.profileDir);
    startLock.Acquire(settings.startTimeoutMs);

    // The start deadline begins once the lock is held, so waiting for the lock does not shorten
    // it.
    const QDeadlineTimer deadline(settings.startTimeoutMs);
    // Without an office of its own, this client tries the pipe recorded in the profile; with one,
    // it keeps its own pipe.
    if (process == nullptr)
        pipe = RecordedPipe();
    if (TryConnect(settings.startTimeoutMs))
        return; // an office already listens on Ormena's pipe

    RemoveStalePipe(); // the pipe of an office that was killed
    pipe = NewPipe();
    int restarts = 0;
    StartProcess();
    for (;;) {
        if (!process->Running()) {
            const int code = process->ExitCode();
            // Example: an exit with 81 restarts the office; after three restarts, a further 81
            // ends the start with that code.
            if ((code == kExitNormalRestart || code == kExitCrashRestart) && restarts < kMaxRestarts) {
                ++restarts;
                StartProcess();
                continue;
            }
            process.reset();
            // 0 before it answered: an office already runs on this profile (a
            // second program started one at the same moment), and LibreOffice
            // handed it this command line, the accept on our pipe included.
            if (code == 0 && ConnectToRunningOffice(deadline))
                return;
            throw OrmenaError(QStringLiteral("LibreOffice завершился при запуске (код %1).").arg(code));
        }
        try {
            // At least 1 ms is passed, so a nearly expired deadline still allows one attempt.
            if (TryConnect(std::max<qint64>(1, deadline.remainingTime())))
                return;
        } catch (const OrmenaError &) {
            // The office stopped answering in time (and was stopped), or it
            // refused the connection while still starting up: retry while it runs.
            if (!process || deadline.hasExpired())
                throw;
        }
        if (deadline.hasExpired()) {
            // The office is killed so that a start that never answered leaves none behind.
            Abandon();
            throw OrmenaError(QStringLiteral("LibreOffice не ответил за %1 с после запуска.")
                                  .arg(Seconds(settings.startTimeoutMs)));
        }
        // Waits up to 100 ms but returns as soon as the office exits, so the exit is handled on
        // the next pass without delay.
        process->WaitForExit(kConnectRetryMs);
    }
}

bool LibreOfficeClient::Impl::ConnectToRunningOffice(const QDeadlineTimer &deadline)
{
    for (;;) {
        try {
            // Used after a start that exited with 0; failures are retried every 100 ms until the
            // deadline.
            if (TryConnect(std::max<qint64>(1, deadline.remainingTime())))
                return true;
        } catch (const OrmenaError &) {
            // still starting, or it stopped answering: try again until the deadline
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kConnectRetryMs);
    }
}

LibreOfficeClient::Impl::Document &LibreOfficeClient::Impl::Find(int id)
{
    auto it = documents.find(id);
    // An unknown id, whether closed or dropped with the link, is an error for every document
    // operation.
    if (it == documents.end())
        throw OrmenaError(QStringLiteral("Документ LibreOffice Writer уже закрыт."));
    return *it;
}

int LibreOfficeClient::Impl::Register(const Reference<css::lang::XComponent> &component, const QString &path,
                                      const QString &filter, bool ours)
{
    // The same component keeps its first id and flags, so registering it again does not turn a
    // document of the operator's into one of ours.
    for (auto it = documents.begin(); it != documents.end(); ++it)
        if (it->component == component)
            return it.key();
    const int id = nextId++;
    documents.insert(id, Document{component, path, filter, ours, false, {}, {}});
    return id;
}

FilterInfo LibreOfficeClient::Impl::Detect(const QString &path)
{
    Reference<css::document::XTypeDetection> detector = detection;
    Reference<css::container::XNameAccess> filterList = filters;
    const OUString url = FileUrl(path);
    return Call(QStringLiteral("определение формата документа"), [detector, filterList, url]() {
        Sequence<css::beans::PropertyValue> descriptor = Properties({Property("URL", Any(url))});
        // Deep detection (true) examines the file's content. The detector may add a FilterName to
        // the descriptor, which is preferred over the type's PreferredFilter.
        const OUString type = detector->queryTypeByDescriptor(descriptor, true);
        FilterInfo info;
        if (type.isEmpty())
            return info;
        OUString filter = PropertyOf<OUString>(descriptor, "FilterName");
        if (filter.isEmpty()) {
            Reference<css::container::XNameAccess> types(detector, UNO_QUERY_THROW);
            Sequence<css::beans::PropertyValue> typeProperties;
            types->getByName(type) >>= typeProperties;
            filter = PropertyOf<OUString>(typeProperties, "PreferredFilter");
        }
        // A filter unknown to the filter factory gives an empty FilterInfo, which OpenDocument
        // refuses.
        if (filter.isEmpty() || !filterList->hasByName(filter))
            return info;
        Sequence<css::beans::PropertyValue> filterProperties;
        filterList->getByName(filter) >>= filterProperties;
        info.filter = Q(filter);
        info.documentService = Q(PropertyOf<OUString>(filterProperties, "DocumentService"));
        info.flags = PropertyOf<sal_Int32>(filterProperties, "Flags");
        return info;
    });
}

bool LibreOfficeClient::Impl::CanExport(const QString &filter)
{
    if (filter.isEmpty())
        return false;
    Reference<css::container::XNameAccess> filterList = filters;
    const OUString name = U(filter);
    return Call(QStringLiteral("определение формата документа"), [filterList, name]() {
        if (!filterList->hasByName(name))
            return false;
        Sequence<css::beans::PropertyValue> properties;
        filterList->getByName(name) >>= properties;
        return (PropertyOf<sal_Int32>(properties, "Flags") & kFilterFlagExport) != 0;
    });
}

void LibreOfficeClient::Impl::CloseEmptyFrames()
{
    if (!Connected())
        return;
    Reference<css::frame::XDesktop2> office = desktop;
    try {
        Call(QStringLiteral("закрытие пустых окон"), [office]() {
            Reference<css::container::XIndexAccess> frames(office->getFrames(), UNO_QUERY_THROW);
            std::vector<Reference<css::util::XCloseable>> empty;
            for (sal_Int32 i = 0; i < frames->getCount(); ++i) {
                Reference<css::frame::XFrame> frame(frames->getByIndex(i), UNO_QUERY);
                if (!frame.is())
                    continue;
                Reference<css::frame::XController> controller = frame->getController();
                // A frame with no controller or no model holds no document. Frames are collected
                // first and closed afterwards, so closing does not disturb the index walk.
                if (!controller.is() || !controller->getModel().is())
                    empty.emplace_back(frame, UNO_QUERY);
            }
            for (const auto &frame : empty)
                if (frame.is())
                    frame->close(true);
        });
    } catch (const OrmenaError &) {
        // Best effort: an empty window left open harms nothing.
    }
}

bool LibreOfficeClient::Impl::OfficeIsEmpty()
{
    Reference<css::frame::XDesktop2> office = desktop;
    return Call(QStringLiteral("проверка открытых документов"), [office]() {
        // Any component counts, including documents the operator opened or other clients hold.
        return !office->getComponents()->createEnumeration()->hasMoreElements();
    });
}

void LibreOfficeClient::Impl::Terminate()
{
    if (Connected()) {
        Reference<css::frame::XDesktop2> office = desktop;
        try {
            // The office is asked to end itself first; a timeout or failure falls through to the
            // forced stop below.
            Bounded(QStringLiteral("завершение LibreOffice"), std::min(kPingTimeoutMs, settings.callTimeoutMs),
                    [office]() {
                        try {
                            office->terminate();
                        } catch (const css::lang::DisposedException &) {
                            // the office went away while answering
                        }
                    });
        } catch (const OrmenaError &) {
            // handled below: the process is stopped by force
        }
    }
    Disconnect();
    if (process) {
        // After the request, the process gets kTerminateWaitMs to end before it is killed.
        if (!process->WaitForExit(kTerminateWaitMs)) {
            process->Kill();
            RemoveStalePipe();
        }
        process.reset();
    }
    // The record is removed only while it still names this client's pipe, so a newer office's
    // record is kept.
    if (!pipe.isEmpty() && RecordedPipe() == pipe)
        QFile::remove(PipeRecord()); // the office it names has ended
}

void LibreOfficeClient::Impl::CloseOurDocuments(bool onlyHidden)
{
    // Ids are copied first because CloseDocument removes entries; each is looked up again before
    // closing.
    const QList<int> ids = documents.keys();
    for (int id : ids) {
        const auto it = documents.constFind(id);
        if (it == documents.constEnd() || !it->ours || (onlyHidden && it->shown))
            continue;
        try {
            CloseDocument(id);
        } catch (const OrmenaError &) {
            // A document that fails to close is still dropped from the table.
            documents.remove(id);
        }
    }
}

void LibreOfficeClient::Impl::CloseDocument(int id)
{
    Document &document = Find(id);
    Reference<css::lang::XComponent> component = document.component;
    // Removed before the office is called, so even a failed close leaves no entry behind; a
    // component that cannot close is disposed instead.
    documents.remove(id);
    Call(QStringLiteral("закрытие документа"), [component]() {
        try {
            Reference<css::util::XCloseable> closeable(component, UNO_QUERY);
            if (closeable.is())
                closeable->close(true);
            else
                component->dispose();
        } catch (const css::lang::DisposedException &) {
            // closed already
        }
    });
}

void LibreOfficeClient::Impl::Release(bool onlyHidden)
{
    // Without a link, documents are forgotten and only an office of ours is ended.
    if (!Connected()) {
        Disconnect();
        if (process)
            Terminate();
        return;
    }
    CloseOurDocuments(onlyHidden);
    bool empty = false;
    try {
        empty = OfficeIsEmpty();
    } catch (const OrmenaError &) {
        empty = true; // not answering: nothing of the operator's can be saved from it
    }
    // Quit passes false and so also closes documents that were shown; the office is ended only
    // when nothing at all is left open.
    if (empty)
        Terminate();
}
