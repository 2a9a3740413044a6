/*
 * Builds the "Поиск..." form, which moves the current row of the document list as the operator
 * types. A number in Edit_NumDoc locates a document by its number; text in Edit_Name locates a
 * name that starts with it, or else one that contains it. Giving one box the focus clears the
 * other. A failed search returns to the row that was current when the form was shown. F3, Shift+F3
 * and "Найти далее" step forward or back to names containing the text, and ReportStatus, when set,
 * gets a not-found message or empty text.
 */
#include "ui/find_dialog.h"

#include "db/data_module.h"
#include "docs/documents/document_search.h"
#include "ui/widgets/ui_helpers.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {
constexpr int kNumberWidth = 47;
constexpr int kNameWidth = 337;
} // namespace

TfFinde::TfFinde(QWidget *owner)
    : TSpeedForm(owner, QStringLiteral("Поиск..."), false)
{
    setObjectName(QStringLiteral("fFinde"));
    Label6 = new QLabel(QStringLiteral("№ документа"), this);
    Edit_NumDoc = new QLineEdit(this);
    Edit_NumDoc->setObjectName(QStringLiteral("Edit_NumDoc"));
    // The number box is 47 pixels wide, or as wide as its label when the label is wider.
    Edit_NumDoc->setFixedWidth(std::max(kNumberWidth, Label6->sizeHint().width()));
    Edit_NumDoc->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label6->setBuddy(Edit_NumDoc);
    InstallNumericKeyFilter(Edit_NumDoc);

    Label7 = new QLabel(QStringLiteral("Наименование (Название)"), this);
    Edit_Name = new QLineEdit(this);
    Edit_Name->setObjectName(QStringLiteral("Edit_Name"));
    Edit_Name->setFixedWidth(kNameWidth);
    Label7->setBuddy(Edit_Name);

    LbFindeInfo = new QLabel(this);
    LbFindeInfo->setObjectName(QStringLiteral("LbFindeInfo"));
    LbFindeInfo->setAlignment(Qt::AlignCenter);
    LbFindeInfo->setWordWrap(false);
    LbFindeInfo->setMinimumWidth(kNameWidth);
    QPalette maroon = LbFindeInfo->palette();
    maroon.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
    LbFindeInfo->setPalette(maroon);
    QFont bold = LbFindeInfo->font();
    bold.setBold(true);
    LbFindeInfo->setFont(bold);
    // Tall enough for ShowFindeInfo's two lines, the number and the name, plus 4 pixels.
    LbFindeInfo->setMinimumHeight(LbFindeInfo->fontMetrics().lineSpacing() * 2 + 4);

    BtnFindNext = new QPushButton(QStringLiteral("Найти &далее"), this);
    BtnFindNext->setObjectName(QStringLiteral("BtnFindNext"));
    // Not auto-default, so Enter in a box presses OK instead of searching.
    BtnFindNext->setAutoDefault(false);
    BtnFindNext->setToolTip(QStringLiteral("Следующий документ, название которого содержит текст (F3); "
                                           "предыдущий — Shift+F3"));
    // A QShortcut works anywhere in its window by default, so F3 and Shift+F3 work from either
    // box.
    auto *next = new QShortcut(QKeySequence(Qt::Key_F3), this);
    auto *previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), this);
    connect(next, &QShortcut::activated, this, [this] { RunHandler([this] { FindNext(true); }); });
    connect(previous, &QShortcut::activated, this, [this] { RunHandler([this] { FindNext(false); }); });
    connect(BtnFindNext, &QPushButton::clicked, this, [this] { RunHandler([this] { FindNext(true); }); });

    BitBtn3 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    BitBtn3->setDefault(true);
    BitBtn3->setMinimumWidth(std::max(90, BitBtn3->sizeHint().width()));

    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(12);
    fields->addWidget(Label6, 0, 0);
    fields->addWidget(Label7, 0, 1);
    fields->addWidget(Edit_NumDoc, 1, 0);
    fields->addWidget(Edit_Name, 1, 1);

    auto *strip = new QFrame(this);
    strip->setFrameShape(QFrame::StyledPanel);
    strip->setFrameShadow(QFrame::Sunken);
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->addWidget(LbFindeInfo, 1);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(BtnFindNext);
    buttons->addWidget(BitBtn3);
    stripLayout->addLayout(buttons);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addSpacing(6);
    layout->addWidget(strip);
    setTabOrder(Edit_NumDoc, Edit_Name);
    setTabOrder(Edit_Name, BtnFindNext);
    setTabOrder(BtnFindNext, BitBtn3);

    // Focus-in on either box is seen by eventFilter, which clears the other box.
    Edit_NumDoc->installEventFilter(this);
    Edit_Name->installEventFilter(this);
    connect(Edit_NumDoc, &QLineEdit::textChanged, this, [this] { RunHandler([this] { Edit_NumDocChange(); }); });
    connect(Edit_Name, &QLineEdit::textChanged, this, [this] { RunHandler([this] { Edit_NameChange(); }); });
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::accept);
    connect(this, &TSpeedForm::Shown, this, &TfFinde::fFindeShow);
}

