/*
 * Builds and runs the program's main window: menus, tool bars, a band with the current template,
 * and a splitter holding the document list and the value grid of the current document. Every
 * command is a QAction made by MakeAction, whose trigger first closes the in-place value editor
 * and afterwards sends the focus back to a grid through TFocusReturn. BindData binds the widgets
 * and dialogs to the data module, whose database openings and list resets refresh the title, the
 * write commands and the sort marker. Start must follow construction: it claims the single
 * instance, then creates the settings window and shows the window maximised. Enter or a double
 * click on the value grid opens TValueEditor over the cell; Enter posts, Esc cancels and leaving
 * closes it through EditExit.
 */
#include "ui/main_window.h"

#include "app/settings_window.h"
#include "app/single_instance.h"
#include "app/user_guide.h"
#include "common/app_title.h"
#include "common/application_control.h"
#include "common/errors.h"
#include "common/file_utils.h"
#include "common/message_boxes.h"
#include "common/msg_component.h"
#include "common/version.h"
#include "db/data_module.h"
#include "ui/about_dialog.h"
#include "ui/action_icons.h"
#include "ui/change_number_dialog.h"
#include "ui/edit_document_dialog.h"
#include "ui/find_dialog.h"
#include "ui/widgets/db_edit.h"
#include "ui/widgets/db_grid.h"
#include "ui/widgets/db_text.h"
#include "ui/widgets/ui_helpers.h"
#include "ui/widgets/value_editor.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStyle>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QFileInfo>

namespace {

const QColor kMaroon(0x80, 0x00, 0x00);
const QColor kPurple(0x80, 0x00, 0x80);
const QColor kLightGreen(0xC0, 0xDC, 0xC0);
const QColor kPaleYellow(0xFF, 0xFF, 0xE1);
const QColor kFooterYellow(0xFF, 0xFF, 0x80);

// A row-height spin edit: whole numbers 0..10 that only the arrows (buttons,
// arrow keys) change; nothing can be typed into it.
class TRowLinesSpin : public QSpinBox {
public:
    // The spin edit starts at 2 lines within 0–10; each grid takes that value when it is built.
    explicit TRowLinesSpin(QWidget *parent)
        : QSpinBox(parent)
    {
        setRange(0, 10);
        setValue(2);
        // The text cannot be edited, but the arrows and arrow keys still step the value.
        lineEdit()->setReadOnly(true);
        setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Only a click puts the focus here: a closed dialog or a disabled
        // window never leaves it in the box, where Down would change the height.
        setFocusPolicy(Qt::ClickFocus);
    }

protected:
    // A wheel turned over the list while passing by must not change the height.
    void wheelEvent(QWheelEvent *event) override { event->ignore(); }
};

// A centred bold panel caption coloured through the palette's WindowText, with 3 pixels above and
// below; the parent owns it.
QLabel *PanelTitle(const QString &text, const QColor &colour, QWidget *parent)
{
    auto *title = new QLabel(text, parent);
    title->setAlignment(Qt::AlignCenter);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    QPalette palette = title->palette();
    palette.setColor(QPalette::WindowText, colour);
    title->setPalette(palette);
    title->setContentsMargins(0, 3, 0, 3);
    return title;
}

// A value shown in a sunken box, as a label with a bevel.
TDBText *SunkenValue(QWidget *parent)
{
    auto *value = new TDBText(parent);
    value->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    value->setAutoFillBackground(true);
    QPalette palette = value->palette();
    // The background takes the Base colour, so the value looks like an edit box, not like a plain
    // label.
    palette.setColor(QPalette::Window, palette.color(QPalette::Base));
    value->setPalette(palette);
    value->setContentsMargins(3, 1, 3, 1);
    // One text line plus 8 pixels, so an empty value keeps its box's height.
    value->setMinimumHeight(value->fontMetrics().height() + 8);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return value;
}

QFont SmallerFont(const QFont &base)
{
    QFont font = base;
    // One point smaller, but never under 7 points: 9 pt gives 8 and 7.5 gives 7. A font sized in
    // pixels reports -1 and so gets 7 points.
    font.setPointSizeF(std::max(7.0, base.pointSizeF() - 1.0));
    return font;
}

// A caption without its mnemonic marks, for hints and the status bar.
QString PlainCaption(const QString &caption)
{
    QString plain = caption;
    // Every '&' is removed: "Копи&ровать документ" becomes "Копировать документ".
    return plain.remove(QLatin1Char('&'));
}

// Sends the focus back to a grid when a command (and any dialog it opened) is over.
class TFocusReturn {
public:
    // The focus is read when the guard is built, that is before the command; the copy operations
    // are deleted, so each command restores the focus once. The destructor also runs when the
    // command ends by an exception.
    explicit TFocusReturn(TfMain *window)
        : m_window(window)
        , m_toValueGrid(window->GridValue && window->GridValue->hasFocus())
    {
    }
    ~TFocusReturn() { m_window->ReturnFocus(m_toValueGrid); }
    TFocusReturn(const TFocusReturn &) = delete;
    TFocusReturn &operator=(const TFocusReturn &) = delete;

private:
    TfMain *m_window;
    bool m_toValueGrid;
};

QString KeyText(const QKeySequence &key)
{
    // A key becomes " (F5)" after the caption; an action with no key keeps its caption alone.
    return key.isEmpty() ? QString() : QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + QLatin1Char(')');
}

} // namespace

