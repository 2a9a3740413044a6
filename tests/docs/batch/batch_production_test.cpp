// Batch production through the real office: every demonstration template to
// its own format and to PDF (read back with pdftotext), cancelling halfway,
// failing documents and a damaged template in a batch, name clashes, the
// window command with its one secret-fields question and its cancel button,
// saving one document as PDF over a chosen file (on a full disk too), and the
// command line run beside the interactive program.
#include "office_fixture.h"

#include "app/produce_command.h"
#include "app/single_instance.h"
#include "common/file_utils.h"
#include "common/message_box_presenter.h"
#include "common/saved_file_notice.h"
#include "common/wait_form.h"
#include "db/data_module.h"
#include "db/sqlite/sqlite_engine.h"
#include "docs/batch/batch_file_names.h"
#include "docs/batch/batch_production.h"
#include "docs/batch/batch_source.h"
#include "docs/batch/batch_workflow.h"
#include "docs/office/word_application.h"
#include "support/small_tmpfs.h"
#include "support/sql_helpers.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <iostream>

namespace {

// The demonstration template that most tests run. The demo data gives it six documents, as the
// cancel test asserts.
const QString kSupply = QStringLiteral("Договор поставки");

QString DemoBuildDir()
{
    // The demo folder is one level above the test binary's folder. The ormena-demo target puts the
    // database and the Shablon template folder there.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../demo"));
}

// Reads a PDF's text back through the external pdftotext tool, written to standard output as
// UTF-8. After 60 seconds without finishing, or on a nonzero exit, the result starts with
// "<pdftotext" and carries the tool's stderr, which callers assert against.
QString PdfText(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("<pdftotext failed: %1>").arg(QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// pdftotext joins a word hyphenated at a line end without its hyphen, and the
// layout breaks lines anywhere: blanks and hyphens are left out of comparisons.
QString WithoutBlanks(QString text)
{
    // The pattern is static so it is compiled once. It strips whitespace, ASCII hyphens, U+2010
    // and soft hyphens, so "sup-\nply" and "supply" compare equal.
    static const QRegularExpression blanks(QStringLiteral("[\\s\\-\u2010\u00AD]+"));
    return text.remove(blanks);
}

QByteArray FileHash(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened hashes to an empty array, so two unreadable paths compare
    // equal.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

QStringList FilesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

class BatchProductionTest : public OfficeTest {
protected:
    void SetUp() override
    {
        // Each test works on its own copies of the demo templates and database inside the
        // workspace, so it may damage or change them without affecting other tests. The database
        // copy is set to owner read-write before the connection opens it.
        OfficeTest::SetUp();
        ASSERT_TRUE(QFileInfo::exists(DemoBuildDir() + QStringLiteral("/OrmenaDemo.mdb")))
            << "build the ormena-demo target first: " << DemoBuildDir().toStdString();
        for (const QFileInfo &file : QDir(DemoBuildDir() + QStringLiteral("/Shablon")).entryInfoList(QDir::Files))
            ASSERT_TRUE(QFile::copy(file.absoluteFilePath(), templateDir + QLatin1Char('/') + file.fileName()));
        database = workspace->File(QStringLiteral("Ormena.mdb"));
        ASSERT_TRUE(QFile::copy(DemoBuildDir() + QStringLiteral("/OrmenaDemo.mdb"), database));
        QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner);
        connection.SetConnectionString(QStringLiteral("Data Source=") + database);
        connection.Open();
        // outDir is only a path at this point: SetUp does not create it, and tests compare against
        // it as the producer's output folder.
        outDir = workspace->File(QStringLiteral("out"));
    }

    void TearDown() override
    {
        connection.Close();
        OfficeTest::TearDown();
    }

    // Builds a batch over every document of the named template as BatchSource lists them. The
    // template path is built from the copied template folder and the looked-up entry.
    BatchRequest RequestFor(const QString &templateName, BatchFormat format)
    {
        BatchSource source(connection);
        const BatchTemplate entry = source.TemplateByName(templateName);
        BatchRequest request;
        request.templatePath = BatchTemplatePath(templateDir, entry);
        request.documents = source.Documents(entry.id);
        request.outputDir = outDir;
        request.format = format;
        return request;
    }

    // The trimmed names from the field dictionary table. Tests search for each name prefixed by
    // '&' to detect a marker left unreplaced.
    QStringList Dictionary()
    {
        QStringList names;
        auto query = connection.Prepare(QStringLiteral("SELECT Name FROM SprField"));
        while (query->Next())
            names << query->Value(0).toString().trimmed();
        return names;
    }

    QStringList LeftInTemp() const
    {
        // The working files a batch may leave in the private temp folder, matched by the batch_*
        // pattern. Each test expects this list to be empty after its runs.
        return QDir(GetTempDir()).entryList({QStringLiteral("batch_*")}, QDir::Files);
    }

    QString database;
    SqliteConnection connection;
    QString outDir;
};

} // namespace

TEST_F(BatchProductionTest, EveryDemoTemplateToItsFormatAndPdfWithEveryMarkerReplaced)
{
    // A document stored with its record must be neither read nor changed.
    const int storedId = QueryScalar(connection, QStringLiteral("SELECT min(Id) FROM Fio")).toInt();
    // A stored document is written into the lowest Id record first. The hash is taken only after
    // the connection is closed, so the comparison at the end covers only what the batch does. The
    // database is then reopened with Mode=Read.
    RunSql(connection, QStringLiteral("UPDATE Fio SET Doc = ? WHERE Id = ?"),
           {QByteArray("stored document"), storedId});
    connection.Close();
    const QByteArray before = FileHash(database);
    connection.SetConnectionString(QStringLiteral("Data Source=") + database + QStringLiteral(";Mode=Read"));
    connection.Open();

    const QStringList names = Dictionary();
    BatchSource source(connection);
    WordProcessor &word = GetWordApplication();
    // One producer and one word processor serve every template in turn. State carried over from
    // one run would therefore show up in a later template's results.
    BatchProducer producer(source, word);
    auto templates = connection.Prepare(QStringLiteral("SELECT Name FROM Shablon ORDER BY Name"));
    int templateCount = 0;
    int documentCount = 0;
    while (templates->Next()) {
        const QString templateName = templates->Value(0).toString();
        SCOPED_TRACE(templateName.toStdString());
        ++templateCount;
        BatchRequest request = RequestFor(templateName, BatchFormat::Both);
        // Each template writes into its own numbered subfolder (outDir/1, outDir/2, ...). This
        // keeps file counts per template separate and stops identical stems from different
        // templates from clashing.
        request.outputDir = outDir + QStringLiteral("/%1").arg(templateCount);
        const QString extension = QFileInfo(request.templatePath).suffix().toLower();
        const BatchSummary summary = producer.Run(request);
        ASSERT_EQ(summary.Failed(), 0) << summary.Text().toStdString();
        ASSERT_EQ(summary.Written(), request.documents.size());
        ASSERT_FALSE(request.documents.isEmpty());
        // BatchFormat::Both writes two files per document: one in the template's own format and
        // one PDF.
        EXPECT_EQ(FilesIn(request.outputDir).size(), 2 * request.documents.size());

        for (const BatchItem &item : summary.items) {
            SCOPED_TRACE(item.document.name.toStdString());
            const QString stem = SafeFileStem(item.document.number, item.document.name);
            // The expected pair is the safe stem of number and name, first with the template's
            // lowercased suffix and then with .pdf, in that order.
            ASSERT_EQ(item.files,
                      QStringList({request.outputDir + QLatin1Char('/') + stem + QLatin1Char('.') + extension,
                                   request.outputDir + QLatin1Char('/') + stem + QStringLiteral(".pdf")}));
            EXPECT_EQ(FormatOf(item.files.at(0)), extension);
            const QString same = ReadText(word, item.files.at(0));
            const QString pdf = PdfText(item.files.at(1));
            ASSERT_FALSE(pdf.startsWith(QStringLiteral("<pdftotext"))) << pdf.toStdString();
            // No '&' followed by any dictionary field name may remain in either file, ignoring
            // case.
            for (const QString &name : names) {
                EXPECT_FALSE(same.contains(QLatin1Char('&') + name, Qt::CaseInsensitive)) << name.toStdString();
                EXPECT_FALSE(pdf.contains(QLatin1Char('&') + name, Qt::CaseInsensitive)) << name.toStdString();
            }
            // Every value of the document is in both files.
            const QString flatPdf = WithoutBlanks(pdf);
            const QString flatSame = WithoutBlanks(same);
            int checked = 0;
            // Values that are empty after stripping blanks and hyphens are skipped. Each word of a
            // value must appear in the flattened PDF text, and the whole flattened value must
            // appear in the same-format text.
            for (const BatchValue &value : source.Values(item.document.id)) {
                const QString expected = WithoutBlanks(value.value);
                if (expected.isEmpty())
                    continue;
                ++checked;
                // A table cell that runs onto the next page comes out of the PDF in
                // pieces, so each word of a value is looked for there.
                for (const QString &word : value.value.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                    EXPECT_TRUE(flatPdf.contains(WithoutBlanks(word)))
                        << value.field.toStdString() << " = " << value.value.toStdString();
                EXPECT_TRUE(flatSame.contains(expected)) << value.field.toStdString();
            }
            // More than three non-empty values per document shows that the value check actually
            // ran on real data.
            EXPECT_GT(checked, 3);
            ++documentCount;
        }
    }
    // The demo data holds six templates with 32 documents in all, so any change to the demo data
    // changes these counts.
    EXPECT_EQ(templateCount, 6);
    EXPECT_EQ(documentCount, 32);
    EXPECT_TRUE(LeftInTemp().isEmpty()) << LeftInTemp().join(QLatin1Char(' ')).toStdString();
    // The connection is closed before hashing so the file on disk is final.
    connection.Close();
    EXPECT_EQ(FileHash(database), before) << "the batch changed the database";
}

TEST_F(BatchProductionTest, CancelHalfwayKeepsWhatWasWrittenAndSaysWhatWasLeftOut)
{
    const BatchRequest request = RequestFor(kSupply, BatchFormat::Same);
    ASSERT_EQ(request.documents.size(), 6);
    BatchSource source(connection);
    BatchProducer producer(source, GetWordApplication());
    QList<int> asked;
    // The callback is asked before each document with its index and returns whether to go on. It
    // returns false at index 3, so indices 0 to 3 are asked, documents 0 to 2 are written and 3 to
    // 5 count as skipped.
    const BatchSummary summary = producer.Run(request, [&asked](int index, const BatchDocument &) {
        asked << index;
        return index < 3;
    });
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(asked, QList<int>({0, 1, 2, 3}));
    EXPECT_EQ(summary.Written(), 3);
    EXPECT_EQ(summary.Failed(), 0);
    EXPECT_EQ(summary.Skipped(), 3);
    EXPECT_EQ(FilesIn(outDir).size(), 3);
    const QString text = summary.Text();
    // The summary text opens with the cancellation line ended by '\r', then gives written-of-total
    // and the number of documents left out by the cancel.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Формирование прервано.\r"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Сформировано документов: 3 из 6.")));
    EXPECT_TRUE(text.contains(QStringLiteral("Не сформировано из-за прерывания: 3.")));
    EXPECT_TRUE(LeftInTemp().isEmpty());
}

TEST_F(BatchProductionTest, AFailingDocumentInTheMiddleDoesNotStopTheBatch)
{
    BatchRequest request = RequestFor(kSupply, BatchFormat::Both);
    const BatchDocument broken = request.documents.at(2);
    // Deleting every value row of the third document makes only that one fail. It gets the
    // missing-field-list error and no files, while the fourth still gets both, so the folder holds
    // 5 × 2 = 10 files.
    RunSql(connection, QStringLiteral("DELETE FROM FioValue WHERE Fio_Id = ?"), {broken.id});

    BatchSource source(connection);
    BatchProducer producer(source, GetWordApplication());
    const BatchSummary summary = producer.Run(request);
    ASSERT_EQ(summary.items.size(), 6);
    EXPECT_EQ(summary.Written(), 5);
    EXPECT_EQ(summary.Failed(), 1);
    EXPECT_FALSE(summary.cancelled);
    EXPECT_EQ(summary.items.at(2).error, QStringLiteral("Формирование документа не возможно\r"
                                                         "нет списка полей данных для выбранного документа!"));
    EXPECT_TRUE(summary.items.at(2).files.isEmpty());
    EXPECT_EQ(summary.items.at(3).files.size(), 2);
    EXPECT_EQ(FilesIn(outDir).size(), 10);
    // The summary names the failed document by number and name in front of its error.
    EXPECT_TRUE(summary.Text().contains(QStringLiteral("№ %1 %2: Формирование документа не возможно")
                                            .arg(broken.number, broken.name)))
        << summary.Text().toStdString();
}

TEST_F(BatchProductionTest, ADamagedTemplateFailsEachDocumentWithTheOfficesReasonAndLeavesNothingBehind)
{
    // Between two good batches, as in a run over several templates.
    BatchSource source(connection);
    BatchProducer producer(source, GetWordApplication());
    BatchRequest good = RequestFor(kSupply, BatchFormat::Pdf);
    // The good batch keeps only the first document, PDF only, and serves as a one-file check
    // before and after the damaged run.
    good.documents = good.documents.mid(0, 1);
    good.outputDir = outDir + QStringLiteral("/before");
    ASSERT_EQ(producer.Run(good).Written(), 1);

    const QString damaged = templateDir + QStringLiteral("/damaged.docx");
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes start with the zip signature and then plain text, so the file looks like a package
    // but holds no document.
    file.write(QByteArray("PK\x03\x04 this is no word-processor document", 40));
    file.close();
    BatchRequest bad = RequestFor(kSupply, BatchFormat::Both);
    bad.templatePath = damaged;
    // With three documents on the damaged template, each fails with a non-empty reason. Nothing
    // reaches outDir and no batch_* working file is left behind.
    bad.documents = bad.documents.mid(0, 3);
    const BatchSummary summary = producer.Run(bad);
    EXPECT_EQ(summary.items.size(), 3);
    EXPECT_EQ(summary.Failed(), 3);
    for (const BatchItem &item : summary.items)
        EXPECT_FALSE(item.error.trimmed().isEmpty());
    EXPECT_TRUE(FilesIn(outDir).isEmpty());
    EXPECT_TRUE(LeftInTemp().isEmpty()) << LeftInTemp().join(QLatin1Char(' ')).toStdString();

    // A good run into a fresh folder afterwards shows the producer and office still work after the
    // failures.
    good.outputDir = outDir + QStringLiteral("/after");
    EXPECT_EQ(producer.Run(good).Written(), 1);
}

TEST_F(BatchProductionTest, NameClashesGetASuffixAndNothingIsReplaced)
{
    BatchRequest request = RequestFor(kSupply, BatchFormat::Both);
    const BatchDocument first = request.documents.at(0);
    const QString stem = SafeFileStem(first.number, first.name);
    QDir().mkpath(outDir);
    // Only the PDF name is taken: the pair moves to the next free name together.
    QFile existing(outDir + QLatin1Char('/') + stem + QStringLiteral(".pdf"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    // The same document twice gives two names as well.
    request.documents = {first, first};

    BatchSource source(connection);
    BatchProducer producer(source, GetWordApplication());
    // The first document's PDF name is already taken, so both of its files move to " (2)". The
    // repeated document then takes " (3)", because one free number is chosen for the whole pair.
    const BatchSummary summary = producer.Run(request);
    ASSERT_EQ(summary.Written(), 2) << summary.Text().toStdString();
    EXPECT_EQ(summary.items.at(0).files,
              QStringList({outDir + QLatin1Char('/') + stem + QStringLiteral(" (2).docx"),
                           outDir + QLatin1Char('/') + stem + QStringLiteral(" (2).pdf")}));
    EXPECT_EQ(summary.items.at(1).files,
              QStringList({outDir + QLatin1Char('/') + stem + QStringLiteral(" (3).docx"),
                           outDir + QLatin1Char('/') + stem + QStringLiteral(" (3).pdf")}));
    QFile kept(existing.fileName());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    // The folder ends with five files: the kept PDF plus two pairs.
    EXPECT_EQ(FilesIn(outDir).size(), 5);
}

TEST_F(BatchProductionTest, WindowCommandAsksTheSecretQuestionOnceAndItsCancelButtonStopsTheBatch)
{
    // The test's own connection is closed so that TfData opens the database itself.
    connection.Close();
    TfData module;
    module.ProgramDir = workspace->path();
    module.TemplateDir = templateDir;
    module.TempDocPath = GetTempDir() + QStringLiteral("/tmp.doc");
    {
        // Opening the database must show no message box. ScriptedMessageBoxes records every box
        // shown while it lives.
        ScriptedMessageBoxes quiet;
        module.OpenDatabase(false);
        ASSERT_TRUE(quiet.Shown().isEmpty());
    }
    ASSERT_TRUE(module.Shablon->Locate(QStringLiteral("Name"), kSupply));
    module.LoadDocuments(0);
    ASSERT_EQ(module.Fio->RecordCount(), 6);
    // The record position is kept to check afterwards that producing the selection leaves the
    // current document where it was.
    const int current = module.Fio->RecNo();

    BatchChoice choice;
    choice.outputDir = outDir;
    choice.format = BatchFormat::Same;
    choice.selectedOnly = true;
    // Only the documents whose ids sit at rows 1 and 4 are selected, so exactly two are produced.
    choice.selectedIds = {module.Fio->ValueAt(1, QStringLiteral("Id")).toInt(),
                          module.Fio->ValueAt(4, QStringLiteral("Id")).toInt()};
    {
        ScriptedMessageBoxes boxes;
        boxes.SetNextAnswer(QMessageBox::Yes); // leave secret fields empty
        const BatchSummary summary = ProduceTemplateDocuments(module, choice);
        EXPECT_EQ(summary.Written(), 2);
        // Exactly two boxes appear: the secret-fields question, asked once for the whole batch,
        // then the summary under the batch caption.
        ASSERT_EQ(boxes.Shown().size(), 2);
        EXPECT_EQ(boxes.Shown().at(0).text, QStringLiteral("Формировать Секретные поля в документе пустыми ?"));
        EXPECT_EQ(boxes.Shown().at(1).caption, QStringLiteral("Формирование документов"));
        EXPECT_TRUE(boxes.Shown().at(1).text.contains(QStringLiteral("Сформировано документов: 2 из 2.")));
    }
    EXPECT_EQ(module.Fio->RecNo(), current) << "the batch moved the current document";

    // The operator presses "Отмена (Esc)" in the wait window and confirms.
    choice.selectedOnly = false;
    choice.outputDir = outDir + QStringLiteral("/all");
    bool clicked = false;
    // A zero-interval timer fires whenever events are processed during the batch. It clicks the
    // wait window's cancel button once it is visible, and clicked limits this to a single click.
    QTimer presser;
    QObject::connect(&presser, &QTimer::timeout, [&clicked] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *wait = qobject_cast<TWaitForm *>(widget);
            if (!clicked && wait && wait->isVisible() && wait->cancelButton()->isVisible()) {
                clicked = true;
                wait->cancelButton()->click();
            }
        }
    });
    presser.start(0);
    // Scripted answers are used in order: No to the secret-fields question, then Yes to the
    // confirmation that the cancel raises.
    ScriptedMessageBoxes boxes;
    boxes.SetNextAnswer(QMessageBox::No);  // secret fields
    boxes.SetNextAnswer(QMessageBox::Yes); // "Прервать операцию?"
    const BatchSummary summary = ProduceTemplateDocuments(module, choice);
    presser.stop();
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(summary.cancelled);
    EXPECT_LT(summary.Written(), 6);
    // The folder holds exactly as many files as the summary reports written.
    EXPECT_EQ(FilesIn(choice.outputDir).size(), summary.Written());
    // Three boxes appear: the secret-fields question, the abort confirmation, and the summary that
    // begins with the cancellation line.
    ASSERT_EQ(boxes.Shown().size(), 3);
    EXPECT_EQ(boxes.Shown().at(1).text, QStringLiteral("Прервать операцию?"));
    EXPECT_TRUE(boxes.Shown().at(2).text.startsWith(QStringLiteral("Формирование прервано.")));
}

TEST_F(BatchProductionTest, SaveDocumentAsPdfReplacesOnlyOnSuccess)
{
    connection.Close();
    TfData module;
    module.ProgramDir = workspace->path();
    module.TemplateDir = templateDir;
    module.TempDocPath = GetTempDir() + QStringLiteral("/tmp.doc");
    {
        ScriptedMessageBoxes quiet;
        module.OpenDatabase(false);
    }
    ASSERT_TRUE(module.Shablon->Locate(QStringLiteral("Name"), kSupply));
    module.LoadDocuments(0);
    const QString target = workspace->File(QStringLiteral("договор.pdf"));
    {
        // The command ends with a message naming the file; its «Открыть папку»
        // opens the folder that holds it (recorded here, nothing is started).
        QList<QUrl> opened;
        // InstallFolderOpener returns the opener it replaces. That opener is put back right after
        // the save so later code opens folders as before.
        const FolderOpener previous = InstallFolderOpener([&opened](const QUrl &folder) {
            opened.append(folder);
            return true;
        });
        ScriptedMessageBoxes boxes;
        // No answers the secret-fields question. Open answers the saved-file notice and triggers
        // the recorded opener.
        boxes.SetNextAnswer(QMessageBox::No);
        boxes.SetNextAnswer(QMessageBox::Open);
        const bool saved = SaveDocumentAsPdf(module, target);
        InstallFolderOpener(previous);
        ASSERT_TRUE(saved);
        ASSERT_EQ(boxes.Shown().size(), 2);
        const MessageBoxRequest &notice = boxes.Shown().at(1);
        EXPECT_EQ(notice.text, QStringLiteral("Документ сохранён в PDF:\r") + target);
        EXPECT_TRUE(notice.buttons.testFlag(QMessageBox::Open));
        EXPECT_TRUE(notice.buttonTexts.contains(qMakePair(QMessageBox::Open, QStringLiteral("Открыть папку"))));
        // The opener receives the folder holding the PDF, as a local file URL, not the PDF itself.
        EXPECT_EQ(opened, QList<QUrl>({QUrl::fromLocalFile(workspace->path())}));
    }
    // The PDF carries the current document's NPP and no '&' marker.
    EXPECT_TRUE(PdfText(target).contains(module.Fio->AsString(QStringLiteral("NPP"))));
    EXPECT_FALSE(PdfText(target).contains(QLatin1Char('&')));
    // The saved PDF has no group or other read bits.
    EXPECT_EQ(QFileInfo(target).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // The chosen file on a full disk: the new PDF does not fit even in the
    // room the old one takes, and the old one stays whole.
    SmallTmpfs full(workspace->File(QStringLiteral("full")), 64);
    if (full.Mounted()) {
        const QString chosen = full.path() + QStringLiteral("/договор.pdf");
        // The old file is just over 4000 bytes and is written before the disk is filled. A failed
        // save must leave it byte for byte.
        const QByteArray old = "%PDF-1.4 old " + QByteArray(4000, 'o');
        {
            QFile file(chosen);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(old), old.size());
        }
        ASSERT_TRUE(full.Fill());
        ScriptedMessageBoxes boxes;
        boxes.SetNextAnswer(QMessageBox::No);
        EXPECT_FALSE(SaveDocumentAsPdf(module, chosen));
        ASSERT_EQ(boxes.Shown().size(), 2);
        EXPECT_TRUE(boxes.Shown().at(1).text.startsWith(QStringLiteral("Не удалось сохранить документ в PDF")));
        EXPECT_TRUE(boxes.Shown().at(1).text.contains(QStringLiteral("На диске недостаточно места")))
            << boxes.Shown().at(1).text.toStdString();
        QFile kept(chosen);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "the chosen file was deleted and nothing came in its place";
        EXPECT_EQ(kept.readAll(), old);
        // Hidden entries are counted too, so a leftover hidden working file beside the old PDF
        // would change the count.
        EXPECT_EQ(QDir(full.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    } else {
        // The line copies gtest's output column so it lines up with the test log.
        std::printf("[          ] full disk case left out: %s\n", qPrintable(full.Reason()));
    }

    // A template gone bad: the box says why and the PDF already there stays.
    const QByteArray previous = FileHash(target);
    // The template file named in the current Shablon record is overwritten with bytes that are not
    // a document. The save must fail with its box and leave the target's hash unchanged.
    QFile broken(templateDir + QLatin1Char('/') + module.Shablon->AsString(QStringLiteral("Shablon")).trimmed());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("garbage");
    broken.close();
    ScriptedMessageBoxes boxes;
    boxes.SetNextAnswer(QMessageBox::No);
    EXPECT_FALSE(SaveDocumentAsPdf(module, target));
    ASSERT_EQ(boxes.Shown().size(), 2);
    EXPECT_TRUE(boxes.Shown().at(1).text.startsWith(QStringLiteral("Не удалось сохранить документ в PDF")));
    EXPECT_EQ(FileHash(target), previous);
}

TEST_F(BatchProductionTest, CommandLineRunsBesideTheInteractiveProgramAndReportsFailures)
{
    // The interactive program holds its lock (here, or the user's own running
    // copy does) and its connection to the same file.
    QLockFile running(TOneProgram::LockPath(QStringLiteral("Ormena")));
    running.setStaleLockTime(0);
    if (!running.tryLock(0))
        std::cout << "the user's own Ormena runs: its lock is held\n";
    ASSERT_GT(QueryScalar(connection, QStringLiteral("SELECT count(*) FROM Fio")).toInt(), 0);

    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    // The template is named in different case from the stored name. Documents 2 and 5 are given in
    // the separate and the "=" argument forms.
    const QStringList arguments = {QStringLiteral("--template"), QStringLiteral("договор ПОСТАВКИ"),
                                   QStringLiteral("--document"), QStringLiteral("2"),
                                   QStringLiteral("--document=5"), QStringLiteral("--format"), QStringLiteral("pdf"),
                                   QStringLiteral("--out"), outDir};
    // RunProduce runs in-process with the test office settings and writes its report into the two
    // strings.
    EXPECT_EQ(RunProduce(arguments, out, err, TestOfficeSettings()), kProduceOk) << errText.toStdString();
    const QStringList lines = outText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 4) << outText.toStdString();
    // Each document line starts with "[i/n] № number ", in the order the documents were given.
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("[1/2] № 2 "))) << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("[2/2] № 5 "))) << lines.at(1).toStdString();
    EXPECT_TRUE(outText.contains(QStringLiteral("Сформировано документов: 2 из 2.")));
    const QStringList files = FilesIn(outDir);
    ASSERT_EQ(files.size(), 2);
    // FilesIn sorts by name, so the first file is the one whose stem starts with document number
    // 2.
    EXPECT_TRUE(files.at(0).startsWith(QStringLiteral("2 ")) && files.at(0).endsWith(QStringLiteral(".pdf")));
    EXPECT_TRUE(errText.isEmpty()) << errText.toStdString();

