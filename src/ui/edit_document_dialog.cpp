/*
 * Builds the "Редактирование..." form, whose two data-aware edits write NPP and Name into the
 * current Fio row once BindData binds them. OK calls the data module's SaveDocument and closes the
 * form. The form stays open only when a refused save leaves the row in edit or insert. "Отмена",
 * Esc and the window's close button all reach BitBtn2Click, which cancels a pending row and
 * closes. After either button, the focus goes back to DocumentGrid when one is set.
 */
#include "ui/edit_document_dialog.h"

#include "db/data_module.h"
#include "ui/widgets/db_edit.h"
#include "ui/widgets/ui_helpers.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kNameWidth = 444;
constexpr int kNameLength = 250; // the Name column of Fio holds up to 250 characters
} // namespace

TfEditFio::TfEditFio(QWidget *owner)
    : TSpeedForm(owner, QStringLiteral("Редактирование..."), false)
{
    setObjectName(QStringLiteral("fEditFio"));
    Label1 = new QLabel(QStringLiteral("№ документа"), this);
    Label2 = new QLabel(QStringLiteral("Наименование (Название)"), this);
    dbEdit_Npp = new TDBEdit(this);
    dbEdit_Npp->setObjectName(QStringLiteral("dbEdit_Npp"));
    dbEdit_Npp->SetIntegerField(true, true); // negative numbers are valid document numbers
    // The width fits nine digits plus 16 pixels for the frame and margins.
    dbEdit_Npp->setFixedWidth(dbEdit_Npp->fontMetrics().horizontalAdvance(QStringLiteral("000000000")) + 16);
    dbEdit_Npp->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    DBEditEh4 = new TDBEdit(this);
    DBEditEh4->setObjectName(QStringLiteral("DBEditEh4"));
    DBEditEh4->SetFieldLimit(kNameLength);
    DBEditEh4->setFixedWidth(kNameWidth);
    Label1->setBuddy(dbEdit_Npp);
    Label2->setBuddy(DBEditEh4);
    InstallEnterAsTab(dbEdit_Npp);
    InstallEnterAsTab(DBEditEh4);

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Отмена"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    for (QPushButton *button : {BitBtn1, BitBtn2})
        button->setMinimumWidth(std::max(90, button->sizeHint().width()));

    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(12);
    fields->addWidget(Label1, 0, 0);
    fields->addWidget(Label2, 0, 1);
    fields->addWidget(dbEdit_Npp, 1, 0);
    fields->addWidget(DBEditEh4, 1, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    setTabOrder(dbEdit_Npp, DBEditEh4);
    setTabOrder(DBEditEh4, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { RunHandler([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { RunHandler([this] { BitBtn2Click(); }); });
    connect(this, &TSpeedForm::Shown, this, &TfEditFio::FormShow);
}

void TfEditFio::BindData(TfData *data)
{
    m_data = data;
    // Null data unbinds both edits by passing a null data set.
    dbEdit_Npp->SetDataField(data ? data->Fio : nullptr, QStringLiteral("NPP"));
    DBEditEh4->SetDataField(data ? data->Fio : nullptr, QStringLiteral("Name"));
}

// Connected to Shown, so it runs on every showing; whether the number edit is enabled is decided
// outside this form.
void TfEditFio::FormShow()
{
    // A new document starts at its proposed number, an existing one at its name.
    if (dbEdit_Npp->isEnabled())
        dbEdit_Npp->setFocus();
    else
        DBEditEh4->setFocus();
}

void TfEditFio::BitBtn1Click()
{
    // OK closes the box whatever happens inside, except when a save refused by
    // a read-only database kept the typed text: it stays to be copied.
    struct CloseWithOk {
        TfEditFio *form;
        bool keepOpen = false;
        // The destructor runs on every way out of BitBtn1Click: the early return without data, a
        // normal end and a rethrown exception alike. In each case the form closes as Accepted
        // unless keepOpen was set.
        ~CloseWithOk()
        {
            if (!keepOpen)
                form->done(QDialog::Accepted);
        }
    } closer{this};
    // With no data bound, nothing is saved, yet the form still closes as accepted.
    if (!m_data)
        return;
    try {
        const bool saved = m_data->SaveDocument();
        // The grid gets the focus only after a successful save.
        if (saved && DocumentGrid)
            DocumentGrid->setFocus();
        // If a refused save leaves Fio in dsEdit, the form stays open with the typed text. If the
        // row is no longer in edit or insert after a refused save, the form closes as accepted.
        closer.keepOpen = !saved && (m_data->Fio->State() == dsEdit || m_data->Fio->State() == dsInsert);
    } catch (...) {
        // An error SaveDocument does not report itself: the input is dropped as for a refused post.
        m_data->CancelDocument();
        // After the rethrow, the closer's destructor still closes the form during unwinding.
        throw;
    }
}

void TfEditFio::BitBtn2Click()
{
    struct CloseWithCancel {
        TfEditFio *form;
        // Calls QDialog::reject directly, because the overridden reject would run BitBtn2Click
        // again.
        ~CloseWithCancel() { form->QDialog::reject(); }
    } closer{this};
    if (m_data) {
        // Only a pending edit or insert is cancelled; a row that is merely being browsed is left
        // untouched.
        const TDataSetState state = m_data->Fio->State();
        if (state == dsEdit || state == dsInsert)
            m_data->CancelDocument();
    }
    if (DocumentGrid)
        DocumentGrid->setFocus();
}

void TfEditFio::reject()
{
    // Esc and closing the window go through the same handler as the "Отмена" button.
    RunHandler([this] { BitBtn2Click(); });
}
