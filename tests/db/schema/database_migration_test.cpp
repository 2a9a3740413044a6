// Moving an office's data: file -> server -> file with a checksum of every
// table at each step and the same next keys, a target that holds data or
// another program's tables refused before anything is written to it, a copy of
// one moment while an operator adds a document, and a kill -9 in the middle of
// a migration that leaves nothing half copied.
#include "common/errors.h"
#include "common/message_box_presenter.h"
#include "db/db_test_support.h"
#include "db/engine_fixture.h"
#include "db/postgres/postgres_engine.h"
#include "db/schema/check_database.h"
#include "db/schema/database_migration.h"
#include "db/schema/database_schema.h"
#include "db/sqlite/sqlite_engine.h"
#include "support/sql_helpers.h"
#include "support/temp_workspace.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QThread>
#include <gtest/gtest.h>

#include <future>
#include <iostream>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A digest of a table's rows in key order, every value as the program reads it.
QString TableChecksum(DbConnection &connection, const QString &table)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    auto query = connection.Prepare(QStringLiteral("SELECT * FROM %1 ORDER BY Id").arg(table));
    while (query->Next()) {
        for (int c = 0; c < query->ColumnCount(); ++c) {
            const QVariant value = query->Value(c);
            QByteArray text;
            if (!value.isValid() || value.isNull())
                text = "<null>";
            else if (value.typeId() == QMetaType::QByteArray)
                text = value.toByteArray().toHex();
            else if (value.typeId() == QMetaType::QDateTime)
                text = value.toDateTime().toString(Qt::ISODateWithMs).toUtf8();
            else
                text = value.toString().toUtf8();
            hash.addData(query->ColumnName(c).toLower().toUtf8() + '=' + text + ';');
        }
        hash.addData("\n");
    }
    return QString::fromLatin1(hash.result().toHex());
}

QStringList Checksums(DbConnection &connection)
{
    QStringList sums;
    for (const SchemaTable &table : DatabaseSchema())
        sums.append(table.name + QLatin1Char('=') + TableChecksum(connection, table.name));
    return sums;
}

// An office database file with every kind of value, stored documents and keys with gaps.
void FillOffice(DbConnection &connection, int documents, int valuesPerDocument)
{
    DbTransaction transaction(connection);
    Exec(connection, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'dog.rtf'), ('Акт', 'akt.doc')"));
    Exec(connection, QStringLiteral("INSERT INTO SprField (Npp, Name, Skript, isEdit, isSecure) VALUES (?, ?, ?, ?, ?)"),
         {4, QStringLiteral("ПАСПОРТ"), QStringLiteral("Паспорт"), false, true});
    auto fio = connection.Prepare(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name, Doc) VALUES (?, ?, ?, ?)"));
    auto value = connection.Prepare(
        QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Value_, Npp, DateIzm) VALUES (?, ?, ?, ?, ?, ?)"));
    for (int d = 1; d <= documents; ++d) {
        fio->BindValue(0, 1 + d % 2);
        fio->BindValue(1, d);
        fio->BindValue(2, QStringLiteral("Документ «%1» — Ёлкин").arg(d));
        fio->BindValue(3, d % 3 == 0 ? QVariant(QByteArray("{\\rtf1 \x00\xff", 10) + QByteArray::number(d)) : QVariant());
        fio->Exec();
        const qint64 id = connection.LastInsertId();
        for (int v = 1; v <= valuesPerDocument; ++v) {
            value->BindValue(0, 1 + d % 2);
            value->BindValue(1, id);
            value->BindValue(2, v);
            value->BindValue(3, v == 2 ? QVariant() : QVariant(QStringLiteral("значение %1/%2").arg(d).arg(v)));
            value->BindValue(4, v);
            value->BindValue(5, QDateTime(QDate(2024, 1 + v % 12, 1 + d % 28), QTime(d % 24, v % 60, 7, 125)));
            value->Exec();
        }
    }
    transaction.Commit();
    // Gaps: the last keys handed out are gone, the next ones must still follow them.
    Exec(connection, QStringLiteral("DELETE FROM Fio WHERE Id > ?"), {documents - 2});
    Exec(connection, QStringLiteral("DELETE FROM FioValue WHERE Fio_Id > ?"), {documents - 2});
}

