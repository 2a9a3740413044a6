/*
 * Event filters and small helpers for the windows. Each filter is parented to the widget it
 * watches, so it lives as long as that widget. RunHandler catches whatever a handler throws.
 * AllowWriting keeps each action's first tooltip and status tip in dynamic properties, so a
 * read-only reason can be added and removed repeatedly.
 */
#include "ui/widgets/ui_helpers.h"

#include <QAction>
#include <QFontMetrics>
#include <QVariant>

#include "common/errors.h"
#include "common/message_boxes.h"
#include "common/text_utils.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

class EnterAsTab : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // Only the keypad modifier may come with Enter; Shift+Enter or Ctrl+Enter pass to the
        // widget unchanged.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // The widget handles a Tab press itself: focus moves on in the tab chain.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        // Returning true after sending the synthetic Tab keeps the widget from also handling the
        // Enter.
        QCoreApplication::sendEvent(watched, &tab);
        return true;
    }
};

class NumericKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // Keys that type no text, and Ctrl, Alt or Meta combinations, are not filtered.
        if (key->text().isEmpty() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        QChar typed = key->text().at(0);
        // A character that NumericKeyFilter leaves null is eaten; otherwise the original key event
        // goes through unchanged.
        NumericKeyFilter(typed);
        return typed.isNull();
    }
};

} // namespace

void InstallEnterAsTab(QWidget *widget)
{
    widget->installEventFilter(new EnterAsTab(widget));
}

void InstallNumericKeyFilter(QLineEdit *edit)
{
    edit->installEventFilter(new NumericKeys(edit));
}

int WidthForText(const QFont &font, const QString &sample, int designed)
{
    // Sixteen pixels are added to the text's advance for margins; the designed width wins when it
    // is larger.
    return std::max(designed, QFontMetrics(font).horizontalAdvance(sample) + 16);
}

QString TypicalFieldName()
{
    return QStringLiteral("ДАТАРОЖДЕНИЯ_Ш");
}

int TextToInteger(const QString &text)
{
    bool ok = false;
    // Blanks around the number are allowed; the message quotes the text as given, untrimmed.
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw OrmenaError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

bool RunHandler(const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception &error) {
        ShowUnhandledError(error);
    } catch (...) {
        // Exceptions not derived from std::exception are reported with a generic message.
        ShowUnhandledError(QStringLiteral("Неизвестная ошибка"));
    }
    return false;
}

void AllowWriting(const QList<QAction *> &commands, const QString &readOnlyReason)
{
    for (QAction *action : commands) {
        if (!action)
            continue;
        // The plain tooltip is remembered once, before any reason is added to it.
        QVariant plain = action->property("ormenaPlainToolTip");
        // Without this check, a second call with a reason would store the already extended tooltip
        // as the plain one.
        if (!plain.isValid()) {
            action->setProperty("ormenaPlainToolTip", action->toolTip());
            action->setProperty("ormenaPlainStatusTip", action->statusTip());
            plain = action->toolTip();
        }
        // An empty reason enables the action and restores the plain tips; a non-empty one disables
        // it and appends the reason to both.
        action->setEnabled(readOnlyReason.isEmpty());
        if (readOnlyReason.isEmpty()) {
            action->setToolTip(plain.toString());
            action->setStatusTip(action->property("ormenaPlainStatusTip").toString());
        } else {
            action->setToolTip(plain.toString() + QStringLiteral("\nНедоступно: ") + readOnlyReason);
            action->setStatusTip(QStringLiteral("Недоступно: ") + readOnlyReason);
        }
    }
}
