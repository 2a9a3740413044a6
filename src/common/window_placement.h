// Where the program's own windows appear: over the window they belong to and
// whole on that window's screen. A window whose frame the window system has
// not reported yet is placed with a title bar's room allowed for.
#pragma once

class QRect;
class QScreen;
class QWidget;

// The frame the window will have on screen: its frame geometry once known,
// else its geometry with the style's title bar and borders around it.
QRect ExpectedFrame(const QWidget *window);

// Moves the window (its frame) as little as needed to lie whole within the
// available area of the screen; a window larger than that area keeps its
// top-left corner in it.
void KeepWithinScreen(QWidget *window, const QScreen *screen);

// Centres the window's frame over the frame of `over` (when it is shown),
// else over the available area of the screen, and keeps it within the
// available area of that screen. The window is given that screen.
void CentreOver(QWidget *window, const QWidget *over);
