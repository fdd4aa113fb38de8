#include "pages/frmwind.h"

#include "base/globals.h"
#include "base/toolkit.h"
#include "pages/core/fetchjob.h"
#include "pages/core/urlexpand.h"
#include "pages/pagewatch.h"
#include "pages/webpage.h"
#include "pages/webprofile.h"
#include "settings/core/codepage.h"
#include "settings/core/ini.h"
#include "settings/core/keys.h"
#include "settings/core/numconv.h"
#include "settings/windowpos.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <algorithm>

namespace {

// The form as designed, in twips.
constexpr int kFormWidth = 4590, kFormHeight = 3180;
constexpr int kBrowserWidth = 4575, kBrowserHeight = 3135;
constexpr int kDesignLeft = 300, kDesignTop = 300;

// Frame sizes for the formulas while no window manager frame is known: a fixed
// dialog frame and a small caption of the classic desktop.
constexpr int kFallbackDlgFrame = 3;
constexpr int kFallbackSmCaption = 15;

// The browser draws its own scroll bars, whatever the widget style: measured as
// innerWidth - clientWidth of a scrolling page, 15 pixels (the style's
// PM_ScrollBarExtent says 14 under Fusion).
constexpr int kBrowserScrollBar = 15;

FrameMetrics metricsFor(const QMargins &frame, int scrollBar)
{
    FrameMetrics m;
    m.cxVScroll = scrollBar;
    if (frame.isNull()) {
        m.cxDlgFrame = kFallbackDlgFrame;
        m.cyDlgFrame = kFallbackDlgFrame;
        m.cySmCaption = kFallbackSmCaption;
    } else {
        // The bottom edge is the frame proper; what the top has beyond it is the caption.
        m.cxDlgFrame = std::max(0, frame.left());
        m.cyDlgFrame = std::max(0, frame.bottom());
        m.cySmCaption = std::max(0, frame.top() - frame.bottom());
    }
    return m;
}

QIcon emptyIcon()
{
    // An empty QIcon would fall back to the application's icon; the window shows none.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    return QIcon(pixmap);
}

// Shown in place of a page whose renderer process has ended (crashed or killed).
const char kRendererGonePage[] =
    "<!doctype html><meta charset=\"utf-8\"><body style=\"font:12px sans-serif\">"
    "<p>ページを表示していたプロセスが終了しました。</p></body>";

// What the browser says of a page it could not load, in the program's words
// where they are known.
QString pageErrorText(const QWebEngineLoadingInfo &info)
{
    if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus)
        return QStringLiteral("中止しました");
    switch (info.errorDomain()) {
    case QWebEngineLoadingInfo::HttpStatusCodeDomain:
        return QStringLiteral("HTTP %1").arg(info.errorCode());
    case QWebEngineLoadingInfo::DnsErrorDomain:
        return QStringLiteral("サーバーが見つかりません");
    case QWebEngineLoadingInfo::CertificateErrorDomain:
        return QStringLiteral("証明書を確かめられません");
    default:
        break;
    }
    // Chromium's codes: connection refused, timed out, connection timed out.
    switch (info.errorCode()) {
    case -102:
        return QStringLiteral("接続できません");
    case -7:
    case -118:
        return QStringLiteral("応答がありません");
    default:
        return info.errorString().isEmpty() ? QStringLiteral("エラー %1").arg(info.errorCode())
                                            : info.errorString();
    }
}

}  // namespace

/// One expansion under way: the template's pieces, how far it has got, and
/// what it has made so far.
struct frmWind::Expansion
{
    QList<UrlPiece> pieces;
    qsizetype next = 0;
    QString result;
    bool failed = false;
    bool waiting = false;   // an H macro's fetch is under way
    bool stepping = false;  // ExpandFrom is on the stack
    TextDone done;
};

