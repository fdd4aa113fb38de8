#pragma once
// The rest of a web window's page while nobody can see it. Once the window is
// hidden (the tray's hide-all, a hide) or minimized, its page goes into the
// state the browser recommends for a page nobody sees: discarded (the page's
// renderer gives back its memory, and the page loads again when it wakes) when
// the page holds nothing it would lose, else frozen (no script, no timer, no
// repaint) when it would (a field the user has changed); a page the browser
// keeps active (one that plays sound, say) stays active. The
// page wakes when the window shows again, and for a load the window makes
// while it is away (the due reload of a watched entry): it rests again once
// that load has ended and what the window runs on the loaded page has run.

#include <QObject>
#include <QPointer>
#include <QWebEnginePage>

class QTimer;
class QWebEngineLoadingInfo;
class QWebEngineView;
class QWidget;

class PageRest : public QObject
{
    Q_OBJECT

public:
    /// Rests view's page while window is hidden or minimized.
    PageRest(QWidget *window, QWebEngineView *view);

    /// The window is hidden or minimized.
    bool Away() const;
    /// The page's state now.
    QWebEnginePage::LifecycleState State() const;
    /// Wakes the page for the window's next load while the window is away;
    /// the page rests again once that load has ended, or after kHoldLimitMs
    /// when no load ends.
    void WakeForLoad();
    /// The window's load is on its way to the page (its address is there):
    /// a page that rests wakes for it, before the window navigates.
    void LoadComing();
    /// No more changes: the window is going.
    void Stop();

    /// The longest a load keeps the page of an away window awake.
    static constexpr int kHoldLimitMs = 120000;

Q_SIGNALS:
    /// The window has gone away (hidden or minimized).
    void wentAway();
    /// The window shows again after it was away; the page is active again.
    void back();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Schedule();
    void Update();
    void Wake();
    void LoadingChanged(const QWebEngineLoadingInfo &info);
    void Release();

    QWidget *m_window;
    QPointer<QWebEngineView> m_view;
    QPointer<QWebEnginePage> m_page;
    QTimer *m_holdLimit = nullptr;
    bool m_away = false;
    bool m_held = false;         // woken for a load of the window's
    bool m_loadComing = false;   // that load's address is there: its end releases
    bool m_pageLoading = false;  // a load of the page is under way
    bool m_scheduled = false;
    bool m_checking = false;  // asking the page whether a field was changed
    bool m_checked = false;   // asked since the page last ran
    bool m_edited = false;    // the answer
    bool m_stopped = false;
};
