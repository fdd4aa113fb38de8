#pragma once
// The web window of one open entry: a small tool window (small caption, no
// buttons, no icon, not in the taskbar) filled by the browser WebBrowser1,
// sized from the entry's page width and height, reloading its page every
// REFTIME minutes and telling the time of the last load in its caption.
// The page registry creates it and calls ReadPos, show and View in that order,
// and Unload when the entry is closed.
//
// A load whose address holds an H macro fetches the analysis page on a worker
// thread and navigates when every fetch of the load has answered; the program
// goes on meanwhile. A window unloaded during a fetch stops it and never hears
// of it again.

#include "pages/core/pagestate.h"
#include "pages/core/sizing.h"

#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class PageWatch;
class QAction;
class QMenu;
class QTimer;
class QWebEngineLoadingInfo;
class QWebEngineView;
class QWindow;

class frmWind : public QWidget
{
    Q_OBJECT

public:
    explicit frmWind(QWidget *parent = nullptr);
    ~frmWind() override;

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
    /// refreshes the page shown.
    QString BrowserTag = QStringLiteral("0");

    /// Caption = name; then the placement stored under name.
    void ReadPos(const QString &name);
    /// Reads entry name, sizes the window, performs the first load and starts the timer.
    void View(const QString &name);
    /// Performs one load.
    void ViewRefresh();
    /// One minute of Timer1: every RefTime minutes the page is loaded again.
    void Timer1_Timer();
    /// Receives the text of an expansion or a cut; std::nullopt when a fetch failed.
    using TextDone = std::function<void(const std::optional<QString> &text)>;
    /// Expands the display address template text for this entry and hands the
    /// address to done: std::nullopt when a fetch of the analysis page failed.
    /// Each H macro fetches in turn, in address order; without a fetch to make,
    /// done runs before UrlExpand returns, else from the event loop. done never
    /// runs once the window is unloaded.
    void UrlExpand(const QString &text, TextDone done);
    /// Hands done the text cut out of entry name's analysis page ("" when none
    /// is set or nothing is found), after resetting the loaded flag; std::nullopt
    /// (flag untouched) when the fetch fails. Without an analysis address, done
    /// runs before AnaGet returns.
    void AnaGet(const QString &name, TextDone done);
    /// A load is under way: its analysis pages are being fetched.
    bool Loading() const { return m_loading; }
    /// Restores the window when it is minimized, raises it and makes it active.
    void BringToFront();
    /// Stops the timer and any fetch under way, saves the placement under PageName,
    /// closes the window and deletes it (with its browser) once control returns to
    /// the event loop.
    void Unload();

    /// Loads at once, as the refresh timer does (templates expanded, POST data
    /// sent, a plain page reloaded past the cache), and counts the refresh
    /// interval from now.
    void ReloadNow();
    /// The page's zoom in percent, as the entry's ZOOM keeps it (100 without).
    int Zoom() const { return m_zoom; }
    /// Zooms the page to percent (held within 25 and 500) and stores it; the
    /// window keeps its size, the page shows more or less of itself.
    void SetZoom(int percent);
    /// Whether the window stays above normal windows, as TOPMOST keeps it.
    bool TopMost() const { return m_topMost; }
    /// Keeps the window above normal windows, or lets it go, and stores it.
    void SetTopMost(bool on);
    /// How the last load went.
    const LoadStatus &Status() const { return m_status; }
    /// The page's menu: the last load's status as a line at the top, the
    /// browser's own entries, then reload, zoom and stays-on-top. The caller owns it.
    QMenu *CreateContextMenu();
    /// The window's own entries of that menu (their shortcuts work in the window).
    QAction *ReloadAction() const { return m_reloadAction; }
    QAction *ZoomInAction() const { return m_zoomInAction; }
    QAction *ZoomOutAction() const { return m_zoomOutAction; }
    QAction *ZoomResetAction() const { return m_zoomResetAction; }
    QAction *TopMostAction() const { return m_topMostAction; }
    /// The window's entries without the page's: what the list's row menu offers.
    QMenu *CreateWindowMenu();
    /// The part shown, the change watch, the opacity and click-through.
    PageWatch *Watch() const { return m_watch; }

    /// The frame metrics the last sizing used, and the window manager's frame
    /// margins it subtracted from the outer size to get the client size.
    FrameMetrics SizingMetrics() const { return m_metrics; }
    QMargins SizingFrame() const { return m_frame; }
    /// The browser's and the window's sizes of the last sizing.
    PageSizing Sizing() const { return m_sizing; }

Q_SIGNALS:
    /// The window system asked the window to close (Alt+F4, a task switcher):
    /// the window stays; the registry closes the entry as "Close" on its row does.
    void closeRequested(const QString &name);
    /// The last load's status has changed; toolTip says it for the entry's row.
    void statusChanged(const QString &name, const QString &toolTip);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Expansion;
    void PageLoad();
    void Navigate(const QString &url, const QString &post);
    void ExpandFrom(const std::shared_ptr<Expansion> &expansion);
    void RendererGone();
    void ApplySize();
    /// Sizes again once the window manager's frame is known (attempt: looks so far).
    void CheckFrame(int attempt);
    void SetCaption(const QString &text);
    void WatchWindow();
    void CreateActions();
    void LoadingChanged(const QWebEngineLoadingInfo &info);
    void SetStatus(const LoadStatus &status);

    qint32 m_pageWidth = 0;
    qint32 m_pageHeight = 0;
    bool m_sized = false;
    bool m_unloading = false;
    bool m_loading = false;
    QPointer<QWindow> m_watched;
    int m_zoom = 100;
    bool m_topMost = false;
    LoadStatus m_status;
    // What the fetches of the load under way found, for its status.
    LoadStatus::Cut m_loadCut = LoadStatus::Cut::None;
    QString m_loadFetchError;
    QAction *m_reloadAction = nullptr;
    QAction *m_zoomInAction = nullptr;
    QAction *m_zoomOutAction = nullptr;
    QAction *m_zoomResetAction = nullptr;
    QAction *m_topMostAction = nullptr;
    PageWatch *m_watch = nullptr;
    QString m_loadCutText;
    FrameMetrics m_metrics;
    QMargins m_frame;
    PageSizing m_sizing;
};
