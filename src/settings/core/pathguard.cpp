#include "settings/core/pathguard.h"

#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace ProfileDetail {

namespace {

// A change of the folder's entries that can make a path name another file, or
// none: an entry made, removed or renamed, the folder's own move, removal or
// permissions.
constexpr uint32_t kFolderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// A folder above: its own move or removal. A folder that holds the path cannot
// be removed, nor replaced by a rename, before it is moved away. (Asking for
// events of a folder's entries makes the kernel walk all of them once, which
// takes milliseconds in a large folder such as /tmp or a home folder.)
constexpr uint32_t kFolderAboveEvents = IN_DELETE_SELF | IN_MOVE_SELF;
// A change of the file: its bytes (also a truncation), its attributes and links.
constexpr uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// File systems whose every change passes through this machine's kernel.
bool isLocal(const QByteArray &dir)
{
    struct statfs fs
    {
    };
    if (::statfs(dir.constData(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // xfs
    case 0x9123683E:  // btrfs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0xF2F52010:  // f2fs
    case 0x2FC12FC1:  // zfs
    case 0x3153464A:  // jfs
    case 0xCA451A4E:  // bcachefs
        return true;
    default:
        return false;
    }
}

// A child made by fork() shares the parent's watch queue: were it to read the
// queue, it would take the parent's events away. It starts a queue of its own.
std::atomic<bool> g_forked{false};
void onForkChild()
{
    g_forked.store(true, std::memory_order_relaxed);
}

}  // namespace

// The one watch queue of the process, and the guards and file watches that
// look at it.
struct GuardQueue
{
    int fd = -1;
    bool opened = false;
    std::vector<PathGuard *> guards;
    std::vector<FileWatch *> files;

    int descriptor()
    {
        if (g_forked.load(std::memory_order_relaxed))
            startAfresh();
        if (!opened) {
            opened = true;
            fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
            [[maybe_unused]] static const int registered = ::pthread_atfork(nullptr, nullptr, onForkChild);
        }
        return fd;
    }

    void startAfresh()
    {
        g_forked.store(false, std::memory_order_relaxed);
        if (fd >= 0)
            ::close(fd);  // the parent's queue lives on in the parent
        fd = -1;
        opened = false;
        for (PathGuard *g : guards) {
            g->m_watches.clear();
            g->m_fired = true;
        }
        for (FileWatch *w : files) {
            w->m_wd = -1;
            w->m_changed = true;
        }
    }

    // Watches are never removed: taking one away waits for the kernel's
    // readers of all watches to finish (milliseconds), and a watch goes by
    // itself with its file or folder. A folder watched again keeps its watch.
    int add(const QByteArray &path, uint32_t mask) const
    {
        // Masks add up: a folder may be watched for two paths.
        return ::inotify_add_watch(fd, path.constData(), mask | IN_MASK_ADD | IN_DONT_FOLLOW);
    }

    // Reads what the queue holds and fires the guards and file watches it concerns.
    void drain()
    {
        if (descriptor() < 0)
            return;
        alignas(inotify_event) char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
                fire(*e);
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
    }

    void fire(const inotify_event &e)
    {
        // A file watch's wd may be a guard's too: the kernel gives one wd to
        // every watch of an inode.
        for (FileWatch *w : files) {
            if (w->m_wd == e.wd || (e.mask & IN_Q_OVERFLOW))
                w->m_changed = true;
        }
        for (PathGuard *g : guards) {
            if (g->m_fired)
                continue;
            if (e.mask & IN_Q_OVERFLOW) {  // events were lost: anything may have changed
                g->m_fired = true;
                continue;
            }
            // An event of a folder names the entry it is about; one of the
            // folder itself (and every event of the file) names none.
            for (const PathGuard::Watch &w : g->m_watches) {
                if (w.wd == e.wd && (e.len == 0 || std::strcmp(e.name, w.name.constData()) == 0)) {
                    g->m_fired = true;
                    break;
                }
            }
        }
    }
};

namespace {

GuardQueue &queue()
{
    static GuardQueue &q = *new GuardQueue;  // never destroyed: guards may go while statics go
    return q;
}

}  // namespace

std::shared_ptr<PathGuard> PathGuard::Arm(const QByteArray &path)
{
    std::shared_ptr<PathGuard> guard(new PathGuard(path));
    queue().guards.push_back(guard.get());
    guard->m_supported = guard->Rearm();
    return guard;
}

PathGuard::~PathGuard()
{
    auto &guards = queue().guards;
    guards.erase(std::remove(guards.begin(), guards.end(), this), guards.end());
}

bool PathGuard::Holds(quint64 gen)
{
    if (m_fired || gen != m_gen)
        return false;
    queue().drain();
    return !m_fired;
}

bool PathGuard::Rearm()
{
    if (!m_supported)
        return false;
    ++m_gen;
    m_watches.clear();
    m_fired = !addWatches();
    if (m_fired)
        m_watches.clear();
    return !m_fired;
}

std::unique_ptr<FileWatch> FileWatch::Start(const QByteArray &path)
{
    GuardQueue &q = queue();
    if (q.descriptor() < 0)
        return nullptr;
    // Writes, truncation, attributes and links; not the file's own rename into
    // place, which changes nothing in it. What the queue holds so far is of
    // other watches: read first, so that none of it is taken for this one's
    // (the kernel may give a wd again once its watch has gone).
    q.drain();
    const int wd = q.add(path, IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF);
    if (wd < 0)
        return nullptr;
    std::unique_ptr<FileWatch> w(new FileWatch);
    w->m_wd = wd;
    q.files.push_back(w.get());
    return w;
}

FileWatch::~FileWatch()
{
    // The watch itself stays (as the guards' do): it goes with its file, which
    // the next write replaces.
    auto &files = queue().files;
    files.erase(std::remove(files.begin(), files.end(), this), files.end());
}

bool FileWatch::Changed()
{
    if (m_changed)
        return true;
    queue().drain();
    return m_changed;
}

bool PathGuard::addWatches()
{
    const qsizetype slash = m_path.lastIndexOf('/');
    if (!m_path.startsWith('/') || slash == m_path.size() - 1 || m_path.contains("//"))
        return false;
    const QByteArray dir = slash == 0 ? QByteArray("/") : m_path.left(slash);
    const QByteArray base = m_path.mid(slash + 1);
    // A path through symbolic links, "." or ".." would need the links watched
    // too: such a path is looked at with a stat() on every read instead.
    char real[PATH_MAX];
    if (!::realpath(dir.constData(), real) || dir != real)
        return false;
    struct stat st
    {
    };
    if (::lstat(m_path.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        return false;
    if (!isLocal(dir) || queue().descriptor() < 0)
        return false;

    // The folders from the root down, then the file: a change after a folder's
    // watch is in the queue, and the file watched is the one the path names then.
    qsizetype from = 1;
    QByteArray folder("/");
    for (;;) {
        const qsizetype next = m_path.indexOf('/', from);
        const int wd = queue().add(folder, (next < 0 ? kFolderEvents : kFolderAboveEvents) | IN_ONLYDIR);
        if (wd < 0)
            return false;
        m_watches.push_back({wd, m_path.mid(from, next < 0 ? -1 : next - from)});
        if (next < 0)
            break;
        folder = m_path.left(next);
        from = next + 1;
    }
    const int wd = queue().add(m_path, kFileEvents);
    if (wd >= 0)
        m_watches.push_back({wd, QByteArray()});
    else if (errno != ENOENT)  // no file yet: its folder's watch tells when one comes
        return false;
    return true;
}

}  // namespace ProfileDetail
