/*
 * Tells the operator which template markers are still unreplaced in a produced document. It builds
 * one notice text and shows it only when the list is non-empty.
 */
#include "docs/generation/left_markers_notice.h"

#include "common/errors.h"
#include "common/notice_box.h"
#include "docs/inspection/template_markers.h"

#include <QtDebug>

QString LeftMarkersNoticeText(const QStringList &markers)
{
    QString text = QStringLiteral("В сформированном документе остались незаменённые маркеры:\r");
    // Each marker gets its "&" back on its own line, e.g. ["ФИО", "ДАТА"] adds "&ФИО\r&ДАТА\r".
    for (const QString &marker : markers)
        text += QLatin1Char('&') + marker + QLatin1Char('\r');
    text += QStringLiteral("\rДля них в документе нет значений. Проверьте документ перед печатью;\r"
                           "команда \"Проверить шаблон\" в справочнике полей документа покажет, чего не хватает.");
    return text;
}

void NoticeMarkersLeft(WordProcessor &word, WordProcessor::DocumentId document)
{
    QStringList markers;
    // Only OrmenaError is caught here; any other exception still reaches the caller.
    try {
        markers = MarkersLeftIn(word, document);
    } catch (const OrmenaError &e) {
        qWarning().noquote() << "Не удалось прочитать сформированный документ:" << e.Message();
        return;
    }
    if (!markers.isEmpty())
        ShowNotice(LeftMarkersNoticeText(markers), QStringLiteral("Внимание!"));
}
