// "ormena produce" as a separate process on a copy of the demonstration data:
// the database it reads (the server the environment or the settings name, a
// connection string given with --database), the documents a number selects
// (shared and negative numbers), the exit code of a name or number that is
// not there, and a stored template name that leads out of the template folder.
// Every template used is filled by the program's own engine: no office.
#include "common/settings_store.h"
#include "db/postgres/postgres_engine.h"
#include "db/schema/database_migration.h"
#include "db/sqlite/sqlite_engine.h"
#include "support/sql_helpers.h"
#include "support/temp_workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

const QString kSupply = QStringLiteral("Договор поставки");

QString DemoDir()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../demo"));
}

struct ProgramRun {
    int exitCode = -1; // -1: did not end in time (killed), -2: crashed
    QString out;
    QString err;
};

// The word part of a produced .docx, as text.
QString DocumentXml(const QString &path)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("word/document.xml")});
    if (!unzip.waitForFinished(30000) || unzip.exitCode() != 0)
        return QStringLiteral("<unzip failed>");
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

class ProduceDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFileInfo::exists(DemoDir() + QStringLiteral("/OrmenaDemo.mdb")))
            << "build the demonstration data first: " << DemoDir().toStdString();
        const QString templates = ws.MakeTemplateFolder();
        for (const QFileInfo &file : QDir(DemoDir() + QStringLiteral("/Shablon")).entryInfoList(QDir::Files))
            ASSERT_TRUE(QFile::copy(file.absoluteFilePath(), templates + QLatin1Char('/') + file.fileName()));
        database = ws.File(QStringLiteral("Ormena.mdb"));
        ASSERT_TRUE(QFile::copy(DemoDir() + QStringLiteral("/OrmenaDemo.mdb"), database));
        QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner);
        QDir(ws.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(ws.File(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The program in the workspace, with the workspace's settings and private
    // folder, no display and no server unless one is given.
    ProgramRun Produce(const QStringList &arguments, const QString &serverVariable = QString())
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ORMENA_DATABASE"})
            environment.remove(QString::fromLatin1(name));
        environment.insert(QStringLiteral("ORMENA_CONFIG_DIR"), ws.File(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), ws.File(QStringLiteral("run")));
        if (!serverVariable.isEmpty())
            environment.insert(QStringLiteral("ORMENA_DATABASE"), serverVariable);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(ws.path());
        process.start(QStringLiteral(ORMENA_PROGRAM), QStringList{QStringLiteral("produce")} + arguments);
        ProgramRun run;
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    QStringList Produced(const QString &folder) const
    {
        return QDir(ws.File(folder)).entryList(QDir::Files, QDir::Name);
    }

    // Runs statements on the workspace's database file.
    void OnFile(const QString &statement, const QVariantList &values = {})
    {
        SqliteConnection connection;
        connection.SetConnectionString(QStringLiteral("Data Source=") + database);
        connection.Open();
        RunSql(connection, statement, values);
        connection.Close();
    }

    TempWorkspace ws;
    QString database;
};

const QString kValuesOfDocument1 = QStringLiteral(
    "SELECT V.Value_ FROM FioValue AS V, Fio AS F, Shablon AS S WHERE V.Fio_Id = F.Id AND F.Shablon_Id = S.Id "
    "AND S.Name = ? AND F.NPP = 1 AND V.Value_ <> '' ORDER BY V.Npp, V.Id");

} // namespace

// The server the program works with holds the current values; the file left
// in the folder after a migration holds old ones. Produce takes the server
// named by ORMENA_DATABASE, by the setting Data\Server, and by --database.
TEST_F(ProduceDatabaseTest, ReadsTheServerTheProgramReads)
{
    const QString server = qEnvironmentVariable("ORMENA_TEST_PG").trimmed();
    if (server.isEmpty())
        GTEST_SKIP() << "ORMENA_TEST_PG is not set: no PostgreSQL test server (scripts/run-tests.sh starts one)";
    const QString schema = QStringLiteral("ormena_p_%1_%2")
                               .arg(QCoreApplication::applicationPid())
                               .arg(QRandomGenerator::global()->generate() & 0xFFFFFF, 6, 16, QLatin1Char('0'));
    PostgresConnection admin;
    admin.SetConnectionString(server);
    admin.ExecuteNative(QStringLiteral("CREATE SCHEMA \"%1\"").arg(schema));
    const QString target = server + QStringLiteral(" options='-c search_path=%1,public'").arg(schema);
    struct DropSchema {
        PostgresConnection &admin;
        QString schema;
        ~DropSchema() { admin.ExecuteNative(QStringLiteral("DROP SCHEMA \"%1\" CASCADE").arg(schema)); }
    } drop{admin, schema};
    ASSERT_NO_THROW(MigrateDatabase(database, target));

    const QStringList arguments = {QStringLiteral("--template"), kSupply, QStringLiteral("--document"),
                                   QStringLiteral("1"), QStringLiteral("--format"), QStringLiteral("same")};

    // The file of the folder, when nothing names a server.
    ProgramRun fromFile = Produce(arguments + QStringList{QStringLiteral("--out"), QStringLiteral("file")});
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err.toStdString();
    ASSERT_EQ(Produced(QStringLiteral("file")).size(), 1);
    const QString fileText = DocumentXml(ws.File(QStringLiteral("file/") + Produced(QStringLiteral("file")).at(0)));

    // On the server, a value of document 1 that the document shows is changed after the migration.
    const QString marker = QStringLiteral("SERVER-VALUE-24B");
    QString old;
    {
        PostgresConnection connection;
        connection.SetConnectionString(target);
        connection.Open();
        auto values = connection.Prepare(kValuesOfDocument1);
        values->BindValue(0, kSupply);
        static const QRegularExpression plain(QStringLiteral("^[^\"&<>'\\r\\n]{6,}$"));
        while (old.isEmpty() && values->Next()) {
            const QString value = values->Value(0).toString().trimmed();
            if (plain.match(value).hasMatch() && fileText.contains(value) && value != kSupply)
                old = value;
        }
        ASSERT_FALSE(old.isEmpty()) << fileText.toStdString();
        RunSql(connection, QStringLiteral("UPDATE FioValue SET Value_ = ? WHERE Value_ = ?"), {marker, old});
        connection.Close();
    }
    EXPECT_FALSE(fileText.contains(marker));

    struct Route {
        const char *what;
        QString variable;
        QString setting;
        QStringList extra;
    };
    const QList<Route> routes = {
        {"ORMENA_DATABASE", target, {}, {}},
        {"Data\\Server", {}, target, {}},
        {"--database", {}, {}, {QStringLiteral("--database"), target}},
    };
    int n = 0;
    for (const Route &route : routes) {
        SCOPED_TRACE(route.what);
        {
            SettingsKeyCloser closer;
            ASSERT_TRUE(OpenSettingsKey(QStringLiteral("Data")));
            SettingsKey()->WriteString(QStringLiteral("Server"), route.setting);
        }
        const QString out = QStringLiteral("server%1").arg(++n);
        ProgramRun run = Produce(arguments + route.extra + QStringList{QStringLiteral("--out"), out}, route.variable);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
        ASSERT_EQ(Produced(out).size(), 1);
        const QString text = DocumentXml(ws.File(out + QLatin1Char('/') + Produced(out).at(0)));
        EXPECT_TRUE(text.contains(marker));
        EXPECT_FALSE(text.contains(old));
    }
    // Reading only: the server's rows are as they were.
    PostgresConnection check;
    check.SetConnectionString(target);
    check.Open();
    EXPECT_EQ(QueryScalar(check, QStringLiteral("SELECT count(*) FROM FioValue WHERE Value_ = ?"), {old}).toInt(), 0);
    EXPECT_GT(QueryScalar(check, QStringLiteral("SELECT count(*) FROM FioValue WHERE Value_ = ?"), {marker}).toInt(), 0);
}

// One number may belong to several documents and numbers may be negative:
// every document of a number is produced. A template or a number that is not
// there is a wrong parameter (exit code 2), said before anything is written.
TEST_F(ProduceDatabaseTest, NumbersSelectEveryDocumentOfThemAndMissingOnesAreWrongParameters)
{
    const QString ofSupply = QStringLiteral(" AND Shablon_Id = (SELECT Id FROM Shablon WHERE Name = ?)");
    OnFile(QStringLiteral("UPDATE Fio SET NPP = 1 WHERE NPP = 2") + ofSupply, {kSupply});
    OnFile(QStringLiteral("UPDATE Fio SET NPP = -3 WHERE NPP = 3") + ofSupply, {kSupply});

    ProgramRun shared = Produce({QStringLiteral("--template"), kSupply, QStringLiteral("--document"), QStringLiteral("1"),
                                 QStringLiteral("--document"), QStringLiteral("-3"), QStringLiteral("--format"),
                                 QStringLiteral("same"), QStringLiteral("--out"), QStringLiteral("shared")});
    EXPECT_EQ(shared.exitCode, 0) << shared.err.toStdString();
    const QStringList files = Produced(QStringLiteral("shared"));
    ASSERT_EQ(files.size(), 3) << files.join(QLatin1Char('|')).toStdString() << shared.out.toStdString();
    EXPECT_EQ(files.filter(QRegularExpression(QStringLiteral("^1 "))).size(), 2);
    EXPECT_EQ(files.filter(QRegularExpression(QStringLiteral("^-3 "))).size(), 1);
    EXPECT_TRUE(shared.out.contains(QStringLiteral("Сформировано документов: 3 из 3."))) << shared.out.toStdString();

    struct Case {
        QStringList arguments;
        QString error;
    };
    const QList<Case> cases = {
        {{QStringLiteral("--template"), QStringLiteral("Нет такого"), QStringLiteral("--all")},
         QStringLiteral("Нет шаблона с названием \"Нет такого\"")},
        {{QStringLiteral("--template"), kSupply, QStringLiteral("--document"), QStringLiteral("99")},
         QStringLiteral("У шаблона нет документа с номером 99")},
        {{QStringLiteral("--template"), kSupply, QStringLiteral("--document"), QStringLiteral("1"),
          QStringLiteral("--document"), QStringLiteral("98"), QStringLiteral("--document=-97")},
         QStringLiteral("У шаблона нет документов с номерами 98, -97")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        ProgramRun run = Produce(c.arguments + QStringList{QStringLiteral("--format"), QStringLiteral("same"),
                                                           QStringLiteral("--out"), QStringLiteral("missing")});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(c.error)) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(ws.File(QStringLiteral("missing"))));
    }
}