TfMain::TfMain()
{
    setObjectName(QStringLiteral("fMain"));
    resize(831, 548);
    OneProgram1 = new TOneProgram(this);
    connect(OneProgram1, &TOneProgram::ActivationRequested, this, &TfMain::BringToFront);

    // The actions come first: the menus, tool bars and pop-up menus only add the actions made
    // here.
    CreateActions();
    CreateMenus();
    CreateToolBars();

    auto *central = new QWidget(this);
    auto *centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);
    centralLayout->addWidget(CreateTemplateBand());
    Splitter = new QSplitter(Qt::Horizontal, central);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->setHandleWidth(3);
    Splitter->setChildrenCollapsible(false);
    Panel_Fio = CreateDocumentPanel();
    Panel_FioValue = CreateValuePanel();
    Splitter->addWidget(Panel_Fio);
    Splitter->addWidget(Panel_FioValue);
    // When the window is resized the document panel keeps its width and the value panel takes the
    // difference.
    Splitter->setStretchFactor(0, 0);
    Splitter->setStretchFactor(1, 1);
    centralLayout->addWidget(Splitter, 1);
    CreateBatchCommands();
    CreateTableCommands();
    setCentralWidget(central);
    SetPanelFioWidth(kPanelFioWidth);
    // Another user holding the usual temporary folder is worth one line.
    SetPrivateFolderNotice([this](const QString &text) {
        // The notice is queued, so the status bar is written from the event loop once the current
        // work is over, not inside the call that reports it.
        QMetaObject::invokeMethod(this, [this, text] { ShowStatus(text); }, Qt::QueuedConnection);
    });

    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->setSizeGripEnabled(true);
    // Stays in the status bar while the database cannot be written.
    LabelReadOnly = new QLabel(statusBar());
    LabelReadOnly->setObjectName(QStringLiteral("LabelReadOnly"));
    LabelReadOnly->setTextFormat(Qt::PlainText);
    QPalette warning = LabelReadOnly->palette();
    warning.setColor(QPalette::WindowText, kMaroon);
    LabelReadOnly->setPalette(warning);
    statusBar()->addPermanentWidget(LabelReadOnly);
    // Hidden until UpdateWriteCommands finds a reason the database cannot be written.
    LabelReadOnly->hide();

    // The component asks Yes/No/Cancel with an exclamation icon; each button writes its own code
    // to MsgAnswer through the handlers below.
    MSG = new TMSG(this);
    MSG->Buttons = TBrowseInfoButtons::Yes_No_Cancel;
    MSG->Icon = TBrowseInfoIcons::Exclamation;
    MSG->MsgType = TBrowseInfoMsgType::IconMsg;
    MSG->OnYesClick = [this](QObject *) { MSGYesClick(); };
    MSG->OnNoClick = [this](QObject *) { MSGNoClick(); };
    MSG->OnRetryClick = [this](QObject *) { MSGRetryClick(); };
    MSG->OnCancelClick = [this](QObject *) { MSGCancelClick(); };
    MSG->OnAbortClick = [this](QObject *) { MSGAbortClick(); };

    // The dialogs must exist before BindData, which hands the data module to each of them.
    CreateDialogs();
    // With no data module BindData returns at once, leaving the widgets and dialogs unbound.
    BindData(DataModule());
    DBText_Shablon->SetPlaceholder(kNoTemplateHint);
    // The hints are functions, so each is built afresh from the current data and the current
    // action keys whenever a grid shows it.
    GridValue->SetEmptyHint([this] { return ValueGridHint(); });
    GridFio->SetEmptyHint([this] { return DocumentGridHint(); });
    fFinde->ReportStatus = [this](const QString &text) { ShowStatus(text); };
    // The operator starts in the document list.
    GridFio->setFocus(Qt::OtherFocusReason);
}

TfMain::~TfMain()
{
    // The notice callback captures this window, so it is cleared before the window goes.
    SetPrivateFolderNotice({});
    // A value typed into the in-place editor is kept when the program ends.
    RunHandler([this] { CloseValueEditor(); });
    // The settings window saves the layout while the grids, the spin edits and
    // the panel still exist.
    delete fSettigs;
    fSettigs = nullptr;
    // The help window goes with the main window.
    CloseUserGuide();
}

// ---------------------------------------------------------------- building

QAction *TfMain::MakeAction(const QString &caption, const QKeySequence &key, const QIcon &icon,
                            void (TfMain::*handler)())
{
    // The window owns the action; the tip and the status tip show the caption without its '&'
    // marks, and the tip also names the key.
    auto *action = new QAction(icon, caption, this);
    const QString plain = PlainCaption(caption);
    action->setToolTip(plain + KeyText(key));
    action->setStatusTip(plain);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setIconVisibleInMenu(true);
    // Without a handler nothing is connected: the caller connects the action itself, as for the
    // backups, or leaves it inert.
    if (handler) {
        // The editor is closed first, so a typed value is posted before the command touches the
        // data; if that post throws, the command does not run and no guard is made. The guard is
        // built after EditExit has moved the focus to the value grid, so a command started from
        // the editor returns there.
        connect(action, &QAction::triggered, this, [this, handler] {
            RunHandler([this, handler] {
                CloseValueEditor();
                TFocusReturn back(this);
                (this->*handler)();
            });
        });
    }
    return action;
}