frmWind::frmWind(QWidget *parent) : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmWind"));
    setWindowIcon(emptyIcon());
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
    m_watch = new PageWatch(this, WebBrowser1);
    connect(m_watch, &PageWatch::partChanged, this, [this](PageWatch::Part part) {
        LoadStatus status = m_status;
        status.partMissing = part == PageWatch::Part::Missing;
        SetStatus(status);
    });

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(60000);
    connect(Timer1, &QTimer::timeout, this, &frmWind::Timer1_Timer);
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
    SetCaption(name);
    // Before the window shows: a flag set now needs no second showing.
    m_topMost = StoredTopMost(IniGet(name, Keys::TopMost, QString(), IniPath));
    setWindowFlag(Qt::WindowStaysOnTopHint, m_topMost);
    m_topMostAction->setChecked(m_topMost);
    m_watch->ReadKeys(name);
    PosLoad(this, IniPath, name);
}

void frmWind::View(const QString &name)
{
    RefTime = ToInt32(IniGet(name, Keys::RefTime, Keys::Zero, IniPath));
    PageName = name;
    m_pageWidth = ToInt32(IniGet(name, Keys::Width, Keys::Zero, IniPath));
    m_pageHeight = ToInt32(IniGet(name, Keys::Height, Keys::Zero, IniPath));
    m_sized = true;
    ApplySize();
    m_zoom = StoredZoom(IniGet(name, Keys::Zoom, QString(), IniPath));
    WebBrowser1->setZoomFactor(m_zoom / 100.0);
    PageLoad();
    if (RefTime > 0)
        Timer1->start();
}

void frmWind::ApplySize()
{
    // Before the window manager has framed this window, the formulas take the
    // frame it put around the windows before.
    const QMargins frame = LiveFrameMargins(this);
    const FrameMetrics metrics = metricsFor(KnownFrameMargins(this), kBrowserScrollBar);

    // No window may be larger than the desktop it is on.
    QSize limit(kMaxWindowPixels, kMaxWindowPixels);
    if (const QScreen *where = screen() ? screen() : QGuiApplication::primaryScreen())
        limit = limit.boundedTo(where->virtualSize());

    const PageSizing sizing = ComputeSizing(m_pageWidth, m_pageHeight, metrics, Toolkit::TwipsPerPixelX(),
                                            Toolkit::TwipsPerPixelY(), limit);
    WebBrowser1->setGeometry(0, 0, sizing.browserPixels.width(), sizing.browserPixels.height());

    // The formulas give the outer size; the toolkit sizes the client area, which is
    // the outer size less the frame the window manager actually puts around it.
    const int clientWidth = std::max(1, sizing.windowPixels.width() - frame.left() - frame.right());
    const int clientHeight = std::max(1, sizing.windowPixels.height() - frame.top() - frame.bottom());
    setFixedSize(clientWidth, clientHeight);
    // Placed before it had this size: a window brought in from off the screens
    // is kept inside with the size it has now.
    KeepPlacedWindowOnScreen(this);

    m_metrics = metrics;
    m_frame = frame;
    m_sizing = sizing;
}

void frmWind::PageLoad()
{
    // A load still fetching its analysis pages is not started a second time.
    if (m_loading || m_unloading)
        return;
    m_loading = true;
    m_loadCut = LoadStatus::Cut::None;
    m_loadFetchError.clear();
    m_loadCutText.clear();
    LoadStatus status = m_status;
    status.time = QTime::currentTime();
    status.page = LoadStatus::Page::Loading;
    status.cut = LoadStatus::Cut::None;
    SetStatus(status);
    const QString stored = IniGet(PageName, Keys::Url, QString(), IniPath);
    const QString post = IniGet(PageName, Keys::Post, QString(), IniPath);
    UrlExpand(stored, [this, stored, post](const std::optional<QString> &url) {
        m_loading = false;
        LoadStatus status = m_status;
        status.cut = m_loadCut;
        status.fetchError = m_loadFetchError;
        if (m_loadCut == LoadStatus::Cut::Found)
            status.missingInARow = 0;
        else if (m_loadCut == LoadStatus::Cut::StartMissing || m_loadCut == LoadStatus::Cut::EndMissing)
            ++status.missingInARow;
        SetStatus(status);
        if (m_loadCut != LoadStatus::Cut::None)
            m_watch->CutDone(status.missingInARow, m_loadCutText, m_loadCut != LoadStatus::Cut::FetchFailed);
        // A failing expansion leaves the address as stored.
        Navigate(url.value_or(stored), post);
    });
}

