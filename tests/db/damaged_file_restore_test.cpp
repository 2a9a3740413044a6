// A start that finds the working database damaged: the message keeps its first
// line and offers the newest good copy by its date; choosing it puts the copy
// in place (the damaged file kept) and the start goes on with the database
// open; without a copy the message says what to do and the program ends.
#include "common/application_control.h"
#include "common/message_box_presenter.h"
#include "common/settings_store.h"
#include "db/data_module.h"
#include "db/database_backup.h"
#include "db/db_test_support.h"
#include "db/schema/check_database.h"
#include "support/temp_workspace.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace {

class DamagedFileRestoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ws.MakeTemplateFolder();
        ResetTerminationRequest();
        ScriptedMessageBoxes quiet;
        CheckDatabase();
        AddTemplates(QStringLiteral("Копия"), 1500);
    }
    void TearDown() override { ResetTerminationRequest(); }

    QString Db() const { return ws.File(QStringLiteral("Ormena.mdb")); }
    void AddTemplates(const QString &prefix, int count)
    {
        auto connection = ConnectionOn(Db());
        DbTransaction transaction(*connection);
        for (int i = 1; i <= count; ++i)
            Exec(*connection, QStringLiteral("INSERT INTO Shablon (Name, Shablon) VALUES (?, 'd.rtf')"),
                 {QStringLiteral("%1 %2").arg(prefix).arg(i)});
        transaction.Commit();
    }
    int Templates(const QString &path, const QString &prefix)
    {
        auto connection = ConnectionOn(path, QStringLiteral("Read"));
        return Scalar(*connection, QStringLiteral("SELECT count(*) FROM Shablon WHERE Name LIKE ?"), {prefix + QLatin1Char('%')})
            .toInt();
    }
    static void Damage(const QString &path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray noise(4096, '\0');
        QRandomGenerator random(11);
        for (char &byte : noise)
            byte = static_cast<char>(random.bounded(256));
        ASSERT_TRUE(file.seek(file.size() / 2 / 4096 * 4096));
        file.write(noise);
    }
    static BackupClock At(const QString &when)
    {
        const QDateTime time = QDateTime::fromString(when, QStringLiteral("yyyy-MM-dd HH:mm"));
        return [time] { return time; };
    }

    TempWorkspace ws;
    ScopedSettingsFolder settings{ws.File(QStringLiteral("config"))};
};

} // namespace

TEST_F(DamagedFileRestoreTest, TheNewestGoodCopyIsOfferedAndRestoringFromItGoesOn)
{
    const BackupCopy good = TDatabaseBackup(Db(), At(QStringLiteral("2026-12-11 18:00"))).MakeCopy();
    AddTemplates(QStringLiteral("Позже"), 10);
    // A newer copy that is damaged itself is passed over.
    const BackupCopy bad = TDatabaseBackup(Db(), At(QStringLiteral("2026-12-12 18:00"))).MakeCopy();
    Damage(bad.path);
    Damage(Db());
    const QByteArray damaged = FileBytes(Db());

    ScriptedMessageBoxes boxes;
    boxes.SetNextAnswer(QMessageBox::Yes);
    boxes.SetNextAnswer(QMessageBox::Ok);
    TfData data;
    data.DataModuleCreate();

    ASSERT_GE(boxes.Shown().size(), 2);
    const QString offer = boxes.Shown().at(0).text;
    EXPECT_TRUE(offer.startsWith(QStringLiteral("Работа с базой данных невозможна.\r"))) << offer.toStdString();
    EXPECT_TRUE(offer.contains(Db())) << offer.toStdString();
    EXPECT_TRUE(offer.contains(QStringLiteral("Восстановить из копии от 11.12.2026 18:00?"))) << offer.toStdString();
    EXPECT_TRUE(boxes.Shown().at(1).text.contains(QStringLiteral("восстановлена"))) << boxes.Shown().at(1).text.toStdString();
    EXPECT_FALSE(TerminationRequested());
    EXPECT_TRUE(data.Con->IsConnected());
    EXPECT_TRUE(data.Shablon->Active());
    EXPECT_EQ(Templates(Db(), QStringLiteral("Копия")), 1500);
    EXPECT_EQ(Templates(Db(), QStringLiteral("Позже")), 0);
    // The damaged file stays in the folder of copies.
    const QStringList kept = QDir(ws.File(QStringLiteral("Backup"))).entryList({QStringLiteral("*.damaged")});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(FileBytes(ws.File(QStringLiteral("Backup/")) + kept.first()), damaged);
    (void)good;
}

TEST_F(DamagedFileRestoreTest, DecliningTheOfferOrHavingNoCopyEndsWithTheFileUntouched)
{
    struct Case {
        const char *name;
        bool withCopy;
        QString wording;
    };
    const QList<Case> cases = {
        {"the offer declined", true, QStringLiteral("Восстановить из копии от 11.12.2026 18:00?")},
        {"no copy", false, QStringLiteral("Исправных резервных копий в папке")},
    };
    const QByteArray sound = FileBytes(Db());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(ws.File(QStringLiteral("Backup"))).removeRecursively();
        {
            QFile file(Db());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(sound);
        }
        if (c.withCopy)
            TDatabaseBackup(Db(), At(QStringLiteral("2026-12-11 18:00"))).MakeCopy();
        Damage(Db());
        const QByteArray damaged = FileBytes(Db());
        ScriptedMessageBoxes boxes;
        boxes.SetNextAnswer(QMessageBox::No);
        {
            TfData data;
            data.DataModuleCreate();
            EXPECT_FALSE(data.Con->IsConnected());
        }
        ASSERT_EQ(boxes.Shown().size(), 1);
        const QString text = boxes.Shown().first().text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Работа с базой данных невозможна.\r"))) << text.toStdString();
        EXPECT_TRUE(text.contains(c.wording)) << text.toStdString();
        EXPECT_TRUE(TerminationRequested());
        EXPECT_EQ(FileBytes(Db()), damaged);
        ResetTerminationRequest();
    }
}
