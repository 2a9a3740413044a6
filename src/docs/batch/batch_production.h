// Producing many documents of one template in one run: each document is
// filled with its own values through the template-filler seam, as F10 fills
// it, and written to a target folder as "<№> <Название>" in the template's
// format, as PDF, or both. A failing document is recorded and the run goes on;
// nothing in the target folder is ever replaced, and the database is only read.
#pragma once

#include "docs/batch/batch_source.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class WordProcessor;

enum class BatchFormat { Same, Pdf, Both };

// "same", "pdf", "both" (letter case ignored); false for anything else.
bool ParseBatchFormat(const QString &text, BatchFormat &format);

struct BatchRequest {
    QString templatePath; // the template file, located
    QList<BatchDocument> documents;
    QString outputDir;
    BatchFormat format = BatchFormat::Same;
    bool blankSecrets = false; // the answer to the secret-fields question
};

struct BatchItem {
    BatchDocument document;
    QStringList files; // the files written, full paths
    QString error;     // why the document failed; empty when it was written
    // Markers (without "&") still in the written document: values it lacks.
    QStringList markersLeft;
};

struct BatchSummary {
    QString outputDir;
    int total = 0;
    QList<BatchItem> items; // one per document attempted, in order
    bool cancelled = false;

    // Written with every marker replaced.
    int Written() const;
    // Written, but with markers left in the document.
    int WithMarkersLeft() const;
    int Failed() const;
    // Documents left out because the run was cancelled.
    int Skipped() const { return total - static_cast<int>(items.size()); }
    // The summary shown to the operator: counts, the documents with markers
    // left and those markers, the failures with their reasons, and the folder.
    QString Text() const;
};

class BatchProducer {
public:
    // Called before document index (0-based) is produced; false cancels the run.
    using BeforeDocument = std::function<bool(int index, const BatchDocument &document)>;
    // Called after each document with what became of it.
    using AfterDocument = std::function<void(int index, const BatchItem &item)>;

    // The word processor is connected for the first document: it reads each
    // filled document back for the markers left, and exports the PDF.
    BatchProducer(BatchSource &source, WordProcessor &word);

    // Runs the batch. Fails before writing anything when the target folder
    // cannot be made or the template cannot be read; every later failure is
    // one document's and is kept in the summary.
    BatchSummary Run(const BatchRequest &request, const BeforeDocument &before = {},
                     const AfterDocument &after = {});

private:
    void ProduceOne(const BatchRequest &request, const BatchDocument &document, QStringList &taken,
                    BatchItem &item);
    void EnsureConnected();

    BatchSource &m_source;
    WordProcessor &m_word;
    int m_serial = 0;
};
