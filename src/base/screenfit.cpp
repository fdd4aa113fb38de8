#include "base/screenfit.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <limits>

QPoint WorkOrigin()
{
    const QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->availableGeometry().topLeft() : QPoint();
}

qint64 Clamp(qint64 value, qint64 low, qint64 high)
{
    return std::clamp(value, low, std::max(low, high));
}

// The screen nearest to box (of those it meets, the one that shows most of it,
// else the one whose centre is closest); nullptr without screens.
const QScreen *NearestScreen(const Box &box)
{
    const QScreen *nearest = nullptr;
    const QScreen *showing = nullptr;
    double best = std::numeric_limits<double>::max();
    double shown = 0;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const double overlap = box.Overlap(screen->geometry());
        if (overlap > shown) {
            shown = overlap;
            showing = screen;
        }
        const double distance = box.Distance(screen->geometry());
        if (distance < best) {
            best = distance;
            nearest = screen;
        }
    }
    return showing ? showing : nearest;
}

// Whether some screen's work area holds all of box.
bool WhollyOnAScreen(const Box &box)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(),
                       [&box](const QScreen *screen) { return box.Within(screen->availableGeometry()); });
}

// box moved into area: wholly when it fits, its top-left always inside.
Box KeepInside(Box box, const QRect &area)
{
    const qint64 areaRight = qint64(area.left()) + area.width();
    const qint64 areaBottom = qint64(area.top()) + area.height();
    box.left = Clamp(box.left, area.left(), areaRight - box.width);
    box.top = Clamp(box.top, area.top(), areaBottom - box.height);
    return box;
}

// Moves a box that no screen's work area holds wholly (off every screen, across
// an edge, or across two screens) into the work area of the nearest screen.
Box KeepReachable(Box box, bool *pulledIn)
{
    const QScreen *nearest = NearestScreen(box);
    *pulledIn = nearest && !WhollyOnAScreen(box);
    return *pulledIn ? KeepInside(box, nearest->availableGeometry()) : box;
}
