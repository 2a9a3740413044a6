// The window commands of batch production: "Сформировать документы
// шаблона…" for the current template and "Сохранить документ в PDF…" for the
// current document. Both read the database without moving the current rows,
// fill and export through one headless office for the whole run (BatchOffice)
// and never touch the documents stored with the records.
#pragma once

#include "docs/batch/batch_production.h"

#include <QList>
#include <QString>

class TfData;

struct BatchChoice {
    bool selectedOnly = false;
    QList<int> selectedIds; // document Ids, used when selectedOnly
    QString outputDir;
    BatchFormat format = BatchFormat::Same;
};

// Asks the secret-fields question once, produces the chosen documents of the
// current template with progress and a cancel button in the wait window, and
// shows the summary. Returns the summary (for the caller's tests); fails before
// anything is written when there is no template file or no document to produce.
BatchSummary ProduceTemplateDocuments(TfData &data, const BatchChoice &choice);

// Produces the current document as PDF and writes it to pdfPath, replacing a
// file there (the operator confirmed that in the save dialog). Returns false
// after a message box when the document could not be produced.
bool SaveDocumentAsPdf(TfData &data, const QString &pdfPath);
