// Document production against a real headless LibreOffice: the four formats,
// the replacement semantics, the wait for the operator, and every bad input
// ending in its message box with nothing left running.
#include "office_fixture.h"

#include "common/app_title.h"
#include "common/document_wait_window.h"
#include "common/errors.h"
#include "common/file_utils.h"
#include "common/message_box_presenter.h"
#include "common/wait_form.h"
#include "docs/fill/replace_order.h"
#include "docs/generation/word_automation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <csignal>

namespace {

// Drives FillTemplateCopy, OpenWordDocument, CreateWordDocument and WaitForDocumentWindow against
// the office the fixture starts. It checks what the operator would see: the wait windows, the
// boxes caught by ScriptedMessageBoxes, the produced file, and whether the office process lives
// on. The document wait hook plays the operator while the program waits, closing documents,
// stopping the office or inspecting the windows. kProductionError is the prefix every failed
// production's box begins with. The helpers find wait windows among the application's top-level
// widgets, and FormatTest repeats the filling cases over four formats.
const QString kProductionError = QStringLiteral("Ошибка создания отчета!\rТест ошибки:\r");

// Returns the first visible wait window in the order topLevelWidgets lists them, or null; tests
// use null to show that no wait window was left open after a run.
TWaitForm *OpenWaitForm()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *form = qobject_cast<TWaitForm *>(widget); form && form->isVisible())
            return form;
    return nullptr;
}

// The wait windows on the screen, and a wait window (shown or hidden behind the
// one that waits for the document) whose message begins with the text.
QList<TWaitForm *> VisibleWaitForms()
{
    QList<TWaitForm *> forms;
    // Unlike OpenWaitForm, this collects every visible window, so a test can insist that exactly
    // one is in front.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *form = qobject_cast<TWaitForm *>(widget); form && form->isVisible())
            forms.append(form);
    return forms;
}

TWaitForm *WaitFormStartingWith(const QString &start)
{
    // Visibility is not checked, so a window hidden behind the document wait is still found; the
    // start goes through DisplayText before comparing.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *form = qobject_cast<TWaitForm *>(widget); form && form->Message().startsWith(DisplayText(start)))
            return form;
    return nullptr;
}

// Closes every document open at path, as the operator closing its window would.
void CloseDocumentsAt(WordProcessor &word, const QString &path)
{
    // DocumentsAt is evaluated once, before any close, so closing a document does not change the
    // list being walked.
    for (WordProcessor::DocumentId document : word.DocumentsAt(path))
        word.CloseDocument(document);
}

// Values hold characters special to XML, regular expressions and replacement syntax (&, <, quotes,
// backslashes, braces, $1, ^p), so any replacement that interprets them shows up in the text read
// back.
TaReplace StandardPairs(bool shortDateFirst)
{
    TaReplace list{
        {QStringLiteral("&ФИО"), QStringLiteral("Иванов Иван")},
        {QStringLiteral("&Фамилия"), QStringLiteral("Петров")},
        {QStringLiteral("&Должность"), QStringLiteral("Инженер")},
        {QStringLiteral("&Организация"), QStringLiteral("ООО \"Сыр & <Масло>\" 'а' \\n {x} $1 ^p")},
        {QStringLiteral("&Город"), QStringLiteral("Москва")},
        {QStringLiteral("&Спец"), QStringLiteral("a&b <c> \\d {e} \"f\"")},
    };
    // &Дата is a prefix of &ДатаРождения; the flag decides which comes first in the list, so both
    // orders are tried.
    const TReplace shortDate{QStringLiteral("&Дата"), QStringLiteral("01.02.2024")};
    const TReplace longDate{QStringLiteral("&ДатаРождения"), QStringLiteral("03.04.1990")};
    if (shortDateFirst)
        list << shortDate << longDate;
    else
        list << longDate << shortDate;
    return list;
}

// Parameterised by the template's extension.
class FormatTest : public OfficeTest, public ::testing::WithParamInterface<const char *> {};

} // namespace

