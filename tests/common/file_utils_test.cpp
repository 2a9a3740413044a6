/*
 * Tests for the file helpers: folder-name normalisation, the private temporary folder, size and
 * read-only attribute, and deleting and copying with retries. ScriptedMessageBoxes records each
 * message box instead of showing it, so tests can check that no box appeared or read the text,
 * caption and icon of one that did. SetRetryPauseMs shortens the pause between copy attempts and
 * has to be set back when the test ends.
 */
#include "common/file_utils.h"
#include "common/message_box_presenter.h"
#include "support/temp_workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {
void WriteFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}
} // namespace

TEST(FileUtils, NormalizeDir)
{
    // Trailing slashes and backslashes are stripped; with separator true, exactly one '/' is put
    // back, as in "/tmp/Work//" becoming "/tmp/Work/"; a trailing blank stops the stripping, so
    // "/tmp/x/ " stays as it is.
    const struct {
        QString in;
        bool separator;
        QString out;
    } cases[] = {
        {QStringLiteral("/tmp/Work/"), false, QStringLiteral("/tmp/Work")},
        {QStringLiteral("/tmp/Work//"), true, QStringLiteral("/tmp/Work/")},
        {QStringLiteral("c:\\temp\\"), false, QStringLiteral("c:\\temp")},
        // Blanks belong to real folder names: never trimmed.
        {QStringLiteral("  /tmp/Шаблоны \\/"), false, QStringLiteral("  /tmp/Шаблоны ")},
        {QStringLiteral("/tmp/x/ "), false, QStringLiteral("/tmp/x/ ")},
        {QString(), false, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NormalizeDir(c.in, c.separator), c.out) << c.in.toStdString();
}

TEST(FileUtils, PrivateTempFolderIsOwnerOnly)
{
    const QString dir = GetTempDir();
    EXPECT_TRUE(DirectoryExists(dir));
    EXPECT_FALSE(dir.endsWith(QLatin1Char('/')));
    // RawTempPath is the same folder with one '/' appended.
    EXPECT_EQ(RawTempPath(), dir + QLatin1Char('/'));
    const QFileDevice::Permissions permissions = QFile::permissions(dir);
    // Group read, other read and other write must all be cleared on the private folder.
    EXPECT_FALSE(permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
}

TEST(FileUtils, SizeAndReadOnlyAttribute)
{
    TempWorkspace ws;
    const QString path = ws.File(QStringLiteral("a.doc"));
    EXPECT_EQ(FileSizeOf(path), 0);
    WriteFile(path, "12345");
    EXPECT_EQ(FileSizeOf(path), 5);
    EXPECT_FALSE(IsReadOnly(path));
    EXPECT_TRUE(SetReadOnly(path, true));
    EXPECT_TRUE(IsReadOnly(path));
    // Setting a state that is already in place still reports success.
    EXPECT_TRUE(SetReadOnly(path, true)); // already in that state
    EXPECT_TRUE(SetReadOnly(path, false));
    EXPECT_FALSE(IsReadOnly(path));
    EXPECT_EQ(DriveTypeOf(path), 3);
}

TEST(FileUtils, DeleteFileRetry)
{
    TempWorkspace ws;
    ScriptedMessageBoxes boxes;
    // A file that does not exist counts as deleted, and no box is shown for it.
    EXPECT_TRUE(DeleteFileRetry(ws.File(QStringLiteral("missing.doc")), QStringLiteral("x"), true));

    const QString readOnly = ws.File(QStringLiteral("ro.doc"));
    WriteFile(readOnly, "data");
    SetReadOnly(readOnly, true);
    EXPECT_TRUE(DeleteFileRetry(readOnly, QStringLiteral("Удаление временного файла..."), true));
    EXPECT_FALSE(QFileInfo::exists(readOnly));
    // The read-only file was removed without asking the operator anything.
    EXPECT_TRUE(boxes.Shown().isEmpty());
}

TEST(FileUtils, CopyFileRetry)
{
    TempWorkspace ws;
    // A 1 ms pause keeps the retries fast; the value is set back to 500 at the end of the test.
    SetRetryPauseMs(1);
    const QString source = ws.File(QStringLiteral("Договор.doc"));
    const QString target = ws.File(QStringLiteral("tmp_Договор.doc"));

    {
        ScriptedMessageBoxes boxes;
        // A missing source gives false and one critical box, "Ошибка!", whose text is "Файл не
        // найден:" then \r then the source path.
        EXPECT_FALSE(CopyFileRetry(source, target));
        ASSERT_EQ(boxes.Shown().size(), 1);
        EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("Файл не найден:\r") + source);
        EXPECT_EQ(boxes.Shown()[0].caption, QStringLiteral("Ошибка!"));
        EXPECT_EQ(boxes.Shown()[0].icon, QMessageBox::Critical);
    }

    WriteFile(source, "new");
    WriteFile(target, "old");
    SetReadOnly(source, true);
    // A read-only source is copied over an existing target, and the target gets the new content.
    EXPECT_TRUE(CopyFileRetry(source, target));
    QFile copy(target);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("new"));
    EXPECT_FALSE(IsReadOnly(target)); // the copy can be written again

    // A destination folder that does not exist can never be written: the copy ends with false.
    EXPECT_FALSE(CopyFileRetry(source, ws.File(QStringLiteral("no/such/dir/x.doc"))));
    SetRetryPauseMs(500);
}
