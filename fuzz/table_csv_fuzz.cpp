// Feeds arbitrary bytes to the CSV reader as a table file: any encoding
// question, quote or line end must end in rows or in OrmenaError, never in a
// crash, an endless loop or memory beyond the file's size.
#include "docs/tables/table_csv_reader.h"
#include "table_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = FuzzTablePath("csv");
    FuzzWriteFile(path, data, size);
    try {
        CsvTableReader reader(path);
        FuzzReadRows(reader);
    } catch (const OrmenaError &) {
        // a file the reader refuses, with its message
    }
    return 0;
}