void frmWind::Navigate(const QString &url, const QString &post)
{
    // The address as the user typed it, http when it names no scheme;
    // fromUserInput would rewrite unknown schemes.
    const QUrl address(AddressWithScheme(url), QUrl::TolerantMode);

    if (!post.isEmpty()) {
        // POST data goes with every load; a refresh would not carry it reliably.
        QWebEngineHttpRequest request(address, QWebEngineHttpRequest::Post);
        request.setHeader(QByteArrayLiteral("Content-Type"),
                          QByteArrayLiteral("application/x-www-form-urlencoded"));
        request.setPostData(ToAnsi(post));
        WebBrowser1->load(request);
    } else if (ToInt32(BrowserTag) != 0) {
        // Reloads the page now shown (after a followed link, that one), bypassing the cache.
        WebBrowser1->triggerPageAction(QWebEnginePage::ReloadAndBypassCache);
    } else {
        WebBrowser1->load(address);
        BrowserTag = QStringLiteral("1");
    }

    if (WebBrowser1->isHidden())
        WebBrowser1->show();
    SetCaption(PageName + QLatin1Char(' ') + QTime::currentTime().toString(QStringLiteral("HH:mm")));
}

void frmWind::RendererGone()
{
    if (m_unloading)
        return;
    // The page shown is gone with its process: say so, and let the next load
    // navigate to the entry's address (a refresh would reload this note).
    WebBrowser1->setHtml(QString::fromUtf8(kRendererGonePage));
    BrowserTag = QStringLiteral("0");
}

void frmWind::ViewRefresh()
{
    PageLoad();
}

void frmWind::Timer1_Timer()
{
    Ticks += 1;
    if (Ticks >= RefTime) {
        ViewRefresh();
        Ticks = 0;
    }
}

void frmWind::UrlExpand(const QString &text, TextDone done)
{
    auto expansion = std::make_shared<Expansion>();
    expansion->pieces = UrlTemplatePieces(text, SplitStr);
    expansion->done = std::move(done);
    ExpandFrom(expansion);
}

void frmWind::ExpandFrom(const std::shared_ptr<Expansion> &expansion)
{
    Expansion &e = *expansion;
    e.stepping = true;
    while (!e.failed && e.next < e.pieces.size()) {
        const UrlPiece &piece = e.pieces.at(e.next++);
        if (piece.macro.isNull()) {
            e.result += piece.text;
        } else if (piece.macro == u'X') {
            e.result += IniGet(PageName, Keys::Width, Keys::Zero, IniPath);
        } else if (piece.macro == u'Y') {
            e.result += IniGet(PageName, Keys::Height, Keys::Zero, IniPath);
        } else {
            e.waiting = true;
            AnaGet(PageName, [this, expansion](const std::optional<QString> &cut) {
                Expansion &resumed = *expansion;
                resumed.waiting = false;
                if (cut)
                    resumed.result += *cut;
                else
                    resumed.failed = true;
                // Answered later, from the event loop: the walk goes on from here.
                if (!resumed.stepping)
                    ExpandFrom(expansion);
            });
            // The fetch is under way; its answer goes on with the rest.
            if (e.waiting) {
                e.stepping = false;
                return;
            }
        }
    }
    e.stepping = false;
    const TextDone done = std::move(e.done);
    e.done = nullptr;
    if (done)
        done(e.failed ? std::nullopt : std::optional<QString>(e.result));
}

