/*
 * Lets the operator move fields between the current template's list on the left (ShablonFld) and
 * the dictionary's free fields on the right (SprField), both datasets of the shared TfData.
 * Execute reloads both lists before the window runs. Each single move writes or deletes one
 * template row and then reloads both lists, naming the row that becomes current in each. The «all»
 * buttons repeat single moves while the list they drain keeps shrinking. The two bottom buttons
 * check the template's markers against its fields and offer to add fields for markers that have
 * none.
 */
#include "ui/template_fields_window.h"

#include "common/errors.h"
#include "common/message_boxes.h"
#include "db/data_module.h"
#include "docs/inspection/template_check.h"
#include "docs/inspection/template_marker_fields.h"
#include "ui/template_report_dialog.h"
#include "ui/widgets/db_grid.h"
#include "ui/widgets/db_text.h"
#include "ui/widgets/ui_helpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The column of a template row that holds the dictionary field's ID; adding writes it and deleting
// reads it.
const QString kSprFieldId = QStringLiteral("SprField_Id");

// Makes a bold caption whose colour is set through the WindowText palette role.
QLabel *Caption(const QString &text, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// Sets Base in all three colour groups so the grid keeps its colour when the window is inactive or
// the grid is disabled.
void SetBackground(TDBGrid *grid, const QColor &colour)
{
    QPalette palette = grid->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, colour);
    grid->setPalette(palette);
}

} // namespace

namespace {

// Room for a field name of typical length, leaving the description at least 170 pixels.
int NameColumnWidth(const QFont &font)
{
    // With a measured width of 140, the name column gets 140 and the description 195; a measure
    // above 165 is cut to 165.
    return std::min(165, WidthForText(font, TypicalFieldName(), 110));
}

} // namespace

