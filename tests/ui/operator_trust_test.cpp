// What the operator relies on in the main window: the reserved values follow
// the document's number and name through F6, F4 and Ctrl+F5, in the value grid
// and in what is printed; and Esc on the secret-fields question, pressed on the
// real box, leaves the secret fields empty.
#include "main_window_fixture.h"

#include "common/message_box_presenter.h"
#include "common/message_boxes.h"
#include "common/version.h"
#include "db/dataset/dataset.h"
#include "docs/batch/batch_production.h"
#include "ui/about_dialog.h"
#include "ui/change_number_dialog.h"
#include "ui/edit_document_dialog.h"
#include "ui/find_dialog.h"
#include "ui/widgets/db_edit.h"
#include "ui/widgets/db_grid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPixmap>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

class OperatorTrustTest : public MainWindowTest {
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

    // The stored value of a field of "Бета"'s current row.
    QString Stored(const QString &field)
    {
        return Scalar(QStringLiteral("SELECT V.Value_ FROM FioValue AS V JOIN SprField AS S ON S.Id = V.SprField_Id "
                                     "WHERE V.Fio_Id = ? AND S.Name = ?"),
                      {data->Fio->Value(QStringLiteral("Id")), field})
            .toString();
    }

    // What the value grid shows for a field of the current document.
    QString Shown(const QString &field)
    {
        TDBGrid *grid = main->GridValue;
        const int valueColumn = grid->ColumnOfField(QStringLiteral("Value_"));
        for (int row = 0; row < data->FioValue->RecordCount(); ++row)
            if (data->FioValue->ValueAt(row, QStringLiteral("Name")).toString().trimmed() == field)
                return grid->model()->index(row, valueColumn).data().toString();
        return QStringLiteral("<no row>");
    }

    // What F10 would print for a marker of the current document.
    QString Printed(const QString &field)
    {
        ScriptedMessageBoxes boxes;
        boxes.SetNextAnswer(QMessageBox::No);
        for (const TReplace &pair : data->BuildReplaceList())
            if (pair.FindText == QLatin1Char('&') + field)
                return pair.ReplaceText;
        return QStringLiteral("<no pair>");
    }

    void ChangeNumber(const QString &typed, QMessageBox::StandardButton swapAnswer)
    {
        ScriptedMessageBoxes boxes;
        if (swapAnswer != QMessageBox::NoButton)
            boxes.SetNextAnswer(swapAnswer);
        TfChangeNPP *box = main->fChangeNPP;
        WhileModal(
            box,
            [&] {
                box->Edit_NPP->selectAll();
                QTest::keyClick(box->Edit_NPP, Qt::Key_Backspace);
                TypeText(box->Edit_NPP, typed);
                QTest::keyClick(box->Edit_NPP, Qt::Key_Return);
            },
            [&] { KeyOnMain(Qt::Key_F6); });
    }
};

// Answers the real message box the program shows next, as the operator does.
class RealBoxAnswer {
public:
    explicit RealBoxAnswer(std::function<void(QMessageBox *)> answer) : m_previous(InstallMessageBoxPresenter(nullptr))
    {
        m_poll.setInterval(10);
        QObject::connect(&m_poll, &QTimer::timeout, [this, answer] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            m_text = box->text();
            answer(box);
        });
        m_poll.start();
    }
    ~RealBoxAnswer() { InstallMessageBoxPresenter(m_previous); }
    QString Text() const { return m_text; }

private:
    MessageBoxPresenter *m_previous;
    QTimer m_poll;
    QString m_text;
};

} // namespace

