// Counts how often a file is replaced by a rename into its folder, as every
// write of the settings file replaces it: how many writes a call made.

#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

class RenameCounter
{
public:
    RenameCounter(const QString &dir, const QString &name) : m_name(QFile::encodeName(name))
    {
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // IN_MOVED_FROM too: inotify merges an event with an identical one right
        // before it, and two renames onto the file would otherwise count as one.
        if (m_fd >= 0 &&
            ::inotify_add_watch(m_fd, QFile::encodeName(dir).constData(), IN_MOVED_TO | IN_MOVED_FROM) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RenameCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RenameCounter(const RenameCounter &) = delete;
    RenameCounter &operator=(const RenameCounter &) = delete;

    bool isValid() const { return m_fd >= 0; }

    /// The renames onto the file since the counter was made.
    int count()
    {
        alignas(inotify_event) char buf[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buf + at);
                if ((e->mask & IN_MOVED_TO) && e->len > 0 && m_name == e->name)
                    ++m_count;
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return m_count;
    }

private:
    QByteArray m_name;
    int m_fd = -1;
    int m_count = 0;
};
