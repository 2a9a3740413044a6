// A template's stored file name names a file inside the template folder: a
// name or a relative path below it. An absolute path or a ".." part would let
// the template open and copy a file elsewhere, so such a name is refused.
#pragma once

#include <QString>

// True when the name stays inside the template folder.
bool IsTemplateFileNameInside(const QString &name);
// Throws OrmenaError with a Russian message naming the name when it does not.
void CheckTemplateFileName(const QString &name);
