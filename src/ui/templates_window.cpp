/*
 * Builds and runs the template list window: a grid over the data module's Shablon dataset, an edit
 * panel whose two boxes are bound to the Name and Shablon columns of the current row, and buttons
 * driven by actions. Adding or changing a row first appends or edits it and only then enables the
 * panel. Leaving the panel, by focus exit, Esc, or closing the window, goes through PanelEditExit,
 * which checks the file name, posts the row and reloads the list, or keeps the panel open on
 * failure. Template files are opened or created through the word processor helpers in the data
 * module's template folder.
 */
#include "ui/templates_window.h"

#include "common/message_boxes.h"
#include "common/text_utils.h"
#include "common/wait_form.h"
#include "db/data_module.h"
#include "docs/generation/word_automation.h"
#include "docs/locator/template_file_name.h"
#include "ui/action_button.h"
#include "ui/create_template_dialog.h"
#include "ui/widgets/db_edit.h"
#include "ui/widgets/db_grid.h"
#include "ui/widgets/edit_panel.h"
#include "ui/widgets/ui_helpers.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Column names of the Shablon dataset, shared by the grid columns, the bound edit boxes and every
// read and write of the row.
const QString kName = QStringLiteral("Name");
const QString kShablon = QStringLiteral("Shablon");

// The picture of the edit's ellipsis button: three dots.
QIcon EllipsisIcon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QApplication::palette().color(QPalette::ButtonText));
    // Three dots of radius 1.4 at x 3, 8 and 13 on a transparent 16 by 16 pixmap, drawn in the
    // palette's button text colour so they follow the theme.
    for (int x : {3, 8, 13})
        painter.drawEllipse(QPointF(x, 11), 1.4, 1.4);
    return QIcon(pixmap);
}

