#include "base/windowpos.h"

#include "base/iniput.h"
#include "base/screenfit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <limits>
#include <optional>

// X11 has no minimized or maximized position: those fields are always -1, and
// the flags are always 0. The normal rectangle is what both directions agree on:
// the frame's outer rectangle, relative to the primary screen's work area.

namespace {

// X11 keeps window sizes and coordinates in 16 bits; nothing larger can be shown.
constexpr qint64 kMaxExtent = 32767;

// The window manager reports a window's frame only after it has mapped and
// exposed the window; until then (and again after each hide and show) the
// margins read 0. The last non-zero margins seen stand in for them. They are
// kept per kind of window, as the frame depends on the window flags and on
// whether the window can be resized (no resize handle on a fixed-size window),
// with the last ones of any kind as a second choice. Without a window manager
// nothing is ever recorded and the margins stay 0.
struct FrameMemory
{
    QHash<QPair<int, bool>, QMargins> byKind;
    QMargins any;
};

FrameMemory &Memory()
{
    static FrameMemory memory;
    return memory;
}

bool IsFixedSize(const QWidget *window)
{
    return window->minimumSize() == window->maximumSize();
}

QPair<int, bool> KindOf(const QWidget *window)
{
    return {int(window->windowFlags()), IsFixedSize(window)};
}

constexpr Qt::WindowStates kSpecialStates = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

// The frame of window in its normal state.
QMargins FrameMargins(const QWidget *window)
{
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return {};
    const QMargins live = LiveFrameMargins(window);
    // A maximized or minimized window may wear another frame (or none) than the
    // normal one the stored rectangle describes.
    const bool normalState = !(window->windowState() & kSpecialStates);
    if (!live.isNull() && normalState) {
        Memory().byKind.insert(KindOf(window), live);
        Memory().any = live;
        return live;
    }
    const FrameMemory &memory = Memory();
    const QMargins remembered = memory.byKind.value(KindOf(window), memory.any);
    return remembered.isNull() ? live : remembered;
}

// What PlacementSet last gave a window: the outer rectangle it asked for and
// the window's geometry() right after. While geometry() still reads the same,
// the window has not been mapped or moved since, and the asked-for rectangle is
// the answer: before mapping, Qt's geometry of a window placed with move() is
// the frame position, not the client's, and it keeps that value as the normal
// geometry of a window maximized before it was ever mapped.
const char *const kPlacedOuter = "_glimmet_placed_outer";
const char *const kPlacedGeometry = "_glimmet_placed_geometry";
// Set on a window whose stored rectangle was not wholly inside one screen's
// work area and was brought in: it is kept inside again once it has its final
// size and frame.
const char *const kPulledIn = "_glimmet_pulled_in";
// Set on a window whose owner finishes its placement (PlacementFinish::Caller),
// and the outer top-left it is to have once its frame is known.
const char *const kCallerFinishes = "_glimmet_caller_finishes";
const char *const kOuterTarget = "_glimmet_outer_target";

// Puts the outer top-left of window at target, with frame the frame it will
// have (empty when not known yet).
void MoveOuterTo(QWidget *window, QPoint target, const QMargins &frame)
{
    if (window->testAttribute(Qt::WA_WState_Created) && window->pos() == window->geometry().topLeft() &&
        !frame.isNull()) {
        // Created but never mapped: Qt does not know the frame yet and would
        // put the client, not the frame, at the point given to move().
        window->move(target + QPoint(frame.left(), frame.top()));
    } else {
        // move() places the outer top-left of a top-level window, frame included.
        window->move(target);
    }
}

QRect NormalOuter(QWidget *window);
void WatchScreens();
void FinishAt(QWidget *window, QPoint target);

// Watches a window until the window manager has mapped and exposed it with its
// frame: records the frame for windows placed later and, when the window was
// sized before its frame was known, sets the client size that gives the outer
// size asked for. One per window; it goes once it has done its work.
class FrameWatcher : public QObject
{
public:
    static FrameWatcher *Of(QWidget *window)
    {
        for (QObject *child : window->children()) {
            if (auto *watcher = dynamic_cast<FrameWatcher *>(child))
                return watcher;
        }
        return new FrameWatcher(window);
    }

