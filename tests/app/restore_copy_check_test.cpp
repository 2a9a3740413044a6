// "ormena restore" run as the operator runs it, with a file that is no sound
// Ormena copy: an empty file, a text, another program's SQLite file. Each is
// refused with exit code 1 and the reason, and the database stays as it was.
#include "common/message_box_presenter.h"
#include "db/schema/check_database.h"
#include "support/temp_workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

class RestoreCopyCheckTest : public ::testing::Test {
protected:
    // CheckDatabase runs while a ScriptedMessageBoxes object is in scope, and the run folder is
    // made here because each child process below gets it as XDG_RUNTIME_DIR.
    void SetUp() override
    {
        ScriptedMessageBoxes quiet;
        CheckDatabase();
        QDir().mkpath(ws.File(QStringLiteral("run")));
    }

    QString Db() const { return ws.File(QStringLiteral("Ormena.mdb")); }

    // Gives an empty array when the file cannot be opened, so a missing database compares equal to
    // an empty one.
    static QByteArray Bytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TempWorkspace ws;
};

} // namespace

TEST_F(RestoreCopyCheckTest, AFileThatIsNoOrmenaCopyIsRefusedWithExitCodeOne)
{
    const QString empty = ws.File(QStringLiteral("пустая.mdb"));
    const QString text = ws.File(QStringLiteral("текст.mdb"));
    const QString other = ws.File(QStringLiteral("чужая.mdb"));
    {
        QFile file(empty);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QFile words(text);
        ASSERT_TRUE(words.open(QIODevice::WriteOnly));
        words.write("копия базы\n");
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(other.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE notes(x)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    struct Case {
        QString copy;
        QString reason;
    };
    const QList<Case> cases = {
        {empty, QStringLiteral("пуст")},
        {text, QStringLiteral("не является базой данных SQLite")},
        {other, QStringLiteral("не является базой данных Ormena")},
    };
    // Every case compares the database's bytes with this snapshot, so a restore that wrote even
    // part of the file fails, as does one that leaves a Backup folder.
    const QByteArray before = Bytes(Db());
    // DISPLAY is removed so the program cannot open windows, and ORMENA_DATABASE so a server named
    // by the caller's environment does not take the place of the workspace file.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("ORMENA_DATABASE"));
    env.insert(QStringLiteral("ORMENA_CONFIG_DIR"), ws.File(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), ws.File(QStringLiteral("run")));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.copy.toStdString());
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(ws.path());
        process.start(QStringLiteral(ORMENA_PROGRAM), {QStringLiteral("restore"), c.copy});
        ASSERT_TRUE(process.waitForFinished(60000));
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(c.reason)) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("База данных не изменена"))) << err.toStdString();
        EXPECT_EQ(Bytes(Db()), before);
        EXPECT_FALSE(QFileInfo::exists(ws.File(QStringLiteral("Backup"))));
    }
}
