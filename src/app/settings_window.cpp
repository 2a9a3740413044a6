/*
 * Implements the main window's settings dialog, which has two check boxes (save created documents
 * in the database, fill every template through LibreOffice Writer) plus OK and Cancel.
 * LoadSettings reads the Grids key (the main window's grid columns, row lines and Fio panel width)
 * and then the Data key (both options). SaveSettings writes the same keys, on OK and again from
 * the destructor. The save-in-database box writes through to the data module at each toggle. When
 * the dialog is shown, both boxes are recorded so that Cancel can put them back.
 */
#include "app/settings_window.h"

#include "common/message_boxes.h"
#include "common/settings_store.h"
#include "db/data_module.h"
#include "docs/fill/fill_route.h"
#include "ui/main_window.h"
#include "ui/widgets/db_grid.h"
#include "ui/widgets/grid_layout_store.h"
#include "ui/widgets/ui_helpers.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Layouts are kept under the main window's class name, since both grids belong to it.
const QString kFormClass = QStringLiteral("TfMain");
const QString kGridsKey = QStringLiteral("Grids");
const QString kDataKey = QStringLiteral("Data");
constexpr int kDefaultRowLines = 2;

// Clamps a stored count to 0..10 and rounds it: 2.6 gives 3, -1 gives 0, 14 gives 10.
int RowLinesOf(double stored)
{
    return static_cast<int>(std::lround(std::clamp(stored, 0.0, 10.0)));
}

// Starts from the grid's current columns and applies them only when RestoreGridLayout reports
// success; otherwise the grid stays as it is.
void RestoreGrid(TDBGrid *grid, const QString &gridName)
{
    QList<TGridColumnLayout> columns = grid->ColumnLayouts();
    if (RestoreGridLayout(kFormClass, gridName, columns))
        grid->ApplyColumnLayouts(columns);
}

} // namespace

const QString TfSettigs::kExplanation = QStringLiteral(
    "Если флажок установлен, то после создания документа, он будет автоматически\r\n"
    "сохранен в базе данных и при следующем формировании документа Вам будет \r\n"
    "предложено открыть документ сохраненный в базе или сформировать заново.\r\n"
    "При снятом флажке экономится место на диске.");

