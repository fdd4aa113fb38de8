#pragma once
// Where a window's rectangle stands among the screens: whether a screen's work
// area holds it wholly, which screen is nearest, and the rectangle moved into a
// work area. The placement store keeps windows in sight with these.

#include <QPoint>
#include <QRect>
#include <QtGlobal>

class QScreen;

/// The top-left corner of the primary screen's work area: the origin of stored placements.
QPoint WorkOrigin();

/// value held within low and high (low when high is below it).
qint64 Clamp(qint64 value, qint64 low, qint64 high);

/// A rectangle in 64 bits, so that stored values at the ends of the 32-bit range
/// cannot overflow while they are checked.
struct Box
{
    qint64 left, top, width, height;

    bool Meets(const QRect &area) const
    {
        return left < qint64(area.left()) + area.width() && qint64(area.left()) < left + width &&
               top < qint64(area.top()) + area.height() && qint64(area.top()) < top + height;
    }

    bool Within(const QRect &area) const
    {
        return left >= area.left() && top >= area.top() &&
               left + width <= qint64(area.left()) + area.width() &&
               top + height <= qint64(area.top()) + area.height();
    }

    // The area the box and area have in common (in floating point: 32-bit sides).
    double Overlap(const QRect &area) const
    {
        const qint64 w =
            std::min(left + width, qint64(area.left()) + area.width()) - std::max(left, qint64(area.left()));
        const qint64 h =
            std::min(top + height, qint64(area.top()) + area.height()) - std::max(top, qint64(area.top()));
        return w > 0 && h > 0 ? double(w) * double(h) : 0.0;
    }

    // Squared distance between the centres of the box and area (in floating
    // point, as the square of a 32-bit distance may not fit 64 bits twice).
    double Distance(const QRect &area) const
    {
        const double dx = (double(left) + width / 2.0) - (area.left() + area.width() / 2.0);
        const double dy = (double(top) + height / 2.0) - (area.top() + area.height() / 2.0);
        return dx * dx + dy * dy;
    }
};

/// The screen nearest to box (of those it meets, the one that shows most of it,
/// else the one whose centre is closest); nullptr without screens.
const QScreen *NearestScreen(const Box &box);

/// Whether some screen's work area holds all of box.
bool WhollyOnAScreen(const Box &box);

/// box moved into area: wholly when it fits, its top-left always inside.
Box KeepInside(Box box, const QRect &area);

/// Moves a box that no screen's work area holds wholly (off every screen, across
/// an edge, or across two screens) into the work area of the nearest screen;
/// pulledIn tells whether it had to.
Box KeepReachable(Box box, bool *pulledIn);