void frmWind::AnaGet(const QString &name, TextDone done)
{
    const QString anaurl = IniGet(name, Keys::AnaUrl, QString(), IniPath);
    const QString ss = IniGet(name, Keys::AnaStart, QString(), IniPath);
    const QString es = IniGet(name, Keys::AnaEnd, QString(), IniPath);
    if (anaurl.isEmpty()) {
        BrowserTag = QStringLiteral("0");
        done(QString());
        return;
    }
    // A child of the window: unloading the window stops it (see Unload).
    auto *job = new FetchJob(this);
    connect(job, &FetchJob::finished, this,
            [this, job, ss, es, done = std::move(done)](const FetchResult &fetched) {
                job->deleteLater();
                if (m_unloading)
                    return;
                if (!fetched.ok) {
                    m_loadCut = LoadStatus::Cut::FetchFailed;
                    m_loadFetchError = FetchErrorText(fetched.error);
                    done(std::nullopt);
                    return;
                }
                BrowserTag = QStringLiteral("0");
                AnaMissing missing = AnaMissing::Nothing;
                const QString cut = AnaCut(fetched.text, ss, es, &missing);
                m_loadCutText += cut;
                // The first marker missing in a load is the one its status tells.
                if (missing != AnaMissing::Nothing && m_loadCut != LoadStatus::Cut::StartMissing &&
                    m_loadCut != LoadStatus::Cut::EndMissing)
                    m_loadCut = missing == AnaMissing::Start ? LoadStatus::Cut::StartMissing
                                                             : LoadStatus::Cut::EndMissing;
                else if (m_loadCut == LoadStatus::Cut::Waiting || m_loadCut == LoadStatus::Cut::None)
                    m_loadCut = LoadStatus::Cut::Found;
                done(cut);
            });
    if (m_loadCut == LoadStatus::Cut::None) {
        m_loadCut = LoadStatus::Cut::Waiting;
        LoadStatus status = m_status;
        status.cut = LoadStatus::Cut::Waiting;
        SetStatus(status);
    }
    job->Start(anaurl);
}

void frmWind::ReloadNow()
{
    if (m_unloading)
        return;
    ViewRefresh();
    Ticks = 0;
}

void frmWind::SetZoom(int percent)
{
    m_zoom = std::clamp(percent, kZoomMin, kZoomMax);
    WebBrowser1->setZoomFactor(m_zoom / 100.0);
    if (!PageName.isEmpty())
        IniPut(PageName, QString(Keys::Zoom), ZoomText(m_zoom), IniPath);
}

void frmWind::SetTopMost(bool on)
{
    m_topMost = on;
    m_topMostAction->setChecked(on);
    // On the native window the flag changes in place; through the widget the
    // window would be hidden and shown again.
    const Qt::WindowFlags flags =
        on ? windowFlags() | Qt::WindowStaysOnTopHint : windowFlags() & ~Qt::WindowStaysOnTopHint;
    overrideWindowFlags(flags);
    if (QWindow *handle = windowHandle())
        handle->setFlags(flags);
    if (!PageName.isEmpty())
        IniPut(PageName, QString(Keys::TopMost), TopMostText(on), IniPath);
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
    m_zoomInAction = action(QStringLiteral("拡大"),
                            {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)},
                            [this] { SetZoom(ZoomStepped(m_zoom, true)); });
    m_zoomOutAction = action(QStringLiteral("縮小"), {QKeySequence(Qt::CTRL | Qt::Key_Minus)},
                             [this] { SetZoom(ZoomStepped(m_zoom, false)); });
    m_zoomResetAction =
        action(QStringLiteral("100%"), {QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { SetZoom(100); });
    m_topMostAction = action(QStringLiteral("常に手前に表示"), {}, [this](bool on) { SetTopMost(on); });
    m_topMostAction->setCheckable(true);
}

QMenu *frmWind::CreateContextMenu()
{
    // The browser's entries belong to a request of the page (the right button
    // on it); without one the menu has the window's entries alone.
    QMenu *menu =
        WebBrowser1->lastContextMenuRequest() ? WebBrowser1->createStandardContextMenu() : new QMenu;
    QAction *first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    auto *status = new QAction(LoadStatusLine(m_status), menu);
    status->setEnabled(false);
    menu->insertAction(first, status);
    if (first)
        menu->insertSeparator(first);
    menu->addSeparator();
    menu->addAction(m_reloadAction);
    menu->addAction(m_zoomInAction);
    menu->addAction(m_zoomOutAction);
    menu->addAction(m_zoomResetAction);
    menu->addSeparator();
    menu->addAction(m_topMostAction);
    m_watch->AddToMenu(menu);
    // The zoom as it stands, where a user looks for it.
    m_zoomResetAction->setText(m_zoom == 100 ? QStringLiteral("100%")
                                             : QStringLiteral("100%（いまは%1%）").arg(m_zoom));
    return menu;
}

