/*
 * Computes where a top-level window's frame will lie and moves it there. ExpectedFrame estimates
 * the frame, adding the style's title bar and border while the window system has not decorated the
 * window yet. Within clamps that frame into a screen's available area, and MoveFrameTo applies the
 * result through move(). KeepWithinScreen and CentreOver both follow this estimate, clamp and move
 * path; CentreOver first picks the screen and gives the native window to it.
 */
#include "common/window_placement.h"

#include <QApplication>
#include <QRect>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>

QRect ExpectedFrame(const QWidget *window)
{
    const QRect frame = window->frameGeometry();
    // A frame whose size differs from the widget's, or a frameless window, is taken as reported;
    // equal sizes count as not yet decorated.
    if (frame.size() != window->size() || (window->windowFlags() & Qt::FramelessWindowHint))
        return frame;
    // Not decorated yet (the window manager adds the frame after the first show).
    const QStyle *style = window->style() ? window->style() : QApplication::style();
    const int title = style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    const int border = std::max(1, style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, window));
    // Example: a title bar of 30 and a border of 4 turn a 400x300 frame at (100,100) into a
    // 408x334 frame at (96,70).
    return frame.adjusted(-border, -title, border, border);
}

namespace {

QRect Within(QRect frame, const QRect &area)
{
    // The upper bound is the last left edge that keeps the frame inside the area. Example: with
    // area right 1919 and frame width 500 at left 1700, the bound is 1420 and the frame moves
    // there. Taking the max with area.left() keeps a frame wider than the area at its left edge.
    frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())));
    frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
    return frame;
}

// Moves the window so that its frame is at frame: a top-level window's
// position is its frame's, also before the window manager has decorated it.
void MoveFrameTo(QWidget *window, const QRect &frame)
{
    window->move(frame.topLeft());
}

} // namespace

void KeepWithinScreen(QWidget *window, const QScreen *screen)
{
    if (!window || !screen)
        return;
    const QRect expected = ExpectedFrame(window);
    const QRect placed = Within(expected, screen->availableGeometry());
    if (placed != expected)
        MoveFrameTo(window, placed);
}

void CentreOver(QWidget *window, const QWidget *over)
{
    if (!window)
        return;
    const bool shown = over && over->isVisible();
    QScreen *screen = shown ? over->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // winId() creates the native window, so windowHandle() is non-null and its screen can be set
    // before the move.
    window->winId();
    if (QWindow *handle = window->windowHandle(); handle && handle->screen() != screen)
        handle->setScreen(screen);
    const QRect available = screen->availableGeometry();
    QRect frame = ExpectedFrame(window);
    // The centre of the owner's frame is used only when that owner is visible.
    frame.moveCenter(shown ? over->frameGeometry().center() : available.center());
    MoveFrameTo(window, Within(frame, available));
}