void TfMain::CreateActions()
{
    actShablon = MakeAction(QStringLiteral("&Список  шаблонов"), Qt::Key_F2,
                            ActionIcon(QStringLiteral("folder-templates"), QStyle::SP_DirIcon), &TfMain::actShablonExecute);
    actShablon->setObjectName(QStringLiteral("actShablon"));
    actSprField = MakeAction(QStringLiteral("Справочник &полей"), QKeySequence(),
                             ActionIcon(QStringLiteral("accessories-dictionary"), QStyle::SP_FileDialogListView),
                             &TfMain::actSprFieldExecute);
    actSprField->setObjectName(QStringLiteral("actSprField"));
    actShablonFld = MakeAction(QStringLiteral("Справочник полей для &документа..."), QKeySequence(),
                               ActionIcon(QStringLiteral("document-properties"), QStyle::SP_FileDialogDetailedView),
                               &TfMain::actShablonFldExecute);
    actShablonFld->setObjectName(QStringLiteral("actShablonFld"));
    actAddFioField = MakeAction(QStringLiteral("&Добавить (обновить) поля для данных"), QKeySequence(Qt::CTRL | Qt::Key_F5),
                                ActionIcon(QStringLiteral("list-add"), QStyle::SP_ArrowRight),
                                &TfMain::actAddFioFieldExecute);
    actAddFioField->setObjectName(QStringLiteral("actAddFioField"));
    actDeleteFioField = MakeAction(QStringLiteral("Удалить &поля для данных"), QKeySequence(),
                                   ActionIcon(QStringLiteral("list-remove"), QStyle::SP_ArrowLeft),
                                   &TfMain::actDeleteFioFieldExecute);
    actDeleteFioField->setObjectName(QStringLiteral("actDeleteFioField"));
    actAddFio = MakeAction(QStringLiteral("&Новый документ"), Qt::Key_F5,
                           ActionIcon(QStringLiteral("document-new"), QStyle::SP_FileIcon), &TfMain::actAddFioExecute);
    actAddFio->setObjectName(QStringLiteral("actAddFio"));
    actCopyFio = MakeAction(QStringLiteral("Копи&ровать документ"), QKeySequence(Qt::SHIFT | Qt::Key_F5),
                            ActionIcon(QStringLiteral("edit-copy"), QStyle::SP_FileLinkIcon), &TfMain::actCopyFioExecute);
    actCopyFio->setObjectName(QStringLiteral("actCopyFio"));
    actEditFio = MakeAction(QStringLiteral("&Изменить документ"), Qt::Key_F4,
                            ActionIcon(QStringLiteral("accessories-text-editor"), QStyle::SP_FileDialogContentsView),
                            &TfMain::actEditFioExecute);
    actEditFio->setObjectName(QStringLiteral("actEditFio"));
    actDelFio = MakeAction(QStringLiteral("&Удалить документ"), QKeySequence(),
                           ActionIcon(QStringLiteral("edit-delete"), QStyle::SP_TrashIcon), &TfMain::actDelFioExecute);
    actDelFio->setObjectName(QStringLiteral("actDelFio"));
    actCreateDoc = MakeAction(QStringLiteral("&Создать документ"), Qt::Key_F10,
                              ActionIcon(QStringLiteral("applications-office"), QStyle::SP_FileIcon),
                              &TfMain::actCreateDocExecute);
    actCreateDoc->setObjectName(QStringLiteral("actCreateDoc"));
    actFinde = MakeAction(QStringLiteral("&Поиск"), Qt::Key_F3,
                          ActionIcon(QStringLiteral("edit-find"), QStyle::SP_FileDialogContentsView),
                          &TfMain::actFindeExecute);
    actFinde->setObjectName(QStringLiteral("actFinde"));
    actExit = MakeAction(QStringLiteral("&Выход..."), QKeySequence(),
                         ActionIcon(QStringLiteral("application-exit"), QStyle::SP_DialogCloseButton),
                         &TfMain::actExitExecute);
    actExit->setObjectName(QStringLiteral("actExit"));
    actChengeNPP = MakeAction(QStringLiteral("С&менить номер"), Qt::Key_F6,
                              ActionIcon(QStringLiteral("view-sort-ascending"), QStyle::SP_ArrowDown),
                              &TfMain::actChengeNPPExecute);
    actChengeNPP->setObjectName(QStringLiteral("actChengeNPP"));
    actOpenDemoBase = MakeAction(QStringLiteral("Открыть демонстрационную &базу"), QKeySequence(),
                                 ActionIcon(QStringLiteral("drive-harddisk"), QStyle::SP_DriveHDIcon),
                                 &TfMain::actOpenDemoBaseExecute);
    actOpenDemoBase->setObjectName(QStringLiteral("actOpenDemoBase"));
    // The way back from the demonstration database without a new start.
    actOpenWorkBase = MakeAction(QStringLiteral("Открыть &рабочую базу"), QKeySequence(),
                                 ActionIcon(QStringLiteral("go-home"), QStyle::SP_DirHomeIcon),
                                 &TfMain::actOpenWorkBaseExecute);
    actOpenWorkBase->setObjectName(QStringLiteral("actOpenWorkBase"));
    actBackups = MakeAction(QStringLiteral("Р&езервные копии..."), QKeySequence(),
                            ActionIcon(QStringLiteral("document-save-as"), QStyle::SP_DialogSaveButton), nullptr);
    actBackups->setObjectName(QStringLiteral("actBackups"));
    // Unlike the actions made with a handler, this one neither closes the value editor nor returns
    // the focus; it does nothing while BackupsHandler is unset.
    connect(actBackups, &QAction::triggered, this, [this] {
        RunHandler([this] {
            if (BackupsHandler)
                BackupsHandler();
        });
    });
    actSettings = MakeAction(QStringLiteral("&Настройки..."), QKeySequence(),
                             ActionIcon(QStringLiteral("preferences-system"), QStyle::SP_ComputerIcon),
                             &TfMain::actSettingsExecute);
    actSettings->setObjectName(QStringLiteral("actSettings"));
    actHelp = MakeAction(QStringLiteral("&Роководство пользователя"), Qt::Key_F1,
                         ActionIcon(QStringLiteral("help-contents"), QStyle::SP_DialogHelpButton),
                         &TfMain::actHelpExecute);
    actHelp->setObjectName(QStringLiteral("actHelp"));
    actAbout = MakeAction(QStringLiteral("&О программе…"), QKeySequence(),
                          ActionIcon(QStringLiteral("help-about"), QStyle::SP_MessageBoxInformation),
                          &TfMain::actAboutExecute);
    actAbout->setObjectName(QStringLiteral("actAbout"));

    // Made without a handler and disabled: it is shown only in the document list's pop-up menu.
    actAddFromKadry = MakeAction(QStringLiteral("Добавить из <&Кадров>"), QKeySequence(Qt::CTRL | Qt::Key_F6),
                                 ActionIcon(QStringLiteral("system-users"), QStyle::SP_DirHomeIcon), nullptr);
    actAddFromKadry->setObjectName(QStringLiteral("actAddFromKadry"));
    actAddFromKadry->setEnabled(false);

    // The window owns every action, so their keys work wherever the focus is in it.
    addActions({actShablon, actSprField, actShablonFld, actAddFioField, actDeleteFioField, actAddFio, actCopyFio, actEditFio,
                actDelFio, actCreateDoc, actFinde, actExit, actChengeNPP, actOpenDemoBase, actOpenWorkBase, actSettings,
                actHelp, actAddFromKadry});
}

void TfMain::CreateMenus()
{
    menuBar()->setObjectName(QStringLiteral("MainMenu"));
    MenuFile = menuBar()->addMenu(QStringLiteral("&Файл"));
    MenuFile->addActions({actShablon, actShablonFld, actSprField});
    MenuFile->addSeparator();
    MenuFile->addActions({actOpenDemoBase, actOpenWorkBase});
    MenuFile->addAction(actBackups);
    MenuFile->addSeparator();
    MenuFile->addAction(actExit);

    MenuEdit = menuBar()->addMenu(QStringLiteral("&Редактирование"));
    MenuEdit->addAction(actChengeNPP);
    MenuEdit->addSeparator();
    MenuEdit->addActions({actAddFio, actCopyFio, actEditFio, actDelFio});
    MenuEdit->addSeparator();
    MenuEdit->addActions({actAddFioField, actDeleteFioField});

    MenuService = menuBar()->addMenu(QStringLiteral("С&ервис"));
    MenuService->addAction(actCreateDoc);
    MenuService->addSeparator();
    MenuService->addAction(actFinde);
    MenuService->addSeparator();
    MenuService->addAction(actSettings);

    MenuHelp = menuBar()->addMenu(QStringLiteral("С&правка"));
    MenuHelp->addAction(actHelp);
    MenuHelp->addSeparator();
    MenuHelp->addAction(actAbout);

    // The pop-up menus share the QAction objects with the menus and tool bars, so enabling or
    // disabling a command affects every place it appears.
    PopupFio = new QMenu(this);
    PopupFio->setObjectName(QStringLiteral("PopupFio"));
    PopupFio->addActions({actAddFio, actCopyFio, actEditFio, actDelFio});
    PopupFio->addSeparator();
    PopupFio->addAction(actAddFromKadry);

    PopupValue = new QMenu(this);
    PopupValue->setObjectName(QStringLiteral("PopupValue"));
    PopupValue->addActions({actAddFioField, actDeleteFioField});
}

