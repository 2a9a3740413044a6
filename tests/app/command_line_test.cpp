// `ormena check [FILE]` and the stock sqlite3 tool on an Ormena database: with
// the program's SQLite extension loaded, sqlite3 checks and changes the file.
#include "common/message_box_presenter.h"
#include "db/check_database.h"
#include "support/temp_workspace.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

struct ProcessRun {
    int code = -1;
    QString out;
    QString err;
};

ProcessRun Start(const QString &program, const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScriptedMessageBoxes quiet;
        CheckDatabase(); // Ormena.mdb in the workspace (the current folder)
    }
    QString db() const { return ws.file(QStringLiteral("Ormena.mdb")); }
    ProcessRun sqlite3(const QStringList &arguments) { return Start(QStringLiteral("sqlite3"), arguments, ws.path()); }
    QStringList withExtension(const QString &sql) const
    {
        return {QStringLiteral("-bail"), QStringLiteral("-cmd"),
                QStringLiteral(".load ") + QStringLiteral(ORMENA_SQLITE_EXTENSION_FILE), db(), sql};
    }
    void damage()
    {
        QFile file(db());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const qint64 pages = file.size() / 4096;
        ASSERT_GT(pages, 2);
        QByteArray noise(4096, '\0');
        QRandomGenerator random(7);
        for (char &byte : noise)
            byte = static_cast<char>(random.bounded(256));
        file.seek(4096 * (pages - 1));
        file.write(noise);
    }

    TempWorkspace ws;
};

} // namespace

TEST_F(CommandLineTest, CheckReportsASoundAndADamagedFileInRussian)
{
    ProcessRun sound = Start(QStringLiteral(ORMENA_PROGRAM), {QStringLiteral("check")}, ws.path());
    EXPECT_EQ(sound.code, 0) << sound.err.toStdString();
    EXPECT_TRUE(sound.out.contains(QStringLiteral("повреждений не найдено"))) << sound.out.toStdString();

    ProcessRun named = Start(QStringLiteral(ORMENA_PROGRAM), {QStringLiteral("check"), db()}, QDir::tempPath());
    EXPECT_EQ(named.code, 0) << named.err.toStdString();

    damage();
    QFile file(db());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    ProcessRun damaged = Start(QStringLiteral(ORMENA_PROGRAM), {QStringLiteral("check"), db()}, ws.path());
    EXPECT_EQ(damaged.code, 1);
    EXPECT_TRUE(damaged.out.contains(QStringLiteral("поврежден"))) << damaged.out.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes); // the check writes nothing

    ProcessRun missing = Start(QStringLiteral(ORMENA_PROGRAM), {QStringLiteral("check"), ws.file(QStringLiteral("нет.mdb"))},
                        ws.path());
    EXPECT_EQ(missing.code, 2);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("Нет файла базы данных"))) << missing.err.toStdString();
}

TEST_F(CommandLineTest, StockSqliteChecksAndUpdatesWithTheExtension)
{
    // Without the extension the stock tool cannot use the file's collation.
    ProcessRun bare = sqlite3({db(), QStringLiteral("pragma integrity_check")});
    EXPECT_NE(bare.code, 0);
    EXPECT_TRUE(bare.err.contains(QStringLiteral("ORMENA_NOCASE"))) << bare.err.toStdString();

    ProcessRun check = sqlite3(withExtension(QStringLiteral("pragma integrity_check")));
    EXPECT_EQ(check.code, 0) << check.err.toStdString();
    EXPECT_EQ(check.out.trimmed(), QStringLiteral("ok"));

    ProcessRun update = sqlite3(withExtension(QStringLiteral(
        "INSERT INTO Shablon (Name, Shablon) VALUES ('Договор', 'd.rtf'); "
        "UPDATE Shablon SET Name = 'Договор поставки' WHERE Name = 'ДОГОВОР'; "
        "SELECT Name FROM Shablon WHERE Name = 'договор ПОСТАВКИ';")));
    EXPECT_EQ(update.code, 0) << update.err.toStdString();
    EXPECT_EQ(update.out.trimmed(), QStringLiteral("Договор поставки"));

    // The unique index on template names still holds, case-blind, for the stock tool.
    ProcessRun duplicate = sqlite3(withExtension(QStringLiteral("INSERT INTO Shablon (Name) VALUES ('ДОГОВОР ПОСТАВКИ')")));
    EXPECT_NE(duplicate.code, 0);
    ProcessRun after = sqlite3(withExtension(QStringLiteral("pragma integrity_check")));
    EXPECT_EQ(after.out.trimmed(), QStringLiteral("ok"));
}