TEST_P(FormatTest, FillsEveryKindOfMarkerAndKeepsTheFormat)
{
    const QString extension = QString::fromLatin1(GetParam());
    WordProcessor &word = GetWordApplication();
    // The base name has a dot inside, so the expected working copy tmp_Договор.образец.<ext> also
    // shows that the whole name is kept.
    const QString templatePath =
        MakeDocument(word, templateDir, QStringLiteral("Договор.образец"), extension, StandardTemplateXml());
    ASSERT_EQ(FormatOf(templatePath), extension);

    // The whole production runs twice on the same template, once per date order.
    for (const bool shortDateFirst : {true, false}) {
        SCOPED_TRACE(shortDateFirst ? "Дата first" : "ДатаРождения first");
        const TaReplace list = StandardPairs(shortDateFirst);
        int waits = 0;
        QString waitMessage;
        QStringList shownWaits;
        int progress = -1;
        int progressMaximum = -1;
        // Runs while the document is shown. It records every visible wait window and the
        // replacement window's message and progress, then closes the document so the wait can end.
        SetDocumentWaitHook([&](WordProcessor &w, const QString &path) {
            ++waits;
            EXPECT_TRUE(DocumentWaitActive());
            // One wait window in front says what the program waits for; the
            // production's window waits hidden behind it.
            for (TWaitForm *form : VisibleWaitForms())
                shownWaits.append(form->windowTitle() + QLatin1Char('|') + form->Message());
            // Looked up even when hidden, since the document wait window covers it at this point.
            if (TWaitForm *form = WaitFormStartingWith(QStringLiteral("Ищем: "))) {
                waitMessage = form->windowTitle() + QLatin1Char('|') + form->Message();
                progress = form->ProgressBar()->value();
                progressMaximum = form->ProgressBar()->maximum();
            }
            CloseDocumentsAt(w, path);
        });
        ScriptedMessageBoxes boxes;
        QString result;
        // Spaces around the path are passed on purpose; the expected result shows they are trimmed
        // and the template is still found.
        FillTemplateCopy(QStringLiteral("  ") + templatePath + QStringLiteral(" "), list, result);

        EXPECT_TRUE(boxes.Shown().isEmpty()) << boxes.Shown().value(0).text.toStdString();
        // The working copy goes into GetTempDir, named tmp_ plus the template's file name with its
        // extension unchanged.
        ASSERT_EQ(result, GetTempDir() + QStringLiteral("/tmp_Договор.образец.") + extension);
        EXPECT_EQ(waits, 1);
        // The last pair applied: a name that begins another one waits for it.
        const TReplace last = OrderForProduction(list).last();
        EXPECT_EQ(waitMessage, QStringLiteral("Ожидайте|") + DisplayText(QStringLiteral("Ищем: ") + last.FindText
                                   + QStringLiteral("\rЗаменяем на: ") + last.ReplaceText));
        // Exactly one wait window is visible, titled "Ожидайте!", and its message is the document
        // wait message passed through SpacedMessage.
        EXPECT_EQ(shownWaits, QStringList(QStringLiteral("Ожидайте!|")
                                          + TWaitForm::SpacedMessage(DisplayText(ScopedDocumentWaitWindow::Message(result)))));
        // One progress step per pair: six fixed pairs plus two dates give 8 for both value and
        // maximum.
        EXPECT_EQ(progress, list.size());
        EXPECT_EQ(progressMaximum, list.size());
        EXPECT_EQ(OpenWaitForm(), nullptr);
        // Any group or other bit on the result fails the check; only owner bits may be set.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        EXPECT_EQ(QFile::permissions(result) & others, QFileDevice::Permissions());
        EXPECT_EQ(FormatOf(result), extension);
        // The hook closed the document, so the office holds none at the result path.
        EXPECT_TRUE(word.DocumentsAt(result).isEmpty());

        const QString text = ReadText(word, result);
        for (const char *expected : {"Договор с Иванов Иван, далее Иванов Иван.", "Фамилия: Петров.",
                                     "Должность: Инженер", "Город: Москва",
                                     "Организация: ООО \"Сыр & <Масло>\" 'а' \\n {x} $1 ^p",
                                     "Примечание: a&b <c> \\d {e} \"f\""})
            EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
        // In either list order the shorter name never takes the start of the longer one.
        const QString dates = QStringLiteral("Родился 03.04.1990, подписано 01.02.2024.");
        EXPECT_TRUE(text.contains(dates)) << text.toStdString();
        // A leftover starting with &Д would mean a half replacement, for example &Дата taking the
        // start of &ДатаРождения and leaving 01.02.2024Рождения.
        EXPECT_FALSE(text.contains(QLatin1String("&Д"))) << text.toStdString();
    }
}

