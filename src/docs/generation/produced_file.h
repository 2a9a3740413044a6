// The produced document as the office wrote it. Its path is remembered right
// after production, and the file there is read back for storage only when it
// is a regular file of the operator's, no symbolic link, in a folder that is
// the operator's own and closed to everyone else. The file may be another
// inode than the one produced: the office saves by writing a new file and
// renaming it over the old one, and the operator's saves are to be kept.
#pragma once

#include <QByteArray>
#include <QString>

// Remembers the regular file now at the path as the produced document.
// Forgets any earlier one; a link or a missing file leaves nothing remembered.
void RememberProducedFile(const QString &path);
// Forgets the remembered document.
void ForgetProducedFile();
// The content of the remembered document at the path. Throws OrmenaError with
// a Russian message when nothing was remembered for that path, or the file
// there is a link, not a regular file, owned by someone else, or lies in a
// folder that is not the operator's private one.
QByteArray ReadProducedFile(const QString &path);