// A stored template name that leads out of the template folder is refused
// as F10 refuses it, though a file of that name is there to be read.
TEST_F(ProduceDatabaseTest, ATemplateNameLeadingOutOfTheFolderIsRefused)
{
    QDir(ws.path()).mkpath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::copy(ws.File(QStringLiteral("Shablon/dogovor_postavki.docx")),
                            ws.File(QStringLiteral("elsewhere/outside.docx"))));
    ASSERT_TRUE(QFile::copy(ws.File(QStringLiteral("Shablon/dogovor_postavki.docx")),
                            ws.File(QStringLiteral("outside.docx"))));
    for (const QString &stored : {QStringLiteral("../outside.docx"), QStringLiteral("../elsewhere/outside.docx"),
                                  ws.File(QStringLiteral("outside.docx"))}) {
        SCOPED_TRACE(stored.toStdString());
        OnFile(QStringLiteral("UPDATE Shablon SET Shablon = ? WHERE Name = ?"), {stored, kSupply});
        ProgramRun run = Produce({QStringLiteral("--template"), kSupply, QStringLiteral("--all"),
                                  QStringLiteral("--format"), QStringLiteral("same"), QStringLiteral("--out"),
                                  QStringLiteral("out")});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.contains(QStringLiteral("Недопустимое имя файла шаблона"))) << run.err.toStdString();
        EXPECT_TRUE(Produced(QStringLiteral("out")).isEmpty());
    }
}

