// Zip packages for the fill engine's tests, written by libzip itself so that
// the engine's own reader is checked against another implementation. Parts
// keep their order; "mimetype" is always stored, as OpenDocument requires.
#pragma once

#include <QByteArray>

#include <vector>

struct ArchivePart {
    QByteArray name;
    QByteArray data;
    bool stored = false; // kept as is, not deflated
};

// A zip archive of the parts, in order; every part encrypted (AES-256) with
// password when one is given.
QByteArray ZipOf(const std::vector<ArchivePart> &parts, const char *password = nullptr);