void TfMain::CreateToolBars()
{
    // Every bar is made the same way: named, fixed in the window (not floatable), with 24-pixel
    // icons and no captions.
    auto makeBar = [this](const QString &name, const QString &title) {
        QToolBar *bar = addToolBar(title);
        bar->setObjectName(name);
        bar->setFloatable(false);
        bar->setIconSize(QSize(24, 24));
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        return bar;
    };
    ToolBar1 = makeBar(QStringLiteral("ToolBar1"), QStringLiteral("Шаблоны"));
    ToolBar1->addAction(actShablon);

    ToolBar2 = makeBar(QStringLiteral("ToolBar2"), QStringLiteral("Документы"));
    ToolBar2->addAction(actChengeNPP);
    ToolBar2->addSeparator();
    ToolBar2->addAction(actAddFio);
    ToolBar2->addAction(actCopyFio);
    ToolBar2->addSeparator();
    ToolBar2->addAction(actEditFio);
    ToolBar2->addSeparator();
    ToolBar2->addAction(actDelFio);
    ToolBar2->addSeparator();
    ToolBar2->addAction(actAddFioField);
    ToolBar2->addSeparator();
    ToolBar2->addAction(actDeleteFioField);

    ToolBar3 = makeBar(QStringLiteral("ToolBar3"), QStringLiteral("Сервис"));
    ToolBar3->addAction(actFinde);
    ToolBar3->addSeparator();
    ToolBar3->addAction(actCreateDoc);

    // The exit button sits at the right end of the tool bar row.
    ToolBar4 = makeBar(QStringLiteral("ToolBar4"), QStringLiteral("Выход"));
    // The bar cannot be moved, and the expanding spacer before the button takes the free width,
    // keeping the exit button at the right.
    ToolBar4->setMovable(false);
    auto *spacer = new QWidget(ToolBar4);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ToolBar4->addWidget(spacer);
    ToolBar4->addAction(actExit);
}

QWidget *TfMain::CreateTemplateBand()
{
    auto *band = new QFrame(this);
    band->setObjectName(QStringLiteral("Panel_Shablon"));
    band->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    auto *layout = new QHBoxLayout(band);
    layout->setContentsMargins(4, 3, 4, 3);
    layout->setSpacing(4);

    Label_Shablon = new QLabel(QStringLiteral("Текущий шаблон"), band);
    Label_Shablon->setObjectName(QStringLiteral("Label_Shablon"));
    // At least 116 pixels, or the caption's own width plus 8 when that is wider.
    Label_Shablon->setMinimumWidth(std::max(116, Label_Shablon->sizeHint().width() + 8));
    Label_Shablon->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    DBText_Shablon = new TDBText(band);
    DBText_Shablon->setObjectName(QStringLiteral("DBText_Shablon"));
    QFont font = DBText_Shablon->font();
    font.setBold(true);
    font.setPixelSize(16);
    DBText_Shablon->setFont(font);
    DBText_Shablon->setAutoFillBackground(true);
    QPalette palette = DBText_Shablon->palette();
    palette.setColor(QPalette::Window, kLightGreen);
    palette.setColor(QPalette::WindowText, kMaroon);
    DBText_Shablon->setPalette(palette);
    DBText_Shablon->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    DBText_Shablon->setContentsMargins(6, 2, 6, 2);
    DBText_Shablon->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // One line of the bold 16-pixel font plus 10, so the band keeps its height while no template
    // is chosen.
    DBText_Shablon->setMinimumHeight(QFontMetrics(font).height() + 10);

    layout->addWidget(Label_Shablon);
    layout->addWidget(DBText_Shablon, 1);
    return band;
}

QFrame *TfMain::CreateDocumentPanel()
{
    // Made without a parent; the splitter takes it over when it is added there.
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("Panel_Fio"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(2, 2, 1, 2);
    layout->setSpacing(3);
    layout->addWidget(PanelTitle(QStringLiteral("Список документов"), kPurple, panel));

    auto *strip = new QHBoxLayout;
    auto *linesLabel = new QLabel(QStringLiteral("Высота строки"), panel);
    se_GridFioLines = new TRowLinesSpin(panel);
    se_GridFioLines->setObjectName(QStringLiteral("se_GridFioLines"));
    linesLabel->setBuddy(se_GridFioLines);
    strip->addWidget(linesLabel);
    strip->addWidget(se_GridFioLines);
    strip->addStretch();
    layout->addLayout(strip);

    // The grid and its footer row share one frame, as one control.
    auto *gridFrame = new QFrame(panel);
    gridFrame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    auto *gridLayout = new QVBoxLayout(gridFrame);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(0);
    GridFio = new TDBGrid(gridFrame);
    GridFio->setObjectName(QStringLiteral("GridFio"));
    GridFio->setFrameShape(QFrame::NoFrame);
    QPalette pale = GridFio->palette();
    pale.setColor(QPalette::Base, kPaleYellow);
    GridFio->setPalette(pale);
    // The number column is 57 pixels wide and carries a hint on its title; the name column is 327
    // wide in a font one point smaller.
    TGridColumn number;
    number.title = QStringLiteral("№");
    number.fieldName = QStringLiteral("NPP");
    number.width = 57;
    number.titleHint = QStringLiteral("Щелкните по столбцу для сортировки");
    TGridColumn name;
    name.title = QStringLiteral("Название (наименование)");
    name.fieldName = QStringLiteral("Name");
    name.width = 327;
    name.font = SmallerFont(GridFio->font());
    GridFio->SetColumns({number, name});
    GridFio->SetRowLines(se_GridFioLines->value());
    GridFio->setContextMenuPolicy(Qt::CustomContextMenu);
    // The click point is in viewport coordinates and is mapped to the screen for the menu.
    connect(GridFio, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupFio->popup(GridFio->viewport()->mapToGlobal(at)); });
    // A title click closes the value editor first, then sorts by the column clicked.
    connect(GridFio, &TDBGrid::TitleClicked, this, [this](int column) {
        RunHandler([this, column] {
            CloseValueEditor();
            GridFioTitleClick(column);
        });
    });

    GridFioFooter = new QFrame(gridFrame);
    GridFioFooter->setObjectName(QStringLiteral("GridFioFooter"));
    GridFioFooter->setAutoFillBackground(true);
    QPalette yellow = GridFioFooter->palette();
    yellow.setColor(QPalette::Window, kFooterYellow);
    GridFioFooter->setPalette(yellow);
    GridFioFooter->setFrameStyle(QFrame::HLine | QFrame::Plain);
    GridFioFooter->setFrameShape(QFrame::NoFrame);
    // The footer row is one text line of the grid's font plus 6 pixels high.
    GridFioFooter->setFixedHeight(GridFio->fontMetrics().height() + 6);
    gridLayout->addWidget(GridFio, 1);
    gridLayout->addWidget(GridFioFooter);
    layout->addWidget(gridFrame, 1);

    // Each step of the spin edit sets the grid's row height at once.
    connect(se_GridFioLines, &QSpinBox::valueChanged, this, [this] { se_GridFioLinesChange(); });
    return panel;
}

