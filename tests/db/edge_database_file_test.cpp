// The working database at the edges: an empty Ormena.mdb (what a failed copy
// or sync leaves) is not quietly made a new database, and an SQLite file of
// another program named Ormena.mdb gets no tables added. A start that ends on
// an unusable database ends with a failure exit code.
#include "common/application_control.h"
#include "common/message_box_presenter.h"
#include "common/settings_store.h"
#include "db/data_module.h"
#include "db/db_test_support.h"
#include "support/temp_workspace.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Every case gets a fresh workspace with a template folder and its own settings folder.
// TerminationRequested is reset before and after each case, so a request left by one case cannot
// show up in another.
class EdgeDatabaseFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ws.MakeTemplateFolder();
        ResetTerminationRequest();
    }
    void TearDown() override { ResetTerminationRequest(); }
    QString DbPath() const { return ws.File(QStringLiteral("Ormena.mdb")); }
    // The kept copy is named from the database path plus ".empty-" and today's date in yyyy-MM-dd
    // form.
    QString KeptPath() const
    {
        return DbPath() + QStringLiteral(".empty-") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    }
    // Creates or truncates Ormena.mdb to zero bytes, the state an interrupted copy leaves.
    void MakeEmpty()
    {
        QFile file(DbPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }

    TempWorkspace ws;
    // The settings folder lives inside the workspace, so nothing outside the test folder is read
    // or written.
    ScopedSettingsFolder settings{ws.File(QStringLiteral("config"))};
};

} // namespace

TEST_F(EdgeDatabaseFileTest, AnEmptyFileIsReplacedOnlyWhenTheOperatorAgreesAndIsKept)
{
    MakeEmpty();
    {
        SCOPED_TRACE("declined");
        ScriptedMessageBoxes boxes;
        // Declining gives two boxes: the question about the zero-byte file, which names the kept
        // copy, and then the failure box naming the database path.
        boxes.SetNextAnswer(QMessageBox::No);
        TfData data;
        data.DataModuleCreate();
        ASSERT_EQ(boxes.Shown().size(), 2);
        EXPECT_TRUE(boxes.Shown()[0].text.contains(QStringLiteral("пуст (0 байт)"))) << boxes.Shown()[0].text.toStdString();
        EXPECT_TRUE(boxes.Shown()[0].text.contains(QFileInfo(KeptPath()).fileName()));
        EXPECT_TRUE(boxes.Shown()[1].text.startsWith(QStringLiteral("Работа с базой данных невозможна.")));
        EXPECT_TRUE(boxes.Shown()[1].text.contains(DbPath())) << boxes.Shown()[1].text.toStdString();
        EXPECT_TRUE(TerminationRequested());
        // RunMessageLoop returning 1 is the failure exit code the start must end with once
        // termination is requested.
        EXPECT_EQ(RunMessageLoop(), 1);
        // After a refusal the empty file is left where it was, at zero bytes, and no kept copy is
        // made.
        EXPECT_TRUE(QFileInfo(DbPath()).isFile());
        EXPECT_EQ(QFileInfo(DbPath()).size(), 0);
        EXPECT_FALSE(QFileInfo::exists(KeptPath()));
    }
    // The declined start left a termination request, which has to be cleared before the second
    // start is checked.
    ResetTerminationRequest();
    {
        SCOPED_TRACE("agreed");
        ScriptedMessageBoxes boxes;
        // Agreeing gives a single box: a new database is written in the file's place, the
        // templates open, and the empty original is kept under KeptPath.
        boxes.SetNextAnswer(QMessageBox::Yes);
        TfData data;
        data.DataModuleCreate();
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_FALSE(TerminationRequested());
        EXPECT_TRUE(data.Shablon->Active());
        EXPECT_GT(QFileInfo(DbPath()).size(), 0);
        EXPECT_TRUE(QFileInfo(KeptPath()).isFile());
        EXPECT_EQ(QFileInfo(KeptPath()).size(), 0);
    }
}