QMenu *frmWind::CreateWindowMenu()
{
    // Without a request of the page the menu holds the window's entries alone.
    auto *menu = new QMenu;
    auto *status = new QAction(LoadStatusLine(m_status), menu);
    status->setEnabled(false);
    menu->addAction(status);
    menu->addSeparator();
    menu->addAction(m_reloadAction);
    menu->addAction(m_zoomInAction);
    menu->addAction(m_zoomOutAction);
    menu->addAction(m_zoomResetAction);
    menu->addSeparator();
    menu->addAction(m_topMostAction);
    m_watch->AddToMenu(menu);
    m_zoomResetAction->setText(m_zoom == 100 ? QStringLiteral("100%")
                                             : QStringLiteral("100%（いまは%1%）").arg(m_zoom));
    return menu;
}

void frmWind::LoadingChanged(const QWebEngineLoadingInfo &info)
{
    if (!m_unloading && info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
        m_watch->LoadStarting();
    if (m_unloading || info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
        return;
    // The browser keeps a zoom per site and may take it back at a navigation;
    // the zoom is the window's, whatever the page.
    WebBrowser1->setZoomFactor(m_zoom / 100.0);
    LoadStatus status = m_status;
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus && !info.isErrorPage()) {
        status.page = LoadStatus::Page::Loaded;
        status.pageError.clear();
    } else {
        status.page = LoadStatus::Page::Failed;
        status.pageError = pageErrorText(info);
    }
    SetStatus(status);
    m_watch->PageLoaded(status.page == LoadStatus::Page::Loaded);
}

void frmWind::SetStatus(const LoadStatus &status)
{
    m_status = status;
    Q_EMIT statusChanged(PageName, LoadStatusToolTip(m_status));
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
    // Fetches under way stop at once; their answers are dropped.
    const QList<FetchJob *> fetches = findChildren<FetchJob *>(Qt::FindDirectChildrenOnly);
    for (FetchJob *job : fetches)
        job->Cancel();
    m_loading = false;
    if (!PageName.isEmpty())
        PosSave(this, IniPath, PageName);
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

void frmWind::WatchWindow()
{
    // The native window is made anew when the browser first shows (it needs a
    // surface for its rendering), so the watch moves to each new one.
    QWindow *handle = windowHandle();
    if (handle && handle != m_watched) {
        handle->installEventFilter(this);
        m_watched = handle;
    }
}

void frmWind::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    WatchWindow();
}

bool frmWind::event(QEvent *event)
{
    if (event->type() == QEvent::WinIdChange)
        WatchWindow();
    return QWidget::event(event);
}

void frmWind::CheckFrame(int attempt)
{
    // Under load the window manager may announce the frame a little after the
    // expose; a few looks over the next second catch it (without a window
    // manager there is never a frame, and they find nothing to do).
    constexpr int kLooks = 5;
    QTimer::singleShot(attempt == 0 ? 0 : 200, this, [this, attempt] {
        if (m_unloading)
            return;
        const QMargins frame = LiveFrameMargins(this);
        if (frame != m_frame)
            ApplySize();
        else if (frame.isNull() && attempt + 1 < kLooks)
            CheckFrame(attempt + 1);
    });
}

bool frmWind::eventFilter(QObject *watched, QEvent *event)
{
    // The window manager's frame is known from the first expose on: size again
    // when it differs from the frame the last sizing subtracted.
    if (event->type() == QEvent::Expose && watched == windowHandle() && m_sized && !m_unloading)
        CheckFrame(0);
    return QWidget::eventFilter(watched, event);
}
