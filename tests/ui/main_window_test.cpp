// The main window driven as the operator drives it: shortcut keys, clicks,
// typing and the embedded dialogs on a shown window over a real database file.
#include "main_window_fixture.h"

#include "app/user_guide.h"
#include "common/app_title.h"
#include "common/application_control.h"
#include "common/msg_component.h"
#include "ui/change_number_dialog.h"
#include "ui/edit_document_dialog.h"
#include "ui/find_dialog.h"
#include "ui/widgets/db_edit.h"
#include "ui/widgets/db_grid.h"
#include "ui/widgets/db_text.h"
#include "ui/widgets/value_editor.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {

// The entries of a menu, tool bar or popup: captions, "|" for a separator.
QStringList Entries(const QList<QAction *> &actions)
{
    QStringList entries;
    // Separators become "|", and actions with empty text are skipped. For example, "&Файл" gives
    // "Файл".
    for (const QAction *action : actions) {
        if (action->isSeparator())
            entries.append(QStringLiteral("|"));
        else if (!action->text().isEmpty())
            entries.append(QString(action->text()).remove(QLatin1Char('&'))); // without mnemonic marks
    }
    return entries;
}

QString DecimalSeparator()
{
    // Read from the current locale, so the conversion cases build their input and expected message
    // for whatever separator the machine uses.
    return QLocale().decimalPoint();
}

} // namespace

TEST_F(MainWindowTest, MenusToolBarsAndPopupsGroupEveryAction)
{
    OpenMain();
    // Compares the whole menu bar, tool bars and popups entry by entry, separators included, so
    // any moved, added or dropped action fails here.
    EXPECT_EQ(Entries(main->menuBar()->actions()),
              QStringList({"Файл", "Редактирование", "Сервис", "Справка"}));
    const struct {
        QList<QAction *> actions;
        QStringList expected;
    } places[] = {
        {main->MenuFile->actions(),
         {"Список  шаблонов", "Справочник полей для документа...", "Справочник полей", "|",
          "Открыть демонстрационную базу", "Открыть рабочую базу", "Резервные копии...", "|", "Выход..."}},
        {main->MenuEdit->actions(),
         {"Сменить номер", "|", "Новый документ", "Копировать документ", "Изменить документ", "Удалить документ", "|",
          "Добавить (обновить) поля для данных", "Удалить поля для данных"}},
        {main->MenuService->actions(),
         {"Создать документ", "Сформировать документы шаблона…", "Сохранить документ в PDF…",
          "Загрузить документы из таблицы…", "Выгрузить документы в таблицу…", "|", "Поиск", "|",
          "Настройки..."}},
        {main->MenuHelp->actions(), {"Роководство пользователя", "|", "О программе…"}},
        {main->ToolBar1->actions(), {"Список  шаблонов"}},
        {main->ToolBar2->actions(),
         {"Сменить номер", "|", "Новый документ", "Копировать документ", "|", "Изменить документ", "|",
          "Удалить документ", "|",
          "Добавить (обновить) поля для данных", "|", "Удалить поля для данных"}},
        {main->ToolBar3->actions(), {"Поиск", "|", "Создать документ"}},
        {main->ToolBar4->actions(), {"Выход..."}},
        {main->PopupValue->actions(), {"Добавить (обновить) поля для данных", "Удалить поля для данных"}},
        {main->PopupFio->actions(),
         {"Новый документ", "Копировать документ", "Изменить документ", "Удалить документ", "|",
          "Добавить из <Кадров>"}},
    };
    for (const auto &place : places)
        EXPECT_EQ(Entries(place.actions), place.expected);

    // The exit button sits at the right end of the tool bar row.
    auto *exitButton = qobject_cast<QToolButton *>(main->ToolBar4->widgetForAction(main->actExit));
    ASSERT_NE(exitButton, nullptr);
    // The right edge of the exit button, mapped into main-window coordinates, must lie within 40
    // px of the window's width.
    EXPECT_GT(exitButton->mapTo(main.get(), QPoint(exitButton->width(), 0)).x(), main->width() - 40);
}

