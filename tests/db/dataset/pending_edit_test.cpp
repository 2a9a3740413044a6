// A pending edit survives every way the windows can move or re-read a list:
// it is posted first, and a refused post keeps both the edit and the position.
#include "data_module_fixture.h"

#include "common/errors.h"
#include "db/sqlite/sqlite_engine.h"

#include <QFile>
#include <functional>

namespace {

class PendingEditTest : public DataModuleFixture {
protected:
    // Starts editing the value row of the current document ("Альфа").
    void typeValue(const QString &text)
    {
        ASSERT_EQ(data->Fio->AsString(QStringLiteral("Name")), QStringLiteral("Альфа"));
        ASSERT_EQ(data->FioValue->RecordCount(), 1);
        data->FioValue->Edit();
        data->FioValue->SetValue(QStringLiteral("Value_"), text);
    }
    // Back to the state before seed(), for the next case of a table.
    void clearData()
    {
        data->Con->close();
        for (const char *table : {"Fio", "FioValue", "Shablon", "ShablonFld"})
            sql(QStringLiteral("DELETE FROM ") + QLatin1String(table));
        sql(QStringLiteral("DELETE FROM SprField WHERE Npp > 3"));
        sql(QStringLiteral("DELETE FROM sqlite_sequence"));
        data->Con->close();
    }
    QString storedValueOfAlpha()
    {
        return value(QStringLiteral("SELECT Value_ FROM FioValue WHERE Fio_Id = 1")).toString();
    }
};

struct Route {
    const char *name;
    std::function<void(TfData &)> run;
};

const std::vector<Route> &Routes()
{
    static const std::vector<Route> routes = {
        {"next document", [](TfData &d) { d.Fio->Next(); }},
        {"last document", [](TfData &d) { d.Fio->Last(); }},
        {"grid click on another row", [](TfData &d) { d.Fio->SetRecNo(3); }},
        {"search by name", [](TfData &d) { d.FindDocumentByName(QStringLiteral("гам")); }},
        {"search by number", [](TfData &d) { d.FindDocumentByNumber(2); }},
        {"sort by number", [](TfData &d) { d.SortDocuments(1); }},
        {"reload of the documents", [](TfData &d) { d.LoadDocuments(0); }},
        {"re-read of the value rows", [](TfData &d) { d.FioValue->Requery(); }},
        {"re-read of the documents", [](TfData &d) { d.Fio->Requery(); }},
        {"document saved from the edit box", [](TfData &d) {
             d.EditDocument();
             d.Fio->SetValue(QStringLiteral("Name"), QStringLiteral("Альфа-2"));
             d.SaveDocument();
         }},
    };
    return routes;
}

} // namespace

TEST_F(PendingEditTest, EveryRouteSavesTheTypedValue)
{
    for (const Route &route : Routes()) {
        SCOPED_TRACE(route.name);
        seed();
        const QString typed = QStringLiteral("введено: ") + QString::fromUtf8(route.name);
        typeValue(typed);
        ScriptedMessageBoxes boxes;
        route.run(*data);
        EXPECT_EQ(storedValueOfAlpha(), typed);
        EXPECT_EQ(data->FioValue->State(), dsBrowse);
        EXPECT_TRUE(boxes.shown().isEmpty());
        clearData();
    }
}

TEST_F(PendingEditTest, ARefusedPostKeepsTheEditAndTheDocument)
{
    // 300 characters do not fit the value column: the post is refused.
    const QString tooLong(300, QLatin1Char('x'));
    for (const Route &route : Routes()) {
        if (QString::fromUtf8(route.name) == QStringLiteral("document saved from the edit box"))
            continue; // that route reports through its own box, tested below
        SCOPED_TRACE(route.name);
        seed();
        typeValue(tooLong);
        EXPECT_THROW(route.run(*data), OrmenaError);
        EXPECT_EQ(data->FioValue->State(), dsEdit);
        EXPECT_EQ(data->FioValue->AsString(QStringLiteral("Value_")), tooLong);
        EXPECT_EQ(data->Fio->AsString(QStringLiteral("Name")), QStringLiteral("Альфа"));
        EXPECT_EQ(storedValueOfAlpha(), QStringLiteral("один"));
        data->FioValue->Cancel();
        clearData();
    }
}

TEST_F(PendingEditTest, ATemplateRenameSurvivesTheReloadOfTheTemplateList)
{
    seed();
    for (const QString &field : {QString(), QStringLiteral("Name")}) {
        SCOPED_TRACE(field.toStdString());
        data->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Акт"));
        data->Shablon->Edit();
        const QString renamed = QStringLiteral("Акт приёмки ") + field;
        data->Shablon->SetValue(QStringLiteral("Name"), renamed);
        data->ReloadTemplates(field);
        EXPECT_EQ(value(QStringLiteral("SELECT Name FROM Shablon WHERE Id = 2")).toString(), renamed);
        EXPECT_EQ(data->Shablon->AsString(QStringLiteral("Name")), renamed); // still the current template
    }
}

TEST_F(PendingEditTest, ANewTemplateStaysCurrentAfterTheReload)
{
    seed();
    data->Shablon->Append();
    data->Shablon->SetValue(QStringLiteral("Name"), QStringLiteral("Ведомость"));
    data->ReloadTemplates();
    EXPECT_EQ(data->Shablon->AsString(QStringLiteral("Name")), QStringLiteral("Ведомость"));
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM Shablon WHERE Name = 'Ведомость'")).toInt(), 1);
}

TEST_F(PendingEditTest, SwitchingToTheDemonstrationFileSavesTheValueInTheWorkingFile)
{
    seed();
    data->Con->close();
    ASSERT_TRUE(QFile::copy(ws.file(QStringLiteral("Ormena.mdb")), ws.file(QStringLiteral("OrmenaDemo.mdb"))));
    open();
    data->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Договор"));
    data->LoadDocuments(0);
    typeValue(QStringLiteral("перед сменой базы"));
    ScriptedMessageBoxes boxes;
    data->OpenDatabase(true);
    EXPECT_TRUE(boxes.shown().isEmpty());
    auto working = std::make_unique<SqliteConnection>();
    working->setConnectionString(QStringLiteral("Data Source=") + ws.file(QStringLiteral("Ormena.mdb")));
    EXPECT_EQ(QueryScalar(*working, QStringLiteral("SELECT Value_ FROM FioValue WHERE Fio_Id = 1")).toString(),
              QStringLiteral("перед сменой базы"));
}

TEST_F(PendingEditTest, ARefusedPostKeepsTheWorkingFileOpen)
{
    seed();
    data->Con->close();
    ASSERT_TRUE(QFile::copy(ws.file(QStringLiteral("Ormena.mdb")), ws.file(QStringLiteral("OrmenaDemo.mdb"))));
    open();
    data->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Договор"));
    data->LoadDocuments(0);
    typeValue(QString(300, QLatin1Char('y')));
    EXPECT_THROW(data->OpenDatabase(true), OrmenaError);
    EXPECT_EQ(data->FioValue->State(), dsEdit);
    EXPECT_EQ(data->Con->databasePath(), ws.file(QStringLiteral("Ormena.mdb")));
}
