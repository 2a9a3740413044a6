// TfTemplateReport, the window "Проверка шаблона": the report of a template
// inspection, which the operator can read, select, copy and print.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPrinter;
class QPushButton;

class TfTemplateReport : public QDialog {
    Q_OBJECT
public:
    explicit TfTemplateReport(const QString &report, QWidget *parent = nullptr);

    QString ReportText() const;
    // Puts the whole report on the clipboard.
    void CopyReport();
    // Prints the report on printer as it stands.
    void PrintReport(QPrinter &printer);

    QPlainTextEdit *MemoReport = nullptr;
    QPushButton *btnCopy = nullptr;
    QPushButton *btnPrint = nullptr;
    QPushButton *btnClose = nullptr;

private:
    // Asks for the printer and prints.
    void btnPrintClick();
};