// The default for OpenDialog. It returns an empty string on cancel or when no file came back, and
// the caller treats that as no choice. ExistingFile mode accepts only a file that exists.
QString RunOpenDialog(QWidget *owner, const TfShablon::OpenDialogRequest &request)
{
    QFileDialog dialog(owner, request.title, request.initialDir, request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

// A file name the template folder can hold: not empty before its extension and
// without path separators or characters that file systems refuse.
bool AcceptableFileName(const QString &fileName)
{
    // A leading dot refuses names that are empty before the extension, such as ".doc", which
    // TemplateFileName makes from an empty name.
    if (fileName.isEmpty() || fileName.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : fileName) {
        // Control characters below code 32 and the separator and wildcard characters in the list
        // are refused; "a/b.doc", for example, fails on "/".
        if (c.unicode() < 32 || QStringLiteral("\\/:*?\"<>|").contains(c))
            return false;
    }
    return true;
}

} // namespace

TfShablon::TfShablon(TfData *data, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::WindowMaximizeButtonHint)
    , m_data(data)
{
    setObjectName(QStringLiteral("fShablon"));
    setWindowTitle(QStringLiteral("Список шаблонов"));
    OpenDialog = RunOpenDialog;
    CreateComponents();
    // The designed size, or more where the buttons need it; the window can be
    // made larger and maximised for long lists.
    setMinimumSize(minimumSizeHint());
    // The window opens at 587 by 348, unless the layout's minimum is larger in either direction;
    // then that direction grows to the minimum.
    resize(QSize(587, 348).expandedTo(minimumSizeHint()));
    setSizeGripEnabled(true);
}

TfShablon::~TfShablon() = default;

void TfShablon::CreateComponents()
{
    actAdd = new QAction(QStringLiteral("Добавить"), this);
    actAdd->setShortcut(Qt::Key_F5);
    actEdit = new QAction(QStringLiteral("Изменить"), this);
    actEdit->setShortcut(Qt::Key_F4);
    actCreateShablon = new QAction(QStringLiteral("Создать пустой шаблон документа"), this);
    actShowShablon = new QAction(QStringLiteral("Изменение шаблона документа"), this);
    // With WindowShortcut context and addAction on the window, F5 and F4 work wherever the focus
    // is in this window, not only on the buttons.
    for (QAction *action : {actAdd, actEdit, actCreateShablon, actShowShablon}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    connect(actAdd, &QAction::triggered, this, [this] { actAddExecute(); });
    connect(actEdit, &QAction::triggered, this, [this] { actEditExecute(); });
    // Only the two template file actions are wrapped in RunHandler here; actAddExecute and
    // actEditExecute wrap their own work.
    connect(actCreateShablon, &QAction::triggered, this, [this] { RunHandler([this] { actCreateShablonExecute(); }); });
    connect(actShowShablon, &QAction::triggered, this, [this] { RunHandler([this] { actShowShablonExecute(); }); });

    QFont bold = font();
    bold.setBold(true);

    Grid = new TDBGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setFont(bold);
    Grid->SetRowLines(1);
    Grid->SetDataSet(m_data->Shablon);
    Grid->SetColumns({
        GridColumn(QStringLiteral("Наименования документа"), kName, 361),
        GridColumn(QStringLiteral("Имя файла шаблона"), kShablon, 197),
    });
    // The filter sees Enter in the grid before the grid handles it; see eventFilter.
    Grid->installEventFilter(this);
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this] { GridDblClick(); });

    PanelEdit = new QWidget(this);
    PanelEdit->setObjectName(QStringLiteral("PanelEdit"));
    EditName = new TDBEdit(PanelEdit);
    EditName->setObjectName(QStringLiteral("EditName"));
    EditName->setFixedWidth(354);
    EditName->SetFieldLimit(255);
    EditName->SetDataField(m_data->Shablon, kName);
    EditShablon = new TDBEdit(PanelEdit);
    EditShablon->setObjectName(QStringLiteral("EditShablon"));
    EditShablon->setFixedWidth(218);
    EditShablon->SetFieldLimit(255);
    EditShablon->SetDataField(m_data->Shablon, kShablon);
    // The ellipsis is an action at the trailing edge of EditShablon; clicking it opens the file
    // dialog through EditShablonEditButtons0Click.
    EditShablonButton = EditShablon->addAction(EllipsisIcon(), QLineEdit::TrailingPosition);
    EditShablonButton->setToolTip(QStringLiteral("Открыть файл"));
    connect(EditShablonButton, &QAction::triggered, this,
            [this] { RunHandler([this] { EditShablonEditButtons0Click(); }); });
    // Each box under its column's title, which also gives it a mnemonic.
    LabelName = new QLabel(QStringLiteral("&Наименования документа"), PanelEdit);
    LabelName->setBuddy(EditName);
    LabelShablon = new QLabel(QStringLiteral("&Имя файла шаблона"), PanelEdit);
    LabelShablon->setBuddy(EditShablon);
    auto *panelLayout = new QGridLayout(PanelEdit);
    panelLayout->setContentsMargins(2, 2, 2, 2);
    panelLayout->setVerticalSpacing(1);
    panelLayout->addWidget(LabelName, 0, 0);
    panelLayout->addWidget(LabelShablon, 0, 1);
    panelLayout->addWidget(EditName, 1, 0);
    panelLayout->addWidget(EditShablon, 1, 1);
    panelLayout->setColumnStretch(2, 1);
    // The panel starts disabled. actAddExecute, actEditExecute and FormShow (when a row is already
    // in edit) enable it, and PanelEditExit disables it again.
    PanelEdit->setEnabled(false);

    m_panel = new TEditPanel(PanelEdit, m_data->Shablon, this);
    m_panel->onExit = [this] { PanelEditExit(); };
    // Focus leaving the panel and Esc inside it are routed to PanelEditExit and EditNameEscape,
    // which post or cancel the open row.
    m_panel->onEscape = [this] { EditNameEscape(); };
    m_panel->AddControl(EditName);
    m_panel->AddControl(EditShablon);
    m_panel->GuardGrid(Grid);

    GroupOperations = new QGroupBox(QStringLiteral("Операции с шаблоном документа"), this);
    GroupOperations->setObjectName(QStringLiteral("GroupOperations"));
    GroupOperations->setFont(bold);
    QPalette navy = GroupOperations->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    navy.setColor(QPalette::Text, QColor(0, 0, 128));
    GroupOperations->setPalette(navy);
    btnShowShablon = MakeActionButton(actShowShablon, GroupOperations);
    btnCreateShablon = MakeActionButton(actCreateShablon, GroupOperations);
    QPalette maroon = btnCreateShablon->palette();
    maroon.setColor(QPalette::ButtonText, QColor(128, 0, 0));
    btnCreateShablon->setPalette(maroon);
    btnShablonFld = new QPushButton(GroupOperations);
    btnShablonFld->setAutoDefault(false);
    btnShablonFld->setVisible(false);
    auto *operations = new QVBoxLayout(GroupOperations);
    operations->setContentsMargins(6, 2, 6, 6);
    operations->setSpacing(3);
    QFont normal = font();
    normal.setBold(false); // set explicitly, or the group's bold caption font would be inherited
    for (QPushButton *button : {btnShowShablon, btnCreateShablon, btnShablonFld}) {
        button->setFont(normal);
        // Each button is at least 240 pixels wide, or its own preferred width when its caption
        // needs more.
        button->setFixedWidth(std::max(240, button->sizeHint().width()));
        operations->addWidget(button);
    }
    btnShowShablon->setObjectName(QStringLiteral("btnShowShablon"));
    btnCreateShablon->setObjectName(QStringLiteral("btnCreateShablon"));
    btnShablonFld->setObjectName(QStringLiteral("btnShablonFld"));

    GroupRecords = new QGroupBox(QStringLiteral("Добавление изменение записей"), this);
    GroupRecords->setObjectName(QStringLiteral("GroupRecords"));
    btnAdd = MakeActionButton(actAdd, GroupRecords);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnEdit = MakeActionButton(actEdit, GroupRecords);
    btnEdit->setObjectName(QStringLiteral("btnEdit"));
    auto *records = new QVBoxLayout(GroupRecords);
    records->setContentsMargins(6, 2, 6, 6);
    records->setSpacing(3);
    records->addWidget(btnAdd);
    records->addWidget(btnEdit);
    records->addStretch();

    bbOk = new QPushButton(QStringLiteral("OK"), this);
    bbOk->setObjectName(QStringLiteral("bbOk"));
    bbOk->setFont(bold);
    bbOk->setAutoDefault(false);
    bbOk->setMinimumWidth(90);
    connect(bbOk, &QPushButton::clicked, this, &QDialog::accept);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(GroupOperations, 0, Qt::AlignTop);
    bottom->addWidget(GroupRecords, 1);
    bottom->addWidget(bbOk, 0, Qt::AlignBottom);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 6);
    layout->setSpacing(4);
    layout->addWidget(Grid, 1);
    layout->addWidget(PanelEdit);
    layout->addLayout(bottom);

    setTabOrder(Grid, EditName);
    setTabOrder(EditName, EditShablon);
    setTabOrder(EditShablon, btnShowShablon);
    setTabOrder(btnShowShablon, btnCreateShablon);
    setTabOrder(btnCreateShablon, btnShablonFld);
    setTabOrder(btnShablonFld, btnAdd);
    setTabOrder(btnAdd, btnEdit);
    setTabOrder(btnEdit, bbOk);

    // The create dialog is made once and reused; actCreateShablonExecute refills its file name box
    // before each use.
    fCreateShablon = new TfCreateShablon(this);
}