QString FileEnd(const QString &path)
{
    return path;
}

class DatabaseMigrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORMENA_SKIP_WITHOUT_SERVER(TestEngine::Postgres);
        server = std::make_unique<TestDatabase>(TestEngine::Postgres, QString());
        source = ws.File(QStringLiteral("Ormena.mdb"));
        CheckDatabaseAt(ws.path(), sqliteChecked);
    }

    qint64 NextKey(DbConnection &connection, const QString &table)
    {
        DbTransaction transaction(connection);
        Exec(connection, QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table));
        const qint64 key = connection.LastInsertId();
        return key; // rolled back
    }

    TempWorkspace ws;
    ScriptedMessageBoxes boxes;
    SqliteConnection sqliteChecked;
    std::unique_ptr<TestDatabase> server;
    QString source;
};

} // namespace

TEST_F(DatabaseMigrationTest, FileToServerAndBackKeepsEveryRowKeyAndSeed)
{
    {
        auto file = ConnectionOn(source);
        FillOffice(*file, 120, 6);
    }
    const QString serverEnd = server->ConnectionString();
    const QString backFile = ws.File(QStringLiteral("back.mdb"));

    const QList<MigratedTable> there = MigrateDatabase(FileEnd(source), serverEnd);
    ASSERT_EQ(there.size(), 5);
    EXPECT_EQ(there[0].name, QStringLiteral("Fio"));
    EXPECT_EQ(there[0].rows, 118);
    EXPECT_EQ(there[1].rows, 118 * 6);
    EXPECT_EQ(there[4].rows, 4); // three reserved fields and one of the office's
    const QList<MigratedTable> back = MigrateDatabase(serverEnd, backFile);
    for (int i = 0; i < there.size(); ++i)
        EXPECT_EQ(back[i].rows, there[i].rows) << there[i].name.toStdString();

    auto original = ConnectionOn(source);
    auto onServer = server->Connect();
    auto returned = ConnectionOn(backFile);
    const QStringList sums = Checksums(*original);
    EXPECT_EQ(Checksums(*onServer), sums);
    EXPECT_EQ(Checksums(*returned), sums);
    // (A server hands out a key once even when the insert is rolled back, so each is asked once.)
    for (const SchemaTable &table : DatabaseSchema()) {
        const qint64 next = NextKey(*original, table.name);
        EXPECT_EQ(NextKey(*onServer, table.name), next) << table.name.toStdString();
        EXPECT_EQ(NextKey(*returned, table.name), next) << table.name.toStdString();
        if (table.name == QLatin1String("Fio")) {
            EXPECT_EQ(next, 121); // after the deleted 119 and 120
        }
    }
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

TEST_F(DatabaseMigrationTest, ATargetThatHoldsDataIsRefusedAndLeftAlone)
{
    {
        auto file = ConnectionOn(source);
        FillOffice(*file, 5, 2);
    }
    MigrateDatabase(source, server->ConnectionString());
    auto onServer = server->Connect();
    const QStringList before = Checksums(*onServer);
    onServer->Close();
    try {
        MigrateDatabase(source, server->ConnectionString());
        ADD_FAILURE() << "a second copy went into a database that holds data";
    } catch (const OrmenaError &error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("уже содержит данные (таблица Fio)"))) << error.Message().toStdString();
        EXPECT_TRUE(error.Message().contains(QStringLiteral("Ничего не изменено")));
    }
    EXPECT_EQ(Checksums(*onServer), before);

    const QStringList failures = {
        [&] {
            try {
                MigrateDatabase(ws.File(QStringLiteral("missing.mdb")), server->ConnectionString());
            } catch (const OrmenaError &error) {
                return error.Message();
            }
            return QStringLiteral("<no failure>");
        }(),
    };
    EXPECT_EQ(failures[0], QStringLiteral("Нет файла базы данных \"%1\".").arg(ws.File(QStringLiteral("missing.mdb"))));
}

// The child side of the kill test: one migration of a large file to the server.
TEST(DatabaseMigrationChild, DISABLED_Migrate)
{
    MigrateDatabase(qEnvironmentVariable("ORMENA_MIGRATE_FROM"), qEnvironmentVariable("ORMENA_MIGRATE_TO"));
    QThread::sleep(60); // killed before or after the commit; never ends by itself in time
}

