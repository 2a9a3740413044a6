/*
 * Supplies what the office tests share: settings for a headless office private to this test
 * program, flat ODF text made into real files by having the word processor open and save it, a
 * format guess from a file's first bytes, and process checks through kill and /proc.
 * OfficeTest::SetUp gives each test its own workspace, points TMPDIR into it and installs the
 * private settings. TearDown shuts the word application down and then undoes those steps.
 */
#include "office_fixture.h"

#include "common/file_utils.h"
#include "docs/generation/word_automation.h"
#include "docs/locator/template_locator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

// Taken before any test points TMPDIR at its own folder.
static const QString g_systemTemp = QDir::tempPath();

// The static folder is made on the first call and reused by every later one. It sits under
// g_systemTemp, so no test's workspace holds it. The pid in the pipe name keeps test programs that
// run at once apart.
LibreOfficeSettings TestOfficeSettings()
{
    // One profile per test program, removed when the program ends.
    static QTemporaryDir profile(g_systemTemp + QStringLiteral("/ormena-office-test-XXXXXX"));
    LibreOfficeSettings settings;
    settings.pipeName = QStringLiteral("ormena-test-%1").arg(getpid());
    settings.profileDir = profile.path() + QStringLiteral("/profile");
    settings.display = LibreOfficeSettings::Display::Headless;
    settings.stopWithProgram = true;
    // The tests listed as needing no office run with it out of reach, so one
    // that starts it after all fails and is seen.
    if (qEnvironmentVariableIsSet("ORMENA_TESTS_WITHOUT_OFFICE"))
        settings.programDir = QStringLiteral("/nonexistent/office-not-for-the-tests-without-office");
    return settings;
}

static QString Escape(const QString &text)
{
    return text.toHtmlEscaped();
}

// Paragraphs, header and footer go in unescaped. The final arg call takes all three arguments at
// once and fills every marker in one pass, so a "%2" inside the header is not replaced by the
// footer. A non-empty tableCell adds a one-cell table named T1 after the paragraphs.
QString FlatOdt(const QStringList &paragraphs, const QString &header, const QString &footer, const QString &tableCell)
{
    QString body;
    for (const QString &paragraph : paragraphs)
        body += QStringLiteral("<text:p>%1</text:p>\n").arg(paragraph);
    if (!tableCell.isEmpty())
        body += QStringLiteral("<table:table table:name=\"T1\"><table:table-column/><table:table-row>"
                               "<table:table-cell office:value-type=\"string\"><text:p>%1</text:p></table:table-cell>"
                               "</table:table-row></table:table>\n")
                    .arg(tableCell);
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
               " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
               " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
               " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
               " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
               " office:version=\"1.2\" office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
               "<office:automatic-styles>\n"
               "<style:style style:name=\"B\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/></style:style>\n"
               "<style:page-layout style:name=\"pm1\"><style:page-layout-properties fo:page-width=\"21cm\""
               " fo:page-height=\"29.7cm\" fo:margin-top=\"2cm\" fo:margin-bottom=\"2cm\" fo:margin-left=\"2cm\""
               " fo:margin-right=\"2cm\"/><style:header-style/><style:footer-style/></style:page-layout>\n"
               "</office:automatic-styles>\n"
               "<office:master-styles><style:master-page style:name=\"Standard\" style:page-layout-name=\"pm1\">\n"
               "<style:header><text:p>%1</text:p></style:header>\n"
               "<style:footer><text:p>%2</text:p></style:footer>\n"
               "</style:master-page></office:master-styles>\n"
               "<office:body><office:text>\n%3</office:text></office:body>\n"
               "</office:document>\n")
        .arg(header, footer, body);
}

QString FlatOdtWithBody(const QString &bodyXml, const QString &header, const QString &footer)
{
    // Escapes header and footer, which FlatOdt does not do, then inserts bodyXml after the single
    // "<office:text>\n" in the template, which is where FlatOdt's empty body sits.
    QString xml = FlatOdt({}, header.toHtmlEscaped(), footer.toHtmlEscaped());
    xml.replace(QStringLiteral("<office:text>\n"), QStringLiteral("<office:text>\n") + bodyXml);
    return xml;
}

QSet<QString> UpperSet(const QStringList &names)
{
    QSet<QString> set;
    for (const QString &name : names)
        set.insert(name.toUpper());
    return set;
}

