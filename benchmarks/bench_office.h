// The office the benchmarks time: templates with ten fields each, documents
// with a value for every field, written in one transaction of the file engine
// (row by row through the program would take minutes).
#pragma once

class QString;
class SqliteConnection;

constexpr int kBenchValuesPerDocument = 10;

struct BenchOffice {
    int templates;
    int documentsPerTemplate;
    // Numbers in a scattered order and five surnames of either case, so that
    // sorting the list by number or by name has work to do.
    bool scattered = false;
};

// Fills a checked, empty database with the office's dictionary fields,
// templates, documents and values.
void FillBenchOffice(SqliteConnection &connection, const BenchOffice &office);

// Creates Ormena.mdb in the folder by the start-up schema check and fills it;
// says on stderr how long that took and how large the file is.
void MakeBenchOffice(const QString &folder, const BenchOffice &office);
