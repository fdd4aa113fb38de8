#pragma once
// Inside the profile engine: a cheaper way than a stat() per read to know that
// the file a path names is still the text the cache holds.
//
// A guard watches (inotify) the file, its folder's entry for it and the entry
// of every folder on the way down from the root. The kernel queues an event
// within the very call that makes a change, so once a guard is armed, a change
// made by anyone before a later read is already in the queue when that read
// looks: one read() of the queue, which is empty as long as nothing changed,
// answers what a stat() of the whole path would. A guard is only armed where
// that holds: an absolute path without symbolic links, on a local file system
// (a network file system does not tell about another machine's changes).
//
// A FileWatch, in the same queue, watches the file a write has just made, from
// before the file had its name: the text written is known to be the file's
// until anyone changes it, even within the clock tick of its time stamps.

#include <QByteArray>

#include <memory>
#include <vector>

namespace ProfileDetail {

class PathGuard
{
public:
    /// The guard of path, armed; one that never holds where path cannot be
    /// guarded (then every read looks at the file itself).
    static std::shared_ptr<PathGuard> Arm(const QByteArray &path);
    ~PathGuard();
    PathGuard(const PathGuard &) = delete;
    PathGuard &operator=(const PathGuard &) = delete;

    /// Whether nothing the guard watches has changed since it was armed at
    /// generation gen: one read() of the watch queue.
    bool Holds(quint64 gen);
    /// Arms the guard again, on the file the path names now, before the caller
    /// looks at that file after a change; false when it could not be (it then
    /// never holds).
    bool Rearm();
    /// The generation whose changes the guard now looks out for.
    quint64 Generation() const { return m_gen; }

private:
    explicit PathGuard(QByteArray path) : m_path(std::move(path)) {}
    bool addWatches();
    friend struct GuardQueue;

    struct Watch
    {
        int wd = -1;
        QByteArray name;  // the entry of a folder that matters; empty for the file itself
    };
    QByteArray m_path;
    std::vector<Watch> m_watches;
    quint64 m_gen = 0;
    bool m_fired = true;
    bool m_supported = true;
};

/// A watch on one file for any change of its bytes, attributes or links by
/// anyone, in the guards' queue.
class FileWatch
{
public:
    /// The watch of the file at path, or null where none can be had.
    static std::unique_ptr<FileWatch> Start(const QByteArray &path);
    ~FileWatch();
    FileWatch(const FileWatch &) = delete;
    FileWatch &operator=(const FileWatch &) = delete;

    /// Whether the file has changed since the watch started (also when the
    /// watch was lost): one read() of the watch queue.
    bool Changed();

private:
    FileWatch() = default;
    friend struct GuardQueue;
    int m_wd = -1;
    bool m_changed = false;
};

}  // namespace ProfileDetail
