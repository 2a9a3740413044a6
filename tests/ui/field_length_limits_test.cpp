// The field dictionary's boxes refuse a name or a description longer than its
// column as a whole, typed or pasted, and say the limit: nothing is cut, and
// what was typed before stays.
#include "reference_windows_fixture.h"

#include "ui/field_dictionary_window.h"
#include "ui/widgets/db_edit.h"
#include "ui/widgets/db_grid.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

TEST_F(ReferenceWindowsTest, DictionaryRefusesNamesAndDescriptionsLongerThanTheirColumns)
{
    TfSprField window(data.get());
    ShowActive(&window);
    ScriptedMessageBoxes boxes;
    QTest::keyClick(window.Grid, Qt::Key_F5);
    ASSERT_TRUE(window.PanelEdit->isEnabled());
    TypeText(window.Edit1, QStringLiteral("7"));
    QTest::keyClick(window.Edit1, Qt::Key_Return);

    const struct {
        TDBEdit *edit;
        int limit;
        QString start;
    } cases[] = {
        {window.Edit2, 20, QStringLiteral("ДАТА")},
        {window.Edit3, 50, QStringLiteral("Дата")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.edit->objectName().toStdString());
        boxes.Clear();
        c.edit->setFocus();
        TypeText(c.edit, c.start);
        // A paste that would pass the limit goes in not at all.
        QApplication::clipboard()->setText(QString(c.limit, QChar(u'Ж')));
        QTest::keyClick(c.edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(c.edit->text(), c.start);
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_TRUE(boxes.Shown()[0].text.contains(QString::number(c.limit))) << boxes.Shown()[0].text.toStdString();
        // Typing up to the limit is fine; the character after it is refused with the same word.
        TypeText(c.edit, QString(c.limit - c.start.size(), QChar(u'Я')));
        EXPECT_EQ(c.edit->text().size(), c.limit);
        TypeText(c.edit, QStringLiteral("Ю"));
        EXPECT_EQ(c.edit->text().size(), c.limit);
        EXPECT_EQ(boxes.Shown().size(), 2);
        EXPECT_EQ(data->tSprField->AsString(c.edit->FieldName()), c.edit->text());
    }
}