TEST_F(OperatorTrustTest, ReservedValuesFollowTheNumberAndTheNameEverywhere)
{
    OpenMain();
    AddReservedFields();
    EXPECT_EQ(Stored(QStringLiteral("НОМДОК")), QStringLiteral("1"));
    EXPECT_EQ(Stored(QStringLiteral("НД")), QStringLiteral("Бета"));
    EXPECT_EQ(Stored(QStringLiteral("НШ")), QStringLiteral("Договор поставки"));

    // F6 to a free number.
    ChangeNumber(QStringLiteral("5"), QMessageBox::NoButton);
    ASSERT_EQ(CurrentDocument(), QStringLiteral("Бета"));
    EXPECT_EQ(Stored(QStringLiteral("НОМДОК")), QStringLiteral("5"));
    EXPECT_EQ(Shown(QStringLiteral("НОМДОК")), QStringLiteral("5"));
    EXPECT_EQ(Printed(QStringLiteral("НОМДОК")), QStringLiteral("5"));

    // F6 to a number "альфа" holds, swapped.
    ChangeNumber(QStringLiteral("2"), QMessageBox::Yes);
    LocateDocument(QStringLiteral("Бета"));
    EXPECT_EQ(data->Fio->AsString(QStringLiteral("NPP")), QStringLiteral("2"));
    EXPECT_EQ(Stored(QStringLiteral("НОМДОК")), QStringLiteral("2"));
    EXPECT_EQ(Shown(QStringLiteral("НОМДОК")), QStringLiteral("2"));
    EXPECT_EQ(Printed(QStringLiteral("НОМДОК")), QStringLiteral("2"));

    // F4: renamed.
    TfEditFio *box = main->fEditFio;
    WhileModal(
        box,
        [&] {
            box->DBEditEh4->selectAll();
            TypeText(box->DBEditEh4, QStringLiteral("Белов"));
            QTest::mouseClick(box->BitBtn1, Qt::LeftButton);
        },
        [&] { KeyOnMain(Qt::Key_F4); });
    ASSERT_EQ(CurrentDocument(), QStringLiteral("Белов"));
    EXPECT_EQ(Stored(QStringLiteral("НД")), QStringLiteral("Белов"));
    EXPECT_EQ(Shown(QStringLiteral("НД")), QStringLiteral("Белов"));
    EXPECT_EQ(Printed(QStringLiteral("НД")), QStringLiteral("Белов"));

    // Rows written by an older version and never refreshed: F10 prints the
    // document's own values all the same, and Ctrl+F5 brings the rows up to date.
    Sql(QStringLiteral("UPDATE FioValue SET Value_ = 'старое' WHERE SprField_Id IN "
                       "(SELECT Id FROM SprField WHERE Name IN ('НОМДОК', 'НД', 'НШ'))"));
    data->FioValue->Requery();
    EXPECT_EQ(Printed(QStringLiteral("НОМДОК")), QStringLiteral("2"));
    EXPECT_EQ(Printed(QStringLiteral("НД")), QStringLiteral("Белов"));
    EXPECT_EQ(Printed(QStringLiteral("НШ")), QStringLiteral("Договор поставки"));
    {
        ScriptedMessageBoxes boxes;
        boxes.SetNextAnswer(QMessageBox::Yes);
        KeyOnMain(Qt::Key_F5, Qt::ControlModifier);
    }
    EXPECT_EQ(Shown(QStringLiteral("НОМДОК")), QStringLiteral("2"));
    EXPECT_EQ(Shown(QStringLiteral("НД")), QStringLiteral("Белов"));
    EXPECT_EQ(Shown(QStringLiteral("НШ")), QStringLiteral("Договор поставки"));
}

TEST_F(OperatorTrustTest, EscOnTheSecretQuestionLeavesTheSecretFieldsEmpty)
{
    OpenMain();
    LocateDocument(QStringLiteral("Бета"));
    const struct {
        const char *what;
        std::function<void(QMessageBox *)> answer;
        QString passport;
    } cases[] = {
        {"Esc", [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); }, QStringLiteral(" ")},
        {"the window's close button", [](QMessageBox *box) { box->close(); }, QStringLiteral(" ")},
        {"Enter takes the default, Да", [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Return); },
         QStringLiteral(" ")},
        {"Нет", [](QMessageBox *box) { box->button(QMessageBox::No)->click(); }, QStringLiteral("4509 123456")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TaReplace list;
        QString asked;
        {
            RealBoxAnswer answer(c.answer);
            list = data->BuildReplaceList();
            asked = answer.Text();
        }
        EXPECT_EQ(asked, QStringLiteral("Формировать Секретные поля в документе пустыми ?"));
        ASSERT_EQ(list.size(), 2);
        EXPECT_EQ(list[0].ReplaceText, QStringLiteral("Иванов И.И."));
        EXPECT_EQ(list[1].ReplaceText, c.passport);
    }
}

