// The program's one word processor: LibreOffice Writer through its client,
// made on first use with the program's office settings, or another one a test
// installs. It is ended when the application object goes, or on request.
#pragma once

#include "docs/office/word_processor.h"

#include <memory>

struct LibreOfficeSettings;

// The connected word processor of the program (LibreOffice Writer unless one
// was installed). Fails with "Не могу запустить LibreOffice Writer.\rПопробуйте
// повторить попытку..." when it can be neither attached nor started.
WordProcessor &GetWordApplication();

// Settings of the LibreOffice client; the current client is ended and the next
// operation starts one with these settings.
void SetLibreOfficeSettings(const LibreOfficeSettings &settings);
// The settings the program's LibreOffice client is (or will be) made with.
const LibreOfficeSettings &CurrentLibreOfficeSettings();
// Puts another word processor in place of LibreOffice (a test double for the
// logic of the callers); null goes back to LibreOffice.
void InstallWordProcessor(std::unique_ptr<WordProcessor> processor);
// The program's word processor when one exists, without connecting it.
WordProcessor *CurrentWordProcessor();
// Ends the program's word processor: closes the hidden documents it opened and
// ends an office that holds nothing else. Runs by itself when the application
// object is destroyed.
void ShutdownWordApplication();
