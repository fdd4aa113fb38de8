#include "pages/frmwind.h"

#include "base/globals.h"
#include "base/titlebar.h"
#include "base/toolkit.h"
#include "pages/core/urlexpand.h"
#include "pages/pagemenu.h"
#include "pages/pagerest.h"
#include "pages/pagestyler.h"
#include "pages/pagewatch.h"
#include "pages/webpage.h"
#include "pages/webprofile.h"
#include "pages/windowlook.h"
#include "pages/windowsizer.h"
#include "settings/core/codepage.h"
#include "settings/core/numconv.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QSizeF>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The form as designed, in twips.
constexpr int kFormWidth = 4590, kFormHeight = 3180;
constexpr int kBrowserWidth = 4575, kBrowserHeight = 3135;
constexpr int kDesignLeft = 300, kDesignTop = 300;

QIcon emptyIcon()
{
    // An empty QIcon would fall back to the application's icon; the window shows none.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    return QIcon(pixmap);
}

int s_loadTimeoutMs = frmWind::kLoadTimeoutMs;

// The page as it is shown now, to be shown again in place of a failed load:
// a copy of its document without its scripts (they would run a second time),
// its refreshes or its own rules, and a rule that lets no script run in it.
const char kSnapshotScript[] = R"(
(function () {
    var root = document.documentElement;
    if (!root || !document.body)
        return '';
    // Parsed into a document that shows nothing: no picture of it loads and
    // no handler of it runs there (a copy in the page itself would).
    var copy = new DOMParser().parseFromString(root.outerHTML, 'text/html');
    var drop = copy.querySelectorAll('script, noscript, meta[http-equiv]');
    for (var i = 0; i < drop.length; ++i)
        drop[i].remove();
    var rule = copy.createElement('meta');
    rule.setAttribute('http-equiv', 'Content-Security-Policy');
    rule.setAttribute('content', "script-src 'none'; object-src 'none'");
    copy.head.insertBefore(rule, copy.head.firstChild);
    return '<!doctype html>' + copy.documentElement.outerHTML;
})()
)";

// The longest address the web engine takes; a page set as HTML goes in one.
constexpr qsizetype kMaxOwnPageUrl = 2 * 1024 * 1024 - 64;

bool fitsOwnPage(const QString &html)
{
    return QByteArrayLiteral("data:text/html;charset=UTF-8,").size() +
               QUrl::toPercentEncoding(html.toUtf8()).size() <
           kMaxOwnPageUrl;
}

// A load of the page now shown past the cache, for a window that shows a page
// of its own in its place: a reload would load that page again.
QWebEngineHttpRequest freshRequest(const QUrl &address)
{
    QWebEngineHttpRequest request(address);
    request.setHeader(QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache"));
    request.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    return request;
}

// What the browser says of a page load that has ended.
PageLoadInfo pageLoadInfo(const QWebEngineLoadingInfo &info)
{
    static const std::pair<QWebEngineLoadingInfo::ErrorDomain, PageErrorDomain> domains[] = {
        {QWebEngineLoadingInfo::NoErrorDomain, PageErrorDomain::None},
        {QWebEngineLoadingInfo::InternalErrorDomain, PageErrorDomain::Internal},
        {QWebEngineLoadingInfo::ConnectionErrorDomain, PageErrorDomain::Connection},
        {QWebEngineLoadingInfo::CertificateErrorDomain, PageErrorDomain::Certificate},
        {QWebEngineLoadingInfo::HttpStatusCodeDomain, PageErrorDomain::HttpStatus},
        {QWebEngineLoadingInfo::DnsErrorDomain, PageErrorDomain::Dns}};
    PageErrorDomain domain = PageErrorDomain::Other;
    for (const auto &[from, to] : domains) {
        if (info.errorDomain() == from)
            domain = to;
    }
    return {info.status() == QWebEngineLoadingInfo::LoadSucceededStatus,
            info.status() == QWebEngineLoadingInfo::LoadStoppedStatus,
            info.isErrorPage(),
            domain,
            info.errorCode(),
            info.errorString()};
}

}  // namespace

