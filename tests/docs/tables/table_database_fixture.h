// A real database file made by the schema check in a throw-away working
// folder, with a template "Договор" (fields ФИО, ПАСПОРТ secret, АДРЕС, НД)
// and one document, for the table import and export tests.
#pragma once

#include "db/connection_factory.h"
#include "db/schema/check_database.h"
#include "db/sqlite/sqlite_engine.h"
#include "docs/tables/table_import.h"
#include "support/sql_helpers.h"
#include "support/temp_workspace.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

class TableDatabaseTest : public ::testing::Test {
protected:
    // CheckDatabase runs before the connection opens on Ormena.mdb in the workspace. The tests use
    // 'Договор' and 'Пустой' as template ids 1 and 2, and only 'Договор' gets fields. НД is not
    // inserted here, so it joins template 1 only if SprField already holds it. Template 1 gets one
    // document, numbered 7.
    void SetUp() override
    {
        CheckDatabase();
        con = CreateConnection(QStringLiteral("Data Source=") + ws.File(QStringLiteral("Ormena.mdb")));
        con->Open();
        Sql(QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'dog.rtf'), ('Пустой', 'p.rtf')"));
        Sql(QStringLiteral("INSERT INTO SprField (Npp, Name, Skript, isSecure) VALUES (4, 'ФИО', 'Фамилия', 0), "
                           "(5, 'ПАСПОРТ', 'Паспорт', 1), (6, 'АДРЕС', 'Адрес', 0)"));
        Sql(QStringLiteral("INSERT INTO ShablonFld (Shablon_Id, SprField_Id, Npp) SELECT 1, Id, Npp FROM SprField "
                           "WHERE Name IN ('ФИО', 'ПАСПОРТ', 'АДРЕС', 'НД')"));
        Sql(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (1, 7, 'Старый')"));
    }
    void Sql(const QString &statement, const QVariantList &values = {}) { RunSql(*con, statement, values); }
    QVariant Value(const QString &statement) { return QueryScalar(*con, statement); }
    QString Write(const QString &name, const QByteArray &bytes)
    {
        QFile file(ws.File(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    }
    int TemplateId(const QString &name)
    {
        return QueryScalar(*con, QStringLiteral("SELECT Id FROM Shablon WHERE Name = ?"), {name}).toInt();
    }
    // Every document of a template: "№|Название|ПОЛЕ=значение|..." by number, fields by name.
    QStringList Documents(int shablonId)
    {
        // '|' || NULL is NULL, so COALESCE drops the whole tail for a document without values,
        // giving for example "1|Первый". A NULL Value_ shows as "ПОЛЕ=". shablonId goes into the
        // SQL text through arg, not as a bound value.
        return QueryRows(*con, QStringLiteral(
            "SELECT F.Npp || '|' || F.Name || COALESCE('|' || (SELECT group_concat(x, '|') FROM "
            "(SELECT S.Name || '=' || COALESCE(V.Value_, '') AS x FROM FioValue V JOIN SprField S ON S.Id = V.SprField_Id "
            "WHERE V.Fio_Id = F.Id ORDER BY S.Name)), '') FROM Fio F WHERE F.Shablon_Id = %1 ORDER BY F.Npp")
                                         .arg(shablonId));
    }

    // ws is declared before con, so con is destroyed first and the connection closes before the
    // workspace folder is removed.
    TempWorkspace ws;
    std::unique_ptr<DbConnection> con;
};
