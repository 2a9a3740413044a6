/*
 * Scans the document list's rows in their present order and makes the first whose name contains
 * the text, case ignored, current.
 */
#include "docs/document_search.h"

#include "db/data_module.h"

bool FindDocumentContaining(TfData &data, const QString &text)
{
    TDataSet *documents = data.Fio;
    if (text.isEmpty() || !documents->Active())
        return false;
    const QString name = QStringLiteral("Name");
    for (int row = 0; row < documents->RecordCount(); ++row) {
        if (documents->ValueAt(row, name).toString().contains(text, Qt::CaseInsensitive)) {
            // Rows are counted from 0 here, while SetRecNo counts them from 1.
            documents->SetRecNo(row + 1);
            return true;
        }
    }
    return false;
}
