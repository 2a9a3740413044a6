// The office a batch run from the windows works with: always headless, so no
// window of the office ever appears. The program's own office serves when it
// runs headless already (no display, tests); otherwise the batch starts a
// headless office of its own (own pipe and profile) and ends it afterwards.
#pragma once

#include "docs/office/libreoffice_client.h"

#include <memory>

class BatchOffice {
public:
    // Connects the office; fails with the program's "cannot start" message.
    BatchOffice();
    ~BatchOffice();
    BatchOffice(const BatchOffice &) = delete;
    BatchOffice &operator=(const BatchOffice &) = delete;

    WordProcessor &Word() const { return *m_word; }
    // True when the batch started an office of its own.
    bool OwnOffice() const { return m_own != nullptr; }

    // Whether an office made with these settings runs headless in this process.
    static bool RunsHeadless(const LibreOfficeSettings &settings);
    // The settings of the batch's own office, derived from the program's.
    static LibreOfficeSettings OwnSettings(const LibreOfficeSettings &program);

private:
    std::unique_ptr<LibreOfficeClient> m_own;
    WordProcessor *m_word = nullptr;
};