void TfShablon::SetShablonFldAction(QAction *action)
{
    BindButtonToAction(btnShablonFld, action);
}

bool TfShablon::Editing() const
{
    return m_panel->Editing();
}

QString TfShablon::OpenDialogTitle()
{
    return QStringLiteral("Выбор шаблона документа");
}

QString TfShablon::OpenDialogFilter()
{
    return QStringLiteral("Документ LibreOffice Writer (*.doc *.rtf *.docx *.odt)");
}

QString TfShablon::TemplateFileName(const QString &name)
{
    // lastIndexOf keeps earlier dots: "Act.v2.rtf" becomes "Act.v2.doc", and "Act" becomes
    // "Act.doc".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? name : name.left(dot)) + QStringLiteral(".doc");
}

// ---------------------------------------------------------------- showing and closing

void TfShablon::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfShablon::FormShow()
{
    // Choosing a template stays possible in a database that cannot be written; changing one does not.
    AllowWriting({actAdd, actEdit, actCreateShablon}, m_data ? m_data->DatabaseReadOnlyReason() : QString());
    // The panel is enabled on show only when the edit panel reports a row in edit.
    PanelEdit->setEnabled(Editing());
    Grid->setFocus();
}

void TfShablon::done(int result)
{
    // A row still being added or changed is saved first; a refused save keeps the window open.
    if (Editing()) {
        // PanelEditExit tries to post the row. If its check or Post throws, the row stays in edit,
        // Editing stays true and the close is dropped, so the window stays open with the error
        // shown.
        PanelEditExit();
        if (Editing())
            return;
    }
    QDialog::done(result);
}

bool TfShablon::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Grid && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Enter and Return in the grid choose the current template the same way a double click
        // does, and are consumed so the grid does not handle them.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            GridKeyPress();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfShablon::GridDblClick()
{
    // Focus moves to OK before the click. The click runs accept, whose done posts any open row or
    // keeps the window open.
    bbOk->setFocus();
    bbOk->click();
}

void TfShablon::GridKeyPress()
{
    GridDblClick();
}

// ---------------------------------------------------------------- adding and editing

void TfShablon::actAddExecute()
{
    RunHandler([this] {
        // The row is appended first: when that fails the panel stays closed.
        m_data->Shablon->Append();
        PanelEdit->setEnabled(true);
        EditName->setFocus();
        QCoreApplication::processEvents();
    });
}

void TfShablon::actEditExecute()
{
    // The row goes into edit first: with no row to change the panel stays closed.
    RunHandler([this] {
        m_data->Shablon->Edit();
        PanelEdit->setEnabled(true);
        EditName->setFocus();
    });
}

void TfShablon::EditNameEscape()
{
    // Cancel runs only on an open row, so Esc with nothing in edit just moves the focus back to
    // the grid.
    if (Editing())
        m_data->Shablon->Cancel();
    Grid->setFocus();
    // In a window that is not active the focus change reports no exit: close the panel here.
    if (PanelEdit->isEnabled())
        PanelEditExit();
}

