// Batch production under real conditions, through the fill engine (a .docx
// template needs no office): an output folder on a full small tmpfs, an
// output folder on another file system than the private folder, symbolic
// links at the documents' names, and two "ormena produce" programs writing
// into one folder at the same time.
#include "office_fixture.h"

#include "common/file_utils.h"
#include "db/sqlite/sqlite_engine.h"
#include "docs/batch/batch_file_names.h"
#include "docs/batch/batch_production.h"
#include "docs/batch/batch_source.h"
#include "docs/fill/zip_package.h"
#include "docs/office/libreoffice_client.h"
#include "support/small_tmpfs.h"
#include "support/sql_helpers.h"
#include "support/temp_workspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The template whose documents every test here produces.
const QString kSupply = QStringLiteral("Договор поставки");

QString BuildDir(const QString &relative)
{
    // Resolves a path relative to the parent of the test binary's folder, for example "demo" or
    // "src/ormena".
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../") + relative);
}

QByteArray Read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

unsigned ModeOf(const QString &path)
{
    struct stat status {};
    // lstat reports a link's own mode, not its target's. Only the permission bits 07777 are kept,
    // and 01000000 lies outside that mask, so a missing path never equals any mode.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? (status.st_mode & 07777) : 01000000;
}

// Every entry of a folder, hidden ones and links included.
QStringList EntriesIn(const QString &dir)
{
    // QDir::System is what lists broken symbolic links, so dangling links count as entries too.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A whole filled contract: a package whose text has no marker left.
bool WholeDocument(const QString &path)
{
    // Any exception from opening or reading the package counts as not whole. The document part is
    // read up to 64 MiB, and the marker is looked for in its XML-escaped form.
    try {
        const ZipPackage package(Read(path));
        const QByteArray text = package.Read(QStringLiteral("word/document.xml"), 64 * 1024 * 1024);
        return !text.isEmpty() && !text.contains("&amp;КОНТРАГЕНТ");
    } catch (const std::exception &) {
        return false;
    }
}

class BatchPublishTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        workspace = std::make_unique<TempWorkspace>();
        templateDir = workspace->MakeTemplateFolder();
        // TMPDIR is pointed at a folder inside the workspace while each test runs. A null previous
        // value means the variable was unset, and TearDown then unsets it rather than setting it
        // empty.
        previousTmpDir = qgetenv("TMPDIR");
        QDir(workspace->path()).mkpath(QStringLiteral("tmp"));
        qputenv("TMPDIR", workspace->File(QStringLiteral("tmp")).toLocal8Bit());
        const QString demo = BuildDir(QStringLiteral("demo"));
        ASSERT_TRUE(QFileInfo::exists(demo + QStringLiteral("/OrmenaDemo.mdb")))
            << "build the ormena-demo target first: " << demo.toStdString();
        for (const QFileInfo &file : QDir(demo + QStringLiteral("/Shablon")).entryInfoList(QDir::Files))
            ASSERT_TRUE(QFile::copy(file.absoluteFilePath(), templateDir + QLatin1Char('/') + file.fileName()));
        database = workspace->File(QStringLiteral("Ormena.mdb"));
        ASSERT_TRUE(QFile::copy(demo + QStringLiteral("/OrmenaDemo.mdb"), database));
        QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner);
        connection.SetConnectionString(QStringLiteral("Data Source=") + database);
        connection.Open();
    }

    void TearDown() override
    {
        connection.Close();
        if (previousTmpDir.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previousTmpDir);
        workspace.reset();
    }

    BatchRequest Request(const QString &outDir)
    {
        BatchSource source(connection);
        const BatchTemplate entry = source.TemplateByName(kSupply);
        BatchRequest result;
        result.templatePath = BatchTemplatePath(templateDir, entry);
        result.documents = source.Documents(entry.id);
        result.outputDir = outDir;
        result.format = BatchFormat::Same;
        return result;
    }

    BatchSummary Run(const BatchRequest &batch)
    {
        BatchSource source(connection);
        // The fill engine fills a .docx: the office is never started.
        LibreOfficeClient word(TestOfficeSettings());
        BatchProducer producer(source, word);
        BatchSummary summary = producer.Run(batch);
        EXPECT_FALSE(word.IsConnected());
        return summary;
    }

    QStringList LeftInPrivate() const { return QDir(GetTempDir()).entryList({QStringLiteral("batch_*")}, QDir::Files); }

    std::unique_ptr<TempWorkspace> workspace;
    QString templateDir;
    QByteArray previousTmpDir;
    QString database;
    SqliteConnection connection;
};

} // namespace

