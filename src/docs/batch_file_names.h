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

// The first of stem, "stem (2)", "stem (3)", … for which no file
// dir/<candidate>.<ext> exists for any of extensions and which is not in taken.
QString FreeFileStem(const QString &dir, const QString &stem, const QStringList &extensions,
                     const QStringList &taken = {});

// Moves source to dir/<stem>.<extension>, or to the next free stem when that
// name is taken meanwhile; never replaces a file. Returns the path written;
// fails with a Russian message when the file cannot be moved.
QString MoveWithoutReplacing(const QString &source, const QString &dir, const QString &stem,
                             const QString &extension);
