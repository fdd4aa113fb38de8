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
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Released (the file removed) when the process ends normally; after a kill the
// file stays and the next start finds it stale by its dead process id.
std::unique_ptr<QLockFile> g_lock;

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
    // Else a folder of the user's cache made for it. Another user may create
    // a folder of any name in a shared temporary folder before this user
    // does, but not one inside this user's home.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache + QLatin1String("/glimmet")))
        return QString();
    const QByteArray folder = QFile::encodeName(cache + QLatin1String("/glimmet/instance"));
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    return privateFolder(folder) ? QFile::decodeName(folder) : QString();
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

    auto lock = std::make_unique<QLockFile>(base + QLatin1String(".lock"));
    // Stale only when its process is gone, however long the first one has run.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError) {
            // Nowhere to put a lock (a folder that takes no new file): no other
            // Glimmet can have one there either, so there is none to meet.
            std::fprintf(stderr, "Glimmet cannot tell whether another Glimmet runs on %s.\n",
                         qPrintable(settingsPath));
            return true;
        }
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
    g_lock = std::move(lock);
    if (folder.isEmpty())
        return true;

    // Holding the lock, no live process listens here: a socket file left by a
    // killed one is only in the way.
    ::unlink(QFile::encodeName(base).constData());
    if (listenForLaterStarts(base))
        g_socketFile.path = QFile::encodeName(base);
    return true;
}