TfSettigs::TfSettigs(TfMain *main)
    : QDialog(main, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_main(main)
{
    setObjectName(QStringLiteral("fSettigs"));
    setWindowTitle(QStringLiteral("Настройки программы"));
    setModal(true);

    PageControl1 = new QTabWidget(this);
    TabSheet1 = new QWidget;
    PageControl1->addTab(TabSheet1, QStringLiteral("Общие"));

    cb_SaveDocDB = new QCheckBox(QStringLiteral("Сохранять созданный документ в базе"), TabSheet1);
    cb_SaveDocDB->setObjectName(QStringLiteral("cb_SaveDocDB"));
    cb_SaveDocDB->setChecked(true);

    Label1 = new QLabel(QString(kExplanation).replace(QStringLiteral("\r\n"), QStringLiteral("\n")), TabSheet1);
    Label1->setWordWrap(true);
    Label1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Label1->setContentsMargins(6, 4, 6, 4);
    QPalette navy = Label1->palette();
    navy.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));
    Label1->setPalette(navy);
    // Wide enough that the text breaks only where its own line breaks are.
    int widest = 0;
    for (const QString &line : Label1->text().split(QLatin1Char('\n')))
        widest = std::max(widest, Label1->fontMetrics().horizontalAdvance(line));
    // The 12 covers the label's 6-pixel left and right contents margins.
    Label1->setMinimumWidth(widest + 2 * Label1->frameWidth() + 12 + 4);

    auto *page = new QVBoxLayout(TabSheet1);
    page->addWidget(cb_SaveDocDB);
    page->addSpacing(4);
    page->addWidget(Label1);
    cb_FillThroughWordProcessor =
        new QCheckBox(QStringLiteral("Заполнять все шаблоны через LibreOffice Writer (медленнее)"), TabSheet1);
    cb_FillThroughWordProcessor->setObjectName(QStringLiteral("cb_FillThroughWordProcessor"));
    page->addWidget(cb_FillThroughWordProcessor);
    page->addStretch();

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    for (QPushButton *button : {BitBtn1, BitBtn2})
        button->setMinimumWidth(std::max(90, button->sizeHint().width()));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(buttons);
    setMinimumSize(469, 184);
    resize(sizeHint().expandedTo(QSize(469, 184)));

    // toggled also fires on setChecked from code, so LoadSettings, SetOption and Cancel reach the
    // data module through this connection.
    connect(cb_SaveDocDB, &QCheckBox::toggled, this, [this] { cb_SaveDocDBClick(); });
    connect(cb_FillThroughWordProcessor, &QCheckBox::toggled, this,
            [](bool checked) { SetFillThroughWordProcessor(checked); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { RunHandler([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { RunHandler([this] { BitBtn2Click(); }); });
}

// Saving here as well keeps the layout even when OK was never pressed; m_main's grids and spin
// boxes must still exist when this runs.
TfSettigs::~TfSettigs()
{
    // FormDestroy: the layout and the option are written at every exit.
    RunHandler([this] { SaveSettings(); });
}

// ---------------------------------------------------------------- loading and saving

void TfSettigs::LoadSettings()
{
    SettingsKeyCloser closer;
    if (!OpenSettingsKey(kGridsKey)) {
        // Nothing is loaded; the box shows what the data module does.
        SetOption(DataModule() && DataModule()->SaveDocToDb);
        return;
    }
    LoadLayout();
    // The layout is already applied at this point, so a missing Data key loses only the two
    // options.
    if (!OpenSettingsKey(kDataKey)) {
        SetOption(DataModule() && DataModule()->SaveDocToDb);
        return;
    }
    cb_FillThroughWordProcessor->setChecked(SettingsKey()->ReadBool(QStringLiteral("FillThroughWordProcessor"), false));
    // A missing value reads as false.
    const bool saveDocToDb = SettingsKey()->ReadBool(QStringLiteral("SaveDocToDb"), false);
    cb_SaveDocDB->setChecked(saveDocToDb);
    // toggled fires only on a change, so the module is set here even when the box already held
    // this value.
    if (TfData *data = DataModule())
        data->SaveDocToDb = saveDocToDb;
}

void TfSettigs::LoadLayout()
{
    TSettingsKey *key = SettingsKey();
    RestoreGrid(m_main->GridFio, QStringLiteral("GridFio"));
    RestoreGrid(m_main->GridValue, QStringLiteral("GridValue"));

    const std::optional<double> valueRows = key->ReadDouble(QStringLiteral("ValueRow"));
    const std::optional<double> fioRows = key->ReadDouble(QStringLiteral("FioRow"));
    // Both counts must be present; if either is missing, both grids get 2 lines.
    if (valueRows && fioRows) {
        m_main->se_GridValueLines->setValue(RowLinesOf(*valueRows));
        m_main->se_GridFioLines->setValue(RowLinesOf(*fioRows));
    } else {
        m_main->se_GridValueLines->setValue(kDefaultRowLines);
        m_main->se_GridFioLines->setValue(kDefaultRowLines);
    }

    // The current width is the default, and only a positive width is applied, so a stored 0 leaves
    // the panel as it is.
    const int width = key->ReadInteger(QStringLiteral("Panel_Fio_Width"), m_main->PanelFioWidth());
    if (width > 0)
        m_main->SetPanelFioWidth(width);
}

void TfSettigs::SaveSettings()
{
    SettingsKeyCloser closer;
    // Without the Grids key nothing is written, the Data options included.
    if (!OpenSettingsKey(kGridsKey))
        return;
    SaveGridLayout(kFormClass, QStringLiteral("GridFio"), m_main->GridFio->ColumnLayouts());
    SaveGridLayout(kFormClass, QStringLiteral("GridValue"), m_main->GridValue->ColumnLayouts());
    TSettingsKey *key = SettingsKey();
    key->WriteDouble(QStringLiteral("ValueRow"), m_main->se_GridValueLines->value());
    key->WriteDouble(QStringLiteral("FioRow"), m_main->se_GridFioLines->value());
    key->WriteInteger(QStringLiteral("Panel_Fio_Width"), m_main->PanelFioWidth());
    if (OpenSettingsKey(kDataKey)) {
        SettingsKey()->WriteBool(QStringLiteral("SaveDocToDb"), cb_SaveDocDB->isChecked());
        SettingsKey()->WriteBool(QStringLiteral("FillThroughWordProcessor"), cb_FillThroughWordProcessor->isChecked());
    }
}

// ---------------------------------------------------------------- window

void TfSettigs::SetOption(bool checked)
{
    cb_SaveDocDB->setChecked(checked);
    // Called directly because setChecked emits toggled only when the state changes.
    cb_SaveDocDBClick();
}

void TfSettigs::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events (from the window system) do not record again, so Cancel returns to
    // the state at opening.
    if (!event->spontaneous())
        FormShow();
}

void TfSettigs::FormShow()
{
    SaveDocDBOnShow = cb_SaveDocDB->isChecked();
    FillThroughWordProcessorOnShow = cb_FillThroughWordProcessor->isChecked();
}

void TfSettigs::cb_SaveDocDBClick()
{
    if (TfData *data = DataModule())
        data->SaveDocToDb = cb_SaveDocDB->isChecked();
}

void TfSettigs::BitBtn1Click()
{
    SaveSettings();
    accept();
}

void TfSettigs::BitBtn2Click()
{
    // Restoring the boxes fires toggled, so the data module and the fill option go back to their
    // earlier values as well.
    cb_SaveDocDB->setChecked(SaveDocDBOnShow);
    cb_FillThroughWordProcessor->setChecked(FillThroughWordProcessorOnShow);
    QDialog::reject();
}

// Escape and the window's close button reach reject, so they take the same path as Cancel.
void TfSettigs::reject()
{
    RunHandler([this] { BitBtn2Click(); });
}