TEST_F(MainWindowTest, EveryActionHasItsKeyHintAndPicture)
{
    OpenMain();
    const struct {
        QAction *action;
        QKeySequence key;
    } actions[] = {
        {main->actShablon, QKeySequence(Qt::Key_F2)},
        {main->actSprField, QKeySequence()},
        {main->actShablonFld, QKeySequence()},
        {main->actAddFioField, QKeySequence(Qt::CTRL | Qt::Key_F5)},
        {main->actDeleteFioField, QKeySequence()},
        {main->actAddFio, QKeySequence(Qt::Key_F5)},
        {main->actEditFio, QKeySequence(Qt::Key_F4)},
        {main->actDelFio, QKeySequence()},
        {main->actCreateDoc, QKeySequence(Qt::Key_F10)},
        {main->actFinde, QKeySequence(Qt::Key_F3)},
        {main->actExit, QKeySequence()},
        {main->actChengeNPP, QKeySequence(Qt::Key_F6)},
        {main->actOpenDemoBase, QKeySequence()},
        {main->actSettings, QKeySequence()},
        {main->actHelp, QKeySequence(Qt::Key_F1)},
        {main->actAddFromKadry, QKeySequence(Qt::CTRL | Qt::Key_F6)},
    };
    for (const auto &entry : actions) {
        SCOPED_TRACE(entry.action->text().toStdString());
        // Actions listed with an empty QKeySequence must have no shortcut, so a key added to one
        // of them also fails.
        EXPECT_EQ(entry.action->shortcut(), entry.key);
        const QString caption = QString(entry.action->text()).remove(QLatin1Char('&'));
        EXPECT_EQ(entry.action->statusTip(), caption);
        EXPECT_TRUE(entry.action->toolTip().startsWith(caption));
        EXPECT_FALSE(entry.action->icon().isNull());
        // actAddFromKadry is the only entry expected disabled; every other listed action must be
        // enabled.
        EXPECT_EQ(entry.action->isEnabled(), entry.action != main->actAddFromKadry);
    }

    // The entry that can never be chosen: neither its key nor a trigger does anything.
    const QStringList before = Rows(QStringLiteral("SELECT Id, Npp, Name FROM Fio ORDER BY Id"));
    // Both the shortcut and a direct trigger are tried. The test expects the document table
    // unchanged and no modal window left open.
    KeyOnMain(Qt::Key_F6, Qt::ControlModifier);
    main->actAddFromKadry->trigger();
    EXPECT_EQ(Rows(QStringLiteral("SELECT Id, Npp, Name FROM Fio ORDER BY Id")), before);
    EXPECT_FALSE(QApplication::activeModalWidget());
}

TEST_F(MainWindowTest, CommandsOfLaterWindowsRunTheirHandlersOnlyOnceSet)
{
    OpenMain();
    QStringList ran;
    // The handlers are assignable members, and this trigger happens while none is set, so nothing
    // can be recorded for it.
    main->actShablon->trigger(); // no handler yet: nothing happens
    main->ShablonHandler = [&] { ran << "Shablon"; };
    main->SprFieldHandler = [&] { ran << "SprField"; };
    main->ShablonFldHandler = [&] { ran << "ShablonFld"; };
    main->CreateDocHandler = [&] { ran << "CreateDoc"; };
    KeyOnMain(Qt::Key_F2);
    KeyOnMain(Qt::Key_F10);
    main->actSprField->trigger();
    main->actShablonFld->trigger();
    // The recorded order shows that each key or trigger ran exactly its own handler, once.
    EXPECT_EQ(ran, QStringList({"Shablon", "CreateDoc", "SprField", "ShablonFld"}));
}

