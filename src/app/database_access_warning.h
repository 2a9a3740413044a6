// The working database holds every value and stored document. A file made
// by this program is created 0600; an older one keeps its mode, but the
// operator hears once, at start, that other users can read it.
#pragma once

#include <QString>

// True when the file exists and its group or other users may read it.
bool ReadableByOthers(const QString &path);
// Shows one warning, naming the file and the command that closes it, when
// ReadableByOthers(path); nothing otherwise.
void WarnWhenReadableByOthers(const QString &path);