frmWind::frmWind(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_source(new PageSource(this)), BrowserTag(m_source->Tag)
{
    setObjectName(QStringLiteral("frmWind"));
    setWindowIcon(emptyIcon());
    // A small caption and nothing else: the list opens and closes the window.
    KeepTitleBar(this, TitleBar::CaptionOnly);
    Toolkit::SetClientTwips(this, kFormWidth, kFormHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QPoint origin = screen->availableGeometry().topLeft();
        move(origin + QPoint(Toolkit::TwipsToPixelsX(kDesignLeft), Toolkit::TwipsToPixelsY(kDesignTop)));
    }

    WebBrowser1 = new QWebEngineView(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    auto *page = new WebPage(WebProfile(), WebBrowser1);
    WebBrowser1->setPage(page);
    Toolkit::PlaceTwips(WebBrowser1, 0, 0, kBrowserWidth, kBrowserHeight);
    WebBrowser1->hide();
    // Queued: the page is not to be loaded again from inside its own termination.
    connect(page, &QWebEnginePage::renderProcessTerminated, this, &frmWind::RendererGone,
            Qt::QueuedConnection);
    connect(page, &QWebEnginePage::loadingChanged, this, &frmWind::LoadingChanged);
    // The page's menu is the window's (see CreateContextMenu).
    WebBrowser1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(WebBrowser1, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu *menu = CreateContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(WebBrowser1->mapToGlobal(at));
    });
    CreateActions();
    m_sizer = new WindowSizer(this, WebBrowser1);
    m_look = new WindowLook(this, WebBrowser1, &m_entry);
    connect(m_sizer, &WindowSizer::frameKnown, m_look, &WindowLook::FrameKnown);
    // After the window's own handling of a load's end (made above): the page
    // rests again once what that handling runs on the page has run. Before the
    // navigation: a page that rests wakes for the load the window makes.
    m_rest = new PageRest(this, WebBrowser1);
    connect(m_source, &PageSource::ready, m_rest, &PageRest::LoadComing);
    connect(m_source, &PageSource::ready, this, &frmWind::Navigate);
    connect(m_source, &PageSource::finished, this, &frmWind::LoadEnded);
    connect(m_source, &PageSource::statusChanged, this,
            [this](const LoadStatus &status) { Q_EMIT statusChanged(PageName, LoadStatusToolTip(status)); });
    m_watch = new PageWatch(this, WebBrowser1, &m_entry);
    connect(m_watch, &PageWatch::partChanged, this, [this](PageWatch::Part part) {
        m_source->SetPartMissing(part == PageWatch::Part::Missing);
        m_source->SetPartUnreadable(part == PageWatch::Part::Unreadable);
    });
    connect(m_source, &PageSource::cutDone, m_watch, &PageWatch::CutDone);
    connect(m_watch, &PageWatch::conditionUnreadableChanged, m_source, &PageSource::SetConditionUnreadable);
    m_display = new PageDisplay(this, WebBrowser1, &m_entry);
    connect(m_display, &PageDisplay::reloadWanted, this, &frmWind::ReloadNow);
    // Queued: the offer's box is not to wait inside the picker's answer.
    connect(m_watch, &PageWatch::pickEnded, this, &frmWind::OfferFit, Qt::QueuedConnection);
    connect(m_watch, &PageWatch::fitRequested, this, &frmWind::FitToPart);
    connect(m_rest, &PageRest::wentAway, m_watch, &PageWatch::CancelPicking);
    connect(m_rest, &PageRest::back, this, &frmWind::Back);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(60000);
    // A minute's tick needs no finer time than a second: the windows' timers
    // then fall due together and wake the program once, not once a window.
    Timer1->setTimerType(Qt::VeryCoarseTimer);
    connect(Timer1, &QTimer::timeout, this, &frmWind::Timer1_Timer);

    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &frmWind::ReloadNow);
    m_loadTimer = new QTimer(this);
    m_loadTimer->setSingleShot(true);
    connect(m_loadTimer, &QTimer::timeout, this, &frmWind::LoadTimedOut);
}

void frmWind::SetLoadTimeoutMs(int ms)
{
    s_loadTimeoutMs = ms > 0 ? ms : kLoadTimeoutMs;
}

frmWind::~frmWind()
{
    // The page goes before the view and both before the profile can be released.
    if (WebBrowser1) {
        delete WebBrowser1->page();
        delete WebBrowser1;
        WebBrowser1 = nullptr;
    }
}

void frmWind::SetCaption(const QString &text)
{
    // "[*]" is the toolkit's modified-mark placeholder; "[*][*]" shows it literally.
    QString caption = text;
    caption.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
    setWindowTitle(caption);
}

void frmWind::ReadPos(const QString &name)
{
    ReadPos(EntryRead(EntryName(name), IniPath));
}

void frmWind::View(const QString &name)
{
    View(EntryRead(EntryName(name), IniPath));
}