TEST_F(DatabaseMigrationTest, KillNineInTheMiddleLeavesNothingHalfCopied)
{
    {
        auto file = ConnectionOn(source);
        FillOffice(*file, 400, 10);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORMENA_MIGRATE_FROM"), source);
    environment.insert(QStringLiteral("ORMENA_MIGRATE_TO"), server->ConnectionString());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    auto onServer = server->Connect();
    int interrupted = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE(attempt);
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=DatabaseMigrationChild.DISABLED_Migrate")});
        ASSERT_TRUE(child.waitForStarted());
        QThread::msleep(300 + QRandomGenerator::global()->bounded(1200));
        child.kill(); // SIGKILL
        child.waitForFinished();
        onServer->Close();
        // Killed early, the migration may not have made even the tables.
        const bool tables = !onServer->FindTable(QStringLiteral("FioValue")).isEmpty();
        const qint64 documents =
            tables ? QueryScalar(*onServer, QStringLiteral("SELECT count(*) FROM Fio")).toLongLong() : 0;
        const qint64 values =
            tables ? QueryScalar(*onServer, QStringLiteral("SELECT count(*) FROM FioValue")).toLongLong() : 0;
        if (documents == 0) {
            ++interrupted;
            EXPECT_EQ(values, 0);
            continue;
        }
        // The copy had committed: it is whole, and nothing more may go in.
        EXPECT_EQ(documents, 398);
        EXPECT_EQ(values, 3980);
        break;
    }
    std::cout << "migrations killed before their commit: " << interrupted << "\n";
    onServer->Close();
    if (onServer->FindTable(QStringLiteral("FioValue")).isEmpty()
        || QueryScalar(*onServer, QStringLiteral("SELECT count(*) FROM Fio")).toLongLong() == 0) {
        onServer->Close();
        MigrateDatabase(source, server->ConnectionString());
    }
    auto original = ConnectionOn(source);
    EXPECT_EQ(Checksums(*onServer), Checksums(*original));
}

namespace {

// A database the program has checked, in a folder of its own, and its path.
QString CheckedFile(const TempWorkspace &ws, const QString &folder)
{
    QDir(ws.path()).mkpath(folder);
    SqliteConnection connection;
    CheckDatabaseAt(ws.File(folder), connection);
    connection.Close();
    return ws.File(folder + QStringLiteral("/Ormena.mdb"));
}

// An SQLite file of another program, written with SQLite itself.
void WriteForeignFile(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

QByteArray Digest(const QString &path)
{
    return QCryptographicHash::hash(FileBytes(path), QCryptographicHash::Sha256).toHex();
}

QString FailureOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const OrmenaError &error) {
        return error.Message();
    }
    return QStringLiteral("<no failure>");
}

} // namespace

