// Qt's own texts in Russian for the windows and the commands alike, the texts
// Qt's translation lacks included, and Qt's English again once uninstalled.
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

TEST(QtTranslations, QtsOwnTextsAndTheMissingOnesAreRussianWhileInstalled)
{
    const auto folder = [] {
        return QCoreApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms");
    };
    const auto name = [] { return QCoreApplication::translate("QFileSystemModel", "Name"); };
    EXPECT_EQ(folder(), QStringLiteral("Folder"));
    {
        const TRussianQtTexts russian;
        EXPECT_EQ(folder(), QStringLiteral("Папка"));
        EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Drive"), QStringLiteral("Диск"));
        if (!russian.QtTranslationLoaded())
            GTEST_SKIP() << "Qt's Russian translation (qtbase_ru.qm) is not installed";
        EXPECT_EQ(name(), QStringLiteral("Имя"));
    }
    EXPECT_EQ(folder(), QStringLiteral("Folder"));
    EXPECT_EQ(name(), QStringLiteral("Name"));
}
