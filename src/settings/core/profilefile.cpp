/*
 * Reads a settings file whole and writes it back under flock locks, reporting errors as
 * WriteFailure values made from errno. A writer takes lockForWrite first, on a lock file beside
 * the target or else on the target itself. replaceFile then builds the new text under a temporary
 * name and renames it over the target; its result FolderRefuses marks the case rewriteInPlace can
 * handle, which overwrites the target's own bytes and restores the old text when a step fails.
 * Both replaceFile and removeStaleTemporaries rely on one shape of temporary name, and Fd closes
 * descriptors on each early return.
 */
#include "settings/core/profilefile.h"

#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace ProfileDetail {

namespace {

const char kTempChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kTempRandom = 6;

qint64 nanos(const timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Deadlines use the monotonic clock, so that setting the system time neither cuts a wait short nor
// stretches it.
qint64 monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return nanos(t);
}

// flock() with a time limit. There is no waiting flock with a time-out, so a
// held lock is tried again after short pauses that grow to 1 ms: short enough
// that a writer waiting behind a busy one gets its turn between two of its writes.
bool flockWithin(int fd, int operation, int waitMs)
{
    const qint64 deadline = monotonicNs() + qint64(waitMs) * 1000000;
    useconds_t pause = 20;
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        // Checked after an attempt, so a wait of 0 ms still tries the lock once. ETIMEDOUT is what
        // failureOf turns into LockTimeout.
        if (monotonicNs() >= deadline) {
            errno = ETIMEDOUT;
            return false;
        }
        ::usleep(pause);
        // The pauses run 20, 40, 80 and so on to 640 µs, then stay at 1000.
        pause = std::min<useconds_t>(pause * 2, 1000);
    }
}

// pwrite may store fewer bytes than asked, so the loop goes on from where it stopped; on false,
// errno holds the cause and part of the data may be in the file.
bool writeAll(int fd, const char *p, qsizetype left, off_t offset)
{
    while (left > 0) {
        const ssize_t w = ::pwrite(fd, p, size_t(left), offset);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        left -= w;
        offset += w;
    }
    return true;
}

bool writeAll(int fd, const QByteArray &data, off_t offset)
{
    return writeAll(fd, data.constData(), data.size(), offset);
}

// Reads to end of file; sizeHint only sizes the buffer, so a file that has grown since its fstat
// is still read whole.
bool readAll(int fd, QByteArray &out, off_t sizeHint)
{
    out.clear();
    out.reserve(qsizetype(sizeHint) + 1);
    char buf[65536];
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (r == 0)
            return true;
        out.append(buf, qsizetype(r));
    }
}

void syncFolder(const QByteArray &dir)
{
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The name must be base, ".tmp-" and six characters of kTempChars: for "a.ini" that is 5 + 5 + 6 =
// 16 characters, as in "a.ini.tmp-Ab3dE9". Keep this in step with the names replaceFile makes, or
// leftovers stay behind or other files get deleted.
bool isTemporaryOf(const char *name, const QByteArray &base)
{
    const size_t len = std::strlen(name);
    const size_t prefix = size_t(base.size()) + 5;
    if (len != prefix + kTempRandom || std::strncmp(name, base.constData(), size_t(base.size())) != 0 ||
        std::strncmp(name + base.size(), ".tmp-", 5) != 0)
        return false;
    for (size_t i = prefix; i < len; ++i) {
        if (!std::memchr(kTempChars, name[i], sizeof kTempChars - 1))
            return false;
    }
    return true;
}

}  // namespace

Fd &Fd::operator=(Fd &&o) noexcept
{
    if (this != &o) {
        if (fd >= 0)
            ::close(fd);
        fd = o.release();
    }
    return *this;
}

Fd::~Fd()
{
    if (fd >= 0)
        ::close(fd);
}

FileId idOf(const struct stat &st)
{
    return {true, st.st_dev, st.st_ino, st.st_size, nanos(st.st_mtim), nanos(st.st_ctim)};
}

qint64 nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return nanos(t);
}

WriteFailure failureOf(int err)
{
    switch (err) {
    case EROFS:
        return {WriteError::ReadOnlyFileSystem, err};
    case ENOSPC:
    case EDQUOT:
        return {WriteError::DiskFull, err};
    case EACCES:
    case EPERM:
        return {WriteError::PermissionDenied, err};
    case ETIMEDOUT:
        return {WriteError::LockTimeout, 0};
    default:
        return {WriteError::IoError, err};
    }
}