QFrame *TfMain::CreateValuePanel()
{
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("Panel_FioValue"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(1, 2, 2, 2);
    layout->setSpacing(3);
    layout->addWidget(PanelTitle(QStringLiteral("Поля для выбранного документа"), Qt::red, panel));

    auto *strip = new QGridLayout;
    strip->setHorizontalSpacing(8);
    strip->setVerticalSpacing(1);
    auto *nameLabel = new QLabel(QStringLiteral("Имя переменной"), panel);
    auto *dateLabel = new QLabel(QStringLiteral("Дата изменения"), panel);
    auto *linesLabel = new QLabel(QStringLiteral("Высота строки"), panel);
    DBText_FieldName = SunkenValue(panel);
    DBText_FieldName->setObjectName(QStringLiteral("DBText_FieldName"));
    DBText_DateIzm = SunkenValue(panel);
    DBText_DateIzm->setObjectName(QStringLiteral("DBText_DateIzm"));
    // Wide enough for a date such as "00.00.0000" plus 16 pixels, and never narrower than its
    // caption.
    DBText_DateIzm->setMinimumWidth(
        std::max(dateLabel->sizeHint().width(), DBText_DateIzm->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000")) + 16));
    se_GridValueLines = new TRowLinesSpin(panel);
    se_GridValueLines->setObjectName(QStringLiteral("se_GridValueLines"));
    linesLabel->setBuddy(se_GridValueLines);
    strip->addWidget(nameLabel, 0, 0);
    strip->addWidget(dateLabel, 0, 1);
    strip->addWidget(linesLabel, 0, 2);
    strip->addWidget(DBText_FieldName, 1, 0);
    strip->addWidget(DBText_DateIzm, 1, 1);
    strip->addWidget(se_GridValueLines, 1, 2, Qt::AlignLeft);
    // Only the name column stretches, so the variable name takes the free width and the date and
    // the spin edit keep their sizes.
    strip->setColumnStretch(0, 1);
    layout->addLayout(strip);

    // The grid and the in-place editor above it live in one holder, so the
    // editor's place is the cell's place in the holder.
    auto *holder = new QWidget(panel);
    holder->setObjectName(QStringLiteral("Panel_GridValue"));
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    GridValue = new TDBGrid(holder);
    GridValue->setObjectName(QStringLiteral("GridValue"));
    TGridColumn script;
    script.title = QStringLiteral("Описание");
    script.fieldName = QStringLiteral("Script");
    QFont boldSmall = SmallerFont(GridValue->font());
    boldSmall.setBold(true);
    // A description of ordinary length on one line (the designed 126 pixels cut
    // most of them); a saved layout still wins.
    script.width = WidthForText(boldSmall, QStringLiteral("Фамилия, имя, отчество заявителя"), 126);
    script.font = boldSmall;
    // The descriptions are shaded with the Button colour, which sets them apart from the editable
    // values.
    script.background = GridValue->palette().color(QPalette::Button);
    TGridColumn value;
    value.title = QStringLiteral("Значение");
    value.fieldName = QStringLiteral("Value_");
    value.width = 306;
    // The family of the descriptions beside them (a serif face looked out of
    // place there), a point larger so values stand out.
    QFont valueFont = GridValue->font();
    valueFont.setPointSizeF(GridValue->font().pointSizeF() + 1.0);
    value.font = valueFont;
    GridValue->SetColumns({script, value});
    // The value column takes the room the description leaves, however narrow
    // the panel: it never widens the grid into a horizontal scroll bar. The
    // header forgets the mode whenever the grid's model is reset.
    auto stretchValues = [grid = GridValue] {
        QHeaderView *header = grid->horizontalHeader();
        const int column = grid->ColumnOfField(QStringLiteral("Value_"));
        if (column >= 0 && column < header->count()) {
            // The last-section stretch keeps the section's own width as its least one.
            header->setStretchLastSection(false);
            header->setSectionResizeMode(column, QHeaderView::Stretch);
        }
    };
    stretchValues();
    // The stretch is put back after each change in section count, model reset or layout change.
    connect(GridValue->horizontalHeader(), &QHeaderView::sectionCountChanged, this, stretchValues);
    connect(GridValue->model(), &QAbstractItemModel::modelReset, this, stretchValues);
    connect(GridValue->model(), &QAbstractItemModel::layoutChanged, this, stretchValues);
    GridValue->SetRowLines(se_GridValueLines->value());
    // The window filters the grid's keys so Enter opens the in-place editor.
    GridValue->installEventFilter(this);
    GridValue->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(GridValue, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupValue->popup(GridValue->viewport()->mapToGlobal(at)); });
    // A double click opens the editor the same way as Enter.
    connect(GridValue, &QAbstractItemView::doubleClicked, this,
            [this] { RunHandler([this] { GridValueDblClick(); }); });
    holderLayout->addWidget(GridValue);

    // The editor is a child of the holder but not in its layout, so GridValueKeyPress can place it
    // freely over a cell; it stays hidden until then.
    Edit = new TValueEditor(holder);
    Edit->setObjectName(QStringLiteral("Edit"));
    Edit->setFont(valueFont);
    Edit->SetMaxLength(255); // Value_ holds up to 255 characters
    Edit->hide();
    // Enter posts, Esc cancels and leaving closes the editor; each runs through RunHandler.
    connect(Edit, &TValueEditor::EnterPressed, this, [this] { RunHandler([this] { EditKeyPress(Qt::Key_Return); }); });
    connect(Edit, &TValueEditor::EscapePressed, this, [this] { RunHandler([this] { EditKeyPress(Qt::Key_Escape); }); });
    connect(Edit, &TValueEditor::Left, this, [this] { RunHandler([this] { EditExit(); }); });
    layout->addWidget(holder, 1);

    connect(se_GridValueLines, &QSpinBox::valueChanged, this, [this] { se_GridValueLinesChange(); });
    return panel;
}

void TfMain::CreateDialogs()
{
    fChangeNPP = new TfChangeNPP(this);
    fEditFio = new TfEditFio(this);
    // The edit dialog is given the document list grid.
    fEditFio->DocumentGrid = GridFio;
    fFinde = new TfFinde(this);
}

void TfMain::BindData(TfData *data)
{
    if (!data)
        return;
    DBText_Shablon->SetDataField(data->Shablon, QStringLiteral("Name"));
    GridFio->SetDataSet(data->Fio);
    GridValue->SetDataSet(data->FioValue);
    // The reserved rows look read-only, and say why when pointed at.
    GridValue->GridModel()->SetReadOnlyRows([data](int row) { return data->ReservedValueRefusal(row); });
    DBText_FieldName->SetDataField(data->FioValue, QStringLiteral("Name"));
    DBText_DateIzm->SetDataField(data->FioValue, QStringLiteral("DateIzm"));
    Edit->SetDataField(data->FioValue, QStringLiteral("Value_"));
    fChangeNPP->BindData(data);
    fEditFio->BindData(data);
    fFinde->BindData(data);
    // Each opened database refreshes the title (for the demonstration base) and the commands that
    // write.
    connect(data, &TfData::DatabaseOpened, this, &TfMain::UpdateTitle);
    connect(data, &TfData::DatabaseOpened, this, &TfMain::UpdateWriteCommands);
    // Whenever the list is read again (another template, another order, another database).
    connect(data->Fio, &TDataSet::RowsReset, this, &TfMain::ShowDocumentOrder);
}

void TfMain::SetPanelFioWidth(int width)
{
    // A width read from the settings may be anything: it stays within the screen.
    const QScreen *place = screen();
    // With no screen known, a width of 1024 is assumed.
    const int screenWidth = place ? place->availableGeometry().width() : 1024;
    // For example, a saved 5000 on a 1920-pixel screen becomes max(kMinPanelFioWidth, 1720) =
    // 1720; anything below the minimum is raised to it.
    width = std::clamp(width, kMinPanelFioWidth, std::max(kMinPanelFioWidth, screenWidth - 200));
    // While the splitter is not laid out yet its width may be small, so the total allows the
    // width, the handle and at least 100 pixels for the value panel.
    const int total = std::max(Splitter->width(), width + Splitter->handleWidth() + 100);
    Splitter->setSizes({width, total - width - Splitter->handleWidth()});
}

int TfMain::PanelFioWidth() const
{
    return Panel_Fio->width();
}

// ---------------------------------------------------------------- life cycle

void TfMain::Start()
{
    bool acquired = false;
    try {
        // Acquire throws OrmenaError when the runtime folder is not private, and returns false
        // when another copy already holds the instance.
        acquired = OneProgram1->Acquire(ApplicationTitle());
    } catch (const OrmenaError &error) {
        // The private runtime folder is not private: refuse to start.
        ShowMessageBox(error.Message(), QStringLiteral("Ошибка запуска!"), mkError);
        RequestTermination();
        return;
    }
    if (!acquired) {
        // The running copy is only told about in a message; this one then ends.
        OneProgram1AlreadyExist();
        RequestTermination();
        return;
    }
    FormCreate();
    // The size the window returns to from maximised: most of the screen.
    if (const QScreen *place = screen()) {
        const QRect available = place->availableGeometry();
        // For example, a 1920×1040 area gives 1632×884; an 800×600 area gives 680×510, which grows
        // to 831×548 and is then cut to 800×548.
        const QSize size = QSize(831, 548).expandedTo(available.size() * 0.85).boundedTo(available.size());
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, available));
    }
    // The window is shown before FormShow loads the settings.
    showMaximized();
    FormShow();
}