// Escape turns each marker's '&' into "&amp;". The second paragraph splits &Фамилия into "&Фам"
// and a bold span "илия", so a marker broken across formatting runs is covered.
QString StandardTemplateXml()
{
    return FlatOdt({Escape(QStringLiteral("Договор с &ФИО, далее &фио.")),
                    Escape(QStringLiteral("Фамилия: &Фам")) + QStringLiteral("<text:span text:style-name=\"B\">")
                        + Escape(QStringLiteral("илия")) + QStringLiteral("</text:span>."),
                    Escape(QStringLiteral("Родился &ДатаРождения, подписано &Дата.")),
                    Escape(QStringLiteral("Примечание: &Спец"))},
                   Escape(QStringLiteral("Организация: &Организация")), Escape(QStringLiteral("Город: &Город")),
                   Escape(QStringLiteral("Должность: &Должность")));
}

// Example: dir "/w", base "source" and extension "odt" write /w/source.fodt, save it as
// /w/source.odt, and remove the .fodt once the document is closed.
QString MakeDocument(WordProcessor &word, const QString &dir, const QString &base, const QString &extension,
                     const QString &xml)
{
    const QString source = dir + QLatin1Char('/') + base + QStringLiteral(".fodt");
    QFile file(source);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(xml.toUtf8());
    file.close();
    const QString target = dir + QLatin1Char('/') + base + QLatin1Char('.') + extension;
    word.Connect();
    const WordProcessor::DocumentId document = word.OpenDocument(source);
    word.SaveAs(document, target);
    word.CloseDocument(document);
    QFile::remove(source);
    return target;
}

QString ReadText(WordProcessor &word, const QString &path)
{
    word.Connect();
    const WordProcessor::DocumentId document = word.OpenDocument(path);
    const QString text = word.DocumentText(document);
    word.CloseDocument(document);
    return text;
}

// Reads at most 4096 bytes. For zip files the ODF text mimetype is looked for before the docx
// names, and a zip with neither gives "zip"; a path that cannot be opened gives "missing".
QString FormatOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("missing");
    const QByteArray head = file.read(4096);
    if (head.startsWith("\xD0\xCF\x11\xE0"))
        return QStringLiteral("doc");
    if (head.startsWith("{\\rtf"))
        return QStringLiteral("rtf");
    if (head.startsWith("PK")) {
        if (head.contains("application/vnd.oasis.opendocument.text"))
            return QStringLiteral("odt");
        if (head.contains("[Content_Types].xml") || head.contains("word/"))
            return QStringLiteral("docx");
        return QStringLiteral("zip");
    }
    return QStringLiteral("other");
}

// Signal 0 only tests that the pid exists, and a zombie still passes that test. So the state
// letter after the last ')' in /proc/<pid>/stat is read; the last one is used because the name may
// itself hold ')'. For "12 (name) S ..." the letter is "S", which counts as alive, while "Z"
// counts as ended. A stat file that cannot be opened also counts as ended.
bool ProcessAlive(qint64 pid)
{
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

// Polls every 20 ms and returns false once more than ms milliseconds have passed with the process
// still alive.
bool ProcessGone(qint64 pid, int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (ProcessAlive(pid)) {
        if (elapsed.elapsed() > ms)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// TMPDIR is saved before it is changed. The 10 ms retry pause is put back to 500 in TearDown.
// Template places and the wait hook are cleared at the start of every test.
void OfficeTest::SetUp()
{
    workspace = std::make_unique<TempWorkspace>();
    templateDir = workspace->MakeTemplateFolder();
    // The private temporary folder of the program lives in this test's folder.
    previousTmpDir = qgetenv("TMPDIR");
    QDir(workspace->path()).mkpath(QStringLiteral("tmp"));
    qputenv("TMPDIR", workspace->File(QStringLiteral("tmp")).toLocal8Bit());
    SetRetryPauseMs(10);
    SetTemplatePlaces({});
    SetDocumentWaitHook(nullptr);
    SetLibreOfficeSettings(TestOfficeSettings());
}

// The word application is shut down before the workspace goes. qgetenv gives a null array for an
// unset variable, so a TMPDIR that was unset is unset again rather than left empty.
void OfficeTest::TearDown()
{
    SetDocumentWaitHook(nullptr);
    ShutdownWordApplication();
    SetRetryPauseMs(500);
    if (previousTmpDir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", previousTmpDir);
    workspace.reset();
}

// GetWordApplication is called first for its effect. The static_cast requires the current word
// processor to be a LibreOfficeClient.
LibreOfficeClient &OfficeTest::Client()
{
    GetWordApplication();
    return *static_cast<LibreOfficeClient *>(CurrentWordProcessor());
}
