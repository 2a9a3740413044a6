/*
 * Builds a dialog that shows, as one block of plain text, the program title and version, the open
 * database, the word processor and the libraries used with their licences, plus a single OK button
 * that closes it. The constructor gathers the lines in order into a list, joins them with newlines
 * into one selectable label, and Text() gives that label's text back.
 */
#include "ui/about_dialog.h"

#include "common/app_title.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtGlobal>

QStringList LibraryLicences()
{
    // The Qt line uses qVersion(), the version of the Qt library loaded at run time, not the one
    // the program was built against.
    return {
        QStringLiteral("Qt %1 — GNU LGPL 3.0").arg(QString::fromLatin1(qVersion())),
        QStringLiteral("SQLite — общественное достояние (public domain)"),
        QStringLiteral("libpq (PostgreSQL) — лицензия PostgreSQL"),
        QStringLiteral("libzip — BSD (3 пункта)"),
        QStringLiteral("Intel ISA-L — BSD (3 пункта)"),
        QStringLiteral("LibreOffice UNO (cppu, cppuhelper, sal) — MPL 2.0"),
    };
}

TfAbout::TfAbout(const TAboutInfo &info, QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("fAbout"));
    setWindowTitle(QStringLiteral("О программе"));
    QStringList lines;
    // The empty QString after a line becomes a blank line once the list is joined with "\n".
    lines << ApplicationTitle() + QStringLiteral(", версия ") + info.version << QString();
    lines << QStringLiteral("База данных: ")
            + (info.database.isEmpty() ? QStringLiteral("не открыта") : info.database);
    lines << QStringLiteral("Текстовый процессор: ") + info.office << QString();
    lines << QStringLiteral("Используемые библиотеки и их лицензии:");
    for (const QString &library : LibraryLicences())
        lines << QStringLiteral("  ") + library;

    LbText = new QLabel(lines.join(QLatin1Char('\n')), this);
    LbText->setObjectName(QStringLiteral("LbText"));
    // Plain text, so a path or server name containing "<" or "&" is shown as written rather than
    // read as markup.
    LbText->setTextFormat(Qt::PlainText);
    LbText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    LbText->setWordWrap(false);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    BtnOk = buttons->button(QDialogButtonBox::Ok);
    BtnOk->setText(QStringLiteral("OK"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LbText);
    layout->addWidget(buttons);
    // The fixed size constraint follows from no word wrap: the dialog grows to the widest line.
    layout->setSizeConstraint(QLayout::SetFixedSize); // as large as its text, no larger
}

QString TfAbout::Text() const
{
    return LbText->text();
}
