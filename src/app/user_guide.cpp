/*
 * Finds the start page of the user guide in a list of folders and shows it in one shared help
 * window. The window is made on first use, reused afterwards, and deleted when the start page
 * found differs from the one it shows or when CloseUserGuide is called. In this window, clicks on
 * guide-relative and local links are followed inside the window, while other links go to the
 * desktop's browser. SetUserGuideSearchPlaces replaces the default folder list.
 */
#include "app/user_guide.h"

#include "common/message_boxes.h"
#include "common/window_placement.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString kStartPage = QStringLiteral("index.html");
// While empty, UserGuideSearchPlaces builds the default list instead.
QStringList g_places; // set by SetUserGuideSearchPlaces

// The help window: a browser over the guide's pages with back, forward and
// contents buttons. Links outside the guide open in the desktop's browser.
class TfUserGuide : public QWidget {
public:
    TfUserGuide(QWidget *parent, const QString &startPage) : QWidget(parent, Qt::Window)
    {
        setObjectName(QStringLiteral("fUserGuide"));
        setWindowTitle(QStringLiteral("Ormena — руководство пользователя"));
        // Closing the window, by Escape too, deletes it; g_window then reads null and the next
        // ShowUserGuide builds a new one.
        setAttribute(Qt::WA_DeleteOnClose);
        resize(900, 700);

        auto *bar = new QToolBar(this);
        Browser = new QTextBrowser(this);
        Browser->setObjectName(QStringLiteral("Browser"));
        // With automatic link opening off, every click reaches Follow, which decides between this
        // window and the desktop browser.
        Browser->setOpenLinks(false);
        connect(Browser, &QTextBrowser::anchorClicked, this, &TfUserGuide::Follow);

        QAction *back = bar->addAction(QStringLiteral("Назад"), Browser, &QTextBrowser::backward);
        QAction *forward = bar->addAction(QStringLiteral("Вперёд"), Browser, &QTextBrowser::forward);
        bar->addAction(QStringLiteral("Содержание"), this, [this] { ShowSection(QString()); });
        back->setEnabled(false);
        forward->setEnabled(false);
        back->setShortcut(QKeySequence::Back);
        forward->setShortcut(QKeySequence::Forward);
        connect(Browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
        connect(Browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
        auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        connect(close, &QShortcut::activated, this, &QWidget::close);

        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(bar);
        layout->addWidget(Browser);

        m_start = QUrl::fromLocalFile(startPage);
        // Relative resources of the pages, such as images, are looked up in the start page's
        // folder.
        Browser->setSearchPaths({QFileInfo(startPage).absolutePath()});
        Browser->setSource(m_start);
    }

    void ShowSection(const QString &anchor)
    {
        QUrl url = m_start;
        if (!anchor.isEmpty())
            url.setFragment(anchor);
        Browser->setSource(url);
        // Once the window is laid out at its final size, the section is scrolled to again.
        const QString target = anchor.isEmpty() ? QStringLiteral("top") : anchor;
        Browser->scrollToAnchor(target);
        // The scroll is repeated after the event loop has run, because the first one happens
        // before the final layout and can land in the wrong place.
        QTimer::singleShot(0, Browser, [browser = Browser, target] { browser->scrollToAnchor(target); });
    }

    QTextBrowser *Browser = nullptr;

private:
    void Follow(const QUrl &url)
    {
        // A relative link is resolved against the page now shown, e.g. "ch2.html" from
        // .../help/index.html opens .../help/ch2.html.
        if (url.isRelative() || url.isLocalFile())
            Browser->setSource(url.isRelative() ? Browser->source().resolved(url) : url);
        else
            QDesktopServices::openUrl(url);
    }

    QUrl m_start;
};

QPointer<TfUserGuide> g_window;

} // namespace

// Default order: the program's help folder, then ../share/ormena/help beside it, then each generic
// data location; removeDuplicates keeps the first of equal entries.
QStringList UserGuideSearchPlaces()
{
    if (!g_places.isEmpty())
        return g_places;
    QStringList places;
    const QString programDir = QCoreApplication::applicationDirPath();
    places << QDir::cleanPath(programDir + QStringLiteral("/help"));
    places << QDir::cleanPath(programDir + QStringLiteral("/../share/ormena/help"));
    for (const QString &dataDir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        places << QDir::cleanPath(dataDir + QStringLiteral("/ormena/help"));
    places.removeDuplicates();
    return places;
}

QString UserGuideFile()
{
    // The first folder holding a readable index.html wins, so earlier places shadow later ones.
    for (const QString &place : UserGuideSearchPlaces()) {
        const QFileInfo page(place + QLatin1Char('/') + kStartPage);
        if (page.isFile() && page.isReadable())
            return page.absoluteFilePath();
    }
    return QString();
}

void SetUserGuideSearchPlaces(const QStringList &places)
{
    g_places = places;
}

QWidget *ShowUserGuide(QWidget *parent, const QString &anchor)
{
    const QString page = UserGuideFile();
    if (page.isEmpty()) {
        ShowMessageBox(QStringLiteral("Не найдено руководство пользователя.\rФайл ") + kStartPage
                           + QStringLiteral(" искался в папках:\r") + UserGuideSearchPlaces().join(QStringLiteral("\r")),
                       QStringLiteral("Руководство пользователя"), mkWarning);
        return nullptr;
    }
    // The start page is compared with the browser's current source with its anchor removed, so a
    // section anchor alone does not cause a rebuild.
    if (g_window && QUrl::fromLocalFile(page) != g_window->Browser->source().adjusted(QUrl::RemoveFragment)) {
        delete g_window.data(); // the guide moved (other places were set): start again from there
    }
    if (!g_window) {
        g_window = new TfUserGuide(parent, page);
        // Opened over the program's window, whole on its screen.
        QWidget *over = parent ? parent->window() : nullptr;
        // The parent's screen is used only when the parent window is shown; otherwise the new
        // window's own screen is used.
        const QScreen *screen = over && over->isVisible() ? over->screen() : g_window->screen();
        if (screen)
            g_window->resize(g_window->size().boundedTo(screen->availableGeometry().size() * 9 / 10));
        CentreOver(g_window, over);
    }
    g_window->ShowSection(anchor);
    // Raise and activate bring a window that is already open to the front, as well as a new one.
    g_window->show();
    g_window->raise();
    g_window->activateWindow();
    return g_window;
}

void CloseUserGuide()
{
    // Deleting through the guarded pointer leaves g_window null, so UserGuideWindow then returns
    // null.
    if (g_window)
        delete g_window.data();
}

QWidget *UserGuideWindow()
{
    return g_window;
}
