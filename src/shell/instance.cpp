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

bool ClaimSettingsFile(const QString &settingsPath)
{
    // The user's own folder (XDG_RUNTIME_DIR, mode 0700): other users neither see
    // the socket nor block it.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return true;  // nowhere to meet: run unguarded rather than not at all
    const QString base = QDir(runtime).filePath(InstanceName(settingsPath));

    auto lock = std::make_unique<QLockFile>(base + QLatin1String(".lock"));
    // Stale only when its process is gone, however long the first one has run.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError)
            return true;  // the folder refuses the lock: cannot tell, so run
        if (!askFirstToFront(base))
            std::fprintf(stderr, "Glimmet already runs on %s and does not answer.\n",
                         qPrintable(settingsPath));
        else
            std::fputs(BroughtToFrontText(settingsPath, TerminalInJapanese()).toLocal8Bit().constData(),
                       stdout);
        return false;
    }
    g_lock = std::move(lock);

    // Holding the lock, no live process listens here: a socket file left by a
    // killed one is only in the way.
    ::unlink(QFile::encodeName(base).constData());
    if (listenForLaterStarts(base))
        g_socketFile.path = QFile::encodeName(base);
    return true;
}
