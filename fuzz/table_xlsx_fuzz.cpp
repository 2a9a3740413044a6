// Feeds arbitrary bytes to the .xlsx reader: an input that begins as a zip
// archive is the workbook itself; any other is its sheet, shared strings and
// styles (split at zero bytes) in a package of its own. A damaged workbook
// must end in OrmenaError, never in a crash or memory beyond the limits.
#include "docs/tables/table_xlsx_reader.h"
#include "table_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = FuzzTablePath("xlsx");
    try {
        if (size >= 2 && data[0] == 'P' && data[1] == 'K') {
            FuzzWriteFile(path, data, size);
        } else {
            const QList<QByteArray> pieces = FuzzPieces(data, size, 3);
            FuzzWritePackage(
                path,
                {{QStringLiteral("xl/workbook.xml"),
                  "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                  "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                  "<sheet name=\"A\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
                 {QStringLiteral("xl/_rels/workbook.xml.rels"),
                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                  "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
                 {QStringLiteral("xl/worksheets/sheet1.xml"), pieces.at(0)},
                 {QStringLiteral("xl/sharedStrings.xml"), pieces.at(1)},
                 {QStringLiteral("xl/styles.xml"), pieces.at(2)}});
        }
        XlsxTableReader reader(path, QString());
        FuzzReadRows(reader);
    } catch (const OrmenaError &) {
        // a workbook the reader refuses, with its message
    }
    return 0;
}