void TfMain::FormCreate()
{
    // The settings window may already exist if it was opened earlier; it is made only once.
    if (!fSettigs)
        fSettigs = new TfSettigs(this);
    UpdateTitle();
}

const QString TfMain::kNoTemplateHint = QStringLiteral(
    "Шаблон не выбран: выберите его (F2), создайте новый в списке шаблонов (F5) "
    "или откройте демонстрационную базу (Файл → Открыть демонстрационную базу)");

void TfMain::UpdateTitle()
{
    QString title = MainTitle();
    TfData *data = DataModule();
    // The demonstration base is recognised by its file name alone, compared with
    // DatabaseFileName(true) ignoring case; the title then says how to get back to the working
    // base.
    if (data && data->Con && data->Con->IsConnected()
        && QFileInfo(data->Con->DatabasePath()).fileName().compare(TfData::DatabaseFileName(true), Qt::CaseInsensitive) == 0)
        title += QStringLiteral(" — демонстрационная база (") + TfData::DatabaseFileName(true)
            + QStringLiteral("); рабочая база: Файл → Открыть рабочую базу");
    setWindowTitle(title);
}

void TfMain::ReturnFocus(bool toValueGrid)
{
    // An open editor keeps the focus.
    if (Edit && Edit->isVisible())
        return;
    TDBGrid *grid = toValueGrid ? GridValue : GridFio;
    // A hidden or disabled grid is left without the focus.
    if (grid && grid->isVisible() && grid->isEnabled())
        grid->setFocus(Qt::OtherFocusReason);
}

