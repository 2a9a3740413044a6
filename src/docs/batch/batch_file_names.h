// Names of the files a batch writes: "<№> <Название>" made safe for the file
// system, and a free name in the target folder that never replaces a file.
#pragma once

#include <QString>
#include <QStringList>

// "<number> <name>" with path separators, control characters and the
// characters other file systems refuse replaced by "_", blanks collapsed,
// leading dots and trailing dots and blanks removed, and cut so that the name
// with a clash suffix and an extension stays within 255 bytes. Never empty.
QString SafeFileStem(const QString &number, const QString &name);

// stem.extension, or stem alone when the extension is empty.
QString FileNameWith(const QString &stem, const QString &extension);

// The first of stem, "stem (2)", "stem (3)", … for which no file
// dir/<candidate>.<ext> exists for any of extensions (a symbolic link counts,
// dangling or not) and which is not in taken.
QString FreeFileStem(const QString &dir, const QString &stem, const QStringList &extensions,
                     const QStringList &taken = {});

// Moves source to dir/<preferred>.<extension> (preferred defaults to stem),
// or to the next free one of stem, "stem (2)", … when that name is taken,
// even by another run at the same moment; never replaces, opens or follows
// anything at a name (PublishWithoutReplacing). Returns the path written;
// fails with a Russian message naming the target when the file cannot be
// written whole, and then nothing is left under that name.
QString MoveWithoutReplacing(const QString &source, const QString &dir, const QString &stem,
                             const QString &extension, const QString &preferred = QString());
