// The user guide shipped in data/help and its help window: where the guide is
// looked for, what it covers, that its links lead somewhere, one window at a
// time, and a clear message when the guide is missing.
#include "app/user_guide.h"
#include "common/message_box_presenter.h"
#include "support/temp_workspace.h"
#include "support/test_screens.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace {

// The guide in the source tree, found through the compile-time ORMENA_SOURCE_DIR, so tests read it
// without installing.
QString SourceHelpFolder()
{
    return QStringLiteral(ORMENA_SOURCE_DIR "/data/help");
}

QString GuideHtml()
{
    QFile file(SourceHelpFolder() + QStringLiteral("/index.html"));
    // EXPECT rather than ASSERT, because gtest ASSERT cannot be used in a function that returns a
    // value; a failed open gives empty text, and the checks on it then fail.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QString::fromUtf8(file.readAll());
}

QTextBrowser *BrowserOf(QWidget *window)
{
    // The browser is found by its object name "Browser"; a null window gives null.
    return window ? window->findChild<QTextBrowser *>(QStringLiteral("Browser")) : nullptr;
}

class UserGuideTest : public ::testing::Test {
protected:
    // Every test looks only in the source help folder, and TearDown closes the window and clears
    // the places, so neither carries over to the next test.
    void SetUp() override { SetUserGuideSearchPlaces({SourceHelpFolder()}); }
    void TearDown() override
    {
        CloseUserGuide();
        SetUserGuideSearchPlaces({});
    }
};

} // namespace

TEST_F(UserGuideTest, UsualPlacesAreBesideTheProgramAndInTheDataFolders)
{
    // With the places cleared, UserGuideSearchPlaces gives the usual list, which this test checks.
    SetUserGuideSearchPlaces({});
    const QByteArray previous = qgetenv("XDG_DATA_DIRS");
    // XDG_DATA_DIRS is set to two known folders and restored right after the list is read, before
    // any assertion can end the test early.
    qputenv("XDG_DATA_DIRS", "/opt/first/share:/usr/share");
    const QString program = QCoreApplication::applicationDirPath();
    const QStringList places = UserGuideSearchPlaces();
    qputenv("XDG_DATA_DIRS", previous);
    // At least four places: two beside the program first, then one per data folder, with the last
    // two coming in order from the variable set above.
    ASSERT_GE(places.size(), 4);
    EXPECT_EQ(places.at(0), QDir::cleanPath(program + QStringLiteral("/help")));
    EXPECT_EQ(places.at(1), QDir::cleanPath(program + QStringLiteral("/../share/ormena/help")));
    EXPECT_EQ(places.mid(places.size() - 2),
              (QStringList{QStringLiteral("/opt/first/share/ormena/help"), QStringLiteral("/usr/share/ormena/help")}));
}

TEST_F(UserGuideTest, GuideCoversEveryTopicAndEveryLinkHasItsAnchor)
{
    const QString html = GuideHtml();
    for (const QString &topic :
         {QStringLiteral("Начало работы"), QStringLiteral("Шаблоны и метки"), QStringLiteral("Правило начала имени"),
          QStringLiteral("Справочник полей"), QStringLiteral("Документы и номера"),
          QStringLiteral("Создание документа (F10)"), QStringLiteral("Документы, сохранённые в базе"),
          QStringLiteral("Настройки"), QStringLiteral("Клавиши"), QStringLiteral("Где хранятся данные"),
          QStringLiteral("~/.config/Ormena/Ormena.ini"), QStringLiteral("Ormena.mdb"), QStringLiteral("OrmenaDemo.mdb"),
          QStringLiteral("Shablon"), QStringLiteral("НОМДОК"), QStringLiteral("Открыть демонстрационную базу"),
          QStringLiteral("Документы из таблицы"), QStringLiteral("<img src=\"table_import.png\"")})
        EXPECT_TRUE(html.contains(topic)) << topic.toStdString();
    // Each key must appear as a table cell of class "key", not just anywhere in the text.
    for (const QString &key : {QStringLiteral("F1"), QStringLiteral("F2"), QStringLiteral("F3"), QStringLiteral("F4"),
                               QStringLiteral("F5"), QStringLiteral("Ctrl+F5"), QStringLiteral("F6"),
                               QStringLiteral("F9"), QStringLiteral("F10")})
        EXPECT_TRUE(html.contains(QStringLiteral("<td class=\"key\">") + key + QStringLiteral("</td>")))
            << key.toStdString();

    // Collects every anchor name; each in-page link href="#x" must then name one of them, and
    // there must be at least 12 such links.
    QSet<QString> anchors;
    static const QRegularExpression name(QStringLiteral("<a name=\"([^\"]+)\""));
    for (auto it = name.globalMatch(html); it.hasNext();)
        anchors.insert(it.next().captured(1));
    static const QRegularExpression link(QStringLiteral("href=\"#([^\"]+)\""));
    int links = 0;
    // Links are counted in the loop's increment, once per match.
    for (auto it = link.globalMatch(html); it.hasNext(); ++links) {
        const QString target = it.next().captured(1);
        EXPECT_TRUE(anchors.contains(target)) << target.toStdString();
    }
    EXPECT_GE(links, 12);
}

