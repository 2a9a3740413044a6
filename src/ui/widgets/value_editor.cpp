/*
 * An editor bound to one field: each text change is written straight into the dataset, and the
 * dataset's row notifications call Refresh to show the stored text. m_refreshing breaks the loop
 * between the two. It is set while Refresh loads text and while WriteField writes, so neither
 * triggers the other. Typed text, pastes and drops pass through Fits against m_maxLength before
 * anything is inserted.
 */
#include "ui/widgets/value_editor.h"

#include "common/message_boxes.h"
#include "db/dataset/dataset.h"
#include "ui/widgets/dataset_link.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScopedValueRollback>

TValueEditor::TValueEditor(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(1);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // Text set by Refresh is the field's own value and is not written back.
        if (m_refreshing)
            return;
        try {
            WriteField();
        } catch (const std::exception &error) {
            // The field keeps its value; show the editor the text that it holds.
            ShowUnhandledError(error);
            // After a failed write, Refresh puts the field's current value back in the editor.
            Refresh();
        }
    });
}

void TValueEditor::SetDataField(TDataSet *dataSet, const QString &fieldName)
{
    if (m_dataSet)
        disconnect(m_dataSet, nullptr, this, nullptr);
    m_dataSet = dataSet;
    m_fieldName = fieldName;
    // FollowCurrentRow ties Refresh to this dataset; the old dataset's connections to this editor
    // were dropped just before.
    if (m_dataSet)
        FollowCurrentRow(m_dataSet, this, [this] { Refresh(); });
    Refresh();
}

void TValueEditor::Refresh()
{
    if (m_refreshing)
        return;
    QString value;
    if (m_dataSet && m_dataSet->Active() && m_dataSet->CurrentIndex() >= 0)
        value = m_dataSet->DisplayText(m_dataSet->CurrentIndex(), m_fieldName);
    // Returning when the text already matches keeps the cursor and selection where the operator
    // left them.
    if (value == toPlainText())
        return;
    m_refreshing = true;
    setPlainText(value);
    m_refreshing = false;
}

void TValueEditor::WriteField()
{
    if (!m_dataSet || m_fieldName.isEmpty())
        return;
    // The rollback resets m_refreshing even when Edit or SetValue throws, so a failed write does
    // not make the editor ignore later refreshes.
    const QScopedValueRollback refreshing(m_refreshing, true);
    // A row not yet in edit or insert is put into edit before the value is set.
    if (m_dataSet->State() != dsEdit && m_dataSet->State() != dsInsert)
        m_dataSet->Edit();
    m_dataSet->SetValue(m_fieldName, toPlainText());
}

QString TValueEditor::TooLongMessage(int limit, int wanted)
{
    return QStringLiteral("Значение поля может содержать не более %1 символов.\r"
                          "С этим текстом их было бы %2, поэтому текст не вставлен.\r"
                          "Сократите значение и повторите.")
        .arg(limit)
        .arg(wanted);
}

bool TValueEditor::Fits(const QString &inserted)
{
    // Example: with 250 characters, 10 of them selected, typing 20 more wants 250 - 10 + 20 = 260.
    // That passes the default limit of 255, so it is refused. A limit of zero or less means no
    // limit.
    const int wanted = toPlainText().size() - textCursor().selectedText().size() + inserted.size();
    if (m_maxLength <= 0 || wanted <= m_maxLength)
        return true;
    ShowMessageBox(TooLongMessage(m_maxLength, wanted), QStringLiteral("Предупреждение!"), mkWarning);
    // Focus goes back to the editor after the box so the operator can shorten the text.
    setFocus(Qt::OtherFocusReason);
    return false;
}

void TValueEditor::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Ctrl+Enter and Shift+Enter insert a line break, subject to the limit, instead of saving.
    if (enter && (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) {
        event->accept();
        if (Fits(QStringLiteral("\n")))
            insertPlainText(QStringLiteral("\n"));
        return;
    }
    if (enter) {
        event->accept();
        Q_EMIT EnterPressed();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        Q_EMIT EscapePressed();
        return;
    }
    const QString typed = event->text();
    // Only printable text typed without Ctrl, Alt or Meta is checked; control keys and shortcuts
    // reach QPlainTextEdit unchecked.
    const bool printable = !typed.isEmpty() && typed.at(0).isPrint()
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (printable && !Fits(typed)) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TValueEditor::insertFromMimeData(const QMimeData *source)
{
    // Content with no text is ignored.
    if (!source || !source->hasText())
        return;
    // Line breaks of any system become the one the value keeps.
    QString text = source->text();
    // "\r\n" is replaced first so it becomes one "\n" rather than two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (Fits(text))
        insertPlainText(text);
}

void TValueEditor::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    // Losing focus to another window or a popup is not a leave, and a hidden editor emits nothing
    // either.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
        return;
    if (isVisible())
        Q_EMIT Left();
}
