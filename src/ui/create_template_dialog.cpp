/*
 * Builds the small form that asks for a template file name. It has one fixed-width edit and OK and
 * "Отмена" buttons that only accept or reject; the caller reads EditFileName. On each showing the
 * edit takes the focus with its text selected, so typing replaces any proposed name.
 */
#include "ui/create_template_dialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfCreateShablon::TfCreateShablon(QWidget *owner)
    : TSpeedForm(owner, QStringLiteral("Имя файла шаблона"), false)
{
    setObjectName(QStringLiteral("fCreateShablon"));
    EditFileName = new QLineEdit(this);
    EditFileName->setObjectName(QStringLiteral("EditFileName"));
    EditFileName->setFixedWidth(338);

    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Because Cancel is not auto-default, Enter still presses the default OK even while Cancel has
    // the focus.
    btnCancel->setAutoDefault(false);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(EditFileName);
    layout->addLayout(buttons);

    connect(this, &TSpeedForm::Shown, this, [this] {
        EditFileName->setFocus();
        EditFileName->selectAll();
    });
}
