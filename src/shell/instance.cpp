#include "shell/instance.h"

#include "base/toolkit.h"
#include "shell/core/startup.h"
#include "shell/frmmain.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The lock: a file of this user's, locked with flock() for as long as the
// process lives, so that the system itself releases it however the process
// ends. Removed when the process ends normally; after a kill the file stays,
// and the next start takes it over, as no live process holds it.
struct LockFile
{
    int fd = -1;
    QByteArray path;
    ~LockFile()
    {
        if (fd < 0)
            return;
        // Removed while still held: a later start that opened it meanwhile
        // finds it no longer at its path once it gets it, and tries again.
        ::unlink(path.constData());
        ::close(fd);
    }
} g_lock;

// The socket file, removed when the process ends normally (a kill leaves it,
// and the next start that holds the lock removes it).
struct SocketFile
{
    QByteArray path;
    ~SocketFile()
    {
        if (!path.isEmpty())
            ::unlink(path.constData());
    }
} g_socketFile;

void bringMainToFront()
{
    if (frmMain *form = MainForm())
        Toolkit::BringToFront(form);
}

// A plain Unix socket of the runtime folder: all the guard needs, without
// the network library and what it pulls in (a megabyte and more of memory).
bool socketAddress(const QString &path, sockaddr_un &address)
{
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

// Asks the process that holds the lock to come to the front: a connection is
// the whole request, and the first closes it once it has acted. It may have
// taken the lock a moment ago and not be listening yet.
bool askFirstToFront(const QString &socketPath)
{
    sockaddr_un address{};
    if (!socketAddress(socketPath, address))
        return false;
    QElapsedTimer waited;
    waited.start();
    do {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
            // Answered by the close; a first process still busy starting up
            // acts on it later all the same.
            pollfd closed{fd, POLLIN, 0};
            ::poll(&closed, 1, 10000);
            ::close(fd);
            return true;
        }
        ::close(fd);
        QThread::msleep(100);
    } while (waited.elapsed() < 10000);
    return false;
}

// Listens at socketPath: every connection brings the main window to the front.
bool listenForLaterStarts(const QString &socketPath)
{
    sockaddr_un address{};
    if (!socketAddress(socketPath, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd] {
        int client = -1;
        bool asked = false;
        while ((client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) {
            ::close(client);
            asked = true;
        }
        if (asked)
            bringMainToFront();
    });
    return true;
}

// A real folder (not a link), owned by this user, that no one else may enter.
bool privateFolder(const QByteArray &path)
{
    struct stat st
    {
    };
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// A folder whose entries no one else may rename or remove: this user's or the
// system's, and when others may write to it, sticky (as /tmp is). Links are
// followed: ~/.cache may well be one.
bool keepsEntries(const QByteArray &path)
{
    struct stat st
    {
    };
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
        return false;
    return (st.st_mode & 022) == 0 || (st.st_mode & S_ISVTX) != 0;
}

// The folder at path made, or found, as a folder of this user's alone: a real
// folder of this user's that others could only read (made before by mkpath,
// with the usual mode 0755) is closed; a link, another user's folder, or one
// that others may write to is not used.
bool makePrivateFolder(const QByteArray &path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    const bool own = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    if (own && (st.st_mode & 077) != 0 && (st.st_mode & 022) == 0)
        ::fchmod(fd, 0700);
    ::close(fd);
    return own && privateFolder(path);
}

enum class LockTake {
    Taken,          // this process holds it
    HeldByAnother,  // a live process holds it
    Refused,        // something that is not a lock of this user's is in its place
    Unavailable,    // no lock can be made there
};

// What is at path in place of the lock, for the message that refuses it; ""
// when it could be a lock of this user's (or nothing is there).
QString notALock(const QByteArray &path)
{
    struct stat st
    {
    };
    if (::lstat(path.constData(), &st) != 0)
        return QString();
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("a symbolic link");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("a named pipe");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("a folder");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("a special file");
    if (st.st_uid != ::geteuid())
        return QStringLiteral("a file of another user");
    if (st.st_nlink != 1)
        return QStringLiteral("a file with more than one name");
    return QString();
}

// Takes the lock at path: opened without following a link and without
// waiting (a named pipe would wait for a writer for good), used only when it
// is a plain file of this user's with one name, and held with flock() until
// the process ends. *what says what was found instead, when refused.
LockTake takeLock(const QByteArray &path, QString *what)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd =
            ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0) {
            *what = notALock(path);
            return what->isEmpty() ? LockTake::Unavailable : LockTake::Refused;
        }
        struct stat opened
        {
        };
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid() ||
            opened.st_nlink != 1) {
            ::close(fd);
            *what = notALock(path);
            if (what->isEmpty())
                *what = QStringLiteral("not a plain file of this user");
            return LockTake::Refused;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            return error == EWOULDBLOCK ? LockTake::HeldByAnother : LockTake::Unavailable;
        }
        // The holder before may have removed it on its way out after this
        // process opened it: the lock counts only while it is at its path.
        struct stat there
        {
        };
        if (::lstat(path.constData(), &there) != 0 || there.st_dev != opened.st_dev ||
            there.st_ino != opened.st_ino) {
            ::close(fd);
            continue;
        }
        // For the curious: the process that holds it.
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        if (::ftruncate(fd, 0) == 0) {
            [[maybe_unused]] const ssize_t n = ::write(fd, pid.constData(), size_t(pid.size()));
        }
        g_lock.fd = fd;
        g_lock.path = path;
        return LockTake::Taken;
    }
    return LockTake::Unavailable;
}

}  // namespace

