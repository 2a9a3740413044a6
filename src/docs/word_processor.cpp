/*
 * Refuses every PDF export with an OrmenaError naming the target path.
 */
#include "docs/word_processor.h"

#include "common/errors.h"

void WordProcessor::ExportPdf(DocumentId document, const QString &path)
{
    Q_UNUSED(document);
    throw OrmenaError(QStringLiteral("Текстовый процессор не умеет сохранять документы в PDF:\r") + path);
}
