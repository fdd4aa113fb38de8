#pragma once
// How a web window sits on the desktop, apart from what its page shows: whether
// it stays above other windows (TOPMOST), the page's zoom (ZOOM), how
// translucent it is (OPACITY) and whether clicks and the wheel go through it
// to what lies below (CLICKTHROUGH), with the window's menu entries for them.
// The keys are the entry's, kept through the window's WindowEntry, and absent
// for the defaults.

#include <QObject>
#include <QPointer>

class QAction;
class QActionGroup;
class QMenu;
class QWebEngineView;
class QWidget;
class WindowEntry;

class WindowLook : public QObject
{
    Q_OBJECT

public:
    /// Works for window, whose page is view's and whose entry is entry.
    WindowLook(QWidget *window, QWebEngineView *view, WindowEntry *entry);

    /// Takes the keys from the window's entry and applies them; before the
    /// window shows, so that no flag needs a second showing.
    void ReadKeys();
    /// A load has ended. The browser keeps a zoom per site and may take it
    /// back at a navigation; the zoom is the window's, whatever the page.
    void PageLoaded();
    /// The window manager has framed the window (again): the frame of a window
    /// that lets clicks through must let them through too.
    void FrameKnown();

    /// The page's zoom in percent, as the entry's ZOOM keeps it (100 without).
    int Zoom() const { return m_zoom; }
    /// Zooms the page to percent (held within 25 and 500) and stores it; the
    /// window keeps its size, the page shows more or less of itself.
    void SetZoom(int percent);
    /// Whether the window stays above normal windows, as TOPMOST keeps it.
    bool TopMost() const { return m_topMost; }
    /// Keeps the window above normal windows, or lets it go, and stores it.
    void SetTopMost(bool on);
    /// The window's opacity in percent, 25 to 100 (the menu offers kOpacities).
    int Opacity() const { return m_opacity; }
    /// Makes the window that opaque (held within 25 and 100, else 100) and stores it.
    void SetOpacity(int percent);
    /// Whether clicks and the wheel go through the window and its frame.
    bool ClickThrough() const { return m_clickThrough; }
    void SetClickThrough(bool on);

    /// Adds 拡大, 縮小 and 100% (with the zoom as it stands when it is another) to menu.
    void AddZoomToMenu(QMenu *menu);
    /// Adds a separator, the 不透明度 submenu and クリックを透過 to menu.
    void AddSeatToMenu(QMenu *menu);
    /// The menu's entries (the zoom's shortcuts work in the window).
    QAction *ZoomInAction() const { return m_zoomInAction; }
    QAction *ZoomOutAction() const { return m_zoomOutAction; }
    QAction *ZoomResetAction() const { return m_zoomResetAction; }
    QAction *TopMostAction() const { return m_topMostAction; }
    QAction *ClickThroughAction() const { return m_clickThroughAction; }
    /// The opacity entry of percent (one of kOpacities), else nullptr.
    QAction *OpacityAction(int percent) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// The one way the window's flags change: in place on a window that shows,
    /// through the widget before it first shows.
    void SetFlag(Qt::WindowType flag, bool on);
    void ApplyZoom();
    void ApplyOpacity();
    void ApplyClickThrough();
    void CheckOpacityAction();

    QWidget *m_window;
    QPointer<QWebEngineView> m_view;
    WindowEntry *m_entry;
    int m_zoom = 100;
    bool m_topMost = false;
    int m_opacity = 100;
    bool m_clickThrough = false;
    QAction *m_zoomInAction = nullptr;
    QAction *m_zoomOutAction = nullptr;
    QAction *m_zoomResetAction = nullptr;
    QAction *m_topMostAction = nullptr;
    QAction *m_clickThroughAction = nullptr;
    QActionGroup *m_opacityGroup = nullptr;
};
