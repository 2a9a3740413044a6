/*
 * Binds a label to one field of a dataset. SetDataField drops the old dataset's connections,
 * subscribes Refresh to the new one's current-row changes and shows the value at once. paintEvent
 * draws the placeholder only while the label's own text is empty.
 */
#include "ui/widgets/db_text.h"

#include "db/dataset/dataset.h"
#include "ui/widgets/dataset_link.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

TDBText::TDBText(QWidget *parent)
    : QLabel(parent)
{
}

void TDBText::SetDataField(TDataSet *dataSet, const QString &fieldName)
{
    // Disconnecting every link from the previous dataset to this label stops a rebinding from
    // leaving that dataset's row notifications still calling Refresh.
    if (m_dataSet)
        disconnect(m_dataSet, nullptr, this, nullptr);
    m_dataSet = dataSet;
    m_fieldName = fieldName;
    if (m_dataSet)
        FollowCurrentRow(m_dataSet, this, [this] { Refresh(); });
    Refresh();
}

void TDBText::Refresh()
{
    QString text;
    // An inactive dataset or a current index below zero (no row) leaves the text empty.
    if (m_dataSet && m_dataSet->Active() && m_dataSet->CurrentIndex() >= 0)
        text = m_dataSet->DisplayText(m_dataSet->CurrentIndex(), m_fieldName);
    setText(text);
}

void TDBText::SetPlaceholder(const QString &text)
{
    m_placeholder = text;
    update();
}

void TDBText::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    // The placeholder is painted, never set as text, so text() stays empty and callers can still
    // test for an empty field.
    if (!text().isEmpty() || m_placeholder.isEmpty())
        return;
    QPainter painter(this);
    // The hint is no template name: the ordinary font, not the name's large bold one.
    QFont plain = QApplication::font();
    plain.setBold(false);
    plain.setItalic(true);
    painter.setFont(plain);
    painter.setPen(QApplication::palette().color(QPalette::Active, QPalette::WindowText));
    // The margin is taken off both sides so the hint starts where the label's own text would; a
    // hint wider than that is cut with an ellipsis.
    const QRect area = contentsRect().adjusted(margin(), 0, -margin(), 0);
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetrics(plain).elidedText(m_placeholder, Qt::ElideRight, area.width()));
}