TEST_F(BatchPublishTest, AFullOutputDiskFailsTheDocumentsThatDidNotFitAndLeavesNoPartOfThem)
{
    // The sizes the documents have, written where there is room.
    const BatchSummary roomy = Run(Request(workspace->File(QStringLiteral("roomy"))));
    ASSERT_EQ(roomy.Failed(), 0) << roomy.Text().toStdString();
    // At least four documents are needed so that the first three can size the disk and at least
    // one more follows the failure.
    ASSERT_GE(roomy.items.size(), 4);
    QList<qint64> sizes;
    for (const BatchItem &item : roomy.items)
        sizes << QFileInfo(item.files.value(0)).size();

    // Room for the first two documents and not quite for the third.
    auto pages = [](qint64 bytes) { return (bytes + 4095) / 4096; };
    const qint64 roomPages = pages(sizes.at(0)) + pages(sizes.at(1)) + pages(sizes.at(2)) - 1;
    SmallTmpfs out(workspace->File(QStringLiteral("out")), static_cast<int>(roomPages * 4));
    if (!out.Mounted())
        GTEST_SKIP() << out.Reason().toStdString();
    const BatchSummary summary = Run(Request(out.path()));

    EXPECT_EQ(summary.items.size(), roomy.items.size());
    // At least two documents fit and at least one fails, and the summary text states the failure
    // count.
    EXPECT_GE(summary.Written(), 2);
    EXPECT_GE(summary.Failed(), 1) << "documents that did not fit were reported as written";
    EXPECT_TRUE(summary.Text().contains(QStringLiteral("С ошибками: %1.").arg(summary.Failed())));
    QSet<QString> listed;
    for (int i = 0; i < summary.items.size(); ++i) {
        const BatchItem &item = summary.items.at(i);
        SCOPED_TRACE(item.document.name.toStdString());
        // A written document has one file, the same size as in the roomy run, and whole. A failed
        // one names its target path and the out-of-space reason, never the private temp path.
        if (item.error.isEmpty()) {
            ASSERT_EQ(item.files.size(), 1);
            listed.insert(QFileInfo(item.files.at(0)).fileName());
            EXPECT_EQ(QFileInfo(item.files.at(0)).size(), sizes.at(i));
            EXPECT_TRUE(WholeDocument(item.files.at(0)));
        } else {
            // The reason names the file the operator would look for, in Russian.
            const QString target = out.path() + QLatin1Char('/') + SafeFileStem(item.document.number, item.document.name);
            EXPECT_TRUE(item.error.startsWith(QStringLiteral("Не могу записать файл\r") + target)) << item.error.toStdString();
            EXPECT_TRUE(item.error.contains(QStringLiteral("На диске недостаточно места"))) << item.error.toStdString();
            EXPECT_FALSE(item.error.contains(GetTempDir())) << item.error.toStdString();
        }
    }
    // Nothing under any other name: no empty file, no half copy, no working file.
    const QStringList entries = EntriesIn(out.path());
    // The folder holds exactly the files of written documents, so a failed write leaves nothing
    // under any name.
    EXPECT_EQ(QSet<QString>(entries.cbegin(), entries.cend()), listed);
    EXPECT_TRUE(LeftInPrivate().isEmpty()) << LeftInPrivate().join(QLatin1Char(' ')).toStdString();
}

