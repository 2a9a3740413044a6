// Path and file routines: directory normalisation, the private temporary
// folder, attribute tests, and deletion and copying that keep retrying while a
// file is locked, showing a blinking wait window as they wait.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Removes every trailing "\" and "/". Letter case and blanks are kept: a real
// Linux folder name may begin or end with blanks, and trimming it would name
// another folder. With addSeparator one "/" is appended.
QString NormalizeDir(const QString &path, bool addSeparator = false);

// Makes sure the folder is a private one of the user: created 0700 when
// missing; an existing one must be a real directory (not a symbolic link)
// owned by the user, and is brought to mode 0700 when its mode is wider.
// Throws OrmenaError with a Russian message naming the folder and the reason
// when it is not so and cannot be made so. Returns the path.
QString EnsurePrivateFolder(const QString &path);

// Where the per-user private temporary folder lies, without creating it:
// "$XDG_RUNTIME_DIR/ormena" when that variable is set, else "ormena-<uid>" in
// the system's temporary folder, or "~/.cache/ormena/temp" when another user
// already holds that name (a folder or link of theirs).
QString TempDirPath();
// The per-user private temporary folder, created and checked as by
// EnsurePrivateFolder (throws OrmenaError when it is not private), normalised.
// When another user took the usual place first, the folder under the user's
// cache instead, and the notice below is given once.
QString GetTempDir();
// Receives, once per program run, the sentence telling the operator that the
// usual temporary folder was taken by another user and where the files go
// instead. It may be called from any thread; when the fallback happened
// before the receiver was set, it is called at once.
void SetPrivateFolderNotice(std::function<void(const QString &)> notice);
// The same folder with a trailing separator, as the system would report it.
QString RawTempPath();
// The per-user private folder of the running program (lock, local socket):
// "$XDG_RUNTIME_DIR/ormena" when that variable is set, else "/tmp/ormena-<uid>"
// whatever TMPDIR says, so every copy of the user finds the same one. When
// another user has taken that name, "~/.cache/ormena" instead. Checked as by
// EnsurePrivateFolder (throws OrmenaError).
QString GetRuntimeDir();

bool DirectoryExists(const QString &path);
qint64 FileSizeOf(const QString &path);
// 5 when the path lies on a CD-ROM file system, 3 (a fixed drive) otherwise.
int DriveTypeOf(const QString &path);
bool IsReadOnly(const QString &path);
bool SetReadOnly(const QString &path, bool readOnly);

// True when the file was deleted by this call or did not exist.
bool DeleteFileRetry(const QString &path, const QString &lockedMessage, bool cancelAllowed);
// True when the file was copied; a copy that keeps failing gives up after
// kCopyAttemptLimit attempts and returns false.
// The copy is written under a new name beside the destination and renamed over
// it, so a symbolic link at the destination is replaced, never followed. With
// ownerOnly the copy is created 0600 from the start; otherwise it takes the
// source's mode, writable by the owner.
bool CopyFileRetry(const QString &source, const QString &destination, bool ownerOnly = false);
inline constexpr int kCopyAttemptLimit = 20;

// Pause of the retry pacer in milliseconds (tests shorten it).
void SetRetryPauseMs(int pauseMs);

// Makes a file readable only by its owner (0600): produced documents may hold
// secrets. A symbolic link is never followed: false for one.
bool RestrictToOwner(const QString &path);

// Writes the bytes as a new file 0600 under a new name beside the path, then
// renames it over the path (a symbolic link there is replaced, never
// followed). Throws OrmenaError with a Russian message when it cannot.
void WritePrivateFile(const QString &path, const QByteArray &content);

// Who a file is: device, inode and owner, read without following a symbolic link.
struct TFileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    uint owner = 0;
    bool operator==(const TFileIdentity &) const = default;
};
// The identity of a regular file at the path; nothing for a symbolic link,
// another kind of entry or a missing file.
std::optional<TFileIdentity> RegularFileIdentity(const QString &path);

// Sets the process's file-creation mask for a scope and puts the previous one back.
class ScopedUmask {
public:
    explicit ScopedUmask(unsigned mask);
    ~ScopedUmask();
    ScopedUmask(const ScopedUmask &) = delete;
    ScopedUmask &operator=(const ScopedUmask &) = delete;

private:
    unsigned m_previous;
};