// Follows links in the last path component, at most 40 of them, so that a rename replaces the file
// and not the link to it. A relative target counts from the link's folder: "/a/x.ini" pointing to
// "y.ini" gives "/a/y.ini". A link to a missing file yields that missing path.
QByteArray resolveLinks(QByteArray path)
{
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st
        {
        };
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (n <= 0)
            return path;
        target.truncate(n);
        if (!target.startsWith('/')) {
            const qsizetype slash = path.lastIndexOf('/');
            if (slash >= 0)
                target = path.left(slash + 1) + target;
        }
        path = target;
    }
    return path;
}

void splitPath(const QByteArray &path, QByteArray &dir, QByteArray &base)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) {
        dir = ".";
        base = path;
    } else {
        dir = slash == 0 ? QByteArray("/") : path.left(slash);
        base = path.mid(slash + 1);
    }
}

bool readFile(const QByteArray &path, bool waitForRewrite, QByteArray &bytes, FileId &id)
{
    bytes.clear();
    Fd file(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0)
        return false;
    // A rewrite in place holds the file's own lock; a shared lock waits for it to
    // end. Otherwise it costs one uncontended call. Should it not come in time,
    // the file is read all the same: a late read beats a program that hangs.
    if (waitForRewrite)
        flockWithin(file.fd, LOCK_SH, kLockWaitMs);
    struct stat st
    {
    };
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || !readAll(file.fd, bytes, st.st_size)) {
        bytes.clear();
        return false;
    }
    // The id comes from the fstat made before reading, so a change during the read leaves the file
    // differing from the id instead of passing as already read.
    id = idOf(st);
    return true;
}

bool lockForWrite(const QByteArray &target, const QByteArray &dir, const QByteArray &base, bool exists,
                  int waitMs, WriteLock &lock, WriteFailure &failure)
{
    // The lock sits on a separate file because replaceFile gives the target's name a new inode: a
    // lock on the old one would not hold off a writer that opens the new one.
    const QByteArray lockPath = dir + "/." + base + ".lock";
    lock.fd = Fd(::open(lockPath.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666));
    lock.onTarget = false;
    if (lock.fd.fd < 0 && exists) {
        lock.fd = Fd(::open(target.constData(), O_RDONLY | O_CLOEXEC));
        lock.onTarget = true;
    }
    if (lock.fd.fd < 0) {
        failure = failureOf(errno);
        return false;
    }
    if (!flockWithin(lock.fd.fd, LOCK_EX, waitMs)) {
        failure = failureOf(errno);
        lock.fd = Fd();
        return false;
    }
    return true;
}

// Call this only while holding the write lock: the name alone cannot tell a leftover from the
// temporary file another writer is filling.
void removeStaleTemporaries(const QByteArray &dir, const QByteArray &base)
{
    DIR *d = ::opendir(dir.constData());
    if (!d)
        return;
    const int dfd = ::dirfd(d);
    while (const dirent *e = ::readdir(d)) {
        if (!isTemporaryOf(e->d_name, base))
            continue;
        struct stat st
        {
        };
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(dfd, e->d_name, 0);  // a folder that refuses it keeps it: nothing lost
    }
    ::closedir(d);
}