TEST_F(BatchPublishTest, ProducedFilesAreOwnerOnlyOnTheSameAndOnAnotherFileSystem)
{
    SmallTmpfs other(workspace->File(QStringLiteral("other")), 4096);
    if (!other.Mounted())
        GTEST_SKIP() << other.Reason().toStdString();
    // With umask 022 a plainly created file would be readable by group and others, so 0600 here
    // does not come from the umask.
    ScopedUmask open(022);
    // The second output folder is on its own tmpfs, a different file system from the workspace and
    // the private temp folder.
    for (const QString &outDir : {workspace->File(QStringLiteral("same")), other.path()}) {
        SCOPED_TRACE(outDir.toStdString());
        const BatchSummary summary = Run(Request(outDir));
        ASSERT_EQ(summary.Failed(), 0) << summary.Text().toStdString();
        ASSERT_GT(summary.Written(), 0);
        for (const QString &name : EntriesIn(outDir)) {
            EXPECT_EQ(ModeOf(outDir + QLatin1Char('/') + name), 0600u) << name.toStdString();
            EXPECT_TRUE(WholeDocument(outDir + QLatin1Char('/') + name)) << name.toStdString();
        }
        // Every entry is a produced document: the entry count equals the number written.
        EXPECT_EQ(EntriesIn(outDir).size(), summary.Written());
    }
}

TEST_F(BatchPublishTest, LinksAtTheDocumentsNamesAreNeverFollowedDanglingOrNot)
{
    SmallTmpfs other(workspace->File(QStringLiteral("other")), 4096);
    if (!other.Mounted())
        GTEST_SKIP() << other.Reason().toStdString();
    const QString elsewhere = workspace->File(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    for (const QString &outDir : {workspace->File(QStringLiteral("same")), other.path()}) {
        SCOPED_TRACE(outDir.toStdString());
        QDir().mkpath(outDir);
        const BatchRequest batch = Request(outDir);
        ASSERT_GE(batch.documents.size(), 2);
        const QString first = SafeFileStem(batch.documents.at(0).number, batch.documents.at(0).name);
        const QString second = SafeFileStem(batch.documents.at(1).number, batch.documents.at(1).name);
        const QString planted = elsewhere + QStringLiteral("/planted.docx");
        const QString victim = elsewhere + QStringLiteral("/victim.docx");
        // planted is removed on each pass because both passes share the elsewhere folder. The link
        // at the first document's name therefore always dangles, while the second points at an
        // existing 0644 file.
        QFile::remove(planted);
        {
            QFile file(victim);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("victim");
        }
        ::chmod(QFile::encodeName(victim).constData(), 0644);
        ASSERT_TRUE(QFile::link(planted, outDir + QLatin1Char('/') + first + QStringLiteral(".docx")));
        ASSERT_TRUE(QFile::link(victim, outDir + QLatin1Char('/') + second + QStringLiteral(".docx")));

        // The run must not create planted or change victim's content or mode. Both links stay, and
        // both documents are written to " (2)" names as regular 0600 files.
        const BatchSummary summary = Run(batch);
        ASSERT_EQ(summary.Failed(), 0) << summary.Text().toStdString();
        EXPECT_FALSE(QFileInfo::exists(planted)) << "a document was written through a dangling link";
        EXPECT_EQ(Read(victim), QByteArray("victim"));
        EXPECT_EQ(ModeOf(victim), 0644u);
        EXPECT_EQ(QFileInfo(outDir + QLatin1Char('/') + first + QStringLiteral(".docx")).symLinkTarget(), planted);
        EXPECT_EQ(summary.items.at(0).files, QStringList{outDir + QLatin1Char('/') + first + QStringLiteral(" (2).docx")});
        EXPECT_EQ(summary.items.at(1).files, QStringList{outDir + QLatin1Char('/') + second + QStringLiteral(" (2).docx")});
        for (const BatchItem &item : summary.items) {
            EXPECT_FALSE(QFileInfo(item.files.value(0)).isSymLink());
            EXPECT_EQ(ModeOf(item.files.value(0)), 0600u);
        }
    }
}

namespace {

// The exit code stays −1 until set, and the collecting loop sets −2 when the process did not exit
// normally.
struct ProduceRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// The per-document lines name the files written: "[i/n] № x name: file".
QStringList FilesNamedIn(const QString &out)
{
    QStringList files;
    // The greedy ".*" makes the capture the text after the last ": ". For example, "[3/156] № 1003
    // x: f.docx" gives "f.docx".
    static const QRegularExpression line(QStringLiteral("^\\[\\d+/\\d+\\] .*: (.+)$"));
    for (const QString &text : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch())
            files << match.captured(1);
    }
    return files;
}

} // namespace

