// TfMain, the main window: the current template, the list of its documents and
// the field values of the current document, with every command of the program
// as an action shared by the menus, the tool bars, the popup menus and a key.
// The window holds no data: its grids and boxes are bound to the datasets of
// the data module, and its commands call the data module's operations.
#pragma once

#include <QMainWindow>
#include <functional>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class TfBatchProduction;
class TfTableImport;
class QSpinBox;
class QSplitter;
class QToolBar;
class TDBGrid;
class TDBText;
class TfChangeNPP;
class TfData;
class TfEditFio;
class TfFinde;
class TfSettigs;
class TMSG;
class TOneProgram;
class TValueEditor;

class TfMain : public QMainWindow {
    Q_OBJECT
public:
    TfMain();
    ~TfMain() override;

    // Runs the single-instance check, FormCreate, shows the window maximised and
    // runs FormShow. A second instance stops after the check.
    void Start();

    // ---- actions (caption = hint; keys and pictures as the menus show them)
    QAction *actShablon = nullptr;
    QAction *actSprField = nullptr;
    QAction *actShablonFld = nullptr;
    QAction *actAddFioField = nullptr;
    QAction *actDeleteFioField = nullptr;
    QAction *actAddFio = nullptr;
    QAction *actCopyFio = nullptr;
    QAction *actEditFio = nullptr;
    QAction *actDelFio = nullptr;
    QAction *actCreateDoc = nullptr;
    QAction *actFinde = nullptr;
    QAction *actExit = nullptr;
    QAction *actChengeNPP = nullptr;
    QAction *actOpenDemoBase = nullptr;
    // "Открыть рабочую базу": back from the demonstration database to Ormena.mdb.
    QAction *actOpenWorkBase = nullptr;
    // "Резервные копии...": runs BackupsHandler.
    QAction *actBackups = nullptr;
    QAction *actSettings = nullptr;
    QAction *actHelp = nullptr;
    QAction *actAbout = nullptr;
    // Batch production of the template's documents and PDF of the current document.
    QAction *actProduceDocs = nullptr;
    QAction *actSavePdf = nullptr;
    // «Загрузить документы из таблицы…» and «Выгрузить документы в таблицу…».
    QAction *actImportTable = nullptr;
    QAction *actExportTable = nullptr;
    // "Добавить из <Кадров>" in the document grid's popup menu: always disabled.
    QAction *actAddFromKadry = nullptr;

    // The commands that the windows of the templates, the field dictionary and
    // the template fields, and document generation, carry out. Until they are
    // set their actions do nothing.
    std::function<void()> ShablonHandler;
    std::function<void()> SprFieldHandler;
    std::function<void()> ShablonFldHandler;
    std::function<void()> CreateDocHandler;
    std::function<void()> BackupsHandler;
    // Runs the batch dialog (exec unless replaced by a test): true when accepted.
    std::function<bool(TfBatchProduction &dialog)> ExecBatchDialog;
    // Asks where the PDF goes (a save dialog unless replaced): empty when cancelled.
    std::function<QString(const QString &suggestedPath)> AskPdfPath;
    // Ask for the table to load and the file to write (file dialogs unless
    // replaced by a test): empty when cancelled.
    std::function<QString()> AskImportTablePath;
    std::function<QString(const QString &suggestedPath)> AskExportTablePath;
    // Runs the import preview (exec unless replaced by a test): true when loaded.
    std::function<bool(TfTableImport &dialog)> ExecTableImport;
    // Where the word processor is and whether it was found, for «О программе».
    std::function<QString()> OfficeDescription;
    // The Ids of the documents selected in the document grid, in grid order.
    QList<int> SelectedDocumentIds() const;

    // ---- menus and tool bars
    QMenu *MenuFile = nullptr;
    QMenu *MenuEdit = nullptr;
    QMenu *MenuService = nullptr;
    QMenu *MenuHelp = nullptr;
    QToolBar *ToolBar1 = nullptr;
    QToolBar *ToolBar2 = nullptr;
    QToolBar *ToolBar3 = nullptr;
    QToolBar *ToolBar4 = nullptr;
    QMenu *PopupFio = nullptr;
    QMenu *PopupValue = nullptr;