TfShablonFld::TfShablonFld(TfData *data, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_data(data)
{
    setObjectName(QStringLiteral("fShablonFld"));
    setWindowTitle(QStringLiteral("Справочник полей документа"));
    CreateComponents();
    // The designed size, or more when the captions need it (a larger font, a
    // longer translation): never a size that cuts them.
    setFixedSize(QSize(757, 513).expandedTo(minimumSizeHint()));
}

void TfShablonFld::CreateComponents()
{
    // Top line: the template whose fields are edited.
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Текущий документ"), this));
    LabelShablon = new TDBText(this);
    LabelShablon->setObjectName(QStringLiteral("LabelShablon"));
    QFont bold = LabelShablon->font();
    bold.setBold(true);
    LabelShablon->setFont(bold);
    // The label follows the Name field of the Shablon dataset.
    LabelShablon->SetDataField(m_data->Shablon, QStringLiteral("Name"));
    top->addWidget(LabelShablon, 1);

    // Left: the template's fields.
    LabelLeft = Caption(QStringLiteral("Поля принадлежащие текущему документу"), Qt::red, this);
    GridShablonFld = new TDBGrid(this);
    GridShablonFld->setObjectName(QStringLiteral("GridShablonFld"));
    GridShablonFld->SetDataSet(m_data->ShablonFld);
    // The left dataset names its columns Name and Script; the right one names them NAME and
    // SKRIPT.
    GridShablonFld->SetColumns({
        // A name is one word: its column shows it whole, the description wraps at blanks.
        GridColumn(QStringLiteral("Имя"), QStringLiteral("Name"), NameColumnWidth(font())),
        GridColumn(QStringLiteral("Описание поля"), QStringLiteral("Script"), 335 - NameColumnWidth(font())),
    });
    GridShablonFld->SetRowLines(2);
    SetBackground(GridShablonFld, Qt::white);
    auto *left = new QVBoxLayout;
    left->addWidget(LabelLeft);
    left->addWidget(GridShablonFld, 1);
    auto *leftBox = new QWidget(this);
    leftBox->setLayout(left);
    left->setContentsMargins(0, 0, 0, 0);
    // The left list has a fixed width; the right list takes the rest through its stretch factor of
    // 1.
    leftBox->setFixedWidth(361);

    // The four move buttons.
    auto makeButton = [this, &bold](const QString &text, const QString &hint, const QString &name) {
        auto *button = new QPushButton(text, this);
        button->setObjectName(name);
        button->setToolTip(hint);
        button->setFont(bold);
        // With autoDefault off, a focused button does not become the dialog's default for Enter.
        button->setAutoDefault(false);
        button->setFixedSize(29, 29);
        return button;
    };
    sbAdd = makeButton(QStringLiteral("<"), QStringLiteral("Добавить"), QStringLiteral("sbAdd"));
    sbDelete = makeButton(QStringLiteral(">"), QStringLiteral("Удалить"), QStringLiteral("sbDelete"));
    sbAddAll = makeButton(QStringLiteral("<<"), QStringLiteral("Добавить все"), QStringLiteral("sbAddAll"));
    sbDeleteAll = makeButton(QStringLiteral(">>"), QStringLiteral("Удалить все"), QStringLiteral("sbDeleteAll"));
    connect(sbAdd, &QPushButton::clicked, this, [this] { RunHandler([this] { sbAddClick(); }); });
    connect(sbDelete, &QPushButton::clicked, this, [this] { RunHandler([this] { sbDeleteClick(); }); });
    connect(sbAddAll, &QPushButton::clicked, this, [this] { RunHandler([this] { sbAddAllClick(); }); });
    connect(sbDeleteAll, &QPushButton::clicked, this, [this] { RunHandler([this] { sbDeleteAllClick(); }); });
    auto *middle = new QVBoxLayout;
    middle->setContentsMargins(2, 0, 2, 0);
    middle->addStretch();
    for (QPushButton *button : {sbAdd, sbDelete, sbAddAll, sbDeleteAll})
        middle->addWidget(button);
    middle->addStretch();
    auto *middleBox = new QWidget(this);
    middleBox->setLayout(middle);
    middleBox->setFixedWidth(33);

    // Right: the free dictionary fields, on pale blue.
    LabelRight = Caption(QStringLiteral("Поля в справочнике полей"), Qt::blue, this);
    GridSprField = new TDBGrid(this);
    GridSprField->setObjectName(QStringLiteral("GridSprField"));
    GridSprField->SetDataSet(m_data->SprField);
    GridSprField->SetColumns({
        GridColumn(QStringLiteral("Имя"), QStringLiteral("NAME"), NameColumnWidth(font())),
        GridColumn(QStringLiteral("Описание поля"), QStringLiteral("SKRIPT"), 335 - NameColumnWidth(font())),
    });
    GridSprField->SetRowLines(2);
    SetBackground(GridSprField, QColor(240, 251, 255));
    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(LabelRight);
    right->addWidget(GridSprField, 1);

    auto *lists = new QHBoxLayout;
    lists->setSpacing(0);
    lists->addWidget(leftBox);
    lists->addWidget(middleBox);
    lists->addLayout(right, 1);

    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);
    // Close only accepts and does no saving of its own.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    sbCheckTemplate = new QPushButton(QStringLiteral("Проверить шаблон"), this);
    sbCheckTemplate->setObjectName(QStringLiteral("sbCheckTemplate"));
    sbCheckTemplate->setToolTip(QStringLiteral("Сравнить маркеры шаблона со списком его полей"));
    sbAddFromTemplate = new QPushButton(QStringLiteral("Добавить поля из шаблона"), this);
    sbAddFromTemplate->setObjectName(QStringLiteral("sbAddFromTemplate"));
    sbAddFromTemplate->setToolTip(QStringLiteral("Добавить в список поля для маркеров шаблона, у которых их нет"));
    for (QPushButton *button : {sbCheckTemplate, sbAddFromTemplate})
        button->setAutoDefault(false);
    connect(sbCheckTemplate, &QPushButton::clicked, this, [this] { RunHandler([this] { sbCheckTemplateClick(); }); });
    connect(sbAddFromTemplate, &QPushButton::clicked, this,
            [this] { RunHandler([this] { sbAddFromTemplateClick(); }); });
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(sbCheckTemplate);
    bottom->addWidget(sbAddFromTemplate);
    bottom->addStretch();
    bottom->addWidget(btnClose);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(top);
    layout->addLayout(lists, 1);
    layout->addLayout(bottom);
}

int TfShablonFld::Execute()
{
    // Both lists are reloaded each time the window opens; elsewhere the argument names the row to
    // make current, and 0 names none.
    m_data->LoadTemplateFields(0);
    m_data->LoadFreeFields(0);
    return exec();
}