// Targets that are not new or empty are refused with their bytes unchanged
// (the schema check used to write to them first); new and empty ones are taken.
TEST(MigrationTargetTest, ATargetIsLookedAtBeforeAnythingIsWrittenToIt)
{
    TempWorkspace ws;
    ScriptedMessageBoxes boxes;
    const QString source = CheckedFile(ws, QStringLiteral("source"));
    {
        auto file = ConnectionOn(source);
        FillOffice(*file, 5, 2);
    }

    const QString withData = CheckedFile(ws, QStringLiteral("with-data"));
    {
        auto file = ConnectionOn(withData);
        FillOffice(*file, 4, 1); // two documents stay
    }
    const QString foreign = ws.File(QStringLiteral("accounts.db"));
    WriteForeignFile(foreign, "CREATE TABLE Customers (id INTEGER PRIMARY KEY, name TEXT); "
                              "INSERT INTO Customers (name) VALUES ('Рога и копыта');");
    const QString foreignEmpty = ws.File(QStringLiteral("notes.db"));
    WriteForeignFile(foreignEmpty, "CREATE TABLE Notes (id INTEGER, body TEXT)");
    // Ormena's names, and one more table: still not Ormena's database.
    const QString mixed = CheckedFile(ws, QStringLiteral("mixed"));
    WriteForeignFile(mixed, "CREATE TABLE Customers (id INTEGER)");
    const QString text = ws.File(QStringLiteral("notes.txt"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Это не база данных, а заметки оператора.\n");
    }

    const struct {
        QString target;
        const char *reason;
    } refused[] = {
        {withData, "уже содержит данные (таблица Fio)"},
        {foreign, "не база данных Ormena: в ней есть таблица Customers"},
        {foreignEmpty, "не база данных Ormena: в ней есть таблица Notes"},
        {mixed, "не база данных Ormena: в ней есть таблица Customers"},
        {text, "Ничего не изменено"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.target.toStdString());
        const QByteArray before = Digest(c.target);
        const QString message = FailureOf([&] { MigrateDatabase(source, c.target); });
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.reason))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("Ничего не изменено"))) << message.toStdString();
        EXPECT_EQ(Digest(c.target), before);
    }
    EXPECT_TRUE(boxes.Shown().isEmpty());

    // Taken: a file not there yet, an empty file, an Ormena database without data.
    const QString missing = ws.File(QStringLiteral("new.mdb"));
    const QString empty = ws.File(QStringLiteral("empty.mdb"));
    QFile(empty).open(QIODevice::WriteOnly);
    const QString noData = CheckedFile(ws, QStringLiteral("no-data"));
    auto original = ConnectionOn(source);
    const QStringList sums = Checksums(*original);
    for (const QString &target : {missing, empty, noData}) {
        SCOPED_TRACE(target.toStdString());
        const QList<MigratedTable> tables = MigrateDatabase(source, target);
        ASSERT_EQ(tables.size(), 5);
        EXPECT_EQ(tables[0].rows, 3);
        auto copied = ConnectionOn(target);
        EXPECT_EQ(Checksums(*copied), sums);
    }
}

// A failed copy into a file it created leaves no file behind.
TEST(MigrationTargetTest, AFailedCopyLeavesNoNewFile)
{
    TempWorkspace ws;
    ScriptedMessageBoxes boxes;
    const QString source = CheckedFile(ws, QStringLiteral("source"));
    {
        auto file = ConnectionOn(source);
        FillOffice(*file, 5, 2);
        // A value too long for the target's column stops the copy in the middle.
        file->ExecuteNative(QStringLiteral("PRAGMA ignore_check_constraints = ON; "
                                           "UPDATE Shablon SET Name = replace(hex(zeroblob(300)), '00', 'я') WHERE Id = 2"));
    }
    const QString target = ws.File(QStringLiteral("new.mdb"));
    const QString message = FailureOf([&] { MigrateDatabase(source, target); });
    EXPECT_NE(message, QStringLiteral("<no failure>"));
    EXPECT_FALSE(QFileInfo::exists(target)) << message.toStdString();
}

// A damaged source stops the migration before any target is touched, and a
// copy that fails in the middle leaves no file it made and puts back a target
// it found (an empty file, an Ormena database without data) byte for byte.
TEST(MigrationTargetTest, ADamagedSourceOrAFailedCopyLeavesEveryTargetAsItWas)
{
    TempWorkspace ws;
    ScriptedMessageBoxes boxes;
    const QString damaged = CheckedFile(ws, QStringLiteral("damaged"));
    {
        auto file = ConnectionOn(damaged);
        FillOffice(*file, 300, 8);
    }
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 pages = file.size() / 4096;
        ASSERT_GT(pages, 8);
        QByteArray noise(4096, '\0');
        QRandomGenerator random(3);
        for (char &byte : noise)
            byte = static_cast<char>(random.bounded(256));
        ASSERT_TRUE(file.seek(4096 * (pages / 2)));
        ASSERT_EQ(file.write(noise), 4096);
    }
    const QString failing = CheckedFile(ws, QStringLiteral("failing"));
    {
        auto file = ConnectionOn(failing);
        FillOffice(*file, 5, 2);
        // A value too long for the target's column stops the copy in the middle.
        file->ExecuteNative(QStringLiteral("PRAGMA ignore_check_constraints = ON; "
                                           "UPDATE Shablon SET Name = replace(hex(zeroblob(300)), '00', 'я') WHERE Id = 2"));
    }

    const struct {
        QString source;
        const char *reason;
    } sources[] = {
        {damaged, "повреждён"},
        {failing, ""},
    };
    for (const auto &from : sources) {
        SCOPED_TRACE(from.source.toStdString());
        const QString missing = ws.File(QStringLiteral("new.mdb"));
        const QString empty = ws.File(QStringLiteral("empty.mdb"));
        QFile::remove(empty);
        QFile(empty).open(QIODevice::WriteOnly);
        const QString noData = CheckedFile(ws, QStringLiteral("no-data"));
        for (const QString &target : {missing, empty, noData}) {
            SCOPED_TRACE(target.toStdString());
            const bool existed = QFileInfo::exists(target);
            const QByteArray before = existed ? Digest(target) : QByteArray();
            const QString message = FailureOf([&] { MigrateDatabase(from.source, target); });
            EXPECT_NE(message, QStringLiteral("<no failure>"));
            EXPECT_TRUE(message.contains(QString::fromUtf8(from.reason))) << message.toStdString();
            EXPECT_EQ(QFileInfo::exists(target), existed) << message.toStdString();
            if (existed) {
                EXPECT_EQ(Digest(target), before);
            }
            EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("-journal")));
        }
    }
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

