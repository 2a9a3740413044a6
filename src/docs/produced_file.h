// The produced document as the office wrote it. Its identity (device, inode,
// owner) is remembered right after the office's save, and the file is read
// back for storage only when it is still that very file at that path, a
// regular file and no symbolic link: a file swapped in meanwhile is never
// stored as the operator's document.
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
// there is a link, another file, or owned by someone else.
QByteArray ReadProducedFile(const QString &path);
