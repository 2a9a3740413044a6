/*
 * Builds and fills the database that the other benchmarks time. MakeBenchOffice has the start-up
 * schema check create Ormena.mdb in a folder, then reopens the file read-write and hands it to
 * FillBenchOffice, which writes every row through prepared statements inside one transaction. Rows
 * are numbered so that each template links fields 1 through kBenchValuesPerDocument and each of
 * its documents gets one value per field.
 */
#include "bench_office.h"

#include "db/schema/check_database.h"
#include "db/sqlite/sqlite_engine.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <iostream>

// Dictionary rows are inserted only for numbers 4 through kBenchValuesPerDocument. The template
// links and values below use field ids 1 through kBenchValuesPerDocument.
void FillBenchOffice(SqliteConnection &connection, const BenchOffice &office)
{
    // The whole fill is one transaction, committed only after the last value row.
    DbTransaction transaction(connection);
    auto field = connection.Prepare(QStringLiteral("INSERT INTO SprField (Npp, Name, Skript) VALUES (?, ?, ?)"));
    for (int f = 4; f <= kBenchValuesPerDocument; ++f) {
        field->BindValue(0, f);
        field->BindValue(1, QStringLiteral("ПОЛЕ%1").arg(f));
        field->BindValue(2, QStringLiteral("Поле номер %1").arg(f));
        field->Exec();
    }
    auto shablon = connection.Prepare(QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES (?, ?)"));
    auto shablonFld =
        connection.Prepare(QStringLiteral("INSERT INTO ShablonFld (Shablon_Id, SprField_Id, Npp) VALUES (?, ?, ?)"));
    auto fio = connection.Prepare(QStringLiteral("INSERT INTO Fio (Shablon_Id, Npp, Name) VALUES (?, ?, ?)"));
    auto value = connection.Prepare(QStringLiteral(
        "INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Value_, Npp, DateIzm) VALUES (?, ?, ?, ?, ?, ?)"));
    const QStringList surnames = {QStringLiteral("Иванов"), QStringLiteral("петров"), QStringLiteral("Сидоров"),
                                  QStringLiteral("Кузнецов"), QStringLiteral("смирнов")};
    const QDateTime now = QDateTime::currentDateTime();
    for (int t = 1; t <= office.templates; ++t) {
        shablon->BindValue(0, QStringLiteral("Шаблон договора %1").arg(t));
        shablon->BindValue(1, QStringLiteral("dogovor%1.rtf").arg(t));
        shablon->Exec();
        // The new template's id comes from the insert just run. Its field links and documents
        // depend on it, so this read has to follow Exec directly.
        const qint64 shablonId = connection.LastInsertId();
        for (int f = 1; f <= kBenchValuesPerDocument; ++f) {
            shablonFld->BindValue(0, shablonId);
            shablonFld->BindValue(1, f);
            shablonFld->BindValue(2, f);
            shablonFld->Exec();
        }
        for (int d = 0; d < office.documentsPerTemplate; ++d) {
            fio->BindValue(0, shablonId);
            if (office.scattered) {
                // In scattered mode numbers are spread by the prime 7919. With 100 documents, d =
                // 1 gives 7919 % 100 + 1 = 20. The result is a permutation of 1 through
                // documentsPerTemplate whenever that count shares no factor with 7919. Surnames
                // cycle through the list by d % 5, and two of the five are lower-case.
                fio->BindValue(1, (d * 7919) % office.documentsPerTemplate + 1);
                fio->BindValue(2, QStringLiteral("%1 Иван Иванович, документ %2").arg(surnames[d % surnames.size()]).arg(d));
            } else {
                fio->BindValue(1, d + 1);
                fio->BindValue(2, QStringLiteral("Иванов Иван Иванович, документ %1").arg(d + 1));
            }
            fio->Exec();
            const qint64 fioId = connection.LastInsertId();
            for (int f = 1; f <= kBenchValuesPerDocument; ++f) {
                value->BindValue(0, shablonId);
                value->BindValue(1, fioId);
                value->BindValue(2, f);
                // The value text carries the document's row id rather than d, so values differ
                // across templates.
                value->BindValue(3, QStringLiteral("Значение поля %1 документа %2").arg(f).arg(fioId));
                value->BindValue(4, f);
                value->BindValue(5, now);
                value->Exec();
            }
        }
    }
    transaction.Commit();
}

void MakeBenchOffice(const QString &folder, const BenchOffice &office)
{
    QElapsedTimer timer;
    timer.start();
    {
        SqliteConnection connection;
        // The check runs in its own scope, so its connection is closed before the file is opened
        // again for filling.
        CheckDatabaseAt(folder, connection);
    }
    const QString file = folder + QStringLiteral("/Ormena.mdb");
    {
        SqliteConnection connection;
        // The fill needs the tables the check just created, so it must come after the scope above.
        connection.SetConnectionString(QStringLiteral("Data Source=") + file + QStringLiteral(";Mode=ReadWrite"));
        FillBenchOffice(connection, office);
    }
    // The size is reported in whole megabytes by integer division, so a file under 1 MB shows 0.
    std::cerr << "Filled " << office.templates << " templates of " << office.documentsPerTemplate
              << " documents in " << timer.elapsed() << " ms (" << QFile(file).size() / (1024 * 1024) << " MB)\n";
}