// The other yes/no questions: Esc (an unanswered box) is the answer that changes nothing.
TEST_F(OperatorTrustTest, EscOnTheOtherQuestionsChangesNothing)
{
    OpenMain();
    LocateDocument(QStringLiteral("Бета"));
    const QString everything = QStringLiteral("SELECT F.Npp, F.Name, count(V.Id) FROM Fio AS F LEFT JOIN FioValue AS V "
                                              "ON V.Fio_Id = F.Id GROUP BY F.Id, F.Npp, F.Name ORDER BY F.Id");
    const QStringList before = Rows(everything);
    ScriptedMessageBoxes boxes; // nothing scripted: every box gets its Esc answer
    data->DeleteDocument();             // "Удалить поля…" then "Удалить документ"
    data->AddDocumentFields();          // "Добавить поля для данных…"
    data->ChangeDocumentNumber(2);      // "…Желаете поменять эти номера местами ?"
    EXPECT_EQ(Rows(everything), before);
    ASSERT_EQ(boxes.Shown().size(), 4);
    for (const MessageBoxRequest &box : boxes.Shown()) {
        SCOPED_TRACE(box.text.toStdString());
        EXPECT_EQ(box.escapeButton, QMessageBox::No);
    }
    EXPECT_EQ(CurrentDocument(), QStringLiteral("Бета"));
}

// F6 onto a number another document holds: while the swap question is up, the
// list and the values stay on the operator's document, and it stays current
// whatever the answer.
TEST_F(OperatorTrustTest, TheSwapQuestionIsAskedWithoutLeavingTheDocument)
{
    class Watching : public ScriptedMessageBoxes {
    public:
        std::function<void()> onAsk;
        QMessageBox::StandardButton Present(const MessageBoxRequest &request) override
        {
            onAsk();
            return ScriptedMessageBoxes::Present(request);
        }
    };
    OpenMain();
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        Sql(QStringLiteral("UPDATE Fio SET Npp=1 WHERE Name=?"), {QStringLiteral("Бета")});
        Sql(QStringLiteral("UPDATE Fio SET Npp=3 WHERE Name=?"), {QStringLiteral("Гамма")});
        data->LoadDocuments(0);
        LocateDocument(QStringLiteral("Бета"));
        QString currentWhenAsked;
        QString valuesWhenAsked;
        Watching boxes;
        boxes.onAsk = [&] {
            currentWhenAsked = CurrentDocument();
            valuesWhenAsked = data->FioValue->RecordCount() > 0
                ? data->FioValue->ValueAt(0, QStringLiteral("Value_")).toString()
                : QString();
        };
        boxes.SetNextAnswer(answer);
        TfChangeNPP *box = main->fChangeNPP;
        WhileModal(
            box,
            [&] {
                box->Edit_NPP->selectAll();
                QTest::keyClick(box->Edit_NPP, Qt::Key_Backspace);
                TypeText(box->Edit_NPP, QStringLiteral("3"));
                QTest::keyClick(box->Edit_NPP, Qt::Key_Return);
            },
            [&] { KeyOnMain(Qt::Key_F6); });
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_EQ(currentWhenAsked, QStringLiteral("Бета"));
        EXPECT_EQ(valuesWhenAsked, QStringLiteral("Иванов И.И."));
        EXPECT_EQ(CurrentDocument(), QStringLiteral("Бета"));
        EXPECT_EQ(data->Fio->AsInteger(QStringLiteral("NPP")), answer == QMessageBox::Yes ? 3 : 1);
    }
}

