#include "pages/webprofile.h"

#include "base/globals.h"
#include "base/webenv.h"
#include "pages/core/localfiles.h"
#include "pages/core/watch.h"
#include "pages/fetchsession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <algorithm>

namespace {

QWebEngineProfile *g_profile = nullptr;

/// Serves the local addresses (pages/core/localfiles.h) that each page's own
/// guard (webpage.h) has let through for its entry: the file is opened in the
/// folder of the address's host, so what is served is the file checked there.
/// A request from a page that is neither a local file nor a local address gets
/// nothing here.
class LocalFileHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const QString from = job->initiator().scheme();
        if (!from.isEmpty() && from != u"file" && from != QLatin1String(kLocalScheme)) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        OpenedFile opened = OpenLocalAddress(job->requestUrl());
        if (!opened.file) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        QFile *file = opened.file.release();
        file->setParent(job);
        job->reply(QMimeDatabase().mimeTypeForFileNameAndData(opened.path, file).name().toUtf8(), file);
    }
};

/// The scheme of local addresses, made known to the web engine before its
/// first profile: local like file: (only local pages may show it, and it may
/// show the files it holds), each host an origin of its own.
void registerLocalScheme()
{
    static const bool registered = [] {
        QWebEngineUrlScheme scheme(kLocalScheme);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags(QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::LocalAccessAllowed);
        QWebEngineUrlScheme::registerScheme(scheme);
        return true;
    }();
    Q_UNUSED(registered);
}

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
    registerLocalScheme();
    const QString dir = WebProfilePath();
    QDir().mkpath(dir);
    g_profile = new QWebEngineProfile(QStringLiteral("glimmet"));
    g_profile->setPersistentStoragePath(dir);
    g_profile->setCachePath(dir + QLatin1String("/cache"));
    g_profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    g_profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    g_profile->setHttpAcceptLanguage(AcceptLanguageHeader(QLocale::system().uiLanguages()));
    // LocalContentCanAccessFileUrls stays on: turned off, it also keeps a page
    // from a file from showing the images beside it. Each page's own guard
    // (webpage.h) keeps it to its entry's folder.
    g_profile->installUrlSchemeHandler(kLocalScheme, new LocalFileHandler(g_profile));
    // Nobody watches a tool window to say where a download should go.
    QObject::connect(g_profile, &QWebEngineProfile::downloadRequested, g_profile,
                     [](QWebEngineDownloadRequest *download) { download->cancel(); });
    ShareSessionWithFetches(g_profile);
    return g_profile;
}

void WebProfileRelease()
{
    delete g_profile;
    g_profile = nullptr;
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
