// fFinde, "Поиск...": searches the current template's document list as the
// operator types, by number or by the beginning of the name (letter case
// ignored). The two boxes are alternatives: entering one empties the other. A
// found document becomes current and its number and name show below the boxes.
// A miss leaves the document that was current when the search began. "Найти
// далее" (F3, Shift+F3 back) goes on to the other names containing the text.
#pragma once

#include "ui/speed_form.h"

class QLabel;
class QLineEdit;
class QPushButton;
class TfData;

#include <QVariant>

#include <functional>

class TfFinde : public TSpeedForm {
    Q_OBJECT
public:
    explicit TfFinde(QWidget *owner);

    void BindData(TfData *data) { m_data = data; }

    QLabel *Label6 = nullptr;          // "№ документа"
    QLineEdit *Edit_NumDoc = nullptr;  // number to find
    QLabel *Label7 = nullptr;          // "Наименование (Название)"
    QLineEdit *Edit_Name = nullptr;    // beginning of the name to find
    QLabel *LbFindeInfo = nullptr;     // the found document: number, line break, name
    QPushButton *BitBtn3 = nullptr;    // OK
    QPushButton *BtnFindNext = nullptr; // "Найти далее" (F3)

    void fFindeShow();
    void Edit_NumDocEnter();
    void Edit_NameEnter();
    // Both throw the conversion error for a number box that holds no whole number.
    void Edit_NumDocChange();
    void Edit_NameChange();
    void ShowFindeInfo(bool found);
    // The next (or previous) document whose name contains the name box's text.
    void FindNext(bool forward);

    // Where the outcome of a search is told in one line (the main window's
    // status bar): empty when a document was found.
    std::function<void(const QString &)> ReportStatus;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // After a miss the document current when the search began is current again.
    void BackToStart();

    TfData *m_data = nullptr;
    QVariant m_startId;
};