TEST_F(UserGuideTest, OneWindowShowsTheContentsAndFollowsLinksAndSections)
{
    QWidget *window = ShowUserGuide();
    ASSERT_NE(window, nullptr);
    QTextBrowser *browser = BrowserOf(window);
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Ormena — руководство пользователя"));
    // The window opens index.html from the source help folder.
    EXPECT_EQ(browser->source().toLocalFile(), QDir(SourceHelpFolder()).absoluteFilePath(QStringLiteral("index.html")));
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Правило начала имени")));

    // A section by its anchor, in the same window.
    EXPECT_EQ(ShowUserGuide(nullptr, QStringLiteral("prefix")), window);
    EXPECT_EQ(browser->source().fragment(), QStringLiteral("prefix"));
    // A link of the contents leads to its section.
    Q_EMIT browser->anchorClicked(QUrl(QStringLiteral("#keys")));
    EXPECT_EQ(browser->source().fragment(), QStringLiteral("keys"));
    EXPECT_TRUE(browser->isBackwardAvailable());

    CloseUserGuide();
    // After closing, no guide window is reported.
    EXPECT_EQ(UserGuideWindow(), nullptr);
}

TEST_F(UserGuideTest, MissingGuideSaysWhereItWasLookedFor)
{
    TempWorkspace ws;
    // Two places in an empty workspace, so neither holds the guide.
    const QStringList places{ws.File(QStringLiteral("help")), ws.File(QStringLiteral("share/ormena/help"))};
    SetUserGuideSearchPlaces(places);
    EXPECT_TRUE(UserGuideFile().isEmpty());
    ScriptedMessageBoxes boxes;
    // No window is opened; exactly one box is shown, and it lists every place that was searched.
    EXPECT_EQ(ShowUserGuide(), nullptr);
    ASSERT_EQ(boxes.Shown().size(), 1);
    const MessageBoxRequest &box = boxes.Shown().first();
    EXPECT_EQ(box.caption, QStringLiteral("Руководство пользователя"));
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("Не найдено руководство пользователя.")));
    for (const QString &place : places)
        EXPECT_TRUE(box.text.contains(place)) << box.text.toStdString();
    EXPECT_EQ(UserGuideWindow(), nullptr);
}

// F1 opens the guide centred over the program's main window, whole on that
// window's screen, at each operator screen size (not at the screen's corner).
TEST_F(UserGuideTest, OpensCentredOverTheMainWindow)
{
    // Checked at each operator screen size; the whole test skips if the platform cannot offer one.
    for (const QSize &size : OperatorScreenSizes()) {
        SCOPED_TRACE(size.width());
        QScreen *screen = OperatorScreen(size);
        if (!screen)
            GTEST_SKIP() << "the platform offers no screen of the operators' sizes";
        QMainWindow main;
        main.setWindowTitle(QStringLiteral("Ormena"));
        PutOnScreen(&main, screen);
        const QRect available = screen->availableGeometry();
        // The main window takes 85% of the available area, centred in it.
        main.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, available.size() * 0.85, available));
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        QWidget *window = ShowUserGuide(&main);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_EQ(window->screen(), screen);
        // The guide's frame must lie wholly within the available area, with its centre at most 4
        // pixels (Manhattan distance) from the main window's centre.
        EXPECT_TRUE(available.contains(window->frameGeometry()));
        EXPECT_LE((window->frameGeometry().center() - main.frameGeometry().center()).manhattanLength(), 4)
            << window->frameGeometry().x() << ',' << window->frameGeometry().y();
        // Saves a picture of both windows named help_ plus the width and height of the screen.
        SaveScreenPicture(QStringLiteral("help_%1x%2").arg(size.width()).arg(size.height()), screen, {&main, window});
        CloseUserGuide();
    }
}