// The event is never consumed here; the base class's result is returned for every event.
bool TfFinde::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        // For example, entering the name box after typing "12" in the number box clears "12". That
        // clear fires textChanged with empty text, which only clears the info label.
        if (watched == Edit_NumDoc)
            Edit_NumDocEnter();
        else if (watched == Edit_Name)
            Edit_NameEnter();
    }
    return TSpeedForm::eventFilter(watched, event);
}

void TfFinde::fFindeShow()
{
    Edit_NumDoc->setFocus();
    LbFindeInfo->clear();
    // The row current at showing is remembered by its Id. When Fio is closed or empty the Id is
    // invalid, and BackToStart then does nothing.
    m_startId = m_data && m_data->Fio->Active() && !m_data->Fio->IsEmpty() ? m_data->Fio->Value(QStringLiteral("Id"))
                                                                          : QVariant();
}

void TfFinde::BackToStart()
{
    // Locates by Id; the result is ignored, so a row deleted meanwhile leaves the list where it
    // is.
    if (m_data && m_startId.isValid() && m_data->Fio->Active())
        m_data->Fio->Locate(QStringLiteral("Id"), m_startId);
}

void TfFinde::FindNext(bool forward)
{
    const QString text = Edit_Name->text();
    // With an empty name box or no data, nothing is searched and the label is left unchanged.
    if (text.isEmpty() || !m_data)
        return;
    const bool found = FindNextDocumentContaining(*m_data, text, forward);
    ShowFindeInfo(found);
    if (ReportStatus)
        ReportStatus(found ? QString() : QStringLiteral("Документ с названием, содержащим «%1», не найден").arg(text));
}

void TfFinde::Edit_NumDocEnter()
{
    Edit_Name->clear();
}

void TfFinde::Edit_NameEnter()
{
    Edit_NumDoc->clear();
}

void TfFinde::Edit_NumDocChange()
{
    LbFindeInfo->clear();
    const QString text = Edit_NumDoc->text();
    if (text.isEmpty())
        return;
    const int number = TextToInteger(text);
    // Without data the search counts as not found.
    const bool found = m_data && m_data->FindDocumentByNumber(number);
    // After a miss the list returns to the row current at showing, so a mistyped digit does not
    // leave it on an unrelated document.
    if (!found)
        BackToStart();
    ShowFindeInfo(found);
    if (ReportStatus)
        ReportStatus(found ? QString() : QStringLiteral("Документ № %1 не найден").arg(number));
}

void TfFinde::Edit_NameChange()
{
    LbFindeInfo->clear();
    const QString text = Edit_Name->text();
    if (text.isEmpty())
        return;
    // The beginning of the name first; a name that only contains the text is
    // the second choice.
    const bool found = m_data && (m_data->FindDocumentByName(text) || FindDocumentContaining(*m_data, text));
    // After a miss on both searches, the list returns to the starting row as well.
    if (!found)
        BackToStart();
    ShowFindeInfo(found);
    if (ReportStatus)
        ReportStatus(found ? QString() : QStringLiteral("Документ с названием, содержащим «%1», не найден").arg(text));
}

void TfFinde::ShowFindeInfo(bool found)
{
    if (!found || !m_data) {
        LbFindeInfo->clear();
        return;
    }
    // Two lines: the number, then the name, shortened with an ellipsis when it does not fit.
    const QString name = m_data->Fio->AsString(QStringLiteral("Name"));
    // The label's width, or its 337-pixel minimum before it is laid out, less 8 for the margins; a
    // longer name ends in an ellipsis.
    const int width = std::max(LbFindeInfo->width(), LbFindeInfo->minimumWidth()) - 8;
    const QString shown = LbFindeInfo->fontMetrics().elidedText(name, Qt::ElideRight, width);
    LbFindeInfo->setText(m_data->Fio->AsString(QStringLiteral("NPP")) + QLatin1Char('\n') + shown);
    // The tooltip holds the full name only when the shown name was shortened.
    LbFindeInfo->setToolTip(shown == name ? QString() : name);
}
