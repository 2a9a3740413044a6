/*
 * Searches the document list by name, case ignored: the first match in list order, or the next or
 * previous match from the current row, wrapping round the ends.
 */
#include "docs/documents/document_search.h"

#include "db/data_module.h"

#include <algorithm>

bool FindDocumentContaining(TfData &data, const QString &text)
{
    TDataSet *documents = data.Fio;
    if (text.isEmpty() || !documents->Active())
        return false;
    const QString name = QStringLiteral("Name");
    for (int row = 0; row < documents->RecordCount(); ++row) {
        if (documents->ValueAt(row, name).toString().contains(text, Qt::CaseInsensitive)) {
            documents->SetRecNo(row + 1);
            return true;
        }
    }
    return false;
}

bool FindNextDocumentContaining(TfData &data, const QString &text, bool forward)
{
    TDataSet *documents = data.Fio;
    if (text.isEmpty() || !documents->Active() || documents->IsEmpty())
        return false;
    const int count = documents->RecordCount();
    // A negative current index, when there is no current row, counts as row 0.
    const int current = std::max(0, documents->CurrentIndex());
    for (int step = 1; step <= count; ++step) {
        // Adding count before the second modulo keeps backward steps in range: with 5 rows,
        // current 0 and step 1 gives (-1 % 5 + 5) % 5 = 4.
        const int row = ((forward ? current + step : current - step) % count + count) % count;
        if (documents->ValueAt(row, QStringLiteral("Name")).toString().contains(text, Qt::CaseInsensitive)) {
            documents->SetRecNo(row + 1);
            return true;
        }
    }
    return false;
}