void frmWind::ReadPos(const Entry &entry)
{
    m_entry.Take(entry);
    const QString &name = entry.name.Text();
    SetCaption(name);
    // Before the window shows: a flag set now needs no second showing.
    m_look->ReadKeys();
    m_watch->ReadKeys();
    m_display->ReadKeys();
    m_sizer->Place(IniPath, name);
}

void frmWind::View(const Entry &entry)
{
    m_entry.Take(entry);
    RefTime = entry.Number(EntryKey::RefTime);
    m_retry.SetInterval(RefTime);
    PageName = entry.name.Text();
    // X and Y insert the page size the window is sized from.
    m_source->SetEntry(IniPath, entry, SplitStr);
    m_sizer->SetPageSize(entry.Number(EntryKey::Width), entry.Number(EntryKey::Height));
    PageLoad();
    if (RefTime > 0)
        Timer1->start();
}

void frmWind::PageLoad()
{
    // A load still fetching its analysis pages is not started a second time;
    // Navigate follows when its address is there.
    if (!m_unloading && m_source->Start()) {
        // This load is the next try.
        m_retryTimer->stop();
    }
}

void frmWind::Navigate(const QString &url, const QString &post)
{
    // The address as the user typed it, http when it names no scheme;
    // fromUserInput would rewrite unknown schemes.
    const QUrl address(AddressWithScheme(url), QUrl::TolerantMode);

    // The page shown now is the one to keep should this load fail.
    if (m_shown == Shown::Page)
        TakeSnapshot();
    m_timedOut = false;
    // A page of the window's own still loading goes with this load, which
    // the browser then does not tell as started a second time.
    m_ownExpected = m_ownLoading = false;
    m_loadTimer->start(s_loadTimeoutMs);
    if (!post.isEmpty()) {
        // POST data goes with every load; a refresh would not carry it reliably.
        QWebEngineHttpRequest request(address, QWebEngineHttpRequest::Post);
        request.setHeader(QByteArrayLiteral("Content-Type"),
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        request.setPostData(ToAnsi(post));
        WebBrowser1->load(request);
    } else if (ToInt32(BrowserTag) != 0 && m_shown == Shown::KeptPage) {
        // The page kept in view stands for the page that was shown: that one is loaded.
        WebBrowser1->load(freshRequest(m_keptUrl));
    } else if (ToInt32(BrowserTag) != 0 && m_shown != Shown::Notice) {
        // Reloads the page now shown (after a followed link, that one), bypassing the cache.
        WebBrowser1->triggerPageAction(QWebEnginePage::ReloadAndBypassCache);
    } else if (ToInt32(BrowserTag) != 0) {
        WebBrowser1->load(freshRequest(address));
    } else {
        WebBrowser1->load(address);
        BrowserTag = QStringLiteral("1");
    }

    if (WebBrowser1->isHidden())
        WebBrowser1->show();
    // The caption tells the time of a load once it has succeeded.
    UpdateCaption();
}

void frmWind::UpdateCaption()
{
    SetCaption(CaptionText(PageName, Status().lastLoaded, m_retry.Waiting(),
                           Status().page == LoadStatus::Page::Loading));
}

void frmWind::LoadEnded(const LoadOutcome &outcome)
{
    if (m_unloading)
        return;
    ++m_loadSerial;
    if (outcome.Loaded()) {
        m_retry.Loaded();
        m_retryTimer->stop();
        m_rendererRestarts = 0;
        // The status says that the window reloaded by itself until another load.
        if (!m_restartLoad)
            m_source->SetRendererRestarts(0);
        SetShown(Shown::Page);
        TakeSnapshot();
        UpdateCaption();
        return;
    }
    // A load stopped (by the next one, or by the user) is no failure to try again.
    if (outcome.failure == LoadFailure::Stopped) {
        UpdateCaption();
        return;
    }
    const qint64 wait = m_retry.Failed();
    m_retryTimer->start(int(std::min<qint64>(wait, std::numeric_limits<int>::max())));
    m_source->SetNextTry(QTime::currentTime().addMSecs(int(wait)));
    if (m_shown == Shown::Nothing || m_shown == Shown::Notice) {
        ShowOwnPage(FailureNoticeHtml(outcome, Status().nextTry), QUrl(), Shown::Notice);
    } else if (m_pageReplaced || outcome.failure == LoadFailure::RendererGone) {
        // The browser shows its error page, or the server's answer of an
        // error, or nothing at all: the last good page comes back in their
        // place. (Without an address nothing was loaded; a load that timed
        // out was stopped before it replaced the page.)
        KeepLastGoodPage();
    }
    UpdateCaption();
}

void frmWind::KeepLastGoodPage()
{
    if (m_keptHtml.isEmpty() || !fitsOwnPage(m_keptHtml)) {
        ShowOwnPage(FailureNoticeHtml(Status().outcome, Status().nextTry), QUrl(), Shown::Notice);
        return;
    }
    ShowOwnPage(m_keptHtml, m_keptUrl, Shown::KeptPage);
}

void frmWind::ShowOwnPage(const QString &html, const QUrl &base, Shown shown)
{
    // Its load is the window's own, not a load of the entry's page. The
    // browser tells it started only when no other load is under way (one
    // that ended with its process never ends).
    m_ownExpected = m_ownLoading = true;
    WebBrowser1->setHtml(html, base);
    if (WebBrowser1->isHidden())
        WebBrowser1->show();
    SetShown(shown);
}

void frmWind::SetShown(Shown shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged(shown);
}

void frmWind::TakeSnapshot()
{
    const quint64 serial = m_loadSerial;
    const QUrl url = WebBrowser1->url();
    QPointer<frmWind> self(this);
    WebBrowser1->page()->runJavaScript(QString::fromUtf8(kSnapshotScript), QWebEngineScript::ApplicationWorld,
                                       [self, serial, url](const QVariant &value) {
                                           // An answer that comes after the end of a load is not of the page
                                           // kept.
                                           if (!self || self->m_unloading || self->m_loadSerial != serial ||
                                               self->m_shown != Shown::Page)
                                               return;
                                           const QString html = value.toString();
                                           if (html.isEmpty())
                                               return;
                                           self->m_keptHtml = html;
                                           self->m_keptUrl = url;
                                       });
}

void frmWind::LoadTimedOut()
{
    if (m_unloading)
        return;
    // The load is stopped; its end, should it come, is not its outcome.
    m_timedOut = true;
    WebBrowser1->triggerPageAction(QWebEnginePage::Stop);
    m_source->LoadFailed(LoadFailure::TimedOut);
}

void frmWind::RendererGone()
{
    if (m_unloading)
        return;
    m_loadTimer->stop();
    m_timedOut = false;
    m_ownExpected = m_ownLoading = false;
    if (m_rendererRestarts < kRendererRestartsMax) {
        // The page is gone with its process: loaded again at once, as the timer would.
        ++m_rendererRestarts;
        m_source->SetRendererRestarts(m_rendererRestarts);
        ReloadNow();
        m_restartLoad = true;
        return;
    }
    // Ended again and again: the last good page (or a notice) in a process of
    // its own, and the tries of a failed load.
    m_restartLoad = false;
    m_source->LoadFailed(LoadFailure::RendererGone);
}

void frmWind::NetworkBack()
{
    if (m_unloading || !m_retry.Waiting() || Loading() || m_loadTimer->isActive())
        return;
    ReloadNow();
}

void frmWind::ViewRefresh()
{
    PageLoad();
}

void frmWind::Timer1_Timer()
{
    Ticks += 1;
    if (Ticks < RefTime)
        return;
    Ticks = 0;
    if (m_rest->Away() && !m_watch->NotifyOn()) {
        // Nobody sees it and nothing is watched on it: the page goes on resting.
        m_reloadWaiting = true;
        return;
    }
    m_rest->WakeForLoad();
    ViewRefresh();
}

void frmWind::Back()
{
    if (m_reloadWaiting && !m_unloading) {
        m_reloadWaiting = false;
        ReloadNow();
    }
}

void frmWind::ReloadNow()
{
    if (m_unloading)
        return;
    m_reloadWaiting = false;
    m_rest->WakeForLoad();
    m_restartLoad = false;
    ViewRefresh();
    Ticks = 0;
}

void frmWind::OfferFit(const QString &selector)
{
    if (selector.isEmpty() || m_unloading)
        return;
    if (Toolkit::MsgBox(this, QStringLiteral("ウィンドウをこの部分の大きさに合わせますか？"),
                        QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                        QMessageBox::Yes) == QMessageBox::Yes)
        FitToPart();
}

void frmWind::FitToPart()
{
    if (m_unloading)
        return;
    QPointer<frmWind> self(this);
    m_watch->MeasurePart([self](const QSizeF &css) {
        if (!self || self->m_unloading || css.isEmpty())
            return;
        // CSS pixels times the zoom are the window's pixels; a part's edge
        // that falls inside a pixel takes the whole pixel (a hair over a whole
        // number is layout rounding, not another pixel).
        const double zoom = self->m_look->Zoom() / 100.0;
        auto pixels = [zoom](double cssSide) {
            return qint32(std::clamp(std::ceil(cssSide * zoom - 0.01), 1.0, double(kMaxWindowPixels)));
        };
        const qint32 width = pixels(css.width());
        const qint32 height = pixels(css.height());
        // The page size as the editor shows it; the browser then gets the
        // allowances for its frame and scroll bar, as for any entry, so the
        // part shows whole.
        self->m_entry.KeepNumber(EntryKey::Width, width);
        self->m_entry.KeepNumber(EntryKey::Height, height);
        self->m_source->SetEntry(IniPath, self->m_entry.Get(), SplitStr);
        self->m_sizer->SetPageSize(width, height);
        if (self->m_entry.Writable())
            Q_EMIT self->entryChanged(self->PageName);
    });
}

void frmWind::CreateActions()
{
    auto action = [this](const QString &text, const QList<QKeySequence> &keys, auto slot) {
        auto *a = new QAction(text, this);
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, slot);
        // In the window, so that the keys work while it is active.
        addAction(a);
        return a;
    };
    m_reloadAction =
        action(QStringLiteral("今すぐ再読み込み"), {QKeySequence(Qt::Key_F5)}, [this] { ReloadNow(); });
    // As "Close" on the entry's row: the registry closes the entry.
    m_closeAction = action(QStringLiteral("閉じる"), {}, [this] {
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT closeRequested(PageName); }, Qt::QueuedConnection);
    });
}

