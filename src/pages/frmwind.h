#pragma once
// The web window of one open entry: a small tool window (small caption, no
// buttons, no icon, not in the taskbar) filled by the browser WebBrowser1,
// sized from the entry's page width and height, reloading its page every
// REFTIME minutes and telling the time of the last load in its caption.
// The page registry creates it and calls ReadPos, show and View in that order,
// and Unload when the entry is closed.
//
// The window is made of parts, each with one job: this class with its view,
// its loads and its menu; its WindowEntry, the entry it shows, through which
// every part reads and stores its keys; its PageSource, which reads what each
// load needs, expands the address and keeps the load status without a
// display; its WindowSizer, the one owner of its size and place and the one
// that waits for the window manager's frame; its WindowLook, how it sits on
// the desktop (stays on top, zoom, opacity, click-through); and its PageWatch,
// what it watches on the page (the part shown, changes, missed cuts); and its
// PageRest, which lets the page rest while the window is hidden or minimized.
//
// A load that fails keeps the last good page in view: the page as it was
// shown (without its scripts, which would run again) comes back in place of
// the engine's error page, the caption keeps the time of the last good load
// with a mark, and the window tries again soon (retryplan.h). A window that
// has never shown its page shows a short notice of its own instead. A load
// that does not end within kLoadTimeoutMs fails; a page whose process ends
// is loaded again by the window itself, kRendererRestartsMax times in a row.

#include "pages/core/pagesource.h"
#include "pages/core/retryplan.h"
#include "pages/core/sizing.h"
#include "pages/windowentry.h"

#include <QMargins>
#include <QString>
#include <QUrl>
#include <QWidget>

class PageDisplay;
class PageRest;
class PageWatch;
class QAction;
class WindowLook;
class QMenu;
class QTimer;
class QWebEngineLoadingInfo;
class QWebEngineView;
class WindowSizer;

class frmWind : public QWidget
{
    Q_OBJECT

public:
    explicit frmWind(QWidget *parent = nullptr);
    ~frmWind() override;

private:
    // Made first: BrowserTag below is its loaded flag.
    PageSource *m_source;

public:
    /// The browser: at 0, 0, hidden until the first load. Its page lives on WebProfile().
    QWebEngineView *WebBrowser1 = nullptr;
    /// The one-minute refresh timer; enabled by View when RefTime is above 0.
    QTimer *Timer1 = nullptr;

    /// Name of the entry shown (its settings section).
    QString PageName;
    /// Refresh interval in minutes, from REFTIME.
    qint32 RefTime = 0;
    /// Minutes counted since the last timed reload.
    qint32 Ticks = 0;
    /// The browser's Tag, the loaded flag: "0" while the next plain load must
    /// navigate to the entry's address, "1" once it has and a plain load only
    /// refreshes the page shown (kept by the page source, whose cuts reset it).
    QString &BrowserTag;

    /// Caption = the entry's name; then the placement stored under it.
    void ReadPos(const Entry &entry);
    /// Takes the entry (its refresh interval and page size as the list holds
    /// them), sizes the window, performs the first load and starts the timer.
    void View(const Entry &entry);
    /// The same for entry name, read from the settings file.
    void ReadPos(const QString &name);
    void View(const QString &name);
    /// Performs one load.
    void ViewRefresh();
    /// One minute of Timer1: every RefTime minutes the page is loaded again.
    /// While the window is hidden or minimized, the page of a watched entry
    /// wakes for the load and rests again after it; any other waits until the
    /// window shows again, and loads then.
    void Timer1_Timer();
    using TextDone = PageSource::TextDone;
    /// The address template text expanded for this entry (see PageSource::UrlExpand).
    void UrlExpand(const QString &text, TextDone done) { m_source->UrlExpand(text, std::move(done)); }
    /// The text cut out of entry name's analysis page (see PageSource::AnaGet).
    void AnaGet(const QString &name, TextDone done) { m_source->AnaGet(name, std::move(done)); }
    /// A load is under way: its analysis pages are being fetched.
    bool Loading() const { return m_source->Loading(); }
    /// Restores the window when it is minimized, raises it and makes it active.
    void BringToFront();
    /// Stops the timer and any fetch under way, saves the placement under PageName,
    /// closes the window and deletes it (with its browser) once control returns to
    /// the event loop.
    void Unload();
    /// Unload has been called: the window is on its way out.
    bool Unloading() const { return m_unloading; }

