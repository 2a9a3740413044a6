// The dialog of "Сформировать документы шаблона…": which documents (all of the
// template or those selected in the list), the target folder and the format.
// It only collects the choice; the batch itself runs in the data layer. The
// folder and the format of the last accepted run come back at the next one
// (kept per user in the settings store; a store that cannot be opened leaves
// the fields empty and keeps nothing).
#pragma once

#include "docs/batch/batch_workflow.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfBatchProduction : public QDialog {
    Q_OBJECT
public:
    // allCount documents in the template, selectedIds of them selected in the list.
    TfBatchProduction(const QString &templateName, const QString &templateExtension, int allCount,
                      const QList<int> &selectedIds, QWidget *parent = nullptr);

    BatchChoice Choice() const;

    // Runs the folder dialog: the chosen folder or an empty text. A real
    // QFileDialog unless replaced (tests script it).
    std::function<QString(QWidget *owner, const QString &start)> ChooseFolder;

    QRadioButton *rbAll = nullptr;
    QRadioButton *rbSelected = nullptr;
    QLineEdit *EditFolder = nullptr;
    QPushButton *btnFolder = nullptr;
    QComboBox *cbFormat = nullptr;
    QPushButton *btnOk = nullptr;

    void accept() override;

private:
    void RestoreChoice();
    void SaveChoice();

    QList<int> m_selectedIds;
};
