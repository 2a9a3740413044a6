/*
 * Default behaviour for word processors without a PDF export or a cheaper search than reading the
 * whole text.
 */
#include "docs/office/word_processor.h"

#include "common/errors.h"

#include <QRegularExpression>

void WordProcessor::ExportPdf(DocumentId document, const QString &path)
{
    Q_UNUSED(document);
    throw OrmenaError(QStringLiteral("Текстовый процессор не умеет сохранять документы в PDF:\r") + path);
}

bool WordProcessor::MayContainMatch(DocumentId document, const QString &pattern)
{
    const QRegularExpression expression(pattern, QRegularExpression::UseUnicodePropertiesOption);
    // An invalid pattern gives no match here rather than throwing.
    return expression.match(DocumentText(document)).hasMatch();
}
