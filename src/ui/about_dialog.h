// «О программе»: the version, the database in use (a file path, or the server
// without its password), the word processor found, and the libraries the
// program uses with their licences. Shows what it is given; never fails.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

struct TAboutInfo {
    QString version;
    QString database; // empty when none is open
    QString office;   // where the word processor was looked for and whether it is there
};

class TfAbout : public QDialog {
    Q_OBJECT
public:
    TfAbout(const TAboutInfo &info, QWidget *owner);

    // The text shown, "\n" between lines (for the tests and the clipboard).
    QString Text() const;

    QLabel *LbText = nullptr;
    QPushButton *BtnOk = nullptr;
};

// The libraries the program uses, one line each: name — licence.
QStringList LibraryLicences();