// On the server the look is read-only too: a schema with another program's
// table gets none of Ormena's, an Ormena schema with data keeps its catalogue.
// A copy to an empty server database that fails in the middle takes back the
// tables the schema check added: the database is as it was.
TEST_F(DatabaseMigrationTest, AFailedCopyLeavesAnEmptyServerDatabaseEmpty)
{
    {
        auto file = ConnectionOn(source);
        FillOffice(*file, 5, 2);
        // A value too long for the target's column stops the copy in the middle.
        file->ExecuteNative(QStringLiteral("PRAGMA ignore_check_constraints = ON; "
                                           "UPDATE Shablon SET Name = replace(hex(zeroblob(300)), '00', 'я') WHERE Id = 2"));
    }
    auto onServer = server->Connect();
    auto tables = [&] {
        onServer->Close();
        return QueryRows(*onServer, QStringLiteral("SELECT c.relname FROM pg_class c JOIN pg_namespace n ON "
                                                   "n.oid = c.relnamespace WHERE n.nspname = current_schema() "
                                                   "ORDER BY c.relname"));
    };
    const QStringList before = tables();
    const QString message = FailureOf([&] { MigrateDatabase(source, server->ConnectionString()); });
    EXPECT_NE(message, QStringLiteral("<no failure>"));
    EXPECT_EQ(tables(), before) << message.toStdString();
}

