// Several operators on one server database, each with a program (a data
// module and its connection) of their own: the number swap seen from another
// connection, new documents added at once, a row changed or deleted by one
// operator while another still shows it, a connection the server drops, an
// unreachable server at start-up, and a kill -9 in the middle of a swap.
#include "common/application_control.h"
#include "common/errors.h"
#include "common/message_box_presenter.h"
#include "common/settings_store.h"
#include "db/data_module.h"
#include "db/engine_fixture.h"
#include "db/postgres/postgres_engine.h"
#include "db/schema/check_database.h"
#include "support/sql_helpers.h"
#include "support/temp_workspace.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class ServerConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORMENA_SKIP_WITHOUT_SERVER(TestEngine::Postgres);
        db = std::make_unique<TestDatabase>(TestEngine::Postgres, QString());
        server = std::make_unique<ScopedEnvironment>("ORMENA_DATABASE", db->ConnectionString());
        ws.MakeTemplateFolder();
        CheckDatabase();
        admin = db->Connect();
        RunSql(*admin, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'dog.rtf')"));
        RunSql(*admin, QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, 1, 'альфа'), (1, 2, 'Бета'), "
                                      "(1, 3, 'Гамма')"));
        RunSql(*admin, QStringLiteral("INSERT INTO SprField (Npp, Name, Skript) VALUES (4, 'ФИО', 'Фамилия')"));
        RunSql(*admin, QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Value_, Npp) "
                                      "VALUES (1, 1, 4, 'старое', 1)"));
        ResetTerminationRequest();
    }
    void TearDown() override
    {
        modules.clear();
        admin.reset();
        ResetTerminationRequest();
    }

    // One operator's program on the shared database, showing the first template.
    TfData &OperatorProgram()
    {
        auto module = std::make_unique<TfData>();
        module->ProgramDir = ws.path();
        ScriptedMessageBoxes quiet;
        module->OpenDatabase(false);
        EXPECT_TRUE(quiet.Shown().isEmpty()) << quiet.Shown().first().text.toStdString();
        module->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Договор"));
        module->LoadDocuments(0);
        modules.push_back(std::move(module));
        return *modules.back();
    }

    QStringList Numbers() { return QueryRows(*admin, QStringLiteral("SELECT Name, Npp FROM Fio ORDER BY Id")); }

    TempWorkspace ws;
    ScopedSettingsFolder settings{ws.File(QStringLiteral("config"))};
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<ScopedEnvironment> server;
    std::unique_ptr<DbConnection> admin;
    std::vector<std::unique_ptr<TfData>> modules;
};

QString TextOf(const ScriptedMessageBoxes &boxes)
{
    QStringList texts;
    for (const MessageBoxRequest &request : boxes.Shown())
        texts.append(request.text);
    return texts.join(QStringLiteral("\n---\n"));
}

} // namespace