    // ---- controls
    QLabel *Label_Shablon = nullptr;      // "Текущий шаблон"
    TDBText *DBText_Shablon = nullptr;    // Name of the current template
    QSplitter *Splitter = nullptr;
    QFrame *Panel_Fio = nullptr;
    QFrame *Panel_FioValue = nullptr;
    QSpinBox *se_GridFioLines = nullptr;
    QSpinBox *se_GridValueLines = nullptr;
    TDBGrid *GridFio = nullptr;
    QFrame *GridFioFooter = nullptr;
    TDBGrid *GridValue = nullptr;
    TDBText *DBText_FieldName = nullptr;  // Name of the current value row's field
    TDBText *DBText_DateIzm = nullptr;    // DateIzm of the current value row
    TValueEditor *Edit = nullptr;         // the in-place value editor
    QLabel *LabelReadOnly = nullptr;      // the status bar's read-only reason

    // ---- embedded dialogs, message component, settings window
    TfChangeNPP *fChangeNPP = nullptr;
    TfEditFio *fEditFio = nullptr;
    TfFinde *fFinde = nullptr;
    TMSG *MSG = nullptr;
    // The answer to the last question asked through MSG: 2 Yes, 3 No, 4 Retry,
    // 5 Cancel, 6 Abort; 0 at creation.
    int MsgAnswer = 0;
    TfSettigs *fSettigs = nullptr;
    TOneProgram *OneProgram1 = nullptr;

    // The width Panel_Fio gets at the first start.
    static constexpr int kPanelFioWidth = 410;
    static constexpr int kMinPanelFioWidth = 50;

    // Sets the width of Panel_Fio, the splitter giving the rest to Panel_FioValue.
    void SetPanelFioWidth(int width);
    int PanelFioWidth() const;

    // ---- handlers
    void FormCreate();
    void FormShow();
    void OneProgram1AlreadyExist();

    void actShablonExecute();
    void actSprFieldExecute();
    void actShablonFldExecute();
    void actAddFioFieldExecute();
    void actDeleteFioFieldExecute();
    void actAddFioExecute();
    void actCopyFioExecute();
    void actEditFioExecute();
    void actDelFioExecute();
    void actCreateDocExecute();
    void actProduceDocsExecute();
    void actImportTableExecute();
    void actExportTableExecute();
    void actSavePdfExecute();
    void actFindeExecute();
    void actExitExecute();
    void actChengeNPPExecute();
    void actOpenDemoBaseExecute();
    void actOpenWorkBaseExecute();
    void actSettingsExecute();
    void actHelpExecute();
    void actAboutExecute();

    void GridValueKeyPress();
    void GridValueDblClick();
    void EditKeyPress(int key);
    void EditExit();
    void GridFioTitleClick(int column);
    void se_GridFioLinesChange();
    void se_GridValueLinesChange();

    void MSGYesClick();
    void MSGNoClick();
    void MSGRetryClick();
    void MSGCancelClick();
    void MSGAbortClick();

    // Posts a pending value and hides the in-place editor if it is shown.
    void CloseValueEditor();

    // The window title: the program's title, and a note while the demonstration
    // database is the one open.
    void UpdateTitle();
    // After a command or a dialog the focus goes back to a grid: the value grid
    // when it had the focus before, the document grid otherwise.
    void ReturnFocus(bool toValueGrid);
    // A line in the status bar (search results and the like).
    void ShowStatus(const QString &text);
    // The document grid's sort mark on the column the list is sorted by now.
    void ShowDocumentOrder();
    // The commands that write to the database (documents, their value rows,
    // numbers, the fields of a template): enabled, or, while the data module
    // says the database cannot be written, disabled with the reason in their
    // tooltips and in the status bar.
    void UpdateWriteCommands();
    QList<QAction *> WriteCommands() const;

    // The hints shown in an empty band or grid.
    static const QString kNoTemplateHint;
    QString ValueGridHint() const;
    QString DocumentGridHint() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateActions();
    void CreateMenus();
    void CreateToolBars();
    // The batch and PDF commands in the Сервис menu, and multi-selection in
    // the document grid; called once the grid exists.
    void CreateBatchCommands();
    void CreateTableCommands();
    // Puts actions into the Service menu right after the entry after.
    void InsertServiceActions(QAction *after, const QList<QAction *> &actions);
    QWidget *CreateTemplateBand();
    QFrame *CreateDocumentPanel();
    QFrame *CreateValuePanel();
    void CreateDialogs();
    void BindData(TfData *data);
    QAction *MakeAction(const QString &caption, const QKeySequence &key, const QIcon &icon,
                        void (TfMain::*handler)());
    void BringToFront();

    bool m_leavingEditor = false;
};
