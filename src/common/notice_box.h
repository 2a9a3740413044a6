// A notice the operator reads while going on working: a non-modal box that
// blocks nothing. One notice at a time: a newer one replaces the older.
#pragma once

#include <QString>

class QMessageBox;

// Shows text ("\r" marks a line break) with a warning icon and an OK button,
// and returns at once. Without a widget application only the log gets it.
void ShowNotice(const QString &text, const QString &caption);

// The notice on screen, or null.
QMessageBox *CurrentNotice();