QString InstanceName(const QString &settingsPath)
{
    const QFileInfo file(settingsPath);
    QString canonical = file.canonicalFilePath();
    if (canonical.isEmpty()) {
        // The file is written on the first save; its folder exists already.
        const QString folder = QFileInfo(file.absolutePath()).canonicalFilePath();
        canonical = (folder.isEmpty() ? file.absolutePath() : folder) + QLatin1Char('/') + file.fileName();
    }
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("glimmet-") + QString::fromLatin1(hash.left(32));
}

QString InstanceFolder()
{
    // The runtime folder, when it is there and this user's alone.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && privateFolder(runtime))
        return QFile::decodeName(runtime);
    // Else a folder of the user's cache made for it, checked as the runtime
    // folder is, and in a cache folder where no one else may move it away:
    // another user may make a folder of any name in a shared folder before
    // this user does, or rename this user's folders in one that is not sticky.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache) || !keepsEntries(QFile::encodeName(cache)))
        return QString();
    const QByteArray own = QFile::encodeName(cache + QLatin1String("/glimmet"));
    const QByteArray folder = own + "/instance";
    if (!makePrivateFolder(own) || !makePrivateFolder(folder))
        return QString();
    return QFile::decodeName(folder);
}

bool ClaimSettingsFile(const QString &settingsPath)
{
    const QString folder = InstanceFolder();
    QString base;
    if (!folder.isEmpty()) {
        base = QDir(folder).filePath(InstanceName(settingsPath));
    } else {
        // No folder of this user's own: the lock beside the settings file,
        // where only those who may change the file can make it. Without a
        // socket a later start cannot bring this one to the front; it still
        // finds it running and ends.
        const QFileInfo file(settingsPath);
        base = file.absolutePath() + QLatin1String("/.") + file.fileName() + QLatin1String(".instance");
    }

    QString found;
    switch (takeLock(QFile::encodeName(base + QLatin1String(".lock")), &found)) {
    case LockTake::Taken:
        break;
    case LockTake::Unavailable:
        // Nowhere to put a lock (a folder that takes no new file): no other
        // Glimmet can have one there either, so there is none to meet.
        std::fprintf(stderr, "Glimmet cannot tell whether another Glimmet runs on %s.\n",
                     qPrintable(settingsPath));
        return true;
    case LockTake::Refused:
        // Planted by someone who may write to the folder: it tells nothing of
        // a Glimmet of this user's, and it keeps no one from working.
        std::fprintf(stderr,
                     "Glimmet does not use %s as its lock: it is %s, not a file of yours.\n"
                     "Glimmet starts without checking whether another Glimmet runs on %s.\n",
                     qPrintable(base + QLatin1String(".lock")), qPrintable(found), qPrintable(settingsPath));
        return true;
    case LockTake::HeldByAnother:
        if (folder.isEmpty())
            std::fprintf(stderr, "Glimmet already runs on %s.\n", qPrintable(settingsPath));
        else if (!askFirstToFront(base))
            std::fprintf(stderr, "Glimmet already runs on %s and does not answer.\n",
                         qPrintable(settingsPath));
        else
            std::fputs(BroughtToFrontText(settingsPath, TerminalInJapanese()).toLocal8Bit().constData(),
                       stdout);
        return false;
    }
    if (folder.isEmpty())
        return true;

    // Holding the lock, no live process listens here: a socket file left by a
    // killed one is only in the way.
    ::unlink(QFile::encodeName(base).constData());
    if (listenForLaterStarts(base))
        g_socketFile.path = QFile::encodeName(base);
    return true;
}
