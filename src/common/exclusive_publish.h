// Handing a finished file over to a folder others may write to as well: the
// file appears under its final name whole and with mode 0600, or not at all.
// An entry already at the name (a file, a folder, a symbolic link, dangling
// or not) is never opened, followed, truncated or replaced, whoever put it
// there and however late. Failures throw OrmenaError with a Russian message
// that names the target; nothing partial is left under the target's name.
#pragma once

#include <QString>

enum class PublishResult { Published, NameTaken };

// How a copy to another file system is written before it has its name.
enum class CrossDeviceCopy {
    // An unnamed file of the target's file system (O_TMPFILE), given the name
    // only once it is complete and on the disk; where the file system has no
    // unnamed files, Named is used instead.
    Unnamed,
    // Created exclusively under the final name and removed again when the
    // copy fails.
    Named,
};

// Moves the regular file source to target: renamed where both lie on one
// file system, copied and synced otherwise (source is removed once the copy
// is in place). Returns NameTaken, changing nothing, when any entry exists at
// target. A source that is a symbolic link or no regular file is refused.
PublishResult PublishWithoutReplacing(const QString &source, const QString &target,
                                      CrossDeviceCopy copy = CrossDeviceCopy::Unnamed);

// Puts the regular file source in the place of target in one step, for a
// file the operator chose to overwrite: until the new content is complete
// and on the disk, target keeps its old content. The result is 0600. On
// failure target is as it was and nothing is left beside it.
void ReplaceFileWhole(const QString &source, const QString &target);

// The reason of a failed file operation (an errno value) in Russian words.
QString FileSystemErrorText(int error);