QMenu *frmWind::CreateContextMenu(bool pageEntries)
{
    auto *menu = new QMenu;
    QAction *status = menu->addAction(LoadStatusLine(Status()));
    status->setEnabled(false);
    menu->addSeparator();
    if (pageEntries) {
        AddPageEntries(menu, WebBrowser1);
        menu->addSeparator();
    }
    menu->addAction(m_reloadAction);
    m_look->AddZoomToMenu(menu);
    menu->addSeparator();
    menu->addAction(m_look->TopMostAction());
    m_watch->AddToMenu(menu);
    m_look->AddSeatToMenu(menu);
    m_display->AddToMenu(menu);
    menu->addSeparator();
    menu->addAction(m_closeAction);
    return menu;
}

void frmWind::LoadingChanged(const QWebEngineLoadingInfo &info)
{
    if (m_unloading)
        return;
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        // A page set as HTML starts as a data address; a load started after
        // it (which it may never see start) is the page's own.
        m_ownLoading = m_ownExpected && info.url().scheme() == QLatin1String("data");
        m_ownExpected = false;
        if (!m_ownLoading)
            m_watch->LoadStarting();
        return;
    }
    m_look->PageLoaded();
    if (m_ownLoading) {
        m_ownLoading = false;
        return;
    }
    m_loadTimer->stop();
    if (m_timedOut) {
        m_timedOut = false;
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus && info.isErrorPage() &&
            m_shown != Shown::Nothing)
            KeepLastGoodPage();
        return;
    }
    // What the failed load left in view: the browser's error page, or a
    // server's page of an error; else the page shown stays (a navigation
    // refused before it started, for one).
    m_pageReplaced = info.isErrorPage() || info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
    m_watch->PageLoaded(m_source->PageFinished(pageLoadInfo(info)));
    m_pageReplaced = false;
}

void frmWind::BringToFront()
{
    // A window minimized through the window manager is not in the taskbar;
    // the list is where it comes back from.
    Toolkit::BringToFront(this);
}

void frmWind::Unload()
{
    if (m_unloading)
        return;
    m_unloading = true;
    Timer1->stop();
    m_rest->Stop();
    // Fetches under way stop at once; their answers are dropped.
    m_source->Stop();
    m_sizer->Stop();
    if (m_entry.Writable())
        m_sizer->Save(IniPath, PageName);
    close();
    hide();
    deleteLater();
}

void frmWind::closeEvent(QCloseEvent *event)
{
    if (m_unloading) {
        event->accept();
        return;
    }
    // The window has no close box; a close request from the window system is
    // passed on so the entry is closed as "Close" does, and the window stays
    // until then. Queued: the handler unloads this window, which must not
    // happen inside its own close event.
    event->ignore();
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT closeRequested(PageName); }, Qt::QueuedConnection);
}

FrameMetrics frmWind::SizingMetrics() const
{
    return m_sizer->Metrics();
}

QMargins frmWind::SizingFrame() const
{
    return m_sizer->Frame();
}

PageSizing frmWind::Sizing() const
{
    return m_sizer->Sizing();
}
