/*
 * Picks the word processor a batch uses. If the current processor is not a LibreOfficeClient, or
 * its settings already run headless, the program's own word application is borrowed. Otherwise the
 * constructor builds and connects a second client from OwnSettings, which has a separate pipe and
 * profile. That client is held in m_own, so it is destroyed with the BatchOffice. Word() returns
 * m_word, which is set only on the paths that do not throw.
 */
#include "docs/batch/batch_office.h"

#include "common/errors.h"
#include "docs/office/word_application.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QtDebug>

BatchOffice::BatchOffice()
{
    WordProcessor *program = CurrentWordProcessor();
    auto *client = dynamic_cast<LibreOfficeClient *>(program);
    const bool otherProcessor = program && !client; // a test double put in place of LibreOffice
    const LibreOfficeSettings &settings = client ? client->Settings() : CurrentLibreOfficeSettings();
    if (otherProcessor || RunsHeadless(settings)) {
        m_word = &GetWordApplication();
        return;
    }
    // If Connect throws, the constructor does not finish, so m_own's destructor disposes of the
    // half-made client. The detailed reason is only logged, and the caller sees the generic
    // message.
    m_own = std::make_unique<LibreOfficeClient>(OwnSettings(settings));
    try {
        m_own->Connect();
    } catch (const OrmenaError &e) {
        qWarning().noquote() << "LibreOffice:" << e.Message();
        throw OrmenaError(QStringLiteral("Не могу запустить LibreOffice Writer.\rПопробуйте повторить попытку..."));
    }
    m_word = m_own.get();
}

BatchOffice::~BatchOffice() = default;

bool BatchOffice::RunsHeadless(const LibreOfficeSettings &settings)
{
    return OfficeRunsHeadless(settings);
}

LibreOfficeSettings BatchOffice::OwnSettings(const LibreOfficeSettings &program)
{
    LibreOfficeSettings settings = program;
    settings.display = LibreOfficeSettings::Display::Headless;
    // An office with the program's profile would hand the batch to the operator's office.
    settings.pipeName = (program.pipeName.isEmpty() ? LibreOfficeClient::DefaultPipeName() : program.pipeName)
        + QStringLiteral("-batch");
    // A set profile "d" becomes "d-batch"; an empty one moves to a fixed folder under the user's
    // cache location.
    if (!program.profileDir.isEmpty())
        settings.profileDir = program.profileDir + QStringLiteral("-batch");
    else
        settings.profileDir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
            + QStringLiteral("/ormena/libreoffice-batch-profile");
    settings.stopWithProgram = true;
    return settings;
}