TEST_F(EdgeDatabaseFileTest, AnotherProgramsDatabaseGetsNoTablesAndEndsTheStartWithOneBox)
{
    {
        // The table is written through ConnectionOn, so the file is a valid SQLite database that
        // holds no table of this program.
        MakeEmpty(); // SQLite takes an empty file as an empty database
        auto connection = ConnectionOn(DbPath());
        Exec(*connection, QStringLiteral("CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT)"));
        Exec(*connection, QStringLiteral("INSERT INTO customers (name) VALUES ('Петров')"));
        connection->Close();
    }
    // The file's bytes are taken before the start, so it can be shown afterwards that not one byte
    // changed.
    const QByteArray before = FileBytes(DbPath());
    ScriptedMessageBoxes boxes;
    TfData data;
    data.DataModuleCreate();
    // A single box: the start refuses this file outright, with no question about replacing it.
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_TRUE(boxes.Shown()[0].text.startsWith(QStringLiteral("Работа с базой данных невозможна.")));
    EXPECT_TRUE(boxes.Shown()[0].text.contains(DbPath())) << boxes.Shown()[0].text.toStdString();
    EXPECT_TRUE(boxes.Shown()[0].text.contains(QStringLiteral("не является базой данных Ormena")));
    EXPECT_TRUE(TerminationRequested());
    EXPECT_EQ(RunMessageLoop(), 1) << "the window program must end with a failure code";
    EXPECT_EQ(FileBytes(DbPath()), before);
    auto connection = ConnectionOn(DbPath(), QStringLiteral("Read"));
    // Opened read-only to check that the catalogue still lists only the other program's table.
    EXPECT_EQ(connection->TableNames(), QStringList{QStringLiteral("customers")});
}

// A table renamed or dropped by hand from a file that holds documents is
// created empty, as the schema check always did, and the operator is told
// once which tables those are; a new file, or one without the operator's
// data, starts without a word.
TEST_F(EdgeDatabaseFileTest, TablesCreatedEmptyInAFileWithDocumentsAreNamedOnce)
{
    // Each call is one full start of the data module. It must neither end the program nor leave
    // the templates closed, and it returns the texts of every box shown during it.
    auto startBoxes = [] {
        ScriptedMessageBoxes boxes;
        TfData data;
        data.DataModuleCreate();
        EXPECT_FALSE(TerminationRequested());
        EXPECT_TRUE(data.Shablon->Active());
        QStringList texts;
        for (const auto &box : boxes.Shown())
            texts.append(box.text);
        return texts;
    };
    {
        SCOPED_TRACE("a new file");
        // The first start creates Ormena.mdb from nothing, which must not raise a box.
        EXPECT_EQ(startBoxes(), QStringList());
    }
    {
        SCOPED_TRACE("a file without the operator's data");
        auto connection = ConnectionOn(DbPath());
        // With no documents in the file yet, the dropped table is made again without a word.
        Exec(*connection, QStringLiteral("DROP TABLE FioValue"));
        connection->Close();
        EXPECT_EQ(startBoxes(), QStringList());
    }
    {
        // A template, a document, its value row and a template field go in, and then FioValue is
        // renamed, so the data still exists as FioValue_old.
        auto connection = ConnectionOn(DbPath());
        Exec(*connection, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'd.rtf')"));
        Exec(*connection, QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, 1, 'Иванов')"));
        Exec(*connection, QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_) "
                                         "VALUES (1, 1, 1, 1, 'Иванов Иван')"));
        Exec(*connection, QStringLiteral("INSERT INTO ShablonFld (Shablon_Id, SprField_Id, Npp) VALUES (1, 1, 1)"));
        Exec(*connection, QStringLiteral("ALTER TABLE FioValue RENAME TO FioValue_old"));
        connection->Close();
    }
    {
        SCOPED_TRACE("FioValue renamed in a file with a document");
        const QStringList boxes = startBoxes();
        ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n----\n")).toStdString();
        // With one missing table the box uses the singular wording and names the file path with
        // native separators.
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("не было таблицы: FioValue"))) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("создана заново пустой"))) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(QDir::toNativeSeparators(DbPath()))) << boxes[0].toStdString();
        auto connection = ConnectionOn(DbPath(), QStringLiteral("Read"));
        // The new FioValue is empty, while the renamed table keeps its one row untouched.
        EXPECT_EQ(Scalar(*connection, QStringLiteral("SELECT count(*) FROM FioValue")).toInt(), 0);
        EXPECT_EQ(Scalar(*connection, QStringLiteral("SELECT count(*) FROM FioValue_old")).toInt(), 1);
    }
    {
        SCOPED_TRACE("the next start");
        // The previous start recreated the table, so this one finds nothing missing and must stay
        // silent.
        EXPECT_EQ(startBoxes(), QStringList());
    }
    {
        auto connection = ConnectionOn(DbPath());
        Exec(*connection, QStringLiteral("DROP TABLE FioValue"));
        Exec(*connection, QStringLiteral("DROP TABLE ShablonFld"));
        connection->Close();
    }
    {
        SCOPED_TRACE("two tables gone");
        const QStringList boxes = startBoxes();
        ASSERT_EQ(boxes.size(), 1) << boxes.join(QStringLiteral("\n----\n")).toStdString();
        // With two missing tables the box uses the plural wording and lists both names in a single
        // box.
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("не было таблиц: FioValue, ShablonFld"))) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("созданы заново пустыми"))) << boxes[0].toStdString();
    }
}
