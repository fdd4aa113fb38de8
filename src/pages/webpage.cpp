#include "pages/webpage.h"

#include "pages/core/localfiles.h"

#include <QCoreApplication>
#include <QSet>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

namespace {

/// Sends the page's user agent, and applies PageMayLoadFile to every request of a local file its page makes,
/// on the user-interface thread, where the page's entry address is kept, and
/// shows every local file in a frame as a local frame of its own.
class LocalFileGuard : public QWebEngineUrlRequestInterceptor
{
public:
    explicit LocalFileGuard(WebPage *page) : QWebEngineUrlRequestInterceptor(page), m_page(page) {}

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        // The page's one interceptor also sends the entry's user agent.
        if (const QByteArray agent = m_page->UserAgent(); !agent.isEmpty())
            info.setHttpHeader("User-Agent", agent);
        const QUrl file = LocalFileOf(info.requestUrl());
        if (file.isEmpty())
            return;
        LocalLoad kind = LocalLoad::Resource;
        switch (info.resourceType()) {
        case QWebEngineUrlRequestInfo::ResourceTypeMainFrame:
        case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame:
            kind = LocalLoad::Page;
            break;
        case QWebEngineUrlRequestInfo::ResourceTypeSubFrame:
        case QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadSubFrame:
        case QWebEngineUrlRequestInfo::ResourceTypeObject:
            kind = LocalLoad::Frame;
            break;
        case QWebEngineUrlRequestInfo::ResourceTypeXhr:
            kind = LocalLoad::Script;
            break;
        default:
            break;
        }
        // What a page loads comes from a local page itself, whatever the entry:
        // a page from a server that the user went on to loads no local file.
        const bool fromLocalPage = kind == LocalLoad::Page || !LocalFileOf(info.firstPartyUrl()).isEmpty();
        if (!fromLocalPage || !PageMayLoadFile(file, m_page->EntryAddress(), kind)) {
            info.block(true);
            return;
        }
        if (kind != LocalLoad::Frame)
            return;
        // A frame of the page's own origin would let the page's scripts read
        // its text (and one frame's scripts another's): each frame gets a host,
        // and so an origin, of its own. Its own request comes back here once.
        const QUrl asked = info.requestUrl();
        if (asked.scheme() == QLatin1String(kLocalFrameScheme) && m_frames.remove(asked.host()) > 0)
            return;
        const QString host = QStringLiteral("f%1").arg(++s_frames);
        m_frames.insert(host);
        info.redirect(LocalFrameOf(file, host));
    }

private:
    WebPage *m_page;
    QSet<QString> m_frames;  // hosts given out whose request is still to come
    static inline quint64 s_frames = 0;
};

/// The web engine asks a page's beforeunload question through javaScriptConfirm
/// with this text of its own (translated like the web engine's other texts).
QString leavePageQuestion()
{
    return QCoreApplication::translate(
        "QWebEnginePage",
        "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

}  // namespace

WebPage::WebPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
{
    setUrlRequestInterceptor(new LocalFileGuard(this));
}

bool WebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // Only the program loads a typed address into the window (a page's own
    // navigations are links, redirects, forms, reloads or history): that
    // address is the entry's, and its folder is the one its page keeps to.
    if (isMainFrame && type == NavigationTypeTyped)
        m_entryAddress = url;
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

void WebPage::javaScriptAlert(const QUrl &, const QString &) {}

bool WebPage::javaScriptConfirm(const QUrl &, const QString &msg)
{
    // Staying would stop every reload of a page the user has once clicked in;
    // any other question is answered Cancel.
    return msg == leavePageQuestion();
}

bool WebPage::javaScriptPrompt(const QUrl &, const QString &, const QString &, QString *)
{
    return false;
}

QStringList WebPage::chooseFiles(FileSelectionMode, const QStringList &, const QStringList &)
{
    return {};
}

QWebEnginePage *WebPage::createWindow(WebWindowType)
{
    return nullptr;
}
