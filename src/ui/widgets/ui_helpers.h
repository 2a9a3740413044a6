// Small behaviours shared by the program's windows: Enter moving the focus on
// as Tab does, the numeric key filter on a text box, the whole-number reading
// of a box's text with the conversion message, and running an event handler
// so that an error leaving it is shown instead of escaping into the toolkit.
#pragma once

#include <QList>
#include <QString>
#include <functional>

class QAction;
class QFont;
class QLineEdit;
class QWidget;

// Enter (Return or the keypad's Enter) in the widget moves the focus to the
// next control, as Tab does; the key goes no further.
void InstallEnterAsTab(QWidget *widget);

// Passes only what NumericKeyFilter lets through (digits, the decimal separator,
// Backspace, Tab, Enter, Esc); other typed characters are dropped. Keys that
// type nothing (arrows, Delete) and Ctrl or Alt combinations are left alone.
void InstallNumericKeyFilter(QLineEdit *edit);

// The box's text as a whole number; any other text throws OrmenaError with the
// conversion message "'<text>' is not a valid integer value".
int TextToInteger(const QString &text);

// A width in pixels that shows the sample text whole in the font (with room
// for a cell's or a box's margins), and never less than the designed width.
int WidthForText(const QFont &font, const QString &sample, int designed);
// A field name of the length operators use ("ДАТАРОЖДЕНИЯ" and a little more),
// which name columns and boxes show without cutting or breaking it.
QString TypicalFieldName();

// Runs an event handler; an error leaving it is shown by ShowUnhandledError
// (a silent abort shows nothing). True when the handler ran to its end.
bool RunHandler(const std::function<void()> &handler);

// Enables the commands that write to the database, or, with a reason (the
// database cannot be written), disables them with the reason in their tooltip
// and status tip, so the operator learns why before typing anything in vain.
// The caption without its mnemonic, and the key, stay at the tooltip's head.
void AllowWriting(const QList<QAction *> &commands, const QString &readOnlyReason);
