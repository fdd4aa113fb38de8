#include "pages/core/localfiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

/// A file descriptor closed when it goes.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(Descriptor &&other) noexcept : m_fd(other.release()) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

bool isDirectory(int fd)
{
    struct stat st;
    return fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

/// The regular file fd as a QFile that closes it, reading without O_NONBLOCK;
/// no file (and fd closed) for anything else: a folder, a pipe that would
/// never end, a device.
std::unique_ptr<QFile> regularFile(Descriptor fd)
{
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0)
        return nullptr;
    auto file = std::make_unique<QFile>();
    if (!file->open(fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return nullptr;
    fd.release();
    return file;
}

/// Opened without waiting for a writer (a pipe) or taking a terminal.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

QString hashHost(char kind, const QByteArray &text)
{
    // 80 bits: no two folders on one machine meet by chance. The letter keeps
    // the host from reading as a number (an IPv4 address).
    const QByteArray hash = QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(20);
    return QLatin1Char(kind) + QString::fromLatin1(hash);
}

struct LocalHost
{
    QString folder;
    QSet<QString> ownFiles;  // cleaned paths of the entries shown under the host
};

QMutex g_hostsLock;
QHash<QString, LocalHost> g_hosts;

}  // namespace

bool IsLocalAddress(const QUrl &url)
{
    return url.isLocalFile() || url.scheme() == QLatin1String(kLocalScheme);
}

QString LocalPathOf(const QUrl &url)
{
    if (!IsLocalAddress(url))
        return QString();
    // \\host\share has no meaning here; "localhost" is this machine.
    if (url.isLocalFile() && !url.host().isEmpty() && url.host() != QLatin1String("localhost"))
        return QString();
    const QString encoded = url.path(QUrl::FullyEncoded);
    if (!encoded.startsWith(QLatin1Char('/')))
        return QString();
    // Decoded once, part by part: a "/" that was encoded inside a part would
    // split it anew on the disk, after the path was checked.
    QStringList parts = encoded.split(QLatin1Char('/'));
    for (QString &part : parts) {
        part = QUrl::fromPercentEncoding(part.toLatin1());
        if (part.contains(QLatin1Char('/')) || part.contains(QChar(0)))
            return QString();
    }
    return parts.join(QLatin1Char('/'));
}

QString EntryFolder(const QUrl &entry)
{
    const QString path = LocalPathOf(entry);
    if (path.isEmpty() || !entry.isLocalFile())
        return QString();
    // The folder the address names (its last part may itself be a link to
    // somewhere else: the page is where the user put it).
    return QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
}

QString ResolveInFolder(const QString &path, const QString &folder)
{
    if (!path.startsWith(QLatin1Char('/')) || !folder.startsWith(QLatin1Char('/')))
        return QString();
    // realpath walks the path as open() would: a link's ".." leaves from where
    // the link points, not from where it stands.
    char *resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved)
        return QString();
    const QString real = QFile::decodeName(resolved);
    std::free(resolved);
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return real == folder || real.startsWith(prefix) ? real : QString();
}

bool PageMayLoadFile(const QUrl &file, const QUrl &entry, LocalLoad kind)
{
    const QString path = LocalPathOf(file);
    if (path.isEmpty() || !entry.isLocalFile())
        return false;
    if (kind == LocalLoad::Script)
        return false;
    const QString entryPath = LocalPathOf(entry);
    if (kind == LocalLoad::Page && !entryPath.isEmpty() &&
        QDir::cleanPath(path) == QDir::cleanPath(entryPath))
        return true;
    const QString folder = EntryFolder(entry);
    // A file that does not exist has no resolved path, and nothing to load.
    return !folder.isEmpty() && !ResolveInFolder(path, folder).isEmpty();
}

QString LocalPageHost(const QString &folder)
{
    return hashHost('p', folder.toUtf8());
}

QString LocalFrameHost(const QString &folder, const QString &file)
{
    return hashHost('f', folder.toUtf8() + '\0' + file.toUtf8());
}

QUrl LocalAddress(const QUrl &file, const QString &host)
{
    QUrl address;
    address.setScheme(QLatin1String(kLocalScheme));
    address.setHost(host);
    address.setPath(file.path(QUrl::FullyEncoded), QUrl::StrictMode);
    address.setQuery(file.query(QUrl::FullyEncoded), QUrl::StrictMode);
    address.setFragment(file.fragment(QUrl::FullyEncoded), QUrl::StrictMode);
    return address;
}

OpenedFile OpenFileInFolder(const QString &path, const QString &folder,
                            const std::function<void()> &betweenCheckAndOpen)
{
    const QString resolved = ResolveInFolder(path, folder);
    if (resolved.isEmpty())
        return {};
    if (betweenCheckAndOpen)
        betweenCheckAndOpen();

    // The resolved path holds no link: each of its parts is opened in the one
    // before with O_NOFOLLOW, so a part that has become a link since (or the
    // file itself) fails the open rather than leading elsewhere.
    const QStringList parts = resolved.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};  // the root folder itself
    Descriptor dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        Descriptor next(::openat(dir.get(), QFile::encodeName(parts.at(i)).constData(),
                                 O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!isDirectory(next.get()))
            return {};
        dir = std::move(next);
    }
    Descriptor fd(::openat(dir.get(), QFile::encodeName(parts.last()).constData(), kOpenFlags | O_NOFOLLOW));
    std::unique_ptr<QFile> file = regularFile(std::move(fd));
    if (!file)
        return {};
    return {std::move(file), resolved};
}

void RememberLocalHost(const QString &host, const QString &folder, const QString &ownFile)
{
    const QMutexLocker lock(&g_hostsLock);
    LocalHost &known = g_hosts[host];
    known.folder = folder;
    if (!ownFile.isEmpty())
        known.ownFiles.insert(QDir::cleanPath(ownFile));
}

OpenedFile OpenLocalAddress(const QUrl &url)
{
    const QString path = LocalPathOf(url);
    if (path.isEmpty() || url.scheme() != QLatin1String(kLocalScheme))
        return {};
    LocalHost known;
    {
        const QMutexLocker lock(&g_hostsLock);
        known = g_hosts.value(url.host());
    }
    if (known.folder.isEmpty())
        return {};
    const QString own = QDir::cleanPath(path);
    if (known.ownFiles.contains(own)) {
        // The entry's page is where the user put it, a link out of its folder
        // too: the file the entry names is the one opened.
        std::unique_ptr<QFile> file =
            regularFile(Descriptor(::open(QFile::encodeName(own).constData(), kOpenFlags)));
        if (!file)
            return {};
        return {std::move(file), own};
    }
    return OpenFileInFolder(path, known.folder);
}