Replaced replaceFile(const QByteArray &target, const QByteArray &dir, const QByteArray &base,
                     const QByteArray &data, const struct stat *old, WriteFailure &failure,
                     WrittenFile *written)
{
    QByteArray temp;
    int fd = -1;
    // O_EXCL never opens an existing file, so a name already taken just costs another attempt with
    // new random characters.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir + '/' + base + ".tmp-";
        for (int i = 0; i < kTempRandom; ++i)
            temp += kTempChars[QRandomGenerator::global()->bounded(int(sizeof kTempChars - 1))];
        // 0666 so that a new file gets the usual bits under the umask.
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            failure = failureOf(errno);
            return (errno == EACCES || errno == EPERM || errno == EROFS) ? Replaced::FolderRefuses
                                                                         : Replaced::Failed;
        }
    }
    if (fd < 0) {
        failure = failureOf(EEXIST);
        return Replaced::Failed;
    }
    Fd file(fd);
    bool ok = true;
    if (old) {
        ok = ::fchmod(fd, old->st_mode & 07777) == 0;
        // Only root needs this: its new file would otherwise belong to root and could shut out the
        // former owner.
        if (ok && ::geteuid() == 0 && (old->st_uid != 0 || old->st_gid != 0))
            ok = ::fchown(fd, old->st_uid, old->st_gid) == 0;
    }
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    ok = ok && writeAll(fd, data, 0) && ::fsync(fd) == 0;
    struct stat mine
    {
    };
    if (ok && written && ::fstat(fd, &mine) == 0) {
        written->ino = mine.st_ino;
        // Before the rename: from its first moment under the file's name, a
        // change by anyone else shows in the watch.
        written->watch = FileWatch::Start(temp);
    }
    ok = (::close(file.release()) == 0) && ok;
    ok = ok && ::rename(temp.constData(), target.constData()) == 0;
    if (!ok) {
        failure = failureOf(errno);
        if (written)
            written->watch.reset();
        ::unlink(temp.constData());
        return Replaced::Failed;
    }
    syncFolder(dir);
    return Replaced::Done;
}

bool rewriteInPlace(const QByteArray &target, const QByteArray &data, const QByteArray &oldData,
                    const QByteArray &padding, bool lockFile, WriteFailure &failure)
{
    auto fail = [&failure](int err) {
        failure = failureOf(err);
        return false;
    };
    // Opened without O_TRUNC, since the old text has to survive until room for the new one is
    // certain.
    Fd file(::open(target.constData(), O_WRONLY | O_CLOEXEC));
    if (file.fd < 0)
        return fail(errno);
    // lockFile must be false when the caller already locked the target through lockForWrite: flock
    // treats this second open as a stranger, and the call would wait for its own caller until the
    // time-out.
    if (lockFile && !flockWithin(file.fd, LOCK_EX, kLockWaitMs))
        return fail(errno);
    struct stat st
    {
    };
    if (::fstat(file.fd, &st) != 0)
        return fail(errno);
    const off_t oldSize = st.st_size;
    const off_t newSize = off_t(data.size());

    QByteArray out = data;
    // Padding covers the old tail until the truncate below. With 100 old bytes, 94 new ones and a
    // padding of 2, three repeats fill the gap; a gap that is no multiple of the padding is left
    // unfilled.
    if (newSize < oldSize && !padding.isEmpty() && (oldSize - newSize) % padding.size() == 0) {
        out.reserve(qsizetype(oldSize));
        while (out.size() < oldSize)
            out += padding;
    }

    // Reserve the room first, without changing the file's size: a full disk then
    // fails here, before any byte of the old text is overwritten or appended to.
    if (!out.isEmpty() && ::fallocate(file.fd, FALLOC_FL_KEEP_SIZE, 0, off_t(out.size())) != 0) {
        const int err = errno;
        if (err != EOPNOTSUPP && err != ENOSYS) {
            ::ftruncate(file.fd, oldSize);  // gives back blocks reserved past the end
            return fail(err);
        }
        // No reservation on this file system: grow with zeros past the old end.
        if (out.size() > oldSize) {
            // Growing from 100 to 130 bytes writes 30 zeros at offset 100; if that fails, cutting
            // back to 100 restores the file, as no old byte was touched.
            const QByteArray zeros(qsizetype(out.size() - oldSize), '\0');
            if (!writeAll(file.fd, zeros, oldSize) || ::fsync(file.fd) != 0) {
                const int werr = errno;
                ::ftruncate(file.fd, oldSize);
                return fail(werr);
            }
        }
    }

    // The size is reset only once the old text is completely written. err is captured beforehand,
    // so the caller learns the first error and not one from the restoring.
    const auto putBack = [&](int err) {
        // The old text, whole, at its old size.
        if (writeAll(file.fd, oldData, 0))
            ::ftruncate(file.fd, off_t(oldData.size()));
        ::fsync(file.fd);
        return fail(err);
    };
    if (!writeAll(file.fd, out, 0))
        return putBack(errno);
    // A file that grew or kept its size already ends at newSize and skips this.
    if ((out.size() != newSize || newSize < oldSize) && ::ftruncate(file.fd, newSize) != 0)
        return putBack(errno);
    if (::fsync(file.fd) != 0)
        return putBack(errno);
    if (::close(file.release()) != 0)
        return fail(errno);
    return true;
}

}  // namespace ProfileDetail
