/*
 * Builds a screen layout for Qt's offscreen platform before the application object exists, then
 * lets tests find those screens, put windows on them and save pictures of them.
 * ConfigureOperatorScreens writes an 800×800 primary screen plus one screen for each entry of
 * OperatorScreenSizes into a JSON file and points QT_QPA_PLATFORM at it. OperatorScreen later
 * finds a screen by the name ScreenName gives it and by its size. The two picture functions do
 * nothing unless ORMENA_SCREENSHOTS names a folder.
 */
#include "support/test_screens.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

namespace {

// Far below the primary screen: a window a test moves or resizes on the
// primary screen never reaches them.
constexpr int kFirstTop = 10000;
// Each extra screen starts kStep below the one before, so 1366×768 sits at y 10000 and 1920×1080
// at y 20000. Both are shorter than the step, so no two screens overlap.
constexpr int kStep = 10000;

// A size of 1366×768 becomes the name "1366x768". The config file and OperatorScreen both go
// through this, so the two always agree.
QString ScreenName(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// Each screen sits at x 0 and the given top, with 96 dpi and a device pixel ratio of 1.
QJsonObject Screen(const QString &name, int top, const QSize &size)
{
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("x"), 0},
                       {QStringLiteral("y"), top},
                       {QStringLiteral("width"), size.width()},
                       {QStringLiteral("height"), size.height()},
                       {QStringLiteral("logicalDpi"), 96},
                       {QStringLiteral("logicalBaseDpi"), 96},
                       {QStringLiteral("dpr"), 1.0}};
}

} // namespace

QList<QSize> OperatorScreenSizes()
{
    return {QSize(1366, 768), QSize(1920, 1080)};
}

QString ConfigureOperatorScreens()
{
    // A platform that is already set to anything else, including offscreen with its own options,
    // is left alone and no file is written.
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen")
        return QString();
    // The first screen is the platform's own default, so that every other test sees what it always saw.
    QJsonArray screens{Screen(QString(), 0, QSize(800, 800))};
    int top = kFirstTop;
    for (const QSize &size : OperatorScreenSizes()) {
        screens.append(Screen(ScreenName(size), top, size));
        top += kStep;
    }
    // The process id in the file name keeps test programs that run side by side from overwriting
    // each other's file.
    const QString path = QDir::temp().filePath(QStringLiteral("ormena-test-screens-%1.json").arg(getpid()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("screens"), screens}}).toJson());
    file.close();
    // Only an application object created after this call reads the new value, so the call must
    // come before the application is constructed.
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(path));
    return path;
}

QScreen *OperatorScreen(const QSize &size)
{
    // Name and size must both match, so the primary screen, or screens of another platform, are
    // never returned.
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->name() == ScreenName(size) && screen->geometry().size() == size)
            return screen;
    return nullptr;
}

void PutOnScreen(QWidget *window, QScreen *screen)
{
    // winId creates the native window, so windowHandle is not null and the screen can be set
    // before the move.
    window->winId();
    if (QWindow *handle = window->windowHandle())
        handle->setScreen(screen);
    window->move(screen->availableGeometry().topLeft());
}

void SaveScreenPicture(const QString &name, QScreen *screen, const QList<QWidget *> &windows)
{
    const QString folder = qEnvironmentVariable("ORMENA_SCREENSHOTS");
    if (folder.isEmpty() || !screen)
        return;
    QDir().mkpath(folder);
    const QRect area = screen->geometry();
    QPixmap picture(area.size());
    picture.fill(QColor(0x3a, 0x6e, 0xa5)); // a desktop
    QPainter painter(&picture);
    for (QWidget *window : windows) {
        if (!window || !window->isVisible())
            continue;
        // The frame as a plain border with a title strip, the window's own picture inside it.
        const QRect frame = window->frameGeometry().translated(-area.topLeft());
        painter.fillRect(frame, QColor(0x55, 0x55, 0x55));
        painter.setPen(Qt::white);
        // The title is drawn 4 px in from the left edge, with its baseline 12 px below the top of
        // the frame.
        painter.drawText(frame.adjusted(4, 0, 0, 0).topLeft() + QPoint(0, 12), window->windowTitle());
        painter.drawPixmap(window->geometry().topLeft() - area.topLeft(), window->grab());
    }
    painter.end();
    picture.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

void SaveScreenshot(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("ORMENA_SCREENSHOTS");
    if (folder.isEmpty() || !window)
        return;
    QDir().mkpath(folder);
    window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}