// With no pairs, the copy still passes through the wait once and reads back the same text as the
// template.
TEST_P(FormatTest, EmptyListGivesACopyWithTheTemplatesText)
{
    const QString extension = QString::fromLatin1(GetParam());
    WordProcessor &word = GetWordApplication();
    const QString templatePath =
        MakeDocument(word, templateDir, QStringLiteral("Akt.new"), extension, StandardTemplateXml());
    int waits = 0;
    SetDocumentWaitHook([&](WordProcessor &w, const QString &path) {
        ++waits;
        CloseDocumentsAt(w, path);
    });
    ScriptedMessageBoxes boxes;
    QString result;
    FillTemplateCopy(templatePath, {}, result);

    EXPECT_TRUE(boxes.Shown().isEmpty());
    EXPECT_EQ(result, GetTempDir() + QStringLiteral("/tmp_Akt.new.") + extension);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(FormatOf(result), extension);
    EXPECT_EQ(ReadText(word, result), ReadText(word, templatePath));
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, ::testing::Values("doc", "rtf", "docx", "odt"));

using WordAutomationTest = OfficeTest;

// Every bad template must end in exactly one production box, with the office started for the run
// already gone.
TEST_F(WordAutomationTest, BadTemplatesEndInTheProductionBoxWithNothingLeftRunning)
{
    // Filler bytes from a fixed formula, so every run writes the same content.
    QByteArray randomBytes(20000, '\0');
    for (int i = 0; i < randomBytes.size(); ++i)
        randomBytes[i] = static_cast<char>((i * 7919 + 13) % 251);
    // A zip that claims to be a Word 2007 document but holds no valid parts.
    const QByteArray brokenPackage = QByteArray("PK\x03\x04", 4) + QByteArray(400, 'x');
    // A real Word 2007 document with one byte of its main part damaged.
    WordProcessor &word = GetWordApplication();
    // A valid .docx made by the office and read back whole, to be damaged in memory below.
    QFile made(MakeDocument(word, templateDir, QStringLiteral("made"), QStringLiteral("docx"), StandardTemplateXml()));
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    QByteArray damaged = made.readAll();
    // Finds the part name inside the zip bytes and flips the byte 40 positions after it; the
    // assertion requires the name to be found.
    const qsizetype part = damaged.indexOf("word/document.xml");
    ASSERT_GT(part, 0);
    damaged[part + 40] = static_cast<char>(damaged[part + 40] ^ 0x5A);
    const struct {
        const char *name;
        QByteArray content;
        const char *reason;
    } cases[] = {
        {"random.doc", randomBytes, "Файл не является документом текстового процессора:\r"},
        // .docx is filled by the program's own engine, which names the damage.
        {"random.docx", randomBytes, "Шаблон повреждён: "},
        {"broken.docx", brokenPackage, "Шаблон повреждён: "},
        {"damaged.docx", damaged, "Шаблон повреждён: "},
    };
    // Each case writes its template, takes the office's process id, runs the production, then
    // expects that process dead and the word processor disconnected.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = templateDir + QLatin1Char('/') + QString::fromLatin1(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();

        LibreOfficeClient &office = Client();
        const qint64 pid = office.OfficeProcessId();
        ASSERT_TRUE(ProcessAlive(pid));
        bool waited = false;
        // The hook must never run: a bad template never reaches the wait for the operator.
        SetDocumentWaitHook([&](WordProcessor &, const QString &) { waited = true; });
        ScriptedMessageBoxes boxes;
        QString result;
        FillTemplateCopy(path, {{QStringLiteral("&А"), QStringLiteral("Б")}}, result);

        EXPECT_TRUE(result.isEmpty());
        EXPECT_FALSE(waited);
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_TRUE(boxes.Shown()[0].text.startsWith(kProductionError)) << boxes.Shown()[0].text.toStdString();
        // The fixed prefix must be followed directly by this case's reason.
        EXPECT_TRUE(boxes.Shown()[0].text.startsWith(kProductionError + QString::fromUtf8(c.reason)))
            << boxes.Shown()[0].text.toStdString();
        EXPECT_GT(boxes.Shown()[0].text.size(), kProductionError.size());
        // The caption is the application's title, and the box carries no icon.
        EXPECT_EQ(boxes.Shown()[0].caption, ApplicationTitle());
        EXPECT_EQ(boxes.Shown()[0].icon, QMessageBox::NoIcon);
        EXPECT_EQ(OpenWaitForm(), nullptr);
        // Ormena started the office for this run and nothing else is open in it.
        EXPECT_FALSE(ProcessAlive(pid));
        EXPECT_FALSE(CurrentWordProcessor()->IsConnected());
    }
}

