// The office of a batch from the windows is headless: the program's own office
// when it runs headless already, otherwise one the batch starts and ends.
#include "office_fixture.h"

#include "docs/batch/batch_office.h"
#include "docs/office/word_application.h"

#include <QFile>

// Each case sets the program's pipe and profile and gives the pipe and profile ending that the
// batch's own office must get. When the pipe and profile are empty, the pipe falls back to the
// default pipe name plus "-batch" and the profile to a folder ending in
// ormena/libreoffice-batch-profile.
TEST(BatchOfficeSettingsTest, OwnOfficeIsHeadlessWithItsOwnPipeAndProfile)
{
    struct Case {
        QString pipe;
        QString profile;
        QString expectedPipe;
        QString expectedProfileEnd;
    };
    const QList<Case> cases = {
        {QStringLiteral("p"), QStringLiteral("/x/profile"), QStringLiteral("p-batch"), QStringLiteral("/x/profile-batch")},
        {QString(), QString(), LibreOfficeClient::DefaultPipeName() + QStringLiteral("-batch"),
         QStringLiteral("/ormena/libreoffice-batch-profile")},
    };
    for (const Case &c : cases) {
        LibreOfficeSettings program;
        program.display = LibreOfficeSettings::Display::Visible;
        program.pipeName = c.pipe;
        program.profileDir = c.profile;
        // OwnSettings works from a visible program's settings. For example, pipe "p" with profile
        // "/x/profile" becomes "p-batch" and "/x/profile-batch". The result is always headless and
        // stops with the program, so RunsHeadless is false for the input and true for the result.
        const LibreOfficeSettings own = BatchOffice::OwnSettings(program);
        EXPECT_EQ(own.display, LibreOfficeSettings::Display::Headless);
        EXPECT_EQ(own.pipeName, c.expectedPipe);
        EXPECT_TRUE(own.profileDir.endsWith(c.expectedProfileEnd)) << own.profileDir.toStdString();
        EXPECT_TRUE(own.stopWithProgram);
        EXPECT_FALSE(BatchOffice::RunsHeadless(program));
        EXPECT_TRUE(BatchOffice::RunsHeadless(own));
    }
}

class BatchOfficeTest : public OfficeTest {};

TEST_F(BatchOfficeTest, AHeadlessProgramOfficeServesAndAVisibleOneIsNeverUsed)
{
    {
        // With the fixture's headless settings the program's own office already serves the batch.
        // The batch therefore reuses the current, connected word processor and does not start one
        // of its own.
        BatchOffice office;
        EXPECT_FALSE(office.OwnOffice());
        EXPECT_EQ(&office.Word(), CurrentWordProcessor());
        EXPECT_TRUE(office.Word().IsConnected());
    }

    // The operator's office would show windows: the batch starts its own, headless, and ends it.
    LibreOfficeSettings visible = TestOfficeSettings();
    visible.display = LibreOfficeSettings::Display::Visible;
    SetLibreOfficeSettings(visible);
    qint64 pid = 0;
    {
        BatchOffice office;
        // StartedOffice and the process id are read inside the block because the office is
        // expected to be gone once the BatchOffice is destroyed at the closing brace.
        ASSERT_TRUE(office.OwnOffice());
        EXPECT_EQ(CurrentWordProcessor(), nullptr) << "the operator's office was started";
        auto &client = dynamic_cast<LibreOfficeClient &>(office.Word());
        ASSERT_TRUE(client.StartedOffice());
        pid = client.OfficeProcessId();
        // The /proc command line holds the process arguments separated by NUL bytes. Splitting on
        // '\0' lets "--headless" match only as a whole argument.
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
        EXPECT_TRUE(cmdline.readAll().split('\0').contains("--headless"));
    }
    EXPECT_TRUE(ProcessGone(pid));
}