TEST_F(DatabaseMigrationTest, AServerTargetIsLookedAtBeforeAnythingIsWrittenToIt)
{
    {
        auto file = ConnectionOn(source);
        FillOffice(*file, 5, 2);
    }
    auto onServer = server->Connect();
    auto catalogue = [&] {
        onServer->Close();
        return QueryRows(*onServer, QStringLiteral(
            "SELECT c.relname, c.relkind, coalesce(obj_description(c.oid, 'pg_class'), ''), "
            "coalesce(pg_get_indexdef(c.oid), '') FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
            "WHERE n.nspname = current_schema() ORDER BY c.relname"));
    };
    dynamic_cast<PostgresConnection &>(*onServer).ExecuteNative(
        QStringLiteral("CREATE TABLE customers (id integer, name text); INSERT INTO customers VALUES (1, 'Рога и копыта')"));
    const QStringList foreignBefore = catalogue();
    const QString message = FailureOf([&] { MigrateDatabase(source, server->ConnectionString()); });
    EXPECT_TRUE(message.contains(QStringLiteral("не база данных Ormena: в ней есть таблица customers")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Ничего не изменено")));
    EXPECT_EQ(catalogue(), foreignBefore);

    dynamic_cast<PostgresConnection &>(*onServer).ExecuteNative(QStringLiteral("DROP TABLE customers"));
    onServer->Close();
    MigrateDatabase(source, server->ConnectionString());
    const QStringList ormenaBefore = catalogue();
    const QStringList rowsBefore = Checksums(*onServer);
    const QString again = FailureOf([&] { MigrateDatabase(source, server->ConnectionString()); });
    EXPECT_TRUE(again.contains(QStringLiteral("уже содержит данные (таблица Fio)"))) << again.toStdString();
    EXPECT_EQ(catalogue(), ormenaBefore);
    EXPECT_EQ(Checksums(*onServer), rowsBefore);
}

namespace {

// The source of a migration on each engine, filled with an office's data, and
// a second connection of its own for an operator who goes on working.
class MigrationSnapshotTest : public ::testing::TestWithParam<TestEngine> {
protected:
    void SetUp() override
    {
        ORMENA_SKIP_WITHOUT_SERVER(GetParam());
        if (GetParam() == TestEngine::Sqlite) {
            SqliteConnection checked;
            CheckDatabaseAt(ws.path(), checked);
            checked.Close();
            sourceEnd = ws.File(QStringLiteral("Ormena.mdb"));
            operatorConnection = [this] { return std::unique_ptr<DbConnection>(ConnectionOn(sourceEnd)); };
        } else {
            server = std::make_unique<TestDatabase>(TestEngine::Postgres, QString());
            auto connection = server->Connect();
            CheckDatabaseOn(*connection);
            sourceEnd = server->ConnectionString();
            operatorConnection = [this] { return server->Connect(); };
        }
        auto connection = operatorConnection();
        FillOffice(*connection, 20, 3);
    }

    TempWorkspace ws;
    ScriptedMessageBoxes boxes;
    std::unique_ptr<TestDatabase> server;
    QString sourceEnd;
    std::function<std::unique_ptr<DbConnection>()> operatorConnection;
};

} // namespace

// An operator adds a document with its values (one transaction) after the
// migration has read the documents and before it reads their values: the copy
// is of one moment, so it holds neither, and never values without their document.
TEST_P(MigrationSnapshotTest, ADocumentAddedDuringTheCopyIsNotHalfCopied)
{
    std::future<QString> added;
    const MigrationProgress betweenTables = [&](const MigratedTable &table) {
        if (table.name != QLatin1String("Fio"))
            return;
        added = std::async(std::launch::async, [this] {
            QString failure;
            // A file busy longer than the engine waits is tried again, as an operator would.
            for (int attempt = 0; attempt < 6; ++attempt) {
                try {
                    auto connection = operatorConnection();
                    DbTransaction transaction(*connection);
                    Exec(*connection, QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, 100, 'Новый')"));
                    const qint64 id = connection->LastInsertId();
                    for (int v = 1; v <= 3; ++v)
                        Exec(*connection,
                             QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Value_, Npp) "
                                            "VALUES (1, ?, ?, 'новое', ?)"),
                             {id, v, v});
                    transaction.Commit();
                    return QString();
                } catch (const OrmenaError &error) {
                    failure = error.Message();
                    if (!failure.contains(QStringLiteral("занята")))
                        break;
                }
            }
            return failure;
        });
        // The server lets the operator's save through beside the copy's reading;
        // a file's writer waits until the copy has let go of the file.
        if (GetParam() == TestEngine::Postgres)
            added.wait();
        else
            added.wait_for(std::chrono::seconds(1));
    };
    const QString target = ws.File(QStringLiteral("copy.mdb"));
    const QList<MigratedTable> tables = MigrateDatabase(sourceEnd, target, betweenTables);
    ASSERT_TRUE(added.valid());
    EXPECT_EQ(added.get(), QString()); // the operator's document was saved
    auto operatorView = operatorConnection();
    EXPECT_EQ(QueryScalar(*operatorView, QStringLiteral("SELECT count(*) FROM Fio")).toLongLong(), 19);

    ASSERT_EQ(tables.size(), 5);
    EXPECT_EQ(tables[0].rows, 18);
    EXPECT_EQ(tables[1].rows, 18 * 3);
    auto copy = ConnectionOn(target);
    EXPECT_EQ(QueryScalar(*copy, QStringLiteral("SELECT count(*) FROM FioValue V WHERE NOT EXISTS "
                                                "(SELECT 1 FROM Fio F WHERE F.Id = V.Fio_Id)"))
                  .toLongLong(),
              0);
    EXPECT_EQ(QueryScalar(*copy, QStringLiteral("SELECT count(*) FROM FioValue")).toLongLong(), 18 * 3);
}