// Returns false without writing when the free list is closed or empty, and throws when there is no
// saved template; otherwise adds the free list's current field to the template.
bool TfShablonFld::AddSelectedField()
{
    TDataSet *freeFields = m_data->SprField;
    TDataSet *fields = m_data->ShablonFld;
    if (!freeFields->Active() || freeFields->IsEmpty())
        return false;
    // Rows with no template behind them would belong to nothing: refuse instead.
    const int templateId = m_data->CurrentTemplateId();
    if (templateId == 0)
        throw OrmenaError(QStringLiteral("Не выбран шаблон документа.\r"
                                         "Поля добавляются только к сохраненному шаблону"));
    // Read before the append so the reloaded left list can make the new row current.
    const QVariant addedId = freeFields->Value(QStringLiteral("ID"));
    fields->Append();
    try {
        fields->SetValue(QStringLiteral("Npp"), freeFields->Value(QStringLiteral("NPP")));
        fields->SetValue(kSprFieldId, addedId);
        fields->SetValue(QStringLiteral("Shablon_Id"), templateId);
        fields->Post();
    } catch (...) {
        // The left list shows only rows the database holds.
        fields->Cancel();
        // The cancelled row is dropped and the error passes to the caller.
        throw;
    }
    m_data->LoadTemplateFields(addedId.toInt());
    // The free list still holds the added field: the field after it becomes current next.
    const int next = freeFields->CurrentIndex() + 1;
    const int following = next < freeFields->RecordCount() ? freeFields->ValueAt(next, QStringLiteral("ID")).toInt() : 0;
    m_data->LoadFreeFields(following);
    return true;
}

bool TfShablonFld::DeleteSelectedField()
{
    TDataSet *fields = m_data->ShablonFld;
    if (!fields->Active() || fields->IsEmpty())
        return false;
    // Read before Delete, which removes the row it is taken from.
    const int removedId = fields->AsInteger(kSprFieldId);
    fields->Delete();
    // After Delete another row is current; its field stays current after the reload, or 0 is
    // passed when the list is now empty.
    m_data->LoadTemplateFields(fields->IsEmpty() ? 0 : fields->AsInteger(kSprFieldId));
    // The removed field is back in the free list and becomes its current row.
    m_data->LoadFreeFields(removedId);
    return true;
}

void TfShablonFld::sbAddClick()
{
    AddSelectedField();
}

void TfShablonFld::sbDeleteClick()
{
    DeleteSelectedField();
}

void TfShablonFld::sbAddAllClick()
{
    // Each pass must shorten the free list; one that does not ends the loop instead of spinning.
    int left = m_data->SprField->RecordCount();
    // With 5 free fields, each pass must leave 4, then 3 and so on; a pass that adds but leaves 5
    // stops the loop, as does AddSelectedField returning false on an empty list.
    while (AddSelectedField()) {
        const int now = m_data->SprField->RecordCount();
        if (now >= left)
            break;
        left = now;
    }
}

void TfShablonFld::sbDeleteAllClick()
{
    int left = m_data->ShablonFld->RecordCount();
    // The same guard applies to the template's list: the loop ends when the list is empty or a
    // delete does not shorten it.
    while (DeleteSelectedField()) {
        const int now = m_data->ShablonFld->RecordCount();
        if (now >= left)
            break;
        left = now;
    }
}

void TfShablonFld::sbCheckTemplateClick()
{
    // The report is built from the current template check and shown modally; nothing is written.
    const TemplateCheck check = CheckCurrentTemplate(*m_data);
    TfTemplateReport report(check.ReportText(), this);
    report.exec();
}

void TfShablonFld::sbAddFromTemplateClick()
{
    const TemplateCheck check = CheckCurrentTemplate(*m_data);
    // Only markers that have no field yet go into the plan.
    const MarkerFieldPlan plan = PlanMarkerFields(*m_data->Con, check.inspection.markersWithoutField);
    const QString caption = QStringLiteral("Добавить поля из шаблона");
    if (plan.IsEmpty()) {
        QString text = QStringLiteral("У каждого маркера шаблона уже есть поле в списке: добавлять нечего.");
        // An empty plan may still list markers too long to become fields; the message then gives
        // the name limit and those markers one per line instead of saying there is nothing to add.
        if (!plan.tooLong.isEmpty())
            text = QStringLiteral("Маркеры без полей не могут стать полями: имя поля не длиннее %1 символов.\r")
                       .arg(FieldNameLimit())
                + plan.tooLong.join(QLatin1Char('\r'));
        ShowMessageBox(text, caption, mkInformation);
        return;
    }
    // Nothing is added unless the operator answers Yes.
    if (!AskYesNo(MarkerFieldsQuestion(plan), caption))
        return;
    AddMarkerFieldsToCurrentTemplate(*m_data, plan);
}