// Sixty pairs make a run long enough for a signal to land mid-replacement; SIGKILL makes the
// office die, SIGSTOP makes it hang.
TEST_F(WordAutomationTest, OfficeThatDiesOrHangsDuringARunIsReportedAndGone)
{
    QStringList paragraphs;
    TaReplace list;
    for (int i = 1; i <= 60; ++i) {
        // Markers are numbered with two digits (Поле01 to Поле60), so no name is a prefix of
        // another, as Поле1 would be of Поле10.
        paragraphs << QStringLiteral("Поле &amp;Поле%1 конец").arg(i, 2, 10, QLatin1Char('0'));
        list.append({QStringLiteral("&Поле%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("значение %1").arg(i)});
    }
    const QString templatePath = MakeDocument(GetWordApplication(), templateDir, QStringLiteral("Длинный"),
                                              QStringLiteral("doc"), FlatOdt(paragraphs, QString(), QString()));
    const struct {
        const char *name;
        int signal;
        const char *message;
    } cases[] = {
        {"dies", SIGKILL, "Связь с LibreOffice Writer прервана (замена текста)"},
        {"hangs", SIGSTOP, "LibreOffice Writer не ответил за 3 с (замена текста). Процесс LibreOffice остановлен."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LibreOfficeSettings settings = TestOfficeSettings();
        // The 3 s call timeout is the figure the hang case's message names, and it keeps that case
        // short.
        settings.callTimeoutMs = 3000;
        SetLibreOfficeSettings(settings);
        const qint64 pid = Client().OfficeProcessId();
        ASSERT_TRUE(ProcessAlive(pid));

        // Strike once the third pair is being applied.
        bool struck = false;
        // Polls every millisecond and sends the signal once, when the wait window's progress
        // reaches 3 or more.
        QTimer striker;
        QObject::connect(&striker, &QTimer::timeout, [&]() {
            TWaitForm *form = OpenWaitForm();
            if (!struck && form && form->ProgressBar()->value() >= 3) {
                struck = true;
                ::kill(static_cast<pid_t>(pid), c.signal);
            }
        });
        striker.start(1);
        ScriptedMessageBoxes boxes;
        QElapsedTimer elapsed;
        elapsed.start();
        QString result;
        FillTemplateCopy(templatePath, list, result);
        striker.stop();

        EXPECT_TRUE(struck);
        // Both failures must be reported within 30 s, well above the 3 s timeout.
        EXPECT_LT(elapsed.elapsed(), 30000);
        EXPECT_TRUE(result.isEmpty());
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_TRUE(boxes.Shown()[0].text.startsWith(kProductionError + QString::fromUtf8(c.message)))
            << boxes.Shown()[0].text.toStdString();
        // The office process the run used is gone in both cases, the stopped one included.
        EXPECT_FALSE(ProcessAlive(pid));
        EXPECT_EQ(OpenWaitForm(), nullptr);

        // The next run starts a fresh office.
        SetDocumentWaitHook([](WordProcessor &w, const QString &path) { CloseDocumentsAt(w, path); });
        // A two-pair run after the failure must succeed through a new office and add no box to the
        // one already counted.
        FillTemplateCopy(templatePath, list.mid(0, 2), result);
        EXPECT_EQ(result, WorkingCopyPath(templatePath));
        EXPECT_EQ(boxes.Shown().size(), 1);
        // The hook is cleared, so the next case's failing run starts without it.
        SetDocumentWaitHook(nullptr);
    }
}

// A non-empty folder stands at the working copy's path, so copying the template there keeps
// failing and the retry window appears.
TEST_F(WordAutomationTest, WorkingCopyThatCannotBeReplacedEndsInTheCopyError)
{
    const QString templatePath =
        MakeDocument(GetWordApplication(), templateDir, QStringLiteral("Занят"), QStringLiteral("rtf"),
                     FlatOdt({QStringLiteral("Текст")}, QString(), QString()));
    // Something that is no file stands where the working copy goes.
    const QString copy = WorkingCopyPath(templatePath);
    ASSERT_TRUE(QDir().mkpath(copy + QStringLiteral("/inside")));
    const qint64 pid = Client().OfficeProcessId();

    // The operator presses the retry window's cancel button once.
    bool pressed = false;
    QTimer canceller;
    // Clicks cancel on the first wait window whose cancel button is visible, and only once.
    QObject::connect(&canceller, &QTimer::timeout, [&]() {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *form = qobject_cast<TWaitForm *>(widget);
                !pressed && form && form->cancelButton()->isVisible()) {
                pressed = true;
                form->cancelButton()->click();
                return;
            }
    });
    canceller.start(20);
    ScriptedMessageBoxes boxes;
    // Answers yes to the abort question raised by the cancel, so the copy error follows as the
    // second box.
    boxes.SetNextAnswer(QMessageBox::Yes); // "Прервать операцию?"
    QString result;
    FillTemplateCopy(templatePath, {{QStringLiteral("Текст"), QStringLiteral("Другой")}}, result);
    canceller.stop();

    EXPECT_TRUE(result.isEmpty());
    ASSERT_EQ(boxes.Shown().size(), 2);
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("Прервать операцию?"));
    EXPECT_EQ(boxes.Shown()[1].text, kProductionError + QStringLiteral("Ошибка копирования шаблона документа!"));
    // The failed copy leaves the directory in place.
    EXPECT_TRUE(QFileInfo(copy).isDir());
    // The office started for this run is gone after the abort.
    EXPECT_FALSE(ProcessAlive(pid));
}

// A missing office and a missing template must throw OrmenaError to the caller instead of showing
// a box.
TEST_F(WordAutomationTest, FailuresBeforeTheWaitWindowPassToTheCaller)
{
    const QString templatePath = templateDir + QStringLiteral("/Есть.doc");
    QFile file(templatePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();

    {
        SCOPED_TRACE("office missing");
        LibreOfficeSettings settings = TestOfficeSettings();
        // Points the settings at a folder with no office in it, so the start fails.
        settings.programDir = workspace->File(QStringLiteral("no-office"));
        SetLibreOfficeSettings(settings);
        ScriptedMessageBoxes boxes;
        // Starts non-empty, so the check below shows the failure clears the result.
        QString result = QStringLiteral("old");
        try {
            FillTemplateCopy(templatePath, {}, result);
            ADD_FAILURE() << "no failure";
        } catch (const OrmenaError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Не могу запустить LibreOffice Writer.\rПопробуйте повторить попытку..."));
        }
        EXPECT_TRUE(result.isEmpty());
        EXPECT_TRUE(boxes.Shown().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(WorkingCopyPath(templatePath)));
        // The failed start leaves the client with no office counted as started by it.
        EXPECT_FALSE(static_cast<LibreOfficeClient *>(CurrentWordProcessor())->StartedOffice());
    }
    {
        SCOPED_TRACE("template missing, no alias registry");
        SetLibreOfficeSettings(TestOfficeSettings());
        ScriptedMessageBoxes boxes;
        QString result;
        try {
            // The template does not exist; with no alias registry set up, the error raised names
            // the missing database alias.
            FillTemplateCopy(templateDir + QStringLiteral("/Нет.doc"), {}, result);
            ADD_FAILURE() << "no failure";
        } catch (const OrmenaError &e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Не найден алиас базы данных <FASTREP> для приложения\r")))
                << e.Message().toStdString();
        }
        EXPECT_TRUE(boxes.Shown().isEmpty());
        // Nothing was started for it.
        EXPECT_EQ(CurrentWordProcessor(), nullptr);
    }
}

// An empty .doc is written and the office quits because it held nothing else; a path whose parent
// is a file gives an error box while the office stays connected.
TEST_F(WordAutomationTest, CreateWordDocumentMakesAnEmptyWord97File)
{
    const qint64 pid = Client().OfficeProcessId();
    ScriptedMessageBoxes boxes;
    const QString path = templateDir + QStringLiteral("/Новый.doc");
    EXPECT_TRUE(CreateWordDocument(path));
    EXPECT_TRUE(boxes.Shown().isEmpty());
    EXPECT_EQ(FormatOf(path), QStringLiteral("doc"));
    // Quit ended the office: it held nothing else.
    EXPECT_FALSE(ProcessAlive(pid));
    EXPECT_TRUE(ReadText(GetWordApplication(), path).trimmed().isEmpty());

    // A folder that cannot exist: a file stands where it would be.
    const QString bad = path + QStringLiteral("/Новый.doc");
    // The parent is the .doc just made, a file, so this path cannot be created.
    EXPECT_FALSE(CreateWordDocument(bad));
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Ошибка!"));
    EXPECT_EQ(boxes.Shown()[0].icon, QMessageBox::NoIcon);
    EXPECT_TRUE(boxes.Shown()[0].text.startsWith(QStringLiteral("Ошибка создания документа LibreOffice Writer\r") + bad
                                                 + QStringLiteral("\rТекст ошибки:\r")))
        << boxes.Shown()[0].text.toStdString();
    // The office stays up, without the document that could not be saved.
    ASSERT_TRUE(CurrentWordProcessor()->IsConnected());
    EXPECT_TRUE(Client().OfficeProcessId() > 0);
    EXPECT_EQ(OpenWaitForm(), nullptr);
}

// OpenWordDocument must block until the operator closes the document; the hook closes it 700 ms
// after the wait begins, so at least that much time must pass.
TEST_F(WordAutomationTest, OpenWordDocumentWaitsUntilTheDocumentIsClosed)
{
    WordProcessor &word = GetWordApplication();
    const QString path = MakeDocument(word, templateDir, QStringLiteral("Открыть"), QStringLiteral("odt"),
                                      FlatOdt({QStringLiteral("Текст")}, QString(), QString()));
    QString shownWait;
    QElapsedTimer elapsed;
    SetDocumentWaitHook([&](WordProcessor &w, const QString &hookPath) {
        if (TWaitForm *form = WaitFormStartingWith(QStringLiteral("Открытие документа")))
            shownWait = form->windowTitle() + QLatin1Char('|') + form->Message();
        // During the wait only the document wait window is visible; the opening window is found
        // while hidden behind it.
        EXPECT_EQ(VisibleWaitForms().size(), 1);
        EXPECT_EQ(OpenWaitForm()->Message(), TWaitForm::SpacedMessage(DisplayText(ScopedDocumentWaitWindow::Message(hookPath))));
        EXPECT_EQ(w.DocumentsAt(hookPath).size(), 1);
        // The operator closes the document a moment later.
        QTimer::singleShot(700, [&w, hookPath]() { CloseDocumentsAt(w, hookPath); });
    });
    ScriptedMessageBoxes boxes;
    elapsed.start();
    OpenWordDocument(path);
    EXPECT_GE(elapsed.elapsed(), 700);
    EXPECT_TRUE(boxes.Shown().isEmpty());
    EXPECT_EQ(shownWait, QStringLiteral("Ожидайте!|") + DisplayText(QStringLiteral("Открытие документа\r") + path));
    EXPECT_TRUE(word.DocumentsAt(path).isEmpty());

    // A file the office cannot read: the box, and no hidden document left behind.
    const QString junk = templateDir + QStringLiteral("/мусор.doc");
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3000, '\x01'));
    file.close();
    // A file of filler bytes the office cannot read must give the error box and leave no hidden
    // document at that path.
    OpenWordDocument(junk);
    ASSERT_EQ(boxes.Shown().size(), 1);
    EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Ошибка!"));
    EXPECT_TRUE(boxes.Shown()[0].text.startsWith(QStringLiteral("Ошибка открытия документа\r") + junk
                                                 + QStringLiteral("\rТекст ошибки:\r")));
    EXPECT_TRUE(word.DocumentsAt(junk).isEmpty());
}

// With no document open at the path, the wait returns without calling the hook and is no longer
// active afterwards.
TEST_F(WordAutomationTest, WaitForDocumentWindowReturnsAtOnceWhenNothingIsOpen)
{
    GetWordApplication();
    bool hooked = false;
    SetDocumentWaitHook([&](WordProcessor &, const QString &) { hooked = true; });
    WaitForDocumentWindow(templateDir + QStringLiteral("/nothing.doc"));
    EXPECT_FALSE(hooked);
    EXPECT_FALSE(DocumentWaitActive());
}

// SIGTERM sent to the office from the hook must end the wait within 20 s and leave the client
// disconnected.
TEST_F(WordAutomationTest, WaitEndsWhenTheOfficeIsClosed)
{
    WordProcessor &word = GetWordApplication();
    const QString path = MakeDocument(word, templateDir, QStringLiteral("Офис"), QStringLiteral("odt"),
                                      FlatOdt({QStringLiteral("Текст")}, QString(), QString()));
    const qint64 pid = Client().OfficeProcessId();
    // Opened directly, so WaitForDocumentWindow finds a document at the path and reaches the hook.
    word.OpenDocument(path);
    // The operator quits the whole office instead of closing the document.
    SetDocumentWaitHook([pid](WordProcessor &, const QString &) { ::kill(static_cast<pid_t>(pid), SIGTERM); });
    QElapsedTimer elapsed;
    elapsed.start();
    WaitForDocumentWindow(path);
    EXPECT_LT(elapsed.elapsed(), 20000);
    EXPECT_FALSE(word.IsConnected());
}