// The search: a miss goes back to the document the search began on and says
// so in the status bar; F3 and Shift+F3 go on to the other names containing the text.
TEST_F(OperatorTrustTest, SearchMissStaysAndFindNextGoesOn)
{
    OpenMain();
    LocateDocument(QStringLiteral("Бета"));
    TfFinde *box = main->fFinde;
    WhileModal(
        box,
        [&] {
            QTest::mouseClick(box->Edit_Name, Qt::LeftButton);
            TypeText(box->Edit_Name, QStringLiteral("А"));
            EXPECT_EQ(CurrentDocument(), QStringLiteral("альфа")); // the name that begins with it
            QTest::keyClick(box, Qt::Key_F3);
            EXPECT_EQ(CurrentDocument(), QStringLiteral("Бета"));
            EXPECT_EQ(box->LbFindeInfo->text(), QStringLiteral("1\nБета"));
            QTest::keyClick(box, Qt::Key_F3);
            EXPECT_EQ(CurrentDocument(), QStringLiteral("Гамма"));
            QTest::keyClick(box, Qt::Key_F3); // round the end
            EXPECT_EQ(CurrentDocument(), QStringLiteral("альфа"));
            QTest::keyClick(box, Qt::Key_F3, Qt::ShiftModifier);
            EXPECT_EQ(CurrentDocument(), QStringLiteral("Гамма"));
            QTest::mouseClick(box->BtnFindNext, Qt::LeftButton);
            EXPECT_EQ(CurrentDocument(), QStringLiteral("альфа"));

            TypeText(box->Edit_Name, QStringLiteral("щ")); // "Ащ": nobody
            EXPECT_EQ(CurrentDocument(), QStringLiteral("Бета"));
            EXPECT_EQ(main->GridFio->currentIndex().row(), data->Fio->CurrentIndex());
            EXPECT_TRUE(box->LbFindeInfo->text().isEmpty());
            EXPECT_EQ(main->statusBar()->currentMessage(),
                      QStringLiteral("Документ с названием, содержащим «Ащ», не найден"));
            QTest::keyClick(box->Edit_Name, Qt::Key_Return);
        },
        [&] { KeyOnMain(Qt::Key_F3); });
    EXPECT_EQ(CurrentDocument(), QStringLiteral("Бета"));
}

// The document list's header marks the column the list is sorted by, and
// only that one, also after the list is read again in its first order.
TEST_F(OperatorTrustTest, TheSortMarkShowsTheColumnThatSorts)
{
    OpenMain();
    QHeaderView *header = main->GridFio->horizontalHeader();
    const int number = main->GridFio->ColumnOfField(QStringLiteral("NPP"));
    const int name = main->GridFio->ColumnOfField(QStringLiteral("Name"));
    EXPECT_EQ(data->DocumentOrder, 0);
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), name);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(number) + 5, header->height() / 2));
    EXPECT_EQ(data->DocumentOrder, 1);
    EXPECT_EQ(header->sortIndicatorSection(), number);
    EXPECT_EQ(main->GridFio->SortMarker(name), 0);
    // Another template chosen and this one again: the list comes back by name.
    data->LoadDocuments(0);
    EXPECT_EQ(data->DocumentOrder, 0);
    EXPECT_EQ(header->sortIndicatorSection(), name);
    EXPECT_EQ(main->GridFio->SortMarker(number), 0);
}