    // A document without values fails, the rest is written, the exit code says so.
    RunSql(connection, QStringLiteral("DELETE FROM FioValue WHERE Fio_Id = (SELECT Id FROM Fio WHERE NPP = 3 AND "
                                      "Shablon_Id = (SELECT Id FROM Shablon WHERE Name = ?))"),
           {kSupply});
    outText.clear();
    const QString second = workspace->File(QStringLiteral("second"));
    // With --all, five of six documents are written and one fails, which the exit code reports as
    // kProduceFailed.
    EXPECT_EQ(RunProduce({QStringLiteral("--template"), kSupply, QStringLiteral("--all"), QStringLiteral("--format"),
                          QStringLiteral("same"), QStringLiteral("--out"), second},
                         out, err, TestOfficeSettings()),
              kProduceFailed);
    EXPECT_TRUE(outText.contains(QStringLiteral("№ 3 ")) && outText.contains(QStringLiteral("ОШИБКА: Формирование документа не возможно")))
        << outText.toStdString();
    EXPECT_TRUE(outText.contains(QStringLiteral("Сформировано документов: 5 из 6.")));
    EXPECT_EQ(FilesIn(second).size(), 5);

    // A number the template has no document with is a wrong parameter, said before anything is written.
    errText.clear();
    const QString third = workspace->File(QStringLiteral("third"));
    // Number 99 is not among the template's documents. This is reported as a usage error before
    // anything is written, so the output folder is never created.
    EXPECT_EQ(RunProduce({QStringLiteral("--template"), kSupply, QStringLiteral("--document"), QStringLiteral("99"),
                          QStringLiteral("--format"), QStringLiteral("both"), QStringLiteral("--out"), third},
                         out, err, TestOfficeSettings()),
              kProduceUsage);
    EXPECT_TRUE(errText.contains(QStringLiteral("У шаблона нет документа с номером 99"))) << errText.toStdString();
    EXPECT_FALSE(QFileInfo::exists(third));

    // A target that is a file, not a folder: said before any document is produced.
    errText.clear();
    outText.clear();
    const QString notAFolder = workspace->File(QStringLiteral("plain-file"));
    QFile plain(notAFolder);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("keep");
    plain.close();
    // A plain file given as --out fails before any document is produced. Standard output stays
    // empty and the file keeps its "keep" content.
    EXPECT_EQ(RunProduce({QStringLiteral("--template"), kSupply, QStringLiteral("--all"), QStringLiteral("--format"),
                          QStringLiteral("pdf"), QStringLiteral("--out"), notAFolder},
                         out, err, TestOfficeSettings()),
              kProduceFailed);
    EXPECT_TRUE(errText.startsWith(QStringLiteral("Не могу создать папку для документов"))) << errText.toStdString();
    EXPECT_TRUE(outText.isEmpty());
    EXPECT_EQ(FileHash(notAFolder), QCryptographicHash::hash("keep", QCryptographicHash::Sha256));
}
