#include "pages/webpage.h"

#include "pages/core/localfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QWebEngineLoadingInfo>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <utility>

namespace {

/// Sends the page's user agent, and applies PageMayLoadFile to every request
/// of a local file its page makes, on the user-interface thread, where the
/// page's entry address is kept; each one it lets through goes to the local
/// address of its origin: the pages of the entry's folder to the folder's, a
/// file in a frame to one of its own (pages/core/localfiles.h).
class LocalFileGuard : public QWebEngineUrlRequestInterceptor
{
public:
    explicit LocalFileGuard(WebPage *page) : QWebEngineUrlRequestInterceptor(page), m_page(page) {}

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        // The page's one interceptor also sends the entry's user agent.
        if (const QByteArray agent = m_page->UserAgent(); !agent.isEmpty())
            info.setHttpHeader("User-Agent", agent);
        const QUrl asked = info.requestUrl();
        if (!IsLocalAddress(asked))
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
        const QUrl entry = m_page->EntryAddress();
        const bool fromLocalPage = kind == LocalLoad::Page || IsLocalAddress(info.firstPartyUrl());
        if (!fromLocalPage || !PageMayLoadFile(asked, entry, kind)) {
            info.block(true);
            return;
        }
        const QString folder = EntryFolder(entry);
        if (folder.isEmpty())
            return;  // the entry's own file, missing with its folder: the engine says so
        // The same origin at every start for the same folder, never another
        // folder's: its storage stays with the folder's pages. A frame of the
        // page's origin would let the page's scripts read its text (and one
        // frame's scripts another's): each file in a frame has its own.
        QString host;
        if (kind == LocalLoad::Frame) {
            host = LocalFrameHost(folder, ResolveInFolder(LocalPathOf(asked), folder));
            RememberLocalHost(host, folder);
        } else {
            host = LocalPageHost(folder);
            RememberLocalHost(host, folder, LocalPathOf(entry));
        }
        // Resources load in the origin of the document that asks for them.
        if (asked.scheme() == QLatin1String(kLocalScheme) &&
            (kind == LocalLoad::Resource || asked.host() == host))
            return;
        info.redirect(LocalAddress(asked, host));
    }

private:
    WebPage *m_page;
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
    connect(this, &QWebEnginePage::urlChanged, this,
            [this](const QUrl &address) { m_addressBefore = std::exchange(m_address, address); });
    connect(this, &QWebEnginePage::loadingChanged, this, &WebPage::keepPageOnRefusal);
}

bool WebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // Only the program loads a typed address into the window (a page's own
    // navigations are links, redirects, forms, reloads or history): that
    // address is the entry's, and its folder is the one its page keeps to.
    if (isMainFrame && type == NavigationTypeTyped) {
        // A page brought back after a refusal (keepPageOnRefusal) is no entry.
        if (url != std::exchange(m_reshownAddress, QUrl())) {
            m_entryAddress = url;
            m_refusedAddress.clear();
        }
    } else if (isMainFrame && IsLocalAddress(url) && !PageMayLoadFile(url, m_entryAddress, LocalLoad::Page)) {
        // Refused before it starts: the page shown stays.
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

void WebPage::keepPageOnRefusal(const QWebEngineLoadingInfo &info)
{
    // What passed the check before it started and was refused when it was
    // opened (a link changed in between) shows the engine's page for a failed
    // load: the page that was shown comes back. The entry's own page that
    // fails is the engine's to show, as for any address that cannot be reached.
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus || !IsLocalAddress(info.url()) ||
        QDir::cleanPath(LocalPathOf(info.url())) == QDir::cleanPath(LocalPathOf(m_entryAddress)))
        return;
    // The engine's page has taken the address already, or is still to.
    const QUrl shown = m_address == info.url() ? m_addressBefore : m_address;
    // A page that sends its window to the same file each time it is shown
    // comes back once: then the engine's page stays.
    if (info.url() == m_refusedAddress || !IsLocalAddress(shown))
        return;
    m_refusedAddress = info.url();
    // Loaded anew rather than gone back to: a page that sent its window on
    // while it was loading gave its place in the history to the one refused.
    QMetaObject::invokeMethod(
        this,
        [this, shown] {
            m_reshownAddress = shown;
            load(shown);
        },
        Qt::QueuedConnection);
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