void TfMain::ShowStatus(const QString &text)
{
    // An empty text clears the line; the search dialog sends one when a document is found.
    if (text.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(text);
}

QString TfMain::ValueGridHint() const
{
    TfData *data = DataModule();
    // No hint without a current document; the grid is then simply empty.
    if (!data || !data->Fio->Active() || data->Fio->IsEmpty() || data->Fio->CurrentIndex() < 0)
        return QString();
    // The hint names the key and caption of actAddFioField as they are now, such as "Ctrl+F5", so
    // it follows any change to the action.
    return QStringLiteral("У документа пока нет полей для данных.\nНажмите ")
        + actAddFioField->shortcut().toString(QKeySequence::NativeText) + QStringLiteral(" — «")
        + PlainCaption(actAddFioField->text()) + QStringLiteral("».");
}

QString TfMain::DocumentGridHint() const
{
    TfData *data = DataModule();
    // With no template the list gives no hint; the template band shows kNoTemplateHint instead.
    if (!data || data->CurrentTemplateId() == 0)
        return QString();
    return QStringLiteral("Документов нет.\nНовый документ — ")
        + actAddFio->shortcut().toString(QKeySequence::NativeText) + QLatin1Char('.');
}

void TfMain::FormShow()
{
    if (fSettigs)
        fSettigs->LoadSettings();
    // A restored layout brings the mark of an earlier run; the list says what sorts now.
    ShowDocumentOrder();
    UpdateWriteCommands();
}

QList<QAction *> TfMain::WriteCommands() const
{
    // The eight commands that write to the database, handed to AllowWriting with the reason it
    // cannot be written; an empty reason allows them.
    return {actAddFioField, actDeleteFioField, actAddFio, actCopyFio, actEditFio, actDelFio, actChengeNPP, actShablonFld};
}

void TfMain::UpdateWriteCommands()
{
    TfData *data = DataModule();
    const QString reason = data ? data->DatabaseReadOnlyReason() : QString();
    AllowWriting(WriteCommands(), reason);
    // The short line in the status bar; the whole reason when pointed at.
    LabelReadOnly->setText(QStringLiteral("Только чтение: изменения не сохраняются"));
    LabelReadOnly->setToolTip(reason);
    // The label shows only while there is a reason, and the reason also appears in the status bar
    // until another message replaces it.
    LabelReadOnly->setVisible(!reason.isEmpty());
    if (!reason.isEmpty())
        ShowStatus(reason);
}

void TfMain::ShowDocumentOrder()
{
    TfData *data = DataModule();
    if (!data || !GridFio)
        return;
    // DocumentOrder 1 marks the number column; any other value marks the name column.
    const int column = GridFio->ColumnOfField(data->DocumentOrder == 1 ? QStringLiteral("NPP") : QStringLiteral("Name"));
    if (column >= 0)
        GridFio->SetSortMarker(column, 1);
}

void TfMain::OneProgram1AlreadyExist()
{
    ShowMessageBox(QStringLiteral("У Вас уже запущена одна копия программы\r") + ApplicationTitle(), QString(),
                   mkWarning);
}

void TfMain::closeEvent(QCloseEvent *event)
{
    // Closing by the frame ends the program like "Выход...", without a question.
    event->ignore();
    RunHandler([this] {
        CloseValueEditor();
        actExitExecute();
    });
}

void TfMain::BringToFront()
{
    // Called when another copy of the program asks for this one: a minimised window comes back
    // maximised, then rises and takes the activation.
    if (isMinimized())
        showMaximized();
    raise();
    activateWindow();
}

// ---------------------------------------------------------------- actions

void TfMain::actShablonExecute()
{
    if (ShablonHandler)
        ShablonHandler();
}

void TfMain::actSprFieldExecute()
{
    if (SprFieldHandler)
        SprFieldHandler();
}

void TfMain::actShablonFldExecute()
{
    if (ShablonFldHandler)
        ShablonFldHandler();
}

void TfMain::actCreateDocExecute()
{
    if (CreateDocHandler)
        CreateDocHandler();
}

void TfMain::actAddFioFieldExecute()
{
    if (TfData *data = DataModule())
        data->AddDocumentFields();
}

void TfMain::actDeleteFioFieldExecute()
{
    if (TfData *data = DataModule())
        data->DeleteDocumentFields();
}

void TfMain::actAddFioExecute()
{
    TfData *data = DataModule();
    if (!data)
        return;
    // A document always belongs to a template; without one it would be kept
    // where no list ever shows it.
    if (data->CurrentTemplateId() == 0) {
        ShowMessageBox(QStringLiteral("Нет текущего шаблона.\rВыберите шаблон в списке шаблонов (F2) и повторите."),
                       QStringLiteral("Предупреждение!"), mkWarning);
        return;
    }
    // A new document's number can be typed; editing an existing one keeps it fixed.
    fEditFio->dbEdit_Npp->setEnabled(true);
    data->AppendDocument();
    fEditFio->Execute();
    // The box always ends the addition; nothing half-made stays behind.
    if (data->Fio->State() == dsEdit || data->Fio->State() == dsInsert)
        data->CancelDocument();
}

void TfMain::actCopyFioExecute()
{
    TfData *data = DataModule();
    if (!data)
        return;
    if (!data->Fio->Active() || data->Fio->IsEmpty()) {
        ShowMessageBox(QStringLiteral("Нет документа для копирования.\rВыберите документ в списке и повторите."),
                       QStringLiteral("Предупреждение!"), mkWarning);
        return;
    }
    data->CopyDocument();
    // The status line shows the number and name of the current row once CopyDocument has returned.
    ShowStatus(QStringLiteral("Создана копия: № %1 %2")
                   .arg(data->Fio->AsString(QStringLiteral("NPP")), data->Fio->AsString(QStringLiteral("Name"))));
}

void TfMain::actEditFioExecute()
{
    TfData *data = DataModule();
    if (!data)
        return;
    // An existing document's number cannot be changed here; that is done with actChengeNPP.
    fEditFio->dbEdit_Npp->setEnabled(false);
    data->EditDocument();
    fEditFio->Execute();
    // As with a new document, a record still being edited after the box closes is cancelled.
    if (data->Fio->State() == dsEdit || data->Fio->State() == dsInsert)
        data->CancelDocument();
}

void TfMain::actDelFioExecute()
{
    if (TfData *data = DataModule())
        data->DeleteDocument();
}

void TfMain::actFindeExecute()
{
    fFinde->Execute();
}

void TfMain::actExitExecute()
{
    RequestTermination();
}

void TfMain::actChengeNPPExecute()
{
    TfData *data = DataModule();
    if (!data)
        return;
    const bool hasDocument = data->Fio->Active() && !data->Fio->IsEmpty();
    // The box starts with the current document's number, or "0" when the list is closed or empty.
    fChangeNPP->Edit_NPP->setText(hasDocument ? QString::number(data->Fio->AsInteger(QStringLiteral("NPP")))
                                              : QStringLiteral("0"));
    if (fChangeNPP->Execute() == QDialog::Accepted) {
        // The text is converted with TextToInteger before it is handed to ChangeDocumentNumber.
        const int number = TextToInteger(fChangeNPP->Edit_NPP->text());
        data->ChangeDocumentNumber(number);
    }
    // The list is sorted by number afterwards, whether or not the box was accepted; without a
    // number column the index is -1 and GridFioTitleClick returns.
    GridFioTitleClick(GridFio->ColumnOfField(QStringLiteral("NPP")));
}

void TfMain::actOpenDemoBaseExecute()
{
    if (TfData *data = DataModule())
        data->OpenDatabase(true);
}

void TfMain::actOpenWorkBaseExecute()
{
    if (TfData *data = DataModule())
        data->OpenDatabase(false);
}

void TfMain::actSettingsExecute()
{
    // The settings window is made on first use if FormCreate has not made it.
    if (!fSettigs)
        fSettigs = new TfSettigs(this);
    fSettigs->exec();
}

void TfMain::actHelpExecute()
{
    ShowUserGuide(this);
}

void TfMain::actAboutExecute()
{
    TAboutInfo info;
    info.version = GetExeVersion();
    TfData *data = DataModule();
    // The database path is shown only while a connection is open.
    if (data && data->Con && data->Con->IsConnected())
        info.database = data->Con->DatabasePath();
    // Without an OfficeDescription callback the box reads "не определён".
    info.office = OfficeDescription ? OfficeDescription() : QStringLiteral("не определён");
    TfAbout about(info, this);
    about.exec();
}

// ---------------------------------------------------------------- grids

void TfMain::GridFioTitleClick(int column)
{
    TfData *data = DataModule();
    // An index outside the model's columns, such as -1, is ignored.
    if (!data || column < 0 || column >= GridFio->GridModel()->columnCount())
        return;
    const QString field = GridFio->GridModel()->Columns()[column].fieldName;
    // Field names are compared ignoring case; a click on any other column leaves the order and the
    // marker as they were.
    if (field.compare(QStringLiteral("NPP"), Qt::CaseInsensitive) == 0)
        data->SortDocuments(1);
    else if (field.compare(QStringLiteral("Name"), Qt::CaseInsensitive) == 0)
        data->SortDocuments(0);
    else
        return;
    GridFio->SetSortMarker(column, 1);
}

void TfMain::se_GridFioLinesChange()
{
    GridFio->SetRowLines(se_GridFioLines->value());
}

void TfMain::se_GridValueLinesChange()
{
    GridValue->SetRowLines(se_GridValueLines->value());
}

bool TfMain::eventFilter(QObject *watched, QEvent *event)
{
    // Return and Enter are consumed, so the grid never acts on them; every other key passes to the
    // default handling.
    if (watched == GridValue && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            RunHandler([this] { GridValueKeyPress(); });
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- in-place editor

void TfMain::GridValueKeyPress()
{
    TfData *data = DataModule();
    // Nothing opens without a current value row.
    if (!data || !data->FioValue->Active() || data->FioValue->CurrentIndex() < 0)
        return;
    TDataSet *values = data->FioValue;
    // Nothing typed here could be saved: said before anything is typed.
    if (const QString reason = data->DatabaseReadOnlyReason(); !reason.isEmpty()) {
        ShowStatus(QStringLiteral("Значение не изменить: ") + reason);
        return;
    }
    // A reserved value follows the document: the operator is told why, and no editor opens.
    if (const QString refusal = data->ReservedValueRefusal(values->CurrentIndex()); !refusal.isEmpty()) {
        ShowMessageBox(refusal, QString(), mkPlain);
        return;
    }
    // A secret value is shown as it is while it is edited, in the editor and the grid.
    if (values->Value(QStringLiteral("isSecure")).toBool()) {
        // Values are shown unmasked while a secret one is edited; EditExit turns the masking back
        // on.
        data->AttachValueGetText(false);
        GridValue->viewport()->update();
    }
    const int column = GridValue->ColumnOfField(QStringLiteral("Value_"));
    // The row is scrolled into view first, so the cell's rectangle is where the editor should go.
    GridValue->scrollTo(GridValue->GridModel()->index(values->CurrentIndex(), column));
    QRect cell = GridValue->CurrentCellRect(column);
    // The editor starts 4 pixels inside the cell's left and top edges.
    cell.setLeft(cell.left() + 4);
    cell.setTop(cell.top() + 4);
    Edit->setGeometry(cell);
    Edit->Refresh();
    Edit->show();
    Edit->raise();
    Edit->setFocus(Qt::OtherFocusReason);
    // All the text is selected, so typing replaces the old value.
    Edit->selectAll();
}

void TfMain::GridValueDblClick()
{
    GridValueKeyPress();
}

void TfMain::EditKeyPress(int key)
{
    TfData *data = DataModule();
    if (!data)
        return;
    TDataSet *values = data->FioValue;
    // If Post throws, EditExit is not reached, and the editor stays open with the typed text.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // A refused post keeps the editor open with the operator's text.
        if (values->State() == dsEdit || values->State() == dsInsert)
            values->Post();
        EditExit();
    } else if (key == Qt::Key_Escape) {
        // Esc drops the changes before the editor closes.
        values->Cancel();
        EditExit();
    }
}

void TfMain::EditExit()
{
    // The guard stops a second, nested close while one is under way; hiding the editor or moving
    // the focus can set off its Left signal. The rollback restores the flag even when the post
    // throws.
    if (m_leavingEditor || !Edit->isVisible())
        return;
    const QScopedValueRollback leaving(m_leavingEditor, true);
    TfData *data = DataModule();
    if (data) {
        TDataSet *values = data->FioValue;
        if (values->State() == dsEdit || values->State() == dsInsert) {
            try {
                values->Post();
            } catch (...) {
                // The value stays in the editor, which keeps the focus, until it
                // can be saved or the operator presses Esc.
                Edit->setFocus(Qt::OtherFocusReason);
                // The error goes on to the caller; the editor stays visible, so the next attempt
                // to close it posts again.
                throw;
            }
        }
    }
    Edit->hide();
    GridValue->setFocus(Qt::OtherFocusReason);
    if (data) {
        // Secret values are masked again and the grid is repainted with the masks.
        data->AttachValueGetText(true);
        GridValue->viewport()->update();
    }
}

void TfMain::CloseValueEditor()
{
    // Does nothing unless the editor is open; used before any command so a typed value is saved
    // first.
    if (Edit && Edit->isVisible())
        EditExit();
}

// ---------------------------------------------------------------- message component

void TfMain::MSGYesClick()
{
    // Each button writes its own code to MsgAnswer: Yes 2, No 3, Retry 4, Cancel 5, Abort 6.
    MsgAnswer = 2;
}

void TfMain::MSGNoClick()
{
    MsgAnswer = 3;
}

void TfMain::MSGRetryClick()
{
    MsgAnswer = 4;
}

void TfMain::MSGCancelClick()
{
    MsgAnswer = 5;
}

void TfMain::MSGAbortClick()
{
    MsgAnswer = 6;
}