INSTANTIATE_TEST_SUITE_P(Engines, MigrationSnapshotTest, BothEngines(), EngineName);

// A migration to a file killed at random moments, from its start to past its
// end: the target is then missing or whole, never a file with part of the
// tables or of the rows; what a killed one left under its temporary name goes
// with the next migration into the folder.
TEST(MigrationTargetTest, AKilledMigrationToAFileLeavesNoTargetOrAWholeOne)
{
    TempWorkspace ws;
    ScriptedMessageBoxes boxes;
    const QString source = CheckedFile(ws, QStringLiteral("source"));
    QStringList sums;
    {
        auto file = ConnectionOn(source);
        FillOffice(*file, 400, 10);
        sums = Checksums(*file);
    }
    QDir(ws.path()).mkpath(QStringLiteral("target"));
    const QString target = ws.File(QStringLiteral("target/Ormena.mdb"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORMENA_MIGRATE_FROM"), source);
    environment.insert(QStringLiteral("ORMENA_MIGRATE_TO"), target);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const auto start = [&](QProcess &child) {
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=DatabaseMigrationChild.DISABLED_Migrate")});
        return child.waitForStarted();
    };
    const auto removeTarget = [&] {
        for (const char *suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(target + QLatin1String(suffix));
    };

    // How long a whole migration takes here, the child's start included: the kills fall inside it.
    QElapsedTimer timer;
    timer.start();
    {
        QProcess child;
        ASSERT_TRUE(start(child));
        while (!QFileInfo::exists(target) && timer.elapsed() < 60000)
            QThread::msleep(5);
        child.kill();
        child.waitForFinished();
    }
    const int whole = std::max<int>(100, int(timer.elapsed()));
    ASSERT_TRUE(QFileInfo::exists(target));
    removeTarget();

    QRandomGenerator random(1028);
    int missing = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        ASSERT_TRUE(start(child));
        QThread::msleep(random.bounded(whole * 6 / 5));
        child.kill(); // SIGKILL
        child.waitForFinished();
        EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("-journal")));
        if (!QFileInfo::exists(target)) {
            ++missing;
            continue;
        }
        {
            auto copied = ConnectionOn(target, QStringLiteral("Read"));
            EXPECT_EQ(Checksums(*copied), sums) << "a target with part of the data";
        }
        removeTarget();
    }
    std::cout << "migrations killed before the target appeared: " << missing << " of 12\n";

    MigrateDatabase(source, target);
    {
        auto copied = ConnectionOn(target, QStringLiteral("Read"));
        EXPECT_EQ(Checksums(*copied), sums);
    }
    const QStringList left =
        QDir(ws.File(QStringLiteral("target"))).entryList({QStringLiteral("*migrating*")}, QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

// A migration killed after its file went but before its lock file and journal
// did leaves those two alone in the folder; the next migration into the folder
// removes them, and leaves those of a migration whose process still runs.
TEST(MigrationTargetTest, TheNextMigrationRemovesTheLockFileAndJournalAKilledOneLeft)
{
    TempWorkspace ws;
    ScriptedMessageBoxes boxes;
    const QString source = CheckedFile(ws, QStringLiteral("source"));
    QDir(ws.path()).mkpath(QStringLiteral("target"));
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    QString host = QSysInfo::machineHostName();
    host.replace(QLatin1Char('/'), QLatin1Char('_'));
    const auto written = [&](pid_t pid) {
        return ws.File(QStringLiteral("target/.T.mdb.migrating-%1-%2-1").arg(host).arg(pid));
    };
    const auto lockOf = [&](pid_t pid) {
        return ws.File(QStringLiteral("target/..T.mdb.migrating-%1-%2-1.lock").arg(host).arg(pid));
    };
    const QStringList dead = {lockOf(gone), written(gone) + QStringLiteral("-journal")};
    const QStringList live = {lockOf(::getppid()), written(::getppid()) + QStringLiteral("-journal")};
    for (const QString &path : dead + live) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    MigrateDatabase(source, ws.File(QStringLiteral("target/Ormena.mdb")));
    for (const QString &path : dead)
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    for (const QString &path : live)
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
}