// Another operator reading the list during swaps sees either the old or the
// new numbers, never the transient -1 or one number given twice.
TEST_F(ServerConcurrencyTest, TheNumberSwapIsAtomicForAnotherOperator)
{
    TfData &a = OperatorProgram();
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> anomalies{0};
    QString firstAnomaly;
    const QString connectionString = db->ConnectionString();
    std::thread reader([&] {
        PostgresConnection b;
        b.SetConnectionString(connectionString);
        while (!stop) {
            const QStringList seen = QueryRows(b, QStringLiteral("SELECT Npp FROM Fio WHERE Shablon_Id = 1 ORDER BY Npp"));
            if (seen != QStringList{"1", "2", "3"} && anomalies++ == 0)
                firstAnomaly = seen.join(QLatin1Char(','));
            ++reads;
        }
    });
    ScriptedMessageBoxes boxes;
    for (int round = 0; round < 30; ++round) {
        boxes.SetNextAnswer(QMessageBox::Yes);
        a.Fio->Locate(QStringLiteral("Name"), round % 2 ? QStringLiteral("альфа") : QStringLiteral("Гамма"));
        a.ChangeDocumentNumber(round % 2 ? 3 : 1);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(anomalies, 0) << firstAnomaly.toStdString();
    EXPECT_GT(reads, 10);
    const QStringList rows = Numbers();
    EXPECT_TRUE(rows == (QStringList{"альфа|1", "Бета|2", "Гамма|3"}) || rows == (QStringList{"альфа|3", "Бета|2", "Гамма|1"}))
        << rows.join(QLatin1Char(' ')).toStdString();
}

// Both operators were offered number 4; both documents are saved, the second
// under the next free number instead of a second 4.
TEST_F(ServerConcurrencyTest, TwoOperatorsAddingToOneTemplateAtOnceBothSucceed)
{
    TfData &a = OperatorProgram();
    TfData &b = OperatorProgram();
    a.AppendDocument();
    b.AppendDocument();
    EXPECT_EQ(a.Fio->AsInteger(QStringLiteral("NPP")), 4);
    EXPECT_EQ(b.Fio->AsInteger(QStringLiteral("NPP")), 4);
    a.Fio->SetValue(QStringLiteral("Name"), QStringLiteral("Документ А"));
    b.Fio->SetValue(QStringLiteral("Name"), QStringLiteral("Документ Б"));
    ScriptedMessageBoxes boxes;
    EXPECT_TRUE(a.SaveDocument());
    EXPECT_TRUE(b.SaveDocument());
    EXPECT_TRUE(boxes.Shown().isEmpty()) << TextOf(boxes).toStdString();
    EXPECT_EQ(Numbers(), (QStringList{"альфа|1", "Бета|2", "Гамма|3", "Документ А|4", "Документ Б|5"}));
    EXPECT_EQ(b.Fio->AsString(QStringLiteral("Name")), QStringLiteral("Документ Б"));
    EXPECT_EQ(b.Fio->AsInteger(QStringLiteral("NPP")), 5);
}

// B still shows the old value when A saves a new one: B's save is refused with
// a message, nothing of A's is lost, and B's row shows what is stored.
TEST_F(ServerConcurrencyTest, AValueChangedByOneOperatorIsNotOverwrittenByAnother)
{
    TfData &a = OperatorProgram();
    TfData &b = OperatorProgram();
    ASSERT_EQ(b.FioValue->AsString(QStringLiteral("Value_")), QStringLiteral("старое"));

    a.FioValue->Edit();
    a.FioValue->SetValue(QStringLiteral("Value_"), QStringLiteral("от оператора А"));
    a.FioValue->Post();

    b.FioValue->Edit();
    b.FioValue->SetValue(QStringLiteral("Value_"), QStringLiteral("от оператора Б"));
    try {
        b.FioValue->Post();
        ADD_FAILURE() << "B overwrote A's value";
    } catch (const OrmenaError &error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("другой оператор изменил"))) << error.Message().toStdString();
    }
    b.FioValue->Cancel();
    EXPECT_EQ(b.FioValue->AsString(QStringLiteral("Value_")), QStringLiteral("от оператора А"));
    EXPECT_EQ(QueryScalar(*admin, QStringLiteral("SELECT Value_ FROM FioValue")).toString(),
              QStringLiteral("от оператора А"));

    // Now that B shows the stored value, B's change goes through.
    b.FioValue->Edit();
    b.FioValue->SetValue(QStringLiteral("Value_"), QStringLiteral("от оператора Б"));
    b.FioValue->Post();
    EXPECT_EQ(QueryScalar(*admin, QStringLiteral("SELECT Value_ FROM FioValue")).toString(),
              QStringLiteral("от оператора Б"));
}

// A deletes the document B is looking at; B's next action (saving a change to
// it) is refused with a message and B's list no longer shows it.
TEST_F(ServerConcurrencyTest, ADocumentDeletedByAnotherOperatorLeavesTheListsConsistent)
{
    TfData &a = OperatorProgram();
    TfData &b = OperatorProgram();
    ASSERT_TRUE(a.Fio->Locate(QStringLiteral("Name"), QStringLiteral("Бета")));
    a.Fio->Delete();
    ASSERT_TRUE(b.Fio->Locate(QStringLiteral("Name"), QStringLiteral("Бета")));
    b.EditDocument();
    b.Fio->SetValue(QStringLiteral("Name"), QStringLiteral("Бета исправленная"));
    ScriptedMessageBoxes boxes;
    EXPECT_FALSE(b.SaveDocument());
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_TRUE(boxes.Shown()[0].text.contains(QStringLiteral("другой оператор удалил"))) << TextOf(boxes).toStdString();
    EXPECT_EQ(b.Fio->RecordCount(), 2);
    EXPECT_FALSE(b.Fio->Locate(QStringLiteral("Name"), QStringLiteral("Бета")));
    EXPECT_EQ(Numbers(), (QStringList{"альфа|1", "Гамма|3"}));
}

// The server ends the session (as a restart does): the action in progress
// fails with a clear message, nothing of it is stored, the next action connects again.
TEST_F(ServerConcurrencyTest, ALostConnectionIsReportedAndTheNextActionReconnects)
{
    TfData &a = OperatorProgram();
    auto dropSession = [&] {
        const QVariant pid = QueryScalar(*a.Con, QStringLiteral("SELECT pg_backend_pid()"));
        RunSql(*admin, QStringLiteral("SELECT pg_terminate_backend(?::int)"), {pid});
    };

    // Half a swap, then the connection is gone: the transaction is not kept.
    {
        DbTransaction transaction(*a.Con);
        RunSql(*a.Con, QStringLiteral("UPDATE Fio SET Npp = -1 WHERE Name = 'альфа'"));
        dropSession();
        try {
            RunSql(*a.Con, QStringLiteral("UPDATE Fio SET Npp = 1 WHERE Name = 'Гамма'"));
            ADD_FAILURE() << "the statement ran on a dropped connection";
        } catch (const OrmenaError &error) {
            EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Потеряна связь с сервером базы данных")))
                << error.Message().toStdString();
            EXPECT_TRUE(error.Message().contains(QStringLiteral("сервер PostgreSQL"))) << error.Message().toStdString();
        }
    }
    EXPECT_EQ(Numbers(), (QStringList{"альфа|1", "Бета|2", "Гамма|3"}));

    // Through the program: the save reports the loss, the list is read again on
    // a new connection, and saving again succeeds.
    a.LoadDocuments(0);
    ASSERT_TRUE(a.Fio->Locate(QStringLiteral("Name"), QStringLiteral("Бета")));
    a.EditDocument();
    a.Fio->SetValue(QStringLiteral("Name"), QStringLiteral("Бета 2"));
    dropSession();
    ScriptedMessageBoxes boxes;
    EXPECT_FALSE(a.SaveDocument());
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_TRUE(boxes.Shown()[0].text.contains(QStringLiteral("Потеряна связь с сервером базы данных")))
        << TextOf(boxes).toStdString();
    EXPECT_EQ(a.Fio->RecordCount(), 3);
    ASSERT_TRUE(a.Fio->Locate(QStringLiteral("Name"), QStringLiteral("Бета")));
    a.EditDocument();
    a.Fio->SetValue(QStringLiteral("Name"), QStringLiteral("Бета 2"));
    EXPECT_TRUE(a.SaveDocument());
    EXPECT_EQ(Numbers(), (QStringList{"альфа|1", "Бета 2|2", "Гамма|3"}));
}

