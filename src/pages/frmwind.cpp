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
#include <QWebEngineView>
#include <QWindow>

#include <algorithm>
#include <cmath>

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

// Shown in place of a page whose renderer process has ended (crashed or killed).
const char kRendererGonePage[] =
    "<!doctype html><meta charset=\"utf-8\"><body style=\"font:12px sans-serif\">"
    "<p>ページを表示していたプロセスが終了しました。</p></body>";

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
    if (!m_unloading)
        m_source->Start();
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
        m_watch->LoadStarting();
        return;
    }
    m_look->PageLoaded();
    m_watch->PageLoaded(m_source->PageFinished(pageLoadInfo(info)));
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
