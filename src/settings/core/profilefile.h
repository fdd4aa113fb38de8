#pragma once
// Inside the profile engine: the settings file on disk. Reading it, the writers'
// lock, and the two ways of replacing it: a temporary file renamed over it, or,
// when the folder takes no new file, a rewrite in place that readers wait for.

#include "settings/core/pathguard.h"
#include "settings/core/writefailure.h"

#include <QByteArray>

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>

namespace ProfileDetail {

/// How long a writer waits for the lock, and a reader for a rewrite in place.
constexpr int kLockWaitMs = 10000;

struct Fd
{
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    Fd(Fd &&o) noexcept : fd(o.release()) {}
    Fd &operator=(Fd &&o) noexcept;
    ~Fd();
    int release()
    {
        const int f = fd;
        fd = -1;
        return f;
    }
};

/// What a stat() of the file says; the cache compares it to see a change.
struct FileId
{
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    bool operator==(const FileId &o) const = default;
};

FileId idOf(const struct stat &st);
qint64 nowNs();

/// The failure that errno err stands for.
WriteFailure failureOf(int err);

/// The file a symbolic link (or a chain of them) finally names; a write replaces
/// that file, never the link.
QByteArray resolveLinks(QByteArray path);
void splitPath(const QByteArray &path, QByteArray &dir, QByteArray &base);

/// Reads the whole regular file at path; id gets what its descriptor's fstat()
/// says. With waitForRewrite, the read first waits (for up to kLockWaitMs) while
/// a writer rewrites the file in place. False when the file cannot be read.
bool readFile(const QByteArray &path, bool waitForRewrite, QByteArray &bytes, FileId &id);

/// The writers' lock of one file: the file ".BASE.lock" beside it, or the file
/// itself when the folder takes no new file and has no lock file yet.
struct WriteLock
{
    Fd fd;
    bool onTarget = false;  // the lock is on the file itself
};

/// Takes the writers' lock, waiting for up to waitMs.
bool lockForWrite(const QByteArray &target, const QByteArray &dir, const QByteArray &base, bool exists,
                  int waitMs, WriteLock &lock, WriteFailure &failure);

/// Removes the temporary files "BASE.tmp-XXXXXX" that writers killed before their
/// rename left behind. Only called under the writers' lock, when no live writer
/// can own one.
void removeStaleTemporaries(const QByteArray &dir, const QByteArray &base);

enum class Replaced { Done, Failed, FolderRefuses };

/// The usual way: a new file beside the old one, synced, renamed over it. old is
/// the old file's stat (its mode and owner are kept), or null when there is none.
/// written, when given, gets the inode of the new file and a watch on it, taken
/// before the file is renamed into place (null where none could be had).
struct WrittenFile
{
    ino_t ino = 0;
    std::unique_ptr<FileWatch> watch;
};
Replaced replaceFile(const QByteArray &target, const QByteArray &dir, const QByteArray &base,
                     const QByteArray &data, const struct stat *old, WriteFailure &failure,
                     WrittenFile *written = nullptr);

/// For a writable file in a folder that takes no new file: the space is reserved,
/// the new bytes go in with one write, and the file is cut to its new size; a
/// failure on the way puts back oldData. padding is a blank character in the
/// file's encoding (empty when none can be appended harmlessly): a file that
/// shrinks is first written to its old size with padding after the new text, so
/// that a writer killed before the cut leaves the new text and blanks rather than
/// the tail of the old text. lockFile takes the lock on the file that readers wait
/// on (the writers' lock already holds it when it is on the file itself).
bool rewriteInPlace(const QByteArray &target, const QByteArray &data, const QByteArray &oldData,
                    const QByteArray &padding, bool lockFile, WriteFailure &failure);

}  // namespace ProfileDetail
