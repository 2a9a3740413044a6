#!/bin/sh
# Makes the spreadsheet fixtures of the table import tests from quirks.fods
# with LibreOffice Calc (libreoffice-calc), as an office writes them:
#   quirks.xlsx, quirks.ods     the workbook (sheet "Сотрудники" second)
#   quirks-1251.csv             ";", Windows-1251, numbers with a decimal comma
#   quirks-bom.csv              ",", UTF-8 with a byte-order mark, and the
#                               empty rows a spreadsheet leaves at the end
# Calc 7.4 writes no byte-order mark and no empty rows at the end, so these
# two are added here as Excel writes them. Run from anywhere; the files are
# written beside this script and committed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
office() {
    soffice -env:UserInstallation="file://$work/profile" --headless "$@" >/dev/null 2>&1
}
office --convert-to xlsx --outdir "$work" "$here/quirks.fods"
office --convert-to ods --outdir "$work" "$here/quirks.fods"
# Filter options: separator, quote, character set (34 Windows-1251, 76 UTF-8),
# first line, cell formats, language 1049 (Russian: decimal comma), quoted
# text, special numbers, cells as shown, formulas, trim, sheet 2.
office --convert-to 'csv:Text - txt - csv (StarCalc):59,34,34,1,,1049,false,true,true,false,false,2' \
    --outdir "$work/1251" "$here/quirks.fods"
office --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,1049,false,true,true,false,false,2' \
    --outdir "$work/utf8" "$here/quirks.fods"
cp "$work/quirks.xlsx" "$work/quirks.ods" "$here/"
cp "$work"/1251/*.csv "$here/quirks-1251.csv"
{ printf '\357\273\277'; cat "$work"/utf8/*.csv; printf ',,,,,,,\r\n,,,,,,,\r\n'; } > "$here/quirks-bom.csv"
ls -l "$here"/quirks.xlsx "$here"/quirks.ods "$here"/quirks-1251.csv "$here"/quirks-bom.csv
