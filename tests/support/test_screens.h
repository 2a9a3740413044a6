// The screens the offscreen platform offers the tests: the usual primary
// screen, and below it, far from any window a test does not place there, one
// screen of each size the operators use (1366×768 and 1920×1080). A test puts a
// window on one of them to see it as the operator would at that size.
#pragma once

#include <QList>
#include <QSize>
#include <QString>

class QScreen;
class QWidget;

// The sizes of the extra screens, smallest first.
QList<QSize> OperatorScreenSizes();

// Writes the platform configuration for the extra screens and points
// QT_QPA_PLATFORM at it, when the platform is the plain offscreen one. Called
// before the application object exists; returns the file to remove at the end
// (empty when nothing was written).
QString ConfigureOperatorScreens();

// The extra screen of that size, or null when the platform has none (another
// platform than offscreen): the caller skips its check then.
QScreen *OperatorScreen(const QSize &size);

// Moves a top-level window onto the screen, at the top-left of its available area.
void PutOnScreen(QWidget *window, QScreen *screen);

// With the environment variable ORMENA_SCREENSHOTS set to a folder, saves there
// "<name>.png": a picture of the screen with the windows drawn where they are,
// in the order given (the last one in front), for a person to look at.
void SaveScreenPicture(const QString &name, QScreen *screen, const QList<QWidget *> &windows);

// With ORMENA_SCREENSHOTS set to a folder, saves the window's own picture there as "<name>.png".
void SaveScreenshot(QWidget *window, const QString &name);
