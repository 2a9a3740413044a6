// The value grid on the rows of the reserved fields "НОМДОК", "НД" and "НШ":
// they look read-only and say why when pointed at; Enter or a double click
// does not open the editor there, the operator is told why and what to change
// instead, and the value stays the document's. Every other row is as before.
#include "main_window_fixture.h"

#include "common/message_box_presenter.h"
#include "db/dataset/dataset.h"
#include "ui/widgets/db_grid.h"
#include "ui/widgets/db_text.h"
#include "ui/widgets/value_editor.h"

#include <QApplication>
#include <QColor>
#include <QMessageBox>
#include <QPalette>
#include <QTest>

namespace {

class ReservedValueRowsTest : public MainWindowTest {
protected:
    // The contract's field list gains the three reserved fields; "Бета" gets
    // its value rows for them through Ctrl+F5, as the operator makes them.
    void AddReservedFields()
    {
        Sql(QStringLiteral("INSERT INTO ShablonFld (Shablon_Id, SprField_Id, Npp) "
                           "SELECT ?, Id, Npp + 100 FROM SprField WHERE Name IN ('НОМДОК', 'НД', 'НШ')"),
            {contractId});
        data->LoadDocuments(0);
        LocateDocument(QStringLiteral("Бета"));
        ScriptedMessageBoxes boxes;
        boxes.SetNextAnswer(QMessageBox::Yes);
        KeyOnMain(Qt::Key_F5, Qt::ControlModifier);
        ASSERT_EQ(boxes.Shown().size(), 1);
        ASSERT_EQ(data->FioValue->RecordCount(), 5);
    }

    int RowOf(const QString &field) const
    {
        for (int row = 0; row < data->FioValue->RecordCount(); ++row)
            if (data->FioValue->ValueAt(row, QStringLiteral("Name")).toString().trimmed() == field)
                return row;
        return -1;
    }

    QString Stored(const QString &field)
    {
        return Scalar(QStringLiteral("SELECT V.Value_ FROM FioValue AS V JOIN SprField AS S ON S.Id = V.SprField_Id "
                                     "WHERE V.Fio_Id = ? AND S.Name = ?"),
                      {data->Fio->Value(QStringLiteral("Id")), field})
            .toString();
    }
};

} // namespace

TEST_F(ReservedValueRowsTest, TheGridRefusesToEditAReservedValueAndSaysWhy)
{
    OpenMain();
    AddReservedFields();
    TDBGrid *grid = main->GridValue;
    const int valueColumn = grid->ColumnOfField(QStringLiteral("Value_"));
    const QColor disabled = QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    const struct {
        const char *field;
        const char *value;
        const char *instead;
    } cases[] = {
        {"НОМДОК", "1", "(F6)"},
        {"НД", "Бета", "(F4)"},
        {"НШ", "Договор поставки", "(F2)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        const QString field = QString::fromUtf8(c.field);
        const int row = RowOf(field);
        ASSERT_GE(row, 0);
        ScriptedMessageBoxes boxes;
        grid->setFocus();
        data->FioValue->SetRecNo(row + 1);
        ASSERT_EQ(main->DBText_FieldName->text(), field);
        // The row looks read-only and tells why when pointed at.
        const QModelIndex cell = grid->model()->index(row, valueColumn);
        EXPECT_EQ(cell.data(Qt::ForegroundRole).value<QColor>(), disabled);
        EXPECT_TRUE(cell.data(Qt::ToolTipRole).toString().contains(QStringLiteral("зарезервировано")));

        // Enter: no editor, the reason in a box of the program's kind.
        QTest::keyClick(grid, Qt::Key_Return);
        EXPECT_FALSE(main->Edit->isVisible());
        ASSERT_EQ(boxes.Shown().size(), 1);
        const MessageBoxRequest &box = boxes.Shown().constFirst();
        EXPECT_TRUE(box.text.contains(QStringLiteral("\"%1\" зарезервировано и изменению не подлежит").arg(field)))
            << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QString::fromUtf8(c.instead))) << box.text.toStdString();
        EXPECT_EQ(box.icon, QMessageBox::NoIcon);

        // A double click on the cell: the same.
        const QPoint at = grid->visualRect(cell).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_FALSE(main->Edit->isVisible());
        EXPECT_EQ(boxes.Shown().size(), 2);
        EXPECT_EQ(data->FioValue->State(), dsBrowse);
        EXPECT_EQ(Stored(field), QString::fromUtf8(c.value));
    }

    // A plain row looks and opens as before, and takes what is typed.
    const int plain = RowOf(QStringLiteral("ФИО"));
    const QModelIndex cell = grid->model()->index(plain, valueColumn);
    EXPECT_NE(cell.data(Qt::ForegroundRole).value<QColor>(), disabled);
    EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), cell.data(Qt::DisplayRole).toString());
    ScriptedMessageBoxes boxes;
    grid->setFocus();
    data->FioValue->SetRecNo(plain + 1);
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_TRUE(main->Edit->isVisible());
    main->Edit->selectAll();
    TypeText(main->Edit, QStringLiteral("Петров П.П."));
    QTest::keyClick(main->Edit, Qt::Key_Return);
    EXPECT_FALSE(main->Edit->isVisible());
    EXPECT_TRUE(boxes.Shown().isEmpty());
    EXPECT_EQ(Stored(QStringLiteral("ФИО")), QStringLiteral("Петров П.П."));
}