TEST_F(MainWindowTest, F1ShowsTheUserGuideOrSaysWhereItWasLookedFor)
{
    OpenMain();
    const QString guide = ws.File(QStringLiteral("help"));
    // Only this folder is searched, and it does not exist yet. The message must name it with
    // native separators, and no guide window may be made.
    SetUserGuideSearchPlaces({guide});
    ScriptedMessageBoxes boxes;
    KeyOnMain(Qt::Key_F1);
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_TRUE(boxes.Shown()[0].text.contains(QDir::toNativeSeparators(guide))) << boxes.Shown()[0].text.toStdString();
    EXPECT_EQ(UserGuideWindow(), nullptr);

    QDir().mkpath(guide);
    QFile page(QDir(guide).filePath(QStringLiteral("index.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><body><h1>Руководство</h1></body></html>");
    page.close();
    KeyOnMain(Qt::Key_F1);
    // Still one box: the second F1 found index.html and opened the guide window instead of warning
    // again.
    EXPECT_EQ(boxes.Shown().size(), 1);
    ASSERT_NE(UserGuideWindow(), nullptr);
    EXPECT_TRUE(UserGuideWindow()->isVisible());
    CloseMain(); // the guide goes with the main window
    EXPECT_EQ(UserGuideWindow(), nullptr);
    // Clears the search places so later tests fall back to the defaults.
    SetUserGuideSearchPlaces({});
}

TEST_F(MainWindowTest, StartTakesTheLockCreatesTheSettingsWindowAndOpensMaximised)
{
    const QString title = ApplicationTitle();
    // The title carries the process id, so each test process uses a title of its own. The previous
    // title is restored at the end.
    SetApplicationTitle(QStringLiteral("OrmenaUiTest-%1").arg(QCoreApplication::applicationPid()));
    SetMainTitle(ApplicationTitle() + QStringLiteral(" {ver. 1.0.0.1}"));
    main = std::make_unique<TfMain>();
    // Start, unlike OpenMain, is expected to show the window maximised with MainTitle and to
    // create the settings window.
    main->Start();
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(main->isMaximized());
    EXPECT_EQ(main->windowTitle(), MainTitle());
    EXPECT_NE(main->fSettigs, nullptr);
    EXPECT_FALSE(TerminationRequested());

    // Closing by the frame ends the program without a question.
    ScriptedMessageBoxes boxes;
    // A frame close is expected to request termination without asking anything.
    main->close();
    EXPECT_TRUE(TerminationRequested());
    EXPECT_TRUE(boxes.Shown().isEmpty());
    CloseMain();
    SetApplicationTitle(title);
}

TEST_F(MainWindowTest, MessageComponentStoresTheAnswerCode)
{
    OpenMain();
    EXPECT_EQ(main->MsgAnswer, 0);
    ScriptedMessageBoxes boxes;
    main->MSG->Text = QStringLiteral("Открыть документ из базы?");
    main->MSG->Title = QStringLiteral("Документ");
    const struct {
        QMessageBox::StandardButton pressed;
        int code;
    } answers[] = {{QMessageBox::Yes, 2}, {QMessageBox::No, 3}, {QMessageBox::Retry, 4},
                   {QMessageBox::Cancel, 5}, {QMessageBox::Abort, 6}};
    for (const auto &answer : answers) {
        boxes.SetNextAnswer(answer.pressed);
        main->MSG->Execute();
        EXPECT_EQ(main->MsgAnswer, answer.code);
    }
    // Ok and Ignore are not handled: the last answer stays.
    boxes.SetNextAnswer(QMessageBox::Ignore);
    main->MSG->Execute();
    EXPECT_EQ(main->MsgAnswer, 6);
    ASSERT_FALSE(boxes.Shown().isEmpty());
    // Whatever button is scripted, the box is expected to offer Yes, No and Cancel with a warning
    // icon and the Title as caption.
    EXPECT_EQ(boxes.Shown()[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(boxes.Shown()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Документ"));
}

TEST_F(MainWindowTest, AddProposesTheNextFreeNumberAndSavesADuplicateNumber)
{
    OpenMain();
    // Before the add the list is in name order, and the highest number is 3, so the proposed
    // number is 4.
    EXPECT_EQ(DocumentList(), QStringList({"2|альфа", "1|Бета", "3|Гамма"}));
    TfEditFio *box = main->fEditFio;
    WhileModal(
        box,
        [&] {
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Редактирование..."));
            EXPECT_TRUE(box->dbEdit_Npp->isEnabled());
            EXPECT_EQ(box->dbEdit_Npp->text(), QStringLiteral("4"));
            EXPECT_EQ(QApplication::focusWidget(), box->dbEdit_Npp);
            // Select-all makes the typed "2" replace "4". Typing "2" then creates a duplicate of
            // альфа's number, which the save must accept.
            box->dbEdit_Npp->selectAll();
            TypeText(box->dbEdit_Npp, QStringLiteral("2x")); // the letter is not admitted
            EXPECT_EQ(box->dbEdit_Npp->text(), QStringLiteral("2"));
            QTest::keyClick(box->dbEdit_Npp, Qt::Key_Return); // Enter moves on as Tab does
            EXPECT_EQ(QApplication::focusWidget(), box->DBEditEh4);
            TypeText(box->DBEditEh4, QStringLiteral("Дельта"));
            QTest::keyClick(box->DBEditEh4, Qt::Key_Enter);
            EXPECT_EQ(QApplication::focusWidget(), box->BitBtn1);
            QTest::keyClick(box->BitBtn1, Qt::Key_Return);
        },
        [&] { KeyOnMain(Qt::Key_F5); });

    EXPECT_EQ(box->result(), QDialog::Accepted);
    // Both rows now hold number 2; ordering by Id puts the old document first.
    EXPECT_EQ(Rows(QStringLiteral("SELECT Npp, Name FROM Fio WHERE Shablon_Id=%1 AND Npp=2 ORDER BY Id").arg(contractId)),
              QStringList({"2|альфа", "2|Дельта"}));
    EXPECT_EQ(data->Fio->State(), dsBrowse);
    // The new document slots into name order after Гамма.
    EXPECT_EQ(DocumentList(), QStringList({"2|альфа", "1|Бета", "3|Гамма", "2|Дельта"}));
    // The list returns to the saved number: the first document holding it in the present order.
    EXPECT_EQ(CurrentDocument(), QStringLiteral("альфа"));
    // After the dialog closes, focus is expected back on the document grid.
    EXPECT_EQ(main->focusWidget(), main->GridFio);
}

TEST_F(MainWindowTest, EditKeepsTheNumberBoxDisabledAndSavesTheName)
{
    OpenMain();
    LocateDocument(QStringLiteral("Бета"));
    TfEditFio *box = main->fEditFio;
    WhileModal(
        box,
        [&] {
            // Editing opens with the number box disabled and focus already in the name box, unlike
            // adding.
            EXPECT_FALSE(box->dbEdit_Npp->isEnabled());
            EXPECT_EQ(box->dbEdit_Npp->text(), QStringLiteral("1"));
            EXPECT_EQ(box->DBEditEh4->text(), QStringLiteral("Бета"));
            EXPECT_EQ(QApplication::focusWidget(), box->DBEditEh4);
            box->DBEditEh4->selectAll();
            TypeText(box->DBEditEh4, QStringLiteral("Бета исправленная"));
            QTest::mouseClick(box->BitBtn1, Qt::LeftButton);
        },
        [&] { KeyOnMain(Qt::Key_F4); });

    // Only the name changed: Бета keeps number 1, and the other rows are untouched.
    EXPECT_EQ(Rows(QStringLiteral("SELECT Npp, Name FROM Fio WHERE Shablon_Id=%1 ORDER BY Npp").arg(contractId)),
              QStringList({"1|Бета исправленная", "2|альфа", "3|Гамма"}));
    EXPECT_EQ(CurrentDocument(), QStringLiteral("Бета исправленная"));
    EXPECT_EQ(data->Fio->State(), dsBrowse);
}

TEST_F(MainWindowTest, CancelAndEscapeDiscardTheNewOrChangedDocument)
{
    OpenMain();
    const QString documents = QStringLiteral("SELECT Id, Shablon_Id, Npp, Name FROM Fio ORDER BY Id");
    // The whole table, ids included, is compared after each case to show nothing was written by
    // either command.
    const QStringList before = Rows(documents);
    const struct {
        const char *what;
        Qt::Key command;
        bool escape;
    } cases[] = {{"add, Отмена", Qt::Key_F5, false},
                 {"add, Esc", Qt::Key_F5, true},
                 {"edit, Отмена", Qt::Key_F4, false},
                 {"edit, Esc", Qt::Key_F4, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LocateDocument(QStringLiteral("Бета"));
        TfEditFio *box = main->fEditFio;
        WhileModal(
            box,
            [&] {
                box->DBEditEh4->setFocus();
                box->DBEditEh4->selectAll();
                TypeText(box->DBEditEh4, QStringLiteral("Не сохранять"));
                if (c.escape)
                    QTest::keyClick(box->DBEditEh4, Qt::Key_Escape);
                else
                    QTest::mouseClick(box->BitBtn2, Qt::LeftButton);
            },
            [&] { KeyOnMain(c.command); });
        EXPECT_EQ(box->result(), QDialog::Rejected);
        EXPECT_EQ(Rows(documents), before);
        EXPECT_EQ(data->Fio->State(), dsBrowse);
        // Still three records: a cancelled add must not leave an appended row in the dataset.
        EXPECT_EQ(data->Fio->RecordCount(), 3);
        EXPECT_EQ(main->focusWidget(), main->GridFio);
    }
}

TEST_F(MainWindowTest, ChangeNumberSortsByNumberExceptAfterAConversionError)
{
    OpenMain();
    const struct {
        const char *what;
        QString typed;
        bool ok;
        QMessageBox::StandardButton swap; // NoButton: no question expected
        QStringList byNumber;             // the list after, in the number order
        QString current;
        QString error;                    // the conversion message, empty when none
    } cases[] = {
        {"a free number only renumbers", QStringLiteral("7"), true, QMessageBox::NoButton,
         {"1|Бета", "2|альфа", "7|Гамма"}, QStringLiteral("Гамма"), QString()},
        {"swap Yes", QStringLiteral("1"), true, QMessageBox::Yes, {"1|Гамма", "2|альфа", "3|Бета"},
         QStringLiteral("Гамма"), QString()},
        {"swap No", QStringLiteral("1"), true, QMessageBox::No, {"1|Бета", "2|альфа", "3|Гамма"},
         QStringLiteral("Гамма"), QString()},
        {"Cancel", QStringLiteral("1"), false, QMessageBox::NoButton, {"1|Бета", "2|альфа", "3|Гамма"},
         QStringLiteral("Гамма"), QString()},
        {"not a whole number", QStringLiteral("1") + DecimalSeparator(), true, QMessageBox::NoButton,
         {"1|Бета", "2|альфа", "3|Гамма"}, QStringLiteral("Гамма"),
         QStringLiteral("'1%1' is not a valid integer value.").arg(DecimalSeparator())},
        {"an empty box", QString(), true, QMessageBox::NoButton, {"1|Бета", "2|альфа", "3|Гамма"},
         QStringLiteral("Гамма"), QStringLiteral("'' is not a valid integer value.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the seeded numbers, the list by name and no markers.
        Sql(QStringLiteral("UPDATE Fio SET Npp=1 WHERE Name=?"), {QStringLiteral("Бета")});
        Sql(QStringLiteral("UPDATE Fio SET Npp=3 WHERE Name=?"), {QStringLiteral("Гамма")});
        data->LoadDocuments(0);
        main->GridFio->SetSortMarker(0, 0);
        main->GridFio->SetSortMarker(1, 0);
        LocateDocument(QStringLiteral("Гамма"));

        ScriptedMessageBoxes boxes;
        // Only the swap cases script an answer. The others expect no question, and an unscripted
        // box would show up in the texts checked below.
        if (c.swap != QMessageBox::NoButton)
            boxes.SetNextAnswer(c.swap);
        TfChangeNPP *box = main->fChangeNPP;
        WhileModal(
            box,
            [&] {
                EXPECT_EQ(box->windowTitle(), QStringLiteral("Изменить номер"));
                EXPECT_EQ(box->DBText_Npp->text(), QStringLiteral("3"));
                EXPECT_EQ(box->DBText_Name->text(), QStringLiteral("Гамма"));
                EXPECT_EQ(box->Edit_NPP->text(), QStringLiteral("3"));
                EXPECT_EQ(QApplication::focusWidget(), box->Edit_NPP);
                box->Edit_NPP->selectAll();
                QTest::keyClick(box->Edit_NPP, Qt::Key_Backspace);
                // "z" and "ж" are filtered out, so the box holds exactly c.typed. For the decimal
                // case that is "1" plus the separator, which the filter admits.
                TypeText(box->Edit_NPP, QStringLiteral("zж") + c.typed); // letters are dropped
                EXPECT_EQ(box->Edit_NPP->text(), c.typed);
                QTest::keyClick(box->Edit_NPP, c.ok ? Qt::Key_Return : Qt::Key_Escape);
            },
            [&] { KeyOnMain(Qt::Key_F6); });

        // Any case without a conversion error, Cancel included, is expected to leave the list
        // sorted by number with the number column marked. After an error the name order stays.
        const bool sorted = c.error.isEmpty();
        QStringList byNumber = Rows(
            QStringLiteral("SELECT Npp, Name FROM Fio WHERE Shablon_Id=%1 ORDER BY Npp").arg(contractId));
        EXPECT_EQ(byNumber, c.byNumber);
        EXPECT_EQ(CurrentDocument(), c.current);
        EXPECT_EQ(data->DocumentOrder, sorted ? 1 : 0);
        EXPECT_EQ(main->GridFio->SortMarker(0), sorted ? 1 : 0);
        if (sorted) {
            EXPECT_EQ(DocumentList(), c.byNumber);
        }
        QStringList texts;
        for (const MessageBoxRequest &shown : boxes.Shown())
            texts.append(shown.text);
        if (c.swap != QMessageBox::NoButton) {
            ASSERT_EQ(texts.size(), 1);
            EXPECT_EQ(texts[0], QStringLiteral("Номер 1, который Вы хотите присвоить для Гамма\rуже присвоен для Бета."
                                               "\r\rЖелаете поменять эти номера местами ?\r3 <-> 1"));
            EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Предупреждение!"));
        } else if (!c.error.isEmpty()) {
            // The conversion error is expected to be the only message, with the text exactly as
            // shown.
            EXPECT_EQ(texts, QStringList{c.error});
        } else {
            EXPECT_TRUE(texts.isEmpty());
        }
    }
}

TEST_F(MainWindowTest, SearchFindsByNumberAndByNamePrefixAsTheOperatorTypes)
{
    OpenMain();
    LocateDocument(QStringLiteral("Бета"));
    TfFinde *box = main->fFinde;
    ScriptedMessageBoxes boxes;
    WhileModal(
        box,
        [&] {
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Поиск..."));
            EXPECT_EQ(QApplication::focusWidget(), box->Edit_NumDoc);
            EXPECT_TRUE(box->LbFindeInfo->text().isEmpty());

            TypeText(box->Edit_NumDoc, QStringLiteral("3"));
            // Each typed digit searches at once: "3" selects Гамма and shows its number and name
            // on two lines.
            EXPECT_EQ(CurrentDocument(), QStringLiteral("Гамма"));
            EXPECT_EQ(box->LbFindeInfo->text(), QStringLiteral("3\nГамма"));
            TypeText(box->Edit_NumDoc, QStringLiteral("xж")); // letters have no effect
            EXPECT_EQ(box->Edit_NumDoc->text(), QStringLiteral("3"));

            // The text is now "39", which matches nothing, so the result line empties and the
            // current document returns to Бета, where the search began.
            TypeText(box->Edit_NumDoc, QStringLiteral("9")); // 39: nobody; back where the search began
            EXPECT_TRUE(box->LbFindeInfo->text().isEmpty());
            EXPECT_EQ(CurrentDocument(), QStringLiteral("Бета"));

            QTest::keyClick(box->Edit_NumDoc, Qt::Key_Backspace);
            // Back to "3", so Гамма is found again. The next Backspace empties the box, and only
            // the separator is then typed.
            EXPECT_EQ(CurrentDocument(), QStringLiteral("Гамма"));
            QTest::keyClick(box->Edit_NumDoc, Qt::Key_Backspace);
            TypeText(box->Edit_NumDoc, DecimalSeparator()); // passes the filter, fails the conversion
            EXPECT_EQ(boxes.Shown().size(), 1);
            if (!boxes.Shown().isEmpty()) {
                EXPECT_EQ(boxes.Shown()[0].text,
                          QStringLiteral("'%1' is not a valid integer value.").arg(DecimalSeparator()));
            }
            // After the conversion error the current document stays where the last good search
            // left it.
            EXPECT_EQ(CurrentDocument(), QStringLiteral("Гамма"));

            // Entering the name box empties the number box.
            QTest::mouseClick(box->Edit_Name, Qt::LeftButton);
            EXPECT_EQ(QApplication::focusWidget(), box->Edit_Name);
            EXPECT_TRUE(box->Edit_NumDoc->text().isEmpty());
            // The name search matches a prefix regardless of case: "бе" finds Бета, and "АЛЬ"
            // finds альфа.
            TypeText(box->Edit_Name, QStringLiteral("бе"));
            EXPECT_EQ(CurrentDocument(), QStringLiteral("Бета"));
            EXPECT_EQ(box->LbFindeInfo->text(), QStringLiteral("1\nБета"));
            box->Edit_Name->clear();
            TypeText(box->Edit_Name, QStringLiteral("АЛЬ"));
            EXPECT_EQ(CurrentDocument(), QStringLiteral("альфа"));
            EXPECT_EQ(box->LbFindeInfo->text(), QStringLiteral("2\nальфа"));
            TypeText(box->Edit_Name, QStringLiteral("я")); // "АЛЬя": nobody
            EXPECT_TRUE(box->LbFindeInfo->text().isEmpty());
            EXPECT_EQ(CurrentDocument(), QStringLiteral("Бета"));

            // Entering the number box empties the name box.
            QTest::mouseClick(box->Edit_NumDoc, Qt::LeftButton);
            EXPECT_TRUE(box->Edit_Name->text().isEmpty());
            TypeText(box->Edit_NumDoc, QStringLiteral("1"));
            EXPECT_EQ(CurrentDocument(), QStringLiteral("Бета"));
            // BitBtn3 ends the dialog. The single box counted below is the earlier conversion
            // error.
            QTest::mouseClick(box->BitBtn3, Qt::LeftButton);
        },
        [&] { KeyOnMain(Qt::Key_F3); });
    EXPECT_EQ(boxes.Shown().size(), 1);
    // The grid's current row is expected to follow the dataset's current record after the search
    // moves it.
    EXPECT_EQ(main->GridFio->currentIndex().row(), data->Fio->CurrentIndex());

    // The texts stay from one use to the next; the result line starts empty.
    WhileModal(
        box,
        [&] {
            EXPECT_EQ(box->Edit_NumDoc->text(), QStringLiteral("1"));
            EXPECT_TRUE(box->LbFindeInfo->text().isEmpty());
            // Enter here closes the dialog; WhileModal fails the test if it stays open.
            QTest::keyClick(box->Edit_NumDoc, Qt::Key_Return); // Enter is OK
        },
        [&] { KeyOnMain(Qt::Key_F3); });
}

TEST_F(MainWindowTest, InPlaceEditorShowsSecretsOnlyWhileEditingAndEscKeepsTheValue)
{
    OpenMain();
    LocateDocument(QStringLiteral("Бета"));
    TDBGrid *grid = main->GridValue;
    const int valueColumn = grid->ColumnOfField(QStringLiteral("Value_"));
    // Reads what the grid shows, not the stored value, so the masking of secret rows can be
    // checked.
    auto cellText = [&](int row) { return grid->model()->index(row, valueColumn).data().toString(); };
    const QString values = QStringLiteral("SELECT Value_, DateIzm FROM FioValue ORDER BY Npp");
    ASSERT_EQ(data->FioValue->RecordCount(), 2);
    EXPECT_EQ(cellText(0), QStringLiteral("Иванов И.И."));
    EXPECT_EQ(cellText(1), QStringLiteral("* * *"));

    // Enter on the secret row: the real value, in the editor and the grid.
    grid->setFocus();
    // SetRecNo counts from 1, so 2 is the second value row, ПАСПОРТ, the secret one.
    data->FioValue->SetRecNo(2);
    EXPECT_EQ(main->DBText_FieldName->text(), QStringLiteral("ПАСПОРТ"));
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_TRUE(main->Edit->isVisible());
    EXPECT_TRUE(main->Edit->hasFocus());
    EXPECT_EQ(main->Edit->Text(), QStringLiteral("4509 123456"));
    EXPECT_EQ(cellText(1), QStringLiteral("4509 123456"));
    const QRect cell = grid->CurrentCellRect(valueColumn);
    // The editor sits 4 px inside the cell's top-left corner and reaches its bottom-right corner.
    EXPECT_EQ(main->Edit->geometry(), QRect(QPoint(cell.left() + 4, cell.top() + 4), cell.bottomRight()));
    TypeText(main->Edit, QStringLiteral("4510 000001"));
    QTest::keyClick(main->Edit, Qt::Key_Return);
    EXPECT_FALSE(main->Edit->isVisible());
    EXPECT_TRUE(grid->hasFocus());
    // Once saved, the secret row is masked again, and the change date is set to today in
    // dd.MM.yyyy.
    EXPECT_EQ(cellText(1), QStringLiteral("* * *"));
    const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(main->DBText_DateIzm->text(), today);
    QStringList stored = Rows(values);
    ASSERT_EQ(stored.size(), 2);
    // The first row keeps a null date because only the edited row gets a change date.
    EXPECT_EQ(stored[0], QStringLiteral("Иванов И.И.|<null>"));
    EXPECT_TRUE(stored[1].startsWith(QStringLiteral("4510 000001|") + QDate::currentDate().toString(Qt::ISODate)))
        << stored[1].toStdString();

    // A double click on the plain row; Esc keeps the stored value and date.
    const QRect first = grid->visualRect(grid->model()->index(0, valueColumn));
    int doubleClicks = 0;
    QObject::connect(grid, &QAbstractItemView::doubleClicked, [&] { ++doubleClicks; });
    // The events of a real double click: press, release, double click, release.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier, first.center());
    // One doubleClicked signal must come from the four events, and it opens the editor on row 1.
    EXPECT_EQ(doubleClicks, 1);
    ASSERT_TRUE(main->Edit->isVisible());
    EXPECT_EQ(data->FioValue->RecNo(), 1);
    EXPECT_EQ(main->Edit->Text(), QStringLiteral("Иванов И.И."));
    TypeText(main->Edit, QStringLiteral("Петров П.П."));
    // Typing puts the dataset into edit mode, and Escape must cancel it back to browse without
    // storing anything.
    EXPECT_EQ(data->FioValue->State(), dsEdit);
    QTest::keyClick(main->Edit, Qt::Key_Escape);
    EXPECT_FALSE(main->Edit->isVisible());
    EXPECT_EQ(data->FioValue->State(), dsBrowse);
    EXPECT_EQ(cellText(0), QStringLiteral("Иванов И.И."));
    EXPECT_EQ(Rows(values)[0], QStringLiteral("Иванов И.И.|<null>"));

    // Leaving the editor for another control saves what was typed.
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_TRUE(main->Edit->isVisible());
    TypeText(main->Edit, QStringLiteral("Сидоров С.С."));
    // Moving focus to the spin box saves the typed value and hands focus back to the grid.
    main->se_GridValueLines->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(main->Edit->isVisible());
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_TRUE(Rows(values)[0].startsWith(QStringLiteral("Сидоров С.С.|")));

    // A command closes the editor first, saving the value.
    QTest::keyClick(grid, Qt::Key_Return);
    TypeText(main->Edit, QStringLiteral("Кузнецов"));
    ScriptedMessageBoxes boxes;
    boxes.SetNextAnswer(QMessageBox::No);
    // The command first closes the editor and saves "Кузнецов". Only then does it ask its
    // question, and the No answer deletes nothing.
    main->actDeleteFioField->trigger(); // asks, answered No: nothing deleted
    EXPECT_EQ(boxes.Shown().size(), 1);
    EXPECT_FALSE(main->Edit->isVisible());
    EXPECT_TRUE(Rows(values)[0].startsWith(QStringLiteral("Кузнецов|")));
}

TEST_F(MainWindowTest, TitleClicksSortAndMarkTheClickedColumn)
{
    OpenMain();
    LocateDocument(QStringLiteral("Гамма"));
    QHeaderView *header = main->GridFio->horizontalHeader();
    auto clickTitle = [&](int column) {
        // Clicks the middle of the header section, in viewport coordinates.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    };
    EXPECT_EQ(header->model()->headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString(),
              QStringLiteral("Щелкните по столбцу для сортировки"));
    clickTitle(0);
    // Column 0 sorts by number (DocumentOrder 1), column 1 by name (DocumentOrder 0). The current
    // document stays Гамма across both sorts.
    EXPECT_EQ(DocumentList(), QStringList({"1|Бета", "2|альфа", "3|Гамма"}));
    EXPECT_EQ(data->DocumentOrder, 1);
    EXPECT_EQ(CurrentDocument(), QStringLiteral("Гамма"));
    EXPECT_EQ(main->GridFio->SortMarker(0), 1);
    EXPECT_EQ(main->GridFio->SortMarker(1), 0);
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 0);

    clickTitle(1);
    EXPECT_EQ(DocumentList(), QStringList({"2|альфа", "1|Бета", "3|Гамма"}));
    EXPECT_EQ(data->DocumentOrder, 0);
    EXPECT_EQ(CurrentDocument(), QStringLiteral("Гамма"));
    // Only the column that sorts is marked.
    EXPECT_EQ(main->GridFio->SortMarker(0), 0);
    EXPECT_EQ(main->GridFio->SortMarker(1), 1);
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    clickTitle(1); // a second click does not flip the mark: the order stays
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // After the sorts the grid's current row must still match the dataset's current record.
    EXPECT_EQ(main->GridFio->currentIndex().row(), data->Fio->CurrentIndex());
}

TEST_F(MainWindowTest, RowHeightSpinEditsChangeOnlyByTheirArrows)
{
    OpenMain();
    const struct {
        QSpinBox *spin;
        TDBGrid *grid;
    } pairs[] = {{main->se_GridFioLines, main->GridFio}, {main->se_GridValueLines, main->GridValue}};
    for (const auto &pair : pairs) {
        SCOPED_TRACE(pair.spin->objectName().toStdString());
        EXPECT_EQ(pair.spin->minimum(), 0);
        EXPECT_EQ(pair.spin->maximum(), 10);
        EXPECT_EQ(pair.spin->value(), 2);
        const int twoLines = pair.grid->verticalHeader()->defaultSectionSize();
        pair.spin->setFocus();
        // A typed digit is expected to change nothing: the value moves only by the arrow keys.
        TypeText(pair.spin, QStringLiteral("7"));
        EXPECT_EQ(pair.spin->value(), 2);
        QTest::keyClick(pair.spin, Qt::Key_Up);
        EXPECT_EQ(pair.spin->value(), 3);
        EXPECT_EQ(pair.grid->RowLines(), 3);
        EXPECT_GT(pair.grid->verticalHeader()->defaultSectionSize(), twoLines);
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(pair.spin, Qt::Key_Down);
        // Five Downs from 3 stop at the minimum 0, and twelve Ups from 0 stop at the maximum 10.
        // Each step sets the grid's RowLines and row height.
        EXPECT_EQ(pair.spin->value(), 0);
        EXPECT_EQ(pair.grid->RowLines(), 0);
        EXPECT_LT(pair.grid->verticalHeader()->defaultSectionSize(), twoLines);
        for (int i = 0; i < 12; ++i)
            QTest::keyClick(pair.spin, Qt::Key_Up);
        EXPECT_EQ(pair.spin->value(), 10);
    }
}

TEST_F(MainWindowTest, BandAndPanelsFollowTheCurrentTemplateDocumentAndValue)
{
    OpenMain();
    EXPECT_EQ(main->DBText_Shablon->text(), QStringLiteral("Договор поставки"));
    EXPECT_EQ(main->Panel_Fio->width(), TfMain::kPanelFioWidth);
    LocateDocument(QStringLiteral("Бета"));
    // Бета's first value row is current, so its field name shows. The seeded row has no change
    // date, so the date is empty.
    EXPECT_EQ(main->DBText_FieldName->text(), QStringLiteral("ФИО"));
    EXPECT_TRUE(main->DBText_DateIzm->text().isEmpty());
    LocateDocument(QStringLiteral("Гамма"));
    // Гамма has no value rows, so the grid is empty and the field-name band is blank.
    EXPECT_EQ(main->GridValue->model()->rowCount(), 0);
    EXPECT_TRUE(main->DBText_FieldName->text().isEmpty());
    ASSERT_TRUE(data->Shablon->Locate(QStringLiteral("Name"), QStringLiteral("Счёт")));
    data->LoadDocuments(0);
    EXPECT_EQ(main->DBText_Shablon->text(), QStringLiteral("Счёт"));
    EXPECT_EQ(DocumentList(), QStringList({"1|Счёт первый"}));
    EXPECT_EQ(main->GridFio->model()->rowCount(), 1);
}

TEST_F(MainWindowTest, DocumentAndValueCommandsWorkOnTheDatabase)
{
    OpenMain();
    ScriptedMessageBoxes boxes;
    LocateDocument(QStringLiteral("Гамма"));
    const int gamma = data->Fio->AsInteger(QStringLiteral("Id"));
    const QString valuesOfGamma = QStringLiteral("SELECT COUNT(*) FROM FioValue WHERE Fio_Id=%1").arg(gamma);

    boxes.SetNextAnswer(QMessageBox::Yes);
    // With Yes, Ctrl+F5 adds one value row for each of the contract template's two fields.
    KeyOnMain(Qt::Key_F5, Qt::ControlModifier); // add the value rows
    EXPECT_EQ(Scalar(valuesOfGamma).toInt(), 2);
    EXPECT_EQ(main->GridValue->model()->rowCount(), 2);

    boxes.SetNextAnswer(QMessageBox::Yes);
    // Index 8 counts the menu's separators: entries 0 to 5 are the number and document commands, 6
    // is a separator, and 7 is the add command.
    main->MenuEdit->actions()[8]->trigger(); // "Удалить поля для данных"
    EXPECT_EQ(Scalar(valuesOfGamma).toInt(), 0);

    boxes.SetNextAnswer(QMessageBox::Yes);
    // Popup index 3 is "Удалить документ". The dataset drops from three records to two.
    main->PopupFio->actions()[3]->trigger(); // "Удалить документ"
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Fio WHERE Id=%1").arg(gamma)).toInt(), 0);
    EXPECT_EQ(data->Fio->RecordCount(), 2);
    // Every scripted Yes must have been used by a question.
    EXPECT_EQ(boxes.UnansweredCount(), 0);
}

TEST_F(MainWindowTest, NewDocumentWithoutATemplateIsRefused)
{
    // With no template at all, adding is expected to be refused with a warning and must insert no
    // document with Shablon_Id 0.
    Sql(QStringLiteral("DELETE FROM Shablon"));
    data->Shablon->Requery();
    data->LoadDocuments(0);
    OpenMain();
    ScriptedMessageBoxes boxes;
    KeyOnMain(Qt::Key_F5);
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Предупреждение!"));
    EXPECT_EQ(data->Fio->State(), dsBrowse);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT COUNT(*) FROM Fio WHERE Shablon_Id=0")).toInt(), 0);

    // Editing an empty list says so instead of starting a record.
    boxes.Clear();
    // The template-less list is empty, so F4 is expected to answer with a message and not open the
    // edit dialog.
    KeyOnMain(Qt::Key_F4);
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(data->Fio->State(), dsBrowse);
    EXPECT_FALSE(main->fEditFio->isVisible());
}

TEST_F(MainWindowTest, DemonstrationDatabaseOpensFromTheMenu)
{
    OpenMain();
    ScriptedMessageBoxes boxes;
    // No OrmenaDemo.mdb exists yet, so the command is expected to warn with a message that names
    // the file.
    main->actOpenDemoBase->trigger(); // no demonstration file yet
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_TRUE(boxes.Shown()[0].text.contains(QStringLiteral("OrmenaDemo.mdb")));

    // A demonstration file with one template of its own.
    data->Con->Close();
    ASSERT_TRUE(QFile::copy(ws.File(QStringLiteral("Ormena.mdb")), ws.File(QStringLiteral("OrmenaDemo.mdb"))));
    // The copy is opened as the demonstration database and the contract template is deleted there;
    // then the working file is reopened.
    data->OpenDatabase(true);
    Sql(QStringLiteral("DELETE FROM Shablon WHERE Name=?"), {QStringLiteral("Договор поставки")});
    data->OpenDatabase(false);
    boxes.Clear();
    main->actOpenDemoBase->trigger();
    EXPECT_TRUE(boxes.Shown().isEmpty());
    // Now the command opens the copy without a message, and the band shows the copy's remaining
    // template, Счёт, with its single document.
    EXPECT_TRUE(data->Con->DatabasePath().endsWith(QStringLiteral("OrmenaDemo.mdb")));
    EXPECT_EQ(main->DBText_Shablon->text(), QStringLiteral("Счёт"));
    EXPECT_EQ(main->GridFio->model()->rowCount(), 1);
}
