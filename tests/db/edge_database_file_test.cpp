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

class EdgeDatabaseFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ws.makeTemplateFolder();
        ResetTerminationRequest();
    }
    void TearDown() override { ResetTerminationRequest(); }
    QString dbPath() const { return ws.file(QStringLiteral("Ormena.mdb")); }
    QString keptPath() const
    {
        return dbPath() + QStringLiteral(".empty-") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    }
    void makeEmpty()
    {
        QFile file(dbPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }

    TempWorkspace ws;
    ScopedSettingsFolder settings{ws.file(QStringLiteral("config"))};
};

} // namespace

TEST_F(EdgeDatabaseFileTest, AnEmptyFileIsReplacedOnlyWhenTheOperatorAgreesAndIsKept)
{
    makeEmpty();
    {
        SCOPED_TRACE("declined");
        ScriptedMessageBoxes boxes;
        boxes.setNextAnswer(QMessageBox::No);
        TfData data;
        data.DataModuleCreate();
        ASSERT_EQ(boxes.shown().size(), 2);
        EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("пуст (0 байт)"))) << boxes.shown()[0].text.toStdString();
        EXPECT_TRUE(boxes.shown()[0].text.contains(QFileInfo(keptPath()).fileName()));
        EXPECT_TRUE(boxes.shown()[1].text.startsWith(QStringLiteral("Работа с базой данных невозможна.")));
        EXPECT_TRUE(boxes.shown()[1].text.contains(dbPath())) << boxes.shown()[1].text.toStdString();
        EXPECT_TRUE(TerminationRequested());
        EXPECT_EQ(RunMessageLoop(), 1);
        EXPECT_TRUE(QFileInfo(dbPath()).isFile());
        EXPECT_EQ(QFileInfo(dbPath()).size(), 0);
        EXPECT_FALSE(QFileInfo::exists(keptPath()));
    }
    ResetTerminationRequest();
    {
        SCOPED_TRACE("agreed");
        ScriptedMessageBoxes boxes;
        boxes.setNextAnswer(QMessageBox::Yes);
        TfData data;
        data.DataModuleCreate();
        ASSERT_EQ(boxes.shown().size(), 1);
        EXPECT_FALSE(TerminationRequested());
        EXPECT_TRUE(data.Shablon->Active());
        EXPECT_GT(QFileInfo(dbPath()).size(), 0);
        EXPECT_TRUE(QFileInfo(keptPath()).isFile());
        EXPECT_EQ(QFileInfo(keptPath()).size(), 0);
    }
}

TEST_F(EdgeDatabaseFileTest, AnotherProgramsDatabaseGetsNoTablesAndEndsTheStartWithOneBox)
{
    {
        makeEmpty(); // SQLite takes an empty file as an empty database
        auto connection = ConnectionOn(dbPath());
        Exec(*connection, QStringLiteral("CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT)"));
        Exec(*connection, QStringLiteral("INSERT INTO customers (name) VALUES ('Петров')"));
        connection->close();
    }
    const QByteArray before = FileBytes(dbPath());
    ScriptedMessageBoxes boxes;
    TfData data;
    data.DataModuleCreate();
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_TRUE(boxes.shown()[0].text.startsWith(QStringLiteral("Работа с базой данных невозможна.")));
    EXPECT_TRUE(boxes.shown()[0].text.contains(dbPath())) << boxes.shown()[0].text.toStdString();
    EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("не является базой данных Ormena")));
    EXPECT_TRUE(TerminationRequested());
    EXPECT_EQ(RunMessageLoop(), 1) << "the window program must end with a failure code";
    EXPECT_EQ(FileBytes(dbPath()), before);
    auto connection = ConnectionOn(dbPath(), QStringLiteral("Read"));
    EXPECT_EQ(connection->tableNames(), QStringList{QStringLiteral("customers")});
}
