#include "pages/core/localfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

QUrl LocalFrameOf(const QUrl &file, const QString &host)
{
    QUrl frame;
    frame.setScheme(QLatin1String(kLocalFrameScheme));
    frame.setHost(host);
    frame.setPath(file.path(QUrl::FullyEncoded), QUrl::StrictMode);
    frame.setQuery(file.query(QUrl::FullyEncoded), QUrl::StrictMode);
    frame.setFragment(file.fragment(QUrl::FullyEncoded), QUrl::StrictMode);
    return frame;
}

QUrl LocalFileOf(const QUrl &url)
{
    if (url.isLocalFile())
        return url;
    if (url.scheme() != QLatin1String(kLocalFrameScheme) || !url.path().startsWith(QLatin1Char('/')))
        return QUrl();
    return QUrl::fromLocalFile(url.path());
}

QString EntryFolder(const QUrl &entry)
{
    if (!entry.isLocalFile())
        return QString();
    // The folder the address names (its last part may itself be a link to
    // somewhere else: the page is where the user put it).
    return QFileInfo(QFileInfo(entry.toLocalFile()).absolutePath()).canonicalFilePath();
}

bool PageMayLoadFile(const QUrl &file, const QUrl &entry, LocalLoad kind)
{
    if (!file.isLocalFile() || !entry.isLocalFile())
        return false;
    if (kind == LocalLoad::Script)
        return false;
    if (kind == LocalLoad::Page &&
        QDir::cleanPath(file.toLocalFile()) == QDir::cleanPath(entry.toLocalFile()))
        return true;
    const QString folder = EntryFolder(entry);
    // A file that does not exist has no resolved path, and nothing to load.
    const QString path = QFileInfo(file.toLocalFile()).canonicalFilePath();
    if (folder.isEmpty() || path.isEmpty())
        return false;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix) || path == folder;
}
