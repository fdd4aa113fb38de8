#include "pages/webprofile.h"

#include "base/globals.h"
#include "base/webenv.h"
#include "pages/core/watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <algorithm>

namespace {

QWebEngineProfile *g_profile = nullptr;

/// Applies PageMayLoadFile to every request of a local file a page makes.
class LocalFileGuard : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        // The entry's own address is the user's; only what a page loads is checked.
        if (!info.requestUrl().isLocalFile() ||
            info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            return;
        const bool byScript = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeXhr;
        if (!PageMayLoadFile(info.requestUrl(), info.firstPartyUrl(), byScript))
            info.block(true);
    }
};

bool containsTag(const QStringList &tags, const QString &tag)
{
    return tags.contains(tag, Qt::CaseInsensitive);
}

}  // namespace

QString WebProfilePath()
{
    return WebDataFolder(IniPath);
}

QWebEngineProfile *WebProfile()
{
    if (g_profile)
        return g_profile;
    const QString dir = WebProfilePath();
    QDir().mkpath(dir);
    g_profile = new QWebEngineProfile(QStringLiteral("glimmet"));
    g_profile->setPersistentStoragePath(dir);
    g_profile->setCachePath(dir + QLatin1String("/cache"));
    g_profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    g_profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    g_profile->setHttpAcceptLanguage(AcceptLanguageHeader(QLocale::system().uiLanguages()));
    // LocalContentCanAccessFileUrls stays on: turned off, it also keeps a page
    // from a file from showing the images beside it. The guard does the rest.
    g_profile->setUrlRequestInterceptor(new LocalFileGuard(g_profile));
    // Nobody watches a tool window to say where a download should go.
    QObject::connect(g_profile, &QWebEngineProfile::downloadRequested, g_profile,
                     [](QWebEngineDownloadRequest *download) { download->cancel(); });
    return g_profile;
}

void WebProfileRelease()
{
    delete g_profile;
    g_profile = nullptr;
}

bool PageMayLoadFile(const QUrl &file, const QUrl &page, bool byScript)
{
    if (byScript || !file.isLocalFile() || !page.isLocalFile())
        return false;
    const QString folder = QDir::cleanPath(QFileInfo(page.toLocalFile()).absolutePath());
    const QString path = QDir::cleanPath(file.toLocalFile());
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix);
}

QString AcceptLanguageHeader(const QStringList &uiLanguages)
{
    QStringList given;
    for (QString tag : uiLanguages) {
        tag = tag.trimmed().replace(QLatin1Char('_'), QLatin1Char('-'));
        if (tag.isEmpty() || tag.compare(QLatin1String("C"), Qt::CaseInsensitive) == 0 ||
            tag.compare(QLatin1String("POSIX"), Qt::CaseInsensitive) == 0)
            continue;
        given.append(tag);
    }

    QStringList kept;
    for (const QString &tag : std::as_const(given)) {
        QStringList parts = tag.split(QLatin1Char('-'));
        // "ja-Jpan-JP" says no more than "ja-JP" to a server; keep the short form only.
        if (parts.size() >= 3 && parts.at(1).size() == 4) {
            parts.removeAt(1);
            if (containsTag(given, parts.join(QLatin1Char('-'))))
                continue;
        }
        if (!containsTag(kept, tag))
            kept.append(tag);
    }

    // A server that knows only "de" should still serve a "de-CH" reader: the bare
    // language follows the last tag of its family when it is not listed.
    QStringList tags;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        tags.append(kept.at(i));
        const QString base = kept.at(i).section(QLatin1Char('-'), 0, 0);
        if (base == kept.at(i) || containsTag(kept, base))
            continue;
        const QString family = base + QLatin1Char('-');
        const bool laterOfFamily = std::any_of(kept.begin() + i + 1, kept.end(), [&](const QString &later) {
            return later.startsWith(family, Qt::CaseInsensitive);
        });
        if (!laterOfFamily)
            tags.append(base);
    }
    if (tags.isEmpty())
        tags = {QStringLiteral("en-US"), QStringLiteral("en")};

    QString header = tags.first();
    for (qsizetype i = 1; i < tags.size(); ++i) {
        const int tenths = std::max(1, 10 - static_cast<int>(std::min<qsizetype>(i, 9)));
        header += QLatin1Char(',') + tags.at(i) + QLatin1String(";q=0.") + QString::number(tenths);
    }
    return header;
}

void PrepareWebEngine()
{
    PrepareWebEngineEnvironment();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