    /// The outer size to reach once the frame is known.
    void SetOuterSize(QSize outer) { m_outer = outer; }
    /// The outer top-left to reach once the frame is known: a window placed
    /// before its frame was known may be mapped with its client, not its
    /// frame, at that point (Qt gives the window manager the client's place
    /// once the window has been resized after the move).
    void SetOuterPosition(QPoint outer) { m_outerPos = outer; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Show)
            Attach();
        else if (watched == m_handle && event->type() == QEvent::Expose)
            Exposed();
        return QObject::eventFilter(watched, event);
    }

private:
    explicit FrameWatcher(QWidget *window) : QObject(window), m_window(window)
    {
        // The native window may not exist yet; it does once the widget is shown.
        window->installEventFilter(this);
        Attach();
    }

    void Attach()
    {
        QWindow *handle = m_window->windowHandle();
        if (!handle || handle == m_handle)
            return;
        if (m_handle)
            m_handle->removeEventFilter(this);
        m_handle = handle;
        m_handle->installEventFilter(this);
    }

    void Exposed()
    {
        if (!m_window)
            return;
        if (m_window->windowState() & kSpecialStates) {
            // Shown minimized or maximized first: the window manager places
            // the normal rectangle when the window is restored; a move now or
            // then would only fight it.
            m_outerPos.reset();
            return;
        }
        QPointer<QWidget> window = m_window;
        const QMargins live = LiveFrameMargins(m_window);
        if (live.isNull()) {
            // No frame yet, or no window manager at all: the size is final.
            QMetaObject::invokeMethod(
                m_window,
                [window] {
                    if (window)
                        KeepPlacedWindowOnScreen(window);
                },
                Qt::QueuedConnection);
            return;
        }
        FrameMargins(m_window);  // records it
        QSize client;
        if (m_outer.isValid() && !IsFixedSize(m_window))
            client = QSize(std::max(1, m_outer.width() - live.left() - live.right()),
                           std::max(1, m_outer.height() - live.top() - live.bottom()));
        const std::optional<QPoint> outerPos = m_outerPos;
        // Moved and resized once the expose has been handled, not inside it.
        QMetaObject::invokeMethod(
            m_window,
            [window, client, outerPos] {
                if (!window || (window->windowState() & kSpecialStates))
                    return;
                if (client.isValid())
                    window->resize(client);
                if (outerPos && window->frameGeometry().topLeft() != *outerPos)
                    window->move(*outerPos);
                KeepPlacedWindowOnScreen(window);
                // Sized and framed: from here on the user places the window.
                window->setProperty(kPulledIn, QVariant());
            },
            Qt::QueuedConnection);
        m_window->removeEventFilter(this);
        m_handle->removeEventFilter(this);
        deleteLater();
    }

    QPointer<QWidget> m_window;
    QPointer<QWindow> m_handle;
    QSize m_outer;
    std::optional<QPoint> m_outerPos;
};

// Brings every window the store has placed wholly inside a screen's work area
// again when a screen has gone or a work area has shrunk: what stood on the
// screen that went, or across its edge, comes to the nearest one left.
void KeepAllOnScreens()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || !window->property(kPlacedOuter).isValid() ||
            (window->windowState() & kSpecialStates))
            continue;
        const QRect outer = window->frameGeometry();
        if (WhollyOnAScreen(Box{outer.left(), outer.top(), outer.width(), outer.height()}))
            continue;
        window->setProperty(kPulledIn, true);
        KeepPlacedWindowOnScreen(window);
        window->setProperty(kPulledIn, QVariant());
    }
}

void WatchScreens()
{
    static bool watching = false;
    if (watching || !qApp)
        return;
    watching = true;
    // Once the screens have settled: Qt tells of a removal before it moves the
    // windows of that screen to another.
    auto later = [] { QTimer::singleShot(0, qApp, KeepAllOnScreens); };
    auto watch = [later](QScreen *screen) {
        QObject::connect(screen, &QScreen::availableGeometryChanged, qApp, later);
    };
    for (QScreen *screen : QGuiApplication::screens())
        watch(screen);
    QObject::connect(qApp, &QGuiApplication::screenAdded, qApp, watch);
    QObject::connect(qApp, &QGuiApplication::screenRemoved, qApp, later);
}

