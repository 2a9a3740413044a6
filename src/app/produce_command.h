// "ormena produce": the documents of one template written to a folder, from a
// shell and without any window. It reads the database only and never takes
// the single-instance lock, so it runs beside the interactive program.
#pragma once

#include "docs/batch/batch_production.h"
#include "docs/office/libreoffice_client.h"

#include "db/sqlite/sqlite_engine.h"

#include <QList>
#include <QString>
#include <QStringList>

class QTextStream;

// Exit codes: everything written, something failed or was written with markers
// left, a wrong parameter (the command line, or a template name or document
// number that is not there). A run stopped by a signal ends with 128 + the
// signal's number.
inline constexpr int kProduceOk = 0;
inline constexpr int kProduceFailed = 1;
inline constexpr int kProduceUsage = 2;

struct ProduceOptions {
    QString templateName;
    QList<int> documentNumbers; // --document, may be repeated; any whole number
    bool all = false;
    BatchFormat format = BatchFormat::Same;
    QString outputDir;
    QString database;           // a file or a server's connection string; empty: the program's database
    bool blankSecrets = false;  // --secret-empty
    bool help = false;
};

// The database a command works on, chosen as the program chooses it:
// --database (a file, or a server's connection string), else the server the
// environment or the settings name, else Ormena.mdb of the current folder.
// Read-only unless writable. The template folder is Shablon beside a named
// file, otherwise Shablon of the current folder. A file that is not there
// fails with BatchRequestError (a wrong parameter); other failures OrmenaError.
struct ProduceDatabase {
    std::unique_ptr<DbConnection> connection;
    QString templateDir;
};
ProduceDatabase OpenProduceDatabase(const QString &named, bool writable = false);

// Reads the arguments after "produce"; false with a Russian reason in error.
bool ParseProduceOptions(const QStringList &arguments, ProduceOptions &options, QString &error);
// The text of "ormena produce --help".
QString ProduceHelpText();

// Runs the command with the given office (headless, its own pipe and profile
// by default): one line per document and a summary on out, failures on err.
int RunProduce(const QStringList &arguments, QTextStream &out, QTextStream &err,
               const LibreOfficeSettings &office);
// The office the command starts: headless, its own pipe and profile, so the
// operator's office is never touched and nothing appears on the screen.
LibreOfficeSettings ProduceOfficeSettings();
// The dispatcher's entry: stdout and stderr, ProduceOfficeSettings.
int RunProduceCommand(const QStringList &arguments);