    /// Loads at once, as the refresh timer does (templates expanded, POST data
    /// sent, a plain page reloaded past the cache), and counts the refresh
    /// interval from now.
    void ReloadNow();
    /// How the last load went.
    const LoadStatus &Status() const { return m_source->Status(); }
    /// The system says that the network is back: a window waiting to try
    /// again after a failure tries at once.
    void NetworkBack();
    /// The failures in a row and the wait they call for.
    const RetryPlan &Retry() const { return m_retry; }
    /// When the window tries again after a failure; inactive while it keeps to its interval.
    const QTimer *RetryTimer() const { return m_retryTimer; }
    /// What the browser shows now.
    enum class Shown {
        Nothing,   ///< no page yet
        Page,      ///< a page the last load (or the user) brought
        KeptPage,  ///< the last good page, kept after a failed load
        Notice,    ///< the program's notice: the page has never loaded
    };
    Shown ShownNow() const { return m_shown; }
    /// The time a load may take before it counts as failed.
    static constexpr int kLoadTimeoutMs = 90000;
    /// Test hook: that time for every window from now on (kLoadTimeoutMs unless set).
    static void SetLoadTimeoutMs(int ms);
    /// The page's menu: the last load's status as a line at the top, the page's
    /// own entries (pagemenu.h; left out without pageEntries), then reload, zoom,
    /// stays-on-top, the part, notify, opacity, click-through and 閉じる, which
    /// closes the entry as "Close" on its row does. The caller owns it.
    QMenu *CreateContextMenu(bool pageEntries = true);
    /// The window's own entries of that menu (their shortcuts work in the window).
    QAction *ReloadAction() const { return m_reloadAction; }
    QAction *CloseAction() const { return m_closeAction; }
    /// The window's entries without the page's: what the list's row menu offers.
    QMenu *CreateWindowMenu() { return CreateContextMenu(false); }
    /// Stays on top, zoom, opacity and click-through.
    WindowLook *Look() const { return m_look; }
    /// The part shown and the change watch.
    PageWatch *Watch() const { return m_watch; }
    /// How the page is shown: the user agent, the dark view, the style sheet.
    PageDisplay *Display() const { return m_display; }
    /// The page's rest while the window is away.
    PageRest *Rest() const { return m_rest; }
    /// Sizes the window to the part shown: the part's size at the zoom becomes
    /// the entry's page size (WIDTH and HEIGHT), from which the window is sized
    /// as from any. Nothing happens while no part is shown.
    void FitToPart();

    /// The frame metrics the last sizing used, and the window manager's frame
    /// margins it subtracted from the outer size to get the client size.
    FrameMetrics SizingMetrics() const;
    QMargins SizingFrame() const;
    /// The browser's and the window's sizes of the last sizing.
    PageSizing Sizing() const;

Q_SIGNALS:
    /// The window system asked the window to close (Alt+F4, a task switcher):
    /// the window stays; the registry closes the entry as "Close" on its row does.
    void closeRequested(const QString &name);
    /// The browser shows something else (see ShownNow).
    void shownChanged(frmWind::Shown shown);
    /// The last load's status has changed; toolTip says it for the entry's row.
    void statusChanged(const QString &name, const QString &toolTip);
    /// The window has written its entry's page size (WIDTH and HEIGHT).
    void entryChanged(const QString &name);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void PageLoad();
    void Navigate(const QString &url, const QString &post);
    void RendererGone();
    void SetCaption(const QString &text);
    void UpdateCaption();
    void LoadEnded(const LoadOutcome &outcome);
    void LoadTimedOut();
    void KeepLastGoodPage();
    void ShowOwnPage(const QString &html, const QUrl &base, Shown shown);
    void SetShown(Shown shown);
    void TakeSnapshot();
    void CreateActions();
    void LoadingChanged(const QWebEngineLoadingInfo &info);
    void OfferFit(const QString &selector);
    void Back();

    /// The entry shown, shared with the window's parts.
    WindowEntry m_entry;
    WindowSizer *m_sizer = nullptr;
    bool m_unloading = false;
    QAction *m_reloadAction = nullptr;
    QAction *m_closeAction = nullptr;
    WindowLook *m_look = nullptr;
    PageWatch *m_watch = nullptr;
    PageDisplay *m_display = nullptr;
    PageRest *m_rest = nullptr;
    // A reload came due while the window was away; it is made when the window shows.
    bool m_reloadWaiting = false;

    RetryPlan m_retry;
    QTimer *m_retryTimer = nullptr;
    QTimer *m_loadTimer = nullptr;  // the time-out of the load under way
    bool m_timedOut = false;        // the load under way has timed out; its end is not its outcome
    bool m_pageReplaced = false;    // the load that ends left an error page in view
    int m_rendererRestarts = 0;     // reloads in a row after the page's process ended
    bool m_restartLoad = false;     // the load under way is such a reload
    Shown m_shown = Shown::Nothing;
    // The last good page as shown, and its address.
    QString m_keptHtml;
    QUrl m_keptUrl;
    quint64 m_loadSerial = 0;    // counts the ends of loads, so that a late snapshot is dropped
    bool m_ownExpected = false;  // an own page has been set; its load is the next to start
    bool m_ownLoading = false;   // the load under way is of an own page
};