void TfShablon::PanelEditExit()
{
    if (Editing()) {
        try {
            // The file name is checked with surrounding blanks trimmed, before Post, so a name the
            // check throws on is never written.
            CheckTemplateFileName(m_data->Shablon->AsString(kShablon).trimmed());
            m_data->Shablon->Post();
        } catch (const std::exception &error) {
            // The row stays in edit and the panel open, so the operator can correct it or press Esc.
            ShowUnhandledError(error);
            EditName->setFocus();
            return;
        }
        QCoreApplication::processEvents();
        // The list is read again through ReloadTemplates with the Name column. A failure there is
        // handled by RunHandler and does not keep the panel open, because the row is already
        // posted.
        RunHandler([this] { m_data->ReloadTemplates(kName); });
    }
    PanelEdit->setEnabled(false);
    Grid->setFocus();
}

void TfShablon::EditShablonEditButtons0Click()
{
    OpenDialogRequest request;
    request.title = OpenDialogTitle();
    // The dialog starts in the Shablon folder under the current working directory, with the box's
    // current text preselected.
    request.initialDir = QDir::current().filePath(QStringLiteral("Shablon"));
    request.filter = OpenDialogFilter();
    request.fileName = EditShablon->text().trimmed();
    const QString chosen = OpenDialog(this, request);
    if (chosen.isEmpty())
        return;
    TDataSet *shablon = m_data->Shablon;
    if (!Editing())
        shablon->Edit();
    // Only the file's name without its folder is stored, so a file chosen elsewhere is recorded by
    // name alone. The row is put into edit first if it was not already.
    shablon->SetValue(kShablon, QFileInfo(chosen).fileName());
    EditShablon->setFocus();
}

// ---------------------------------------------------------------- template files

void TfShablon::actShowShablonExecute()
{
    // The path comes from the data module for the current template and is passed to
    // OpenWordDocument unchanged.
    const QString path = m_data->GetTemplateFile();
    OpenWordDocument(path);
}

void TfShablon::CleanFileName()
{
    QLineEdit *edit = fCreateShablon->EditFileName;
    // Code points 34, 39 and 32 are the double quote, the apostrophe and the space. Each pass
    // trims, removes one character and writes the text back, so '  "My act" ' ends as "Myact".
    for (const QChar c : {QChar(34), QChar(39), QChar(32)})
        edit->setText(RemoveChar(edit->text().trimmed(), c));
}

void TfShablon::actCreateShablonExecute()
{
    // The current template's name is offered as the file name; the box is left empty when the
    // dataset is closed.
    fCreateShablon->EditFileName->setText(
        m_data->Shablon->Active() ? m_data->Shablon->AsString(kName) : QString());
    CleanFileName();
    if (fCreateShablon->Execute() != QDialog::Accepted)
        return;
    // The name is cleaned again after the dialog, since the operator may have typed quotes or
    // blanks into the box.
    CleanFileName();
    // The .doc extension is forced here: "Act.rtf" becomes "Act.doc", and an empty box gives
    // ".doc", which AcceptableFileName refuses.
    const QString fileName = TemplateFileName(fCreateShablon->EditFileName->text());
    if (!AcceptableFileName(fileName)) {
        ShowMessageBox(QStringLiteral("Недопустимое имя файла шаблона: ") + fileName
                           + QStringLiteral("\rИмя файла не может быть пустым и не может содержать символы "
                                            "\\ / : * ? \" < > |"),
                       QStringLiteral("Предупреждение!"), mkWarning);
        return;
    }
    // The target is in the data module's TemplateDir, which the code does not tie to the Shablon
    // folder that the open dialog starts in.
    const QString path = m_data->TemplateDir + QLatin1Char('/') + fileName;
    // An existing file is overwritten only after a yes; a no returns and leaves the file as it is.
    if (QFileInfo::exists(path)
        && !AskYesNo(QStringLiteral("Шаблон документа с именем\r") + fileName + QStringLiteral("\r")
                         + QStringLiteral("Уже существует!") + QStringLiteral("\r") + QStringLiteral("\r")
                         + QStringLiteral("Переписать?"),
                     QStringLiteral("Предупреждение!")))
        return;
    // The wait form lives until the method returns, so it covers the word processor call.
    ScopedWaitForm wait(QStringLiteral("Создается пустой шаблон - ") + fileName, QStringLiteral("Ожидайте..."),
                        wsAnimation);
    // The success message is shown only when CreateWordDocument returns true; on false, nothing
    // more is shown here.
    if (CreateWordDocument(path))
        ShowMessageBox(QStringLiteral("Шаблон - ") + fileName + QStringLiteral("\r") + QStringLiteral("Успешно создан!"),
                       QStringLiteral("Сообщение."), mkPlain);
}