TEST_F(BatchPublishTest, TwoProduceProgramsIntoOneFolderAtOnceEachWriteEveryDocument)
{
    // 6 contracts become 156: copies with numbers of their own and the same values.
    RunSql(connection, QStringLiteral("WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 25) "
                                      "INSERT INTO Fio (Shablon_Id, Npp, Name) SELECT F.Shablon_Id, F.Npp + 1000 * k.n, "
                                      "F.Name || ' копия ' || k.n FROM Fio AS F, k WHERE F.Shablon_Id = "
                                      "(SELECT Id FROM Shablon WHERE Name = ?)"),
           {kSupply});
    // Each copy takes the values of the original whose Npp is the copy's Npp % 1000. For example,
    // Npp 3004 takes the values of 4.
    RunSql(connection, QStringLiteral("INSERT INTO FioValue (Shablon_Id, Fio_Id, SprField_Id, Value_, Npp, DateIzm) "
                                      "SELECT V.Shablon_Id, N.Id, V.SprField_Id, V.Value_, V.Npp, V.DateIzm "
                                      "FROM Fio AS N JOIN Fio AS O ON O.Shablon_Id = N.Shablon_Id AND O.Npp = N.Npp % 1000 "
                                      "JOIN FioValue AS V ON V.Fio_Id = O.Id WHERE N.Npp >= 1000"));
    const int documents = QueryScalar(connection, QStringLiteral("SELECT count(*) FROM Fio WHERE Shablon_Id = "
                                                                 "(SELECT Id FROM Shablon WHERE Name = ?)"),
                                      {kSupply})
                              .toInt();
    ASSERT_EQ(documents, 156);
    connection.Close();

    const QString outDir = workspace->File(QStringLiteral("Акты"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Display variables and ORMENA_DATABASE are removed from the child environment. HOME and the
    // XDG folders point into the workspace so both programs share only what the arguments give
    // them.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR", "ORMENA_DATABASE"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("HOME"), workspace->path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), workspace->File(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), workspace->File(QStringLiteral("cache")));
    const QStringList arguments = {QStringLiteral("produce"), QStringLiteral("--template"), kSupply,
                                   QStringLiteral("--all"), QStringLiteral("--format"), QStringLiteral("same"),
                                   QStringLiteral("--out"), outDir, QStringLiteral("--database"), database};
    QProcess first;
    QProcess second;
    // Both processes start before either is waited on, so they write into the one folder at the
    // same time.
    for (QProcess *process : {&first, &second}) {
        process->setProcessEnvironment(environment);
        process->setWorkingDirectory(workspace->path());
        process->start(BuildDir(QStringLiteral("src/ormena")), arguments);
    }
    QList<ProduceRun> runs;
    for (QProcess *process : {&first, &second}) {
        ASSERT_TRUE(process->waitForFinished(300000));
        ProduceRun run;
        // A crash is recorded as −2 so it never matches the expected 0.
        run.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -2;
        run.out = QString::fromUtf8(process->readAllStandardOutput());
        run.err = QString::fromUtf8(process->readAllStandardError());
        runs << run;
    }

    QSet<QString> named;
    for (const ProduceRun &run : runs) {
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.right(2000).toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("Сформировано документов: 156 из 156.")));
        EXPECT_TRUE(run.out.contains(QStringLiteral("С ошибками: 0.")));
        const QStringList files = FilesNamedIn(run.out);
        EXPECT_EQ(files.size(), 156);
        for (const QString &file : files) {
            // No file is claimed by both runs, so the two runs name 312 distinct files. The folder
            // must hold exactly those, all whole.
            EXPECT_FALSE(named.contains(file)) << "both runs claim " << file.toStdString();
            named.insert(file);
        }
    }
    // Every file either run reports is there, whole, and nothing else is.
    const QStringList entries = EntriesIn(outDir);
    EXPECT_EQ(QSet<QString>(entries.cbegin(), entries.cend()), named);
    int whole = 0;
    for (const QString &name : entries)
        whole += WholeDocument(outDir + QLatin1Char('/') + name) ? 1 : 0;
    EXPECT_EQ(whole, 2 * 156);
}
