// A data module on a real database made by the schema check, in a throw-away
// working folder, with two templates, their documents and a small dictionary.
#pragma once

#include "common/application_control.h"
#include "common/message_box_presenter.h"
#include "common/settings_store.h"
#include "db/data_module.h"
#include "db/schema/check_database.h"
#include "support/sql_helpers.h"
#include "support/temp_workspace.h"

#include <gtest/gtest.h>

#include <memory>

// Gives each test a fresh workspace holding a template folder and the database that CheckDatabase
// makes there, plus a data module whose ProgramDir points at that workspace; Seed fills the
// database and leaves the template Договор with its documents current.
class DataModuleFixture : public ::testing::Test {
protected:
    // The template folder and the database exist before the module is made, and the termination
    // flag is cleared so that a request left by an earlier test cannot be seen by this one.
    void SetUp() override
    {
        ws.MakeTemplateFolder();
        CheckDatabase();
        data = std::make_unique<TfData>();
        data->ProgramDir = ws.path();
        ResetTerminationRequest();
    }
    // The module is released here, before the workspace and settings members are destroyed after
    // TearDown; the flag is cleared again on the way out.
    void TearDown() override
    {
        data.reset();
        ResetTerminationRequest();
    }

    void Sql(const QString &statement) { RunSql(*data->Con, statement); }
    QVariant Value(const QString &statement) { return QueryScalar(*data->Con, statement); }
    // Any message box shown while opening fails the assertion, which prints the first box's text.
    void Open()
    {
        ScriptedMessageBoxes quiet;
        data->OpenDatabase(false);
        ASSERT_TRUE(quiet.Shown().isEmpty()) << quiet.Shown().first().text.toStdString();
    }
    // Templates "Акт" (1 document) and "Договор" (3 documents, each with one
    // value row of the field "ФИО").
    void Seed()
    {
        Open();
        // Ids follow insertion order: Договор gets id 1 and Акт id 2, which the Shablon_Id values
        // below rely on.
        Sql(QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'dog.rtf'), ('Акт', 'akt.doc')"));
        Sql(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, 1, 'Альфа'), (1, 2, 'Бета'), "
                           "(1, 3, 'Гамма'), (2, 1, 'Акт один')"));
        // The ShablonFld and FioValue rows below refer to these two fields as ids 4 and 5.
        Sql(QStringLiteral("INSERT INTO SprField (Npp, Name, Skript, isSecure) VALUES (4, 'ФИО', 'Фамилия', 0), "
                           "(5, 'ПАСПОРТ', 'Паспорт', 1)"));
        Sql(QStringLiteral("INSERT INTO ShablonFld (Shablon_Id, SprField_Id, Npp) VALUES (1, 4, 1), (1, 5, 2)"));
        Sql(QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Npp, Value_) VALUES "
                           "(1, 1, 4, 1, 'один'), (1, 2, 4, 1, 'два'), (1, 3, 4, 1, 'три')"));
        // Closing and opening again makes the module read the seeded rows, not lists it loaded
        // before the inserts.
        data->Con->Close();
        Open();
        // After the reopen the first template by name, Акт, is current, so Договор is located and
        // its three documents loaded.
        data->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Договор"));
        data->LoadDocuments(0);
    }

    TempWorkspace ws;
    // Declared after ws because its initializer calls ws.File, and members are built in
    // declaration order.
    ScopedSettingsFolder settings{ws.File(QStringLiteral("config"))};
    std::unique_ptr<TfData> data;
};
