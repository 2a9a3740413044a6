#include "docs/office/word_application.h"

#include "common/errors.h"
#include "common/file_utils.h"
#include "docs/office/libreoffice_client.h"

#include <QCoreApplication>
#include <QtDebug>

namespace {

std::unique_ptr<WordProcessor> g_processor;
LibreOfficeSettings g_settings;
bool g_shutdownRegistered = false;

const QString kCannotStart = QStringLiteral("Не могу запустить LibreOffice Writer.\rПопробуйте повторить попытку...");

WordProcessor &Processor()
{
    if (!g_processor) {
        g_processor = std::make_unique<LibreOfficeClient>(g_settings);
        if (!g_shutdownRegistered && QCoreApplication::instance()) {
            qAddPostRoutine(ShutdownWordApplication);
            g_shutdownRegistered = true;
        }
    }
    return *g_processor;
}

} // namespace

WordProcessor &GetWordApplication()
{
    WordProcessor &word = Processor();
    try {
        // An office started here inherits the mask: every document it saves
        // (the produced ones hold secret values) is created 0600 from the start.
        ScopedUmask privateFiles(077);
        word.Connect();
    } catch (const OrmenaError &e) {
        qWarning().noquote() << "LibreOffice:" << e.Message();
        throw OrmenaError(kCannotStart);
    }
    // Repaint and timers only: a click queued now must not start a second
    // operation inside this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return word;
}

void SetLibreOfficeSettings(const LibreOfficeSettings &settings)
{
    ShutdownWordApplication();
    g_settings = settings;
}

const LibreOfficeSettings &CurrentLibreOfficeSettings()
{
    return g_settings;
}

void InstallWordProcessor(std::unique_ptr<WordProcessor> processor)
{
    ShutdownWordApplication();
    g_processor = std::move(processor);
}

WordProcessor *CurrentWordProcessor()
{
    return g_processor.get();
}

void ShutdownWordApplication()
{
    g_processor.reset();
}