// «О программе…»: the version, the database file, the office and the licences;
// the dialog is as large as its text. With ORMENA_SCREENSHOTS set, it and the
// batch summary with markers left are saved as pictures.
TEST_F(OperatorTrustTest, AboutNamesTheVersionTheDatabaseTheOfficeAndTheLicences)
{
    OpenMain();
    main->OfficeDescription = [] { return QStringLiteral("LibreOffice Writer, папка /usr/lib/libreoffice/program (найден)"); };
    EXPECT_EQ(main->MenuHelp->actions().last(), main->actAbout);
    QString text;
    QSize size;
    QPixmap picture;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *about = qobject_cast<TfAbout *>(QApplication::activeModalWidget());
        if (!about || !about->isVisible())
            return;
        text = about->Text();
        size = about->frameGeometry().size();
        picture = about->grab();
        QTest::keyClick(about, Qt::Key_Return);
    });
    poll.start();
    main->actAbout->trigger();
    poll.stop();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Ormena, версия ") + GetExeVersion())) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("База данных: ") + data->Con->DatabasePath())) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Текстовый процессор: LibreOffice Writer"))) << text.toStdString();
    for (const QString &library : LibraryLicences())
        EXPECT_TRUE(text.contains(library)) << library.toStdString();
    EXPECT_LE(size.width(), 1366);
    EXPECT_LE(size.height(), 768 - 40);

    BatchSummary summary;
    summary.outputDir = QStringLiteral("/home/operator/Документы/Договоры");
    summary.total = 3;
    summary.items = {BatchItem{{1, QStringLiteral("1"), QStringLiteral("Бета")}, {QStringLiteral("1 Бета.docx")}, {}, {}},
                     BatchItem{{2, QStringLiteral("5"), QStringLiteral("Белов")}, {QStringLiteral("5 Белов.docx")}, {},
                               {QStringLiteral("ZZNEW"), QStringLiteral("ПРИМЕЧАНИЕ")}},
                     BatchItem{{3, QStringLiteral("7"), QStringLiteral("Гамма")}, {QStringLiteral("7 Гамма.docx")}, {}, {}}};
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Формирование документов"), DisplayText(summary.Text()),
                    QMessageBox::Ok, main.get());
    box.show();
    QTest::qWait(50);
    const QString folder = qEnvironmentVariable("ORMENA_SCREENSHOTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        EXPECT_TRUE(picture.save(QDir(folder).filePath(QStringLiteral("dialog_about.png"))));
        EXPECT_TRUE(box.grab().save(QDir(folder).filePath(QStringLiteral("batch_summary_markers_left.png"))));
    }
    box.close();
}

// «Копировать документ» (Shift+F5, the menu and the tool bar): a new document
// with the next free number, the name "<name> (копия)", every value of the
// original, and the reserved values its own; the original is untouched.
TEST_F(OperatorTrustTest, CopyDocumentMakesTheNextNumberWithEveryValue)
{
    OpenMain();
    AddReservedFields();
    EXPECT_TRUE(main->MenuEdit->actions().contains(main->actCopyFio));
    EXPECT_TRUE(main->ToolBar2->actions().contains(main->actCopyFio));
    EXPECT_EQ(main->actCopyFio->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F5));
    EXPECT_TRUE(main->actCopyFio->text().contains(QLatin1Char('&')));
    const QString original = QStringLiteral("SELECT S.Name, V.Value_ FROM FioValue AS V JOIN SprField AS S ON "
                                            "S.Id = V.SprField_Id WHERE V.Fio_Id = %1 ORDER BY V.Npp");
    const int betaId = data->Fio->AsInteger(QStringLiteral("Id"));
    const QStringList before = Rows(original.arg(betaId));

    KeyOnMain(Qt::Key_F5, Qt::ShiftModifier);
    EXPECT_EQ(CurrentDocument(), QStringLiteral("Бета (копия)"));
    EXPECT_EQ(data->Fio->AsInteger(QStringLiteral("NPP")), 4);
    const int copyId = data->Fio->AsInteger(QStringLiteral("Id"));
    ASSERT_NE(copyId, betaId);
    EXPECT_EQ(Rows(original.arg(copyId)),
              QStringList({"ФИО|Иванов И.И.", "ПАСПОРТ|4509 123456", "НОМДОК|4", "НШ|Договор поставки",
                           "НД|Бета (копия)"}));
    EXPECT_EQ(Rows(original.arg(betaId)), before);
    EXPECT_EQ(Shown(QStringLiteral("НОМДОК")), QStringLiteral("4"));
    EXPECT_EQ(data->FioValue->RecordCount(), 5);
    EXPECT_TRUE(main->statusBar()->currentMessage().contains(QStringLiteral("Бета (копия)")));

    // A copy of the copy takes the next number again.
    main->actCopyFio->trigger();
    EXPECT_EQ(CurrentDocument(), QStringLiteral("Бета (копия) (копия)"));
    EXPECT_EQ(data->Fio->AsInteger(QStringLiteral("NPP")), 5);
}
