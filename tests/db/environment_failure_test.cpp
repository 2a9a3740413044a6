// A start that cannot reach its database for a reason of the environment (a
// folder where the file should be, a read-only disk, a garbled or unreachable
// server) ends with exactly one box that names the cause in Russian, never a
// second box nor the "report it to the developer" text of a program fault,
// and with a failure exit code. A server's own text is kept as the detail.
#include "common/application_control.h"
#include "common/message_box_presenter.h"
#include "common/settings_store.h"
#include "db/data_module.h"
#include "db/db_test_support.h"
#include "db/engine_fixture.h"
#include "db/schema/check_database.h"
#include "support/temp_workspace.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <functional>
#include <iostream>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

namespace {

// A port on this computer where nothing listens.
QString ClosedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QString::number(port);
}

// A tmpfs of its own at the path, made read-only by remount after `fill`
// (read-only for root too, as a read-only disk or share is).
class ReadOnlyDisk {
public:
    explicit ReadOnlyDisk(const QString &path) : m_path(QFile::encodeName(path))
    {
        QDir().mkpath(path);
        if (::geteuid() != 0) {
            m_reason = "mounting a tmpfs needs root";
            return;
        }
        m_mounted = ::mount("tmpfs", m_path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0755") == 0;
        if (!m_mounted)
            m_reason = "cannot mount a tmpfs";
    }
    ~ReadOnlyDisk()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
    }
    bool MakeReadOnly()
    {
        return ::mount(nullptr, m_path.constData(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }
    bool Mounted() const { return m_mounted; }
    const char *Reason() const { return m_reason; }

private:
    QByteArray m_path;
    bool m_mounted = false;
    const char *m_reason = "";
};

struct Start {
    QStringList boxes;
    bool ended = false;
    int exitCode = 0;
};

// The data module's start in the current folder, as the program makes it.
Start StartProgram()
{
    ResetTerminationRequest();
    ScriptedMessageBoxes boxes;
    Start start;
    {
        TfData data;
        data.DataModuleCreate();
    }
    for (const auto &box : boxes.Shown())
        start.boxes.append(box.text);
    start.ended = TerminationRequested();
    start.exitCode = start.ended ? RunMessageLoop() : 0;
    ResetTerminationRequest();
    return start;
}

} // namespace

TEST(EnvironmentFailureTest, EachCauseGetsOneBoxThatNamesIt)
{
    TempWorkspace ws;
    ws.MakeTemplateFolder();
    ScopedSettingsFolder settings(ws.File(QStringLiteral("config")));
    ScopedEnvironment noServer("ORMENA_DATABASE", QString());
    const QString unreachable =
        QStringLiteral("host=127.0.0.1 port=%1 dbname=ormena user=ivanova connect_timeout=5").arg(ClosedPort());
    // "Сервер" written in UTF-8 and read back as Latin-1, as a settings file
    // written in another encoding gives it.
    const QString garbled = QString::fromLatin1(QStringLiteral("host=Сервер-бухгалтерии.invalid dbname=ormena").toUtf8());

    struct Case {
        const char *name;
        std::function<void(const QString &folder)> make; // in the folder the start runs in
        bool readOnlyDisk;
        QString server;            // Data\Server
        QString environment;       // ORMENA_DATABASE
        QStringList expected;      // in the one box
    };
    std::vector<Case> cases = {
        {"Ormena.mdb is a folder", [](const QString &folder) { QDir(folder).mkdir(QStringLiteral("Ormena.mdb")); },
         false, {}, {}, {QStringLiteral("папка, а не файл базы данных")}},
        {"a read-only folder without Ormena.mdb", [](const QString &) {}, true, {}, {},
         {QStringLiteral("только для чтения"), QStringLiteral("создать")}},
        {"a read-only file that lacks the reserved fields",
         [](const QString &folder) {
             ScriptedMessageBoxes quiet;
             SqliteConnection connection;
             CheckDatabaseAt(folder, connection);
             auto file = ConnectionOn(folder + QStringLiteral("/Ormena.mdb"));
             Exec(*file, QStringLiteral("DELETE FROM SprField WHERE Name = 'НД'"));
         },
         true, {}, {}, {QStringLiteral("только для чтения")}},
        {"a garbled Data\\Server", [](const QString &) {}, false, garbled, {},
         {QStringLiteral("Не удалось подключиться к серверу базы данных"), QStringLiteral("не найден"),
          QStringLiteral("Подробности:")}},
        {"an unreachable server", [](const QString &) {}, false, unreachable, {},
         {QStringLiteral("Не удалось подключиться к серверу базы данных"), QStringLiteral("не принимает подключений"),
          QStringLiteral("Подробности:"), QStringLiteral("127.0.0.1")}},
        {"the same through ORMENA_DATABASE", [](const QString &) {}, false, {}, unreachable,
         {QStringLiteral("Не удалось подключиться к серверу базы данных"), QStringLiteral("не принимает подключений"),
          QStringLiteral("Подробности:")}},
    };
    // The server's own answer, when a test server runs: a database that is not there.
    const QString server = TestServer();
    if (!server.isEmpty()) {
        QString missingDatabase = server;
        missingDatabase.replace(QRegularExpression(QStringLiteral("dbname=\\S+")), QStringLiteral("dbname=нет_такой_базы"));
        cases.push_back({"a database the server does not have", [](const QString &) {}, false, missingDatabase, {},
                         {QStringLiteral("на сервере нет такой базы данных"), QStringLiteral("Подробности:"),
                          QStringLiteral("нет_такой_базы")}});
    } else {
        std::cout << "the server's own answer is not tried: ORMENA_TEST_PG is not set" << std::endl;
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = ws.File(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')));
        QDir().mkpath(folder);
        std::unique_ptr<ReadOnlyDisk> disk;
        if (c.readOnlyDisk) {
            disk = std::make_unique<ReadOnlyDisk>(folder);
            if (!disk->Mounted()) {
                std::cout << "skipped: " << disk->Reason() << std::endl;
                continue;
            }
        }
        c.make(folder);
        if (disk) {
            ASSERT_TRUE(disk->MakeReadOnly());
        }
        {
            SettingsKeyCloser closer;
            ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Data")));
            SettingsKey()->WriteString(QStringLiteral("Server"), c.server);
        }
        ScopedEnvironment variable("ORMENA_DATABASE", c.environment);
        const QString previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(folder));
        const Start start = StartProgram();
        QDir::setCurrent(previous);

        ASSERT_EQ(start.boxes.size(), 1) << start.boxes.join(QStringLiteral("\n----\n")).toStdString();
        const QString box = start.boxes.first();
        for (const QString &part : c.expected)
            EXPECT_TRUE(box.contains(part)) << part.toStdString() << " not in:\n" << box.toStdString();
        EXPECT_FALSE(box.contains(QStringLiteral("Сообщите разработчику"))) << box.toStdString();
        EXPECT_TRUE(start.ended);
        EXPECT_EQ(start.exitCode, 1);
    }
}

// The other side of the read-only case: a file on a read-only disk that needs
// no change starts, says once that it is read-only, and is read.
TEST(EnvironmentFailureTest, AnUpToDateFileOnAReadOnlyDiskStartsReadOnly)
{
    TempWorkspace ws;
    ScopedSettingsFolder settings(ws.File(QStringLiteral("config")));
    ScopedEnvironment noServer("ORMENA_DATABASE", QString());
    const QString folder = ws.File(QStringLiteral("disk"));
    ReadOnlyDisk disk(folder);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Reason();
    QDir(folder).mkdir(QStringLiteral("Shablon"));
    {
        ScriptedMessageBoxes quiet;
        SqliteConnection connection;
        CheckDatabaseAt(folder, connection);
    }
    ASSERT_TRUE(disk.MakeReadOnly());
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder));
    ResetTerminationRequest();
    ScriptedMessageBoxes boxes;
    {
        TfData data;
        data.DataModuleCreate();
        EXPECT_TRUE(data.Shablon->Active());
    }
    QDir::setCurrent(previous);
    EXPECT_FALSE(TerminationRequested());
    ResetTerminationRequest();
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_TRUE(boxes.Shown().first().text.contains(QStringLiteral("только для чтения")))
        << boxes.Shown().first().text.toStdString();
}
