/*
 * Builds the report window around a read-only text box that holds the inspection report passed to
 * the constructor. Copying and printing both read the text back through ReportText, so they act on
 * exactly what the box shows. Printing first asks for a printer in a dialog, then lays the text
 * out in a temporary QTextDocument and prints that.
 */
#include "ui/template_report_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

TfTemplateReport::TfTemplateReport(const QString &report, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fTemplateReport"));
    setWindowTitle(QStringLiteral("Проверка шаблона"));

    MemoReport = new QPlainTextEdit(this);
    MemoReport->setObjectName(QStringLiteral("MemoReport"));
    MemoReport->setReadOnly(true);
    MemoReport->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    MemoReport->setPlainText(report);

    btnCopy = new QPushButton(QStringLiteral("Копировать"), this);
    btnCopy->setObjectName(QStringLiteral("btnCopy"));
    btnCopy->setToolTip(QStringLiteral("Скопировать отчет в буфер обмена"));
    btnPrint = new QPushButton(QStringLiteral("Печать..."), this);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // Auto-default is switched off on every button, so Enter in the window goes to btnClose, the
    // one default button, and not to whichever button last had focus.
    for (QPushButton *button : {btnCopy, btnPrint, btnClose})
        button->setAutoDefault(false);
    btnClose->setDefault(true);
    connect(btnCopy, &QPushButton::clicked, this, &TfTemplateReport::CopyReport);
    connect(btnPrint, &QPushButton::clicked, this, &TfTemplateReport::btnPrintClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnCopy);
    buttons->addWidget(btnPrint);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(MemoReport, 1);
    layout->addLayout(buttons);
    resize(640, 480);
}

QString TfTemplateReport::ReportText() const
{
    return MemoReport->toPlainText();
}

void TfTemplateReport::CopyReport()
{
    QApplication::clipboard()->setText(ReportText());
}

void TfTemplateReport::PrintReport(QPrinter &printer)
{
    QTextDocument document;
    // The document takes the box's font, so the printout uses the same face as the screen.
    // setPlainText keeps the line breaks and reads no markup in the report.
    document.setDefaultFont(MemoReport->font());
    document.setPlainText(ReportText());
    document.print(&printer);
}

void TfTemplateReport::btnPrintClick()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Печать отчета о проверке шаблона"));
    if (dialog.exec() == QDialog::Accepted)
        PrintReport(printer);
}