// The outer rectangle of window in its normal state, in screen coordinates.
QRect NormalOuter(QWidget *window)
{
    const QRect client = window->normalGeometry();
    const QVariant placedGeometry = window->property(kPlacedGeometry);
    if (placedGeometry.isValid() && placedGeometry.toRect() == client)
        return window->property(kPlacedOuter).toRect();

    const QMargins frame = FrameMargins(window);

    QRect outer = client.marginsAdded(frame);
    if (window->windowState() & kSpecialStates) {
        // normalGeometry() of a mapped window is the client's rectangle.
    } else if (window->pos() != client.topLeft()) {
        // Qt knows the frame of this window.
        outer.moveTopLeft(window->pos());
    } else if (!window->testAttribute(Qt::WA_WState_Created)) {
        // Not created yet: move() has set the frame position.
        outer.moveTopLeft(client.topLeft());
    }
    return outer;
}

// Once the frame is known, the outer top-left of window is to be target: the
// window's owner sees to it (PlacementFinished), or a frame watcher does.
void FinishAt(QWidget *window, QPoint target)
{
    if (window->property(kCallerFinishes).toBool())
        window->setProperty(kOuterTarget, target);
    else
        FrameWatcher::Of(window)->SetOuterPosition(target);
}

}  // namespace

WindowPlacement PlacementGet(QWidget *window)
{
    WindowPlacement placement;
    const Qt::WindowStates state = window->windowState();
    if (state & Qt::WindowMinimized)
        placement.showCmd = ShowMinimized;
    else if (state & Qt::WindowMaximized)
        placement.showCmd = ShowMaximized;
    else
        placement.showCmd = ShowNormal;

    const QRect outer = NormalOuter(window);
    const QPoint origin = WorkOrigin();
    const qint64 left = qint64(outer.left()) - origin.x();
    const qint64 top = qint64(outer.top()) - origin.y();
    placement.left = qint32(left);
    placement.top = qint32(top);
    placement.right = qint32(left + outer.width());
    placement.bottom = qint32(top + outer.height());
    return placement;
}

void PlacementSet(QWidget *window, const WindowPlacement &placement, PlacementFinish finish)
{
    const bool callerFinishes = finish == PlacementFinish::Caller;
    window->setProperty(kCallerFinishes, callerFinishes ? QVariant(true) : QVariant());
    // A placement that matches the window's own leaves it where the window
    // system or the form put it, so that a window with nothing stored (or one
    // never shown, which the window manager places) does not move.
    const WindowPlacement current = PlacementGet(window);
    const bool sameRect = current.left == placement.left && current.top == placement.top &&
                          current.right == placement.right && current.bottom == placement.bottom;
    if (LiveFrameMargins(window).isNull() && !callerFinishes)
        FrameWatcher::Of(window);
    WatchScreens();

    // A window shown minimized or maximized is the window manager's to place
    // until it is restored: no correction at its first expose may move it. (At
    // that moment Qt may report the window normal for an instant, while the
    // manager maximizes it; a move then made the maximized size its normal one.)
    const bool shownNormal = placement.showCmd != ShowMinimized && placement.showCmd != ShowMaximized;
    if (!sameRect) {
        // The rectangle describes the normal state; apply it there, then the show state.
        if (window->windowState() & kSpecialStates)
            window->setWindowState(window->windowState() & ~kSpecialStates);

        const QMargins frame = FrameMargins(window);
        const bool fixedSize = IsFixedSize(window);
        const QPoint origin = WorkOrigin();
        Box box{qint64(placement.left) + origin.x(), qint64(placement.top) + origin.y(),
                Clamp(qint64(placement.right) - placement.left, 1, kMaxExtent),
                Clamp(qint64(placement.bottom) - placement.top, 1, kMaxExtent)};
        if (fixedSize) {
            // The window keeps its size, so that size is what has to be reachable.
            box.width = qint64(window->width()) + frame.left() + frame.right();
            box.height = qint64(window->height()) + frame.top() + frame.bottom();
        }
        bool pulledIn = false;
        box = KeepReachable(box, &pulledIn);
        box.left = Clamp(box.left, -kMaxExtent, kMaxExtent);
        box.top = Clamp(box.top, -kMaxExtent, kMaxExtent);
        window->setProperty(kPulledIn, pulledIn ? QVariant(true) : QVariant());

        if (!fixedSize) {
            const int width = int(std::max<qint64>(1, box.width - frame.left() - frame.right()));
            const int height = int(std::max<qint64>(1, box.height - frame.top() - frame.bottom()));
            window->resize(width, height);
            // Under a window manager whose frame is not known yet the client
            // size above equals the outer size; it is corrected once it is known.
            if (frame.isNull() && !(window->windowFlags() & Qt::FramelessWindowHint) && shownNormal &&
                !callerFinishes)
                FrameWatcher::Of(window)->SetOuterSize(QSize(int(box.width), int(box.height)));
        }

        const QPoint target(int(box.left), int(box.top));
        MoveOuterTo(window, target, frame);
        // A window the caller finishes is asked for this place again at the
        // finish even when it has its frame already: the caller's sizing still
        // to come may ask for the place the window manager last told of.
        if ((LiveFrameMargins(window).isNull() || callerFinishes) &&
            !(window->windowFlags() & Qt::FramelessWindowHint) && shownNormal)
            FinishAt(window, target);
        const QSize outerSize =
            fixedSize ? window->size().grownBy(frame) : QSize(int(box.width), int(box.height));
        window->setProperty(kPlacedOuter, QRect(target, outerSize));
        window->setProperty(kPlacedGeometry, window->geometry());
    }

    switch (placement.showCmd) {
    case ShowHide:
        break;
    case ShowMinimized:
        window->showMinimized();
        break;
    case ShowMaximized:
        window->showMaximized();
        break;
    default:
        window->showNormal();
        break;
    }
}

