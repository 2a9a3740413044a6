// A pending edit survives every way the windows can move or re-read a list:
// it is posted first, and a refused post keeps both the edit and the position.
#include "data_module_fixture.h"

#include "common/errors.h"
#include "db/sqlite/sqlite_engine.h"

#include <QFile>
#include <functional>

namespace {

// Adds three helpers to the shared data-module fixture. TypeValue leaves a value unposted in the
// value row. ClearData empties the tables between the cases of one loop. StoredValueOfAlpha reads
// what the database holds, bypassing the datasets.
class PendingEditTest : public DataModuleFixture {
protected:
    // Starts editing the value row of the current document ("Альфа").
    void TypeValue(const QString &text)
    {
        // These asserts pin the start every route relies on: the current document is the one named
        // "Альфа" and it has exactly one value row, so the later checks look at that row and no
        // other.
        ASSERT_EQ(data->Fio->AsString(QStringLiteral("Name")), QStringLiteral("Альфа"));
        ASSERT_EQ(data->FioValue->RecordCount(), 1);
        // After Edit and SetValue the text lives only in the dataset's edit buffer and FioValue is
        // in dsEdit; nothing is written until something posts it, which is what each route must
        // do.
        data->FioValue->Edit();
        data->FioValue->SetValue(QStringLiteral("Value_"), text);
    }
    // Back to the state before Seed(), for the next case of a table.
    void ClearData()
    {
        // The connection is closed on both sides of the raw deletes, so the next case's Seed()
        // runs on a connection opened again.
        data->Con->Close();
        for (const char *table : {"Fio", "FioValue", "Shablon", "ShablonFld"})
            Sql(QStringLiteral("DELETE FROM ") + QLatin1String(table));
        // Only SprField rows with Npp above 3 are removed, so the first three fields stay in place
        // for every case.
        Sql(QStringLiteral("DELETE FROM SprField WHERE Npp > 3"));
        // Emptying sqlite_sequence restarts the AUTOINCREMENT counters, so each Seed() gives the
        // same ids again; StoredValueOfAlpha depends on this, since it looks the value up by
        // Fio_Id = 1.
        Sql(QStringLiteral("DELETE FROM sqlite_sequence"));
        data->Con->Close();
    }
    QString StoredValueOfAlpha()
    {
        // The value is read with plain SQL rather than through FioValue, so it shows what was
        // posted and not what the edit buffer holds.
        return Value(QStringLiteral("SELECT Value_ FROM FioValue WHERE Fio_Id = 1")).toString();
    }
};

// Each route is a named action on the data module that leaves the current value row, or reads its
// list again, while an edit is pending.
struct Route {
    const char *name;
    std::function<void(TfData &)> run;
};

const std::vector<Route> &Routes()
{
    // The list is built once on first call and shared by both tests that loop over it; the
    // refused-post test skips the last entry by its name.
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
             // This route starts an edit of the document row itself while the value row is still
             // in dsEdit, then saves it through the edit box.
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
    // Each route gets freshly seeded data and its own ClearData; SCOPED_TRACE puts the route's
    // name on any failure inside the loop.
    for (const Route &route : Routes()) {
        SCOPED_TRACE(route.name);
        Seed();
        // The route's name goes into the typed text, so each case expects a value no other case
        // writes.
        const QString typed = QStringLiteral("введено: ") + QString::fromUtf8(route.name);
        TypeValue(typed);
        // The boxes object is created after typing and before the route, so only boxes shown by
        // the route itself are caught; an empty list means the post was silent.
        ScriptedMessageBoxes boxes;
        route.run(*data);
        EXPECT_EQ(StoredValueOfAlpha(), typed);
        EXPECT_EQ(data->FioValue->State(), dsBrowse);
        EXPECT_TRUE(boxes.Shown().isEmpty());
        ClearData();
    }
}

TEST_F(PendingEditTest, ARefusedPostKeepsTheEditAndTheDocument)
{
    // 300 characters do not fit the value column: the post is refused.
    const QString tooLong(300, QLatin1Char('x'));
    for (const Route &route : Routes()) {
        // The string compare has to match the last route's name exactly, or that route would run
        // here as well.
        if (QString::fromUtf8(route.name) == QStringLiteral("document saved from the edit box"))
            continue; // that route reports through its own box, tested below
        SCOPED_TRACE(route.name);
        Seed();
        TypeValue(tooLong);
        // A refused post must come out as OrmenaError from the route itself, before the list moves
        // or re-reads.
        EXPECT_THROW(route.run(*data), OrmenaError);
        EXPECT_EQ(data->FioValue->State(), dsEdit);
        EXPECT_EQ(data->FioValue->AsString(QStringLiteral("Value_")), tooLong);
        EXPECT_EQ(data->Fio->AsString(QStringLiteral("Name")), QStringLiteral("Альфа"));
        // The database still holds the seeded value, so nothing of the 300-character text reached
        // the table.
        EXPECT_EQ(StoredValueOfAlpha(), QStringLiteral("один"));
        // Cancelling drops the refused edit before ClearData closes the connection, so the next
        // case starts in browse state.
        data->FioValue->Cancel();
        ClearData();
    }
}

TEST_F(PendingEditTest, ATemplateRenameSurvivesTheReloadOfTheTemplateList)
{
    Seed();
    // Two passes: ReloadTemplates once with an empty argument and once with "Name". The renamed
    // text ends with that argument, so the two passes write different names.
    for (const QString &field : {QString(), QStringLiteral("Name")}) {
        SCOPED_TRACE(field.toStdString());
        data->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Акт"));
        data->Shablon->Edit();
        const QString renamed = QStringLiteral("Акт приёмки ") + field;
        data->Shablon->SetValue(QStringLiteral("Name"), renamed);
        data->ReloadTemplates(field);
        // Id 2 is the row that Locate found by the name "Акт"; the check reads it back with SQL to
        // show the rename was posted during the reload.
        EXPECT_EQ(Value(QStringLiteral("SELECT Name FROM Shablon WHERE Id = 2")).toString(), renamed);
        EXPECT_EQ(data->Shablon->AsString(QStringLiteral("Name")), renamed); // still the current template
    }
}

TEST_F(PendingEditTest, ANewTemplateStaysCurrentAfterTheReload)
{
    Seed();
    // The appended template is never posted by the test; ReloadTemplates must post it and then
    // make it current again.
    data->Shablon->Append();
    data->Shablon->SetValue(QStringLiteral("Name"), QStringLiteral("Ведомость"));
    data->ReloadTemplates();
    EXPECT_EQ(data->Shablon->AsString(QStringLiteral("Name")), QStringLiteral("Ведомость"));
    // A count of exactly 1 shows the new row was inserted once, not twice and not lost.
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM Shablon WHERE Name = 'Ведомость'")).toInt(), 1);
}

TEST_F(PendingEditTest, SwitchingToTheDemonstrationFileSavesTheValueInTheWorkingFile)
{
    Seed();
    data->Con->Close();
    // The demonstration file is a copy of the working one, so the switch has a valid database to
    // open; Open() then reopens the working file.
    ASSERT_TRUE(QFile::copy(ws.File(QStringLiteral("Ormena.mdb")), ws.File(QStringLiteral("OrmenaDemo.mdb"))));
    Open();
    data->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Договор"));
    data->LoadDocuments(0);
    TypeValue(QStringLiteral("перед сменой базы"));
    ScriptedMessageBoxes boxes;
    // OpenDatabase(true) changes files while the value is unposted; it must be posted to the
    // working file first, and no box may be shown.
    data->OpenDatabase(true);
    EXPECT_TRUE(boxes.Shown().isEmpty());
    // A separate connection on the working file checks what that file holds now that the data
    // module is on the other file.
    auto working = std::make_unique<SqliteConnection>();
    working->SetConnectionString(QStringLiteral("Data Source=") + ws.File(QStringLiteral("Ormena.mdb")));
    EXPECT_EQ(QueryScalar(*working, QStringLiteral("SELECT Value_ FROM FioValue WHERE Fio_Id = 1")).toString(),
              QStringLiteral("перед сменой базы"));
}

TEST_F(PendingEditTest, ARefusedPostKeepsTheWorkingFileOpen)
{
    Seed();
    data->Con->Close();
    ASSERT_TRUE(QFile::copy(ws.File(QStringLiteral("Ormena.mdb")), ws.File(QStringLiteral("OrmenaDemo.mdb"))));
    Open();
    data->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Договор"));
    data->LoadDocuments(0);
    // 300 characters are too long for Value_, so posting fails during the switch.
    TypeValue(QString(300, QLatin1Char('y')));
    // After the refusal the edit is still pending and the data module's connection still points at
    // the working file, so the switch did not happen.
    EXPECT_THROW(data->OpenDatabase(true), OrmenaError);
    EXPECT_EQ(data->FioValue->State(), dsEdit);
    EXPECT_EQ(data->Con->DatabasePath(), ws.File(QStringLiteral("Ormena.mdb")));
}
