// Feeds arbitrary bytes to the .ods reader: an input that begins as a zip
// archive is the spreadsheet itself; any other is its content.xml in a
// package of its own. Repeat counts, spaces and nesting must stay within the
// sheet's limits; a damaged file must end in OrmenaError.
#include "docs/tables/table_ods_reader.h"
#include "table_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = FuzzTablePath("ods");
    try {
        if (size >= 2 && data[0] == 'P' && data[1] == 'K')
            FuzzWriteFile(path, data, size);
        else
            FuzzWritePackage(path, {{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.spreadsheet"},
                                    {QStringLiteral("content.xml"),
                                     QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size))}});
        OdsTableReader reader(path, QString());
        FuzzReadRows(reader);
    } catch (const OrmenaError &) {
        // a spreadsheet the reader refuses, with its message
    }
    return 0;
}