void KeepPlacedWindowOnScreen(QWidget *window)
{
    if (!window->property(kPulledIn).toBool() || (window->windowState() & kSpecialStates))
        return;
    QRect outer = NormalOuter(window);
    // Sized again since it was placed, before the window manager has framed it:
    // not moved since, it is where it was put.
    const QVariant placedGeometry = window->property(kPlacedGeometry);
    if (LiveFrameMargins(window).isNull() && placedGeometry.isValid() &&
        placedGeometry.toRect().topLeft() == window->geometry().topLeft())
        outer.moveTopLeft(window->property(kPlacedOuter).toRect().topLeft());
    const Box box{outer.left(), outer.top(), outer.width(), outer.height()};
    const QScreen *screen = NearestScreen(box);
    if (!screen)
        return;
    const Box inside = KeepInside(box, screen->availableGeometry());
    if (inside.left == box.left && inside.top == box.top)
        return;
    const QPoint target(int(inside.left), int(inside.top));
    const QMargins live = LiveFrameMargins(window);
    MoveOuterTo(window, target, live.isNull() ? FrameMargins(window) : live);
    window->setProperty(kPlacedOuter, QRect(target, outer.size()));
    window->setProperty(kPlacedGeometry, window->geometry());
    if (live.isNull() && !(window->windowFlags() & Qt::FramelessWindowHint))
        FinishAt(window, target);
}

void PlacementFinished(QWidget *window)
{
    const QVariant target = window->property(kOuterTarget);
    window->setProperty(kOuterTarget, QVariant());
    if (window->windowState() & kSpecialStates)
        return;
    if (target.isValid()) {
        // Asked for again even where the window seems to stand already. The
        // window manager may have told of the window where it was mapped (where
        // it was made) before it took the place asked for after that; the
        // sizing that has just followed then asked for that old place again,
        // with the new size, and it comes after the first ask. This ask comes
        // last, so the window ends where it was placed.
        // The client's place and size, asked of the window system directly: a
        // move to where the toolkit believes the window is already asks nothing.
        QWindow *handle = window->windowHandle();
        const QMargins frame = LiveFrameMargins(window);
        if (handle && !frame.isNull())
            handle->setGeometry(QRect(target.toPoint() + QPoint(frame.left(), frame.top()), handle->size()));
        else if (window->frameGeometry().topLeft() != target.toPoint())
            window->move(target.toPoint());
    }
    KeepPlacedWindowOnScreen(window);
    // Sized and framed: from here on the user places the window.
    window->setProperty(kPulledIn, QVariant());
}

QMargins LiveFrameMargins(const QWidget *window)
{
    const QWindow *handle = window->windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

QMargins KnownFrameMargins(const QWidget *window)
{
    return FrameMargins(window);
}

void PlacementForgetFrames()
{
    Memory() = FrameMemory();
}

void PosSave(QWidget *window, const QString &file, const QString &section)
{
    // One box for the ten keys when the save fails.
    TellWriteResult(file, PlacementWrite(PlacementGet(window), file, section));
}

void PosLoad(QWidget *window, const QString &file, const QString &section, PlacementFinish finish)
{
    PlacementSet(window, PlacementRead(PlacementGet(window), file, section), finish);
}