// An unreachable server at start-up: one box names the server, the cause in
// Russian and libpq's own text, and the program ends with a failure code.
TEST(ServerStartUpTest, AnUnreachableServerIsNamedWithTheReasonAndEndsTheProgram)
{
    TempWorkspace ws;
    ws.MakeTemplateFolder();
    ScopedSettingsFolder settings(ws.File(QStringLiteral("config")));
    ScopedEnvironment server("ORMENA_DATABASE",
                             QStringLiteral("host=%1 port=5999 dbname=office user=operator connect_timeout=3")
                                 .arg(ws.File(QStringLiteral("no-server"))));
    ResetTerminationRequest();
    ScriptedMessageBoxes boxes;
    {
        TfData data;
        data.DataModuleCreate();
    }
    ASSERT_EQ(boxes.Shown().size(), 1) << TextOf(boxes).toStdString();
    EXPECT_TRUE(boxes.Shown()[0].text.startsWith(QStringLiteral("Работа с базой данных невозможна.\r")));
    EXPECT_TRUE(boxes.Shown()[0].text.contains(QStringLiteral("Не удалось подключиться к серверу базы данных (сервер "
                                                              "PostgreSQL ")
                                               + ws.File(QStringLiteral("no-server")) + QStringLiteral(":5999, база office)")))
        << TextOf(boxes).toStdString();
    EXPECT_TRUE(boxes.Shown()[0].text.contains(QStringLiteral("сервер не запущен"))) << TextOf(boxes).toStdString();
    EXPECT_TRUE(boxes.Shown()[0].text.contains(QStringLiteral("Подробности: ")
                                               + QStringLiteral("connection to server on socket")))
        << TextOf(boxes).toStdString();
    EXPECT_TRUE(boxes.Shown()[0].text.contains(QStringLiteral("No such file or directory"))) << TextOf(boxes).toStdString();
    EXPECT_TRUE(TerminationRequested());
    ResetTerminationRequest();
}

// The child side of the kill test: swaps two documents' numbers until killed.
TEST(ServerSwapChild, DISABLED_SwapUntilKilled)
{
    ASSERT_FALSE(qEnvironmentVariable("ORMENA_DATABASE").isEmpty());
    TfData module;
    module.ProgramDir = QDir::currentPath();
    ScriptedMessageBoxes boxes;
    module.OpenDatabase(false);
    module.Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Договор"));
    module.LoadDocuments(0);
    for (int round = 0;; ++round) {
        boxes.SetNextAnswer(QMessageBox::Yes);
        module.Fio->Locate(QStringLiteral("Name"), round % 2 ? QStringLiteral("альфа") : QStringLiteral("Гамма"));
        module.ChangeDocumentNumber(round % 2 ? 3 : 1);
    }
}

// kill -9 of a program in the middle of its swaps: the numbers are always a
// whole swap, never half of one.
TEST_F(ServerConcurrencyTest, KillNineInTheMiddleOfASwapLeavesNoHalfSwap)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORMENA_DATABASE"), db->ConnectionString());
    environment.insert(QStringLiteral("ORMENA_CONFIG_DIR"), ws.File(QStringLiteral("child-config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (int attempt = 0; attempt < 5; ++attempt) {
        SCOPED_TRACE(attempt);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setWorkingDirectory(ws.path());
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=ServerSwapChild.DISABLED_SwapUntilKilled")});
        ASSERT_TRUE(child.waitForStarted());
        QThread::msleep(700 + QRandomGenerator::global()->bounded(800));
        ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardOutput().toStdString();
        child.kill(); // SIGKILL
        child.waitForFinished();
        const QStringList rows = Numbers();
        EXPECT_TRUE(rows == (QStringList{"альфа|1", "Бета|2", "Гамма|3"}) || rows == (QStringList{"альфа|3", "Бета|2", "Гамма|1"}))
            << rows.join(QLatin1Char(' ')).toStdString();
    }
}
