#include "pages/windowsizer.h"

#include "base/toolkit.h"
#include "base/windowpos.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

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

}  // namespace

WindowSizer::WindowSizer(QWidget *window, QWidget *browser)
    : QObject(window), m_window(window), m_browser(browser)
{
    // The native window is made anew when the browser first shows (it needs a
    // surface for its rendering), so the watch moves to each new one.
    window->installEventFilter(this);
}

void WindowSizer::Place(const QString &file, const QString &section)
{
    // This sizer, not the placement store, acts when the frame comes.
    PosLoad(m_window, file, section, PlacementFinish::Caller);
}

void WindowSizer::Save(const QString &file, const QString &section)
{
    PosSave(m_window, file, section);
}

void WindowSizer::SetPageSize(qint32 width, qint32 height)
{
    m_pageWidth = width;
    m_pageHeight = height;
    m_sized = true;
    ApplySize();
}

void WindowSizer::ApplySize()
{
    // Before the window manager has framed this window, the formulas take the
    // frame it put around the windows before.
    const QMargins frame = LiveFrameMargins(m_window);
    const FrameMetrics metrics = metricsFor(KnownFrameMargins(m_window), kBrowserScrollBar);

    // No window may be larger than the desktop it is on.
    QSize limit(kMaxWindowPixels, kMaxWindowPixels);
    if (const QScreen *where = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen())
        limit = limit.boundedTo(where->virtualSize());

    const PageSizing sizing = ComputeSizing(m_pageWidth, m_pageHeight, metrics, Toolkit::TwipsPerPixelX(),
                                            Toolkit::TwipsPerPixelY(), limit);
    m_browser->setGeometry(0, 0, sizing.browserPixels.width(), sizing.browserPixels.height());

    // The formulas give the outer size; the toolkit sizes the client area, which is
    // the outer size less the frame the window manager actually puts around it.
    const int clientWidth = std::max(1, sizing.windowPixels.width() - frame.left() - frame.right());
    const int clientHeight = std::max(1, sizing.windowPixels.height() - frame.top() - frame.bottom());
    m_window->setFixedSize(clientWidth, clientHeight);
    // Placed before it had this size: a window brought in from off the screens
    // is kept inside with the size it has now.
    KeepPlacedWindowOnScreen(m_window);

    m_metrics = metrics;
    m_frame = frame;
    m_sizing = sizing;
}

void WindowSizer::CheckFrame(int attempt)
{
    // Under load the window manager may announce the frame a little after the
    // expose; a few looks over the next second catch it (without a window
    // manager there is never a frame, and they find nothing to do).
    constexpr int kLooks = 5;
    QTimer::singleShot(attempt == 0 ? 0 : 200, this, [this, attempt] {
        if (m_stopped)
            return;
        const QMargins frame = LiveFrameMargins(m_window);
        if (frame.isNull()) {
            if (frame != m_frame)
                ApplySize();
            else if (attempt + 1 < kLooks)
                CheckFrame(attempt + 1);
            return;
        }
        if (frame != m_frame) {
            ApplySize();
            PlacementFinished(m_window);
        }
        // A frame made anew at a showing has the margins of the one before.
        Q_EMIT frameKnown();
    });
}

void WindowSizer::WatchWindow()
{
    QWindow *handle = m_window->windowHandle();
    if (handle && handle != m_watched) {
        handle->installEventFilter(this);
        m_watched = handle;
    }
}

bool WindowSizer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange)
            WatchWindow();
    } else if (event->type() == QEvent::Expose && watched == m_window->windowHandle() && m_sized &&
               !m_stopped) {
        // The window manager's frame is known from the first expose on: size again
        // when it differs from the frame the last sizing subtracted.
        CheckFrame(0);
    }
    return QObject::eventFilter(watched, event);
}