// A file the window program refuses is refused by the command too, before a
// single document is made: one Russian reason, exit code 1, no raw SQL text,
// nothing written to the output folder and nothing to the file.
TEST_F(ProduceDatabaseTest, ADamagedEmptyOrForeignFileIsRefusedBeforeAnyDocument)
{
    // The demonstration data with its last page (values, never the template
    // list) overwritten by noise: reading the template's documents may well
    // pass, only the whole-file check sees it.
    const QString damaged = ws.File(QStringLiteral("damaged.mdb"));
    ASSERT_TRUE(QFile::copy(database, damaged));
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 page = 4096;
        ASSERT_GT(file.size(), 4 * page);
        QByteArray noise(page, '\0');
        QRandomGenerator random(11);
        for (char &byte : noise)
            byte = static_cast<char>(random.bounded(256));
        ASSERT_TRUE(file.seek(file.size() - page));
        ASSERT_EQ(file.write(noise), page);
    }
    const QString foreign = ws.File(QStringLiteral("accounts.db"));
    const QString noTables = ws.File(QStringLiteral("blank.db"));
    for (const auto &[path, sql] : {std::pair{foreign, QStringLiteral("CREATE TABLE Customers (id INTEGER PRIMARY KEY, "
                                                                       "name TEXT); INSERT INTO Customers (name) "
                                                                       "VALUES ('Рога и копыта')")},
                                    std::pair{noTables, QStringLiteral("PRAGMA user_version = 7")}}) {
        QFile(path).open(QIODevice::WriteOnly); // SQLite takes an empty file as an empty database
        SqliteConnection connection;
        connection.SetConnectionString(QStringLiteral("Data Source=") + path);
        connection.Open();
        connection.ExecuteNative(sql);
        connection.Close();
    }
    const QString empty = ws.File(QStringLiteral("empty.mdb"));
    QFile(empty).open(QIODevice::WriteOnly);
    const QString text = ws.File(QStringLiteral("notes.txt"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Это заметки оператора, а не база данных.\n");
    }

    const struct {
        QString file;
        QString reason;
    } cases[] = {
        {damaged, QStringLiteral("повреждён")},
        {foreign, QStringLiteral("не является базой данных Ormena: в ней таблицы другой программы (Customers)")},
        {noTables, QStringLiteral("не является базой данных Ormena: в ней нет ни одной таблицы")},
        {empty, QStringLiteral("пуст (0 байт)")},
        {text, QStringLiteral("не является базой данных SQLite")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QFile file(c.file);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        const ProgramRun run = Produce({QStringLiteral("--template"), kSupply, QStringLiteral("--all"),
                                        QStringLiteral("--format"), QStringLiteral("same"), QStringLiteral("--out"),
                                        ws.File(QStringLiteral("out")), QStringLiteral("--database"), c.file});
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.reason)) << run.err.toStdString();
        for (const char *sql : {"SELECT", "FROM", "sqlite_", "no such table"})
            EXPECT_FALSE(run.err.contains(QLatin1String(sql), Qt::CaseInsensitive)) << run.err.toStdString();
        EXPECT_TRUE(Produced(QStringLiteral("out")).isEmpty());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
        file.close();
        EXPECT_FALSE(QFileInfo::exists(c.file + QStringLiteral("-journal")));
    }
}
