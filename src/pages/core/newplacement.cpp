#include "pages/core/newplacement.h"

#include <algorithm>

namespace {

bool meetsAny(const QRect &rect, const QList<QRect> &taken)
{
    // The gap on every side: a window just touching another counts as meeting it.
    const QRect grown = rect.adjusted(-kPlacementGap, -kPlacementGap, kPlacementGap, kPlacementGap);
    return std::any_of(taken.begin(), taken.end(),
                       [&](const QRect &other) { return grown.intersects(other); });
}

QList<int> sortedUnique(QList<int> values)
{
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

}  // namespace

QPoint NewWindowPlace(const QRect &area, QSize size, const QList<QRect> &taken, int cascadeStep)
{
    const QSize outer = size.expandedTo(QSize(1, 1));

    // Only the windows in the area count: those of another screen are not in the way.
    QList<QRect> others;
    for (const QRect &window : taken) {
        if (!window.isEmpty() && window.intersects(area))
            others.append(window);
    }

    // 1. The places beside the windows there, in reading order.
    QList<int> lefts{area.left()}, tops{area.top()};
    for (const QRect &window : std::as_const(others)) {
        lefts.append(window.left() + window.width() + kPlacementGap);
        tops.append(window.top() + window.height() + kPlacementGap);
    }
    for (const int top : sortedUnique(tops)) {
        if (top < area.top() || qint64(top) + outer.height() > qint64(area.top()) + area.height())
            continue;
        for (const int left : sortedUnique(lefts)) {
            if (left < area.left() || qint64(left) + outer.width() > qint64(area.left()) + area.width())
                continue;
            const QRect candidate(QPoint(left, top), outer);
            if (!meetsAny(candidate, others))
                return candidate.topLeft();
        }
    }

    // 2. The cascade: as many steps as fit in the area with the window whole,
    // at least the corner itself.
    const int step = std::max(1, cascadeStep);
    const qint64 roomX = qint64(area.width()) - outer.width();
    const qint64 roomY = qint64(area.height()) - outer.height();
    const qint64 steps = std::max<qint64>(1, std::min(roomX, roomY) / step + 1);
    auto stepPlace = [&](qint64 k) { return area.topLeft() + QPoint(int(k * step), int(k * step)); };
    auto cornerTaken = [&](QPoint corner) {
        return std::any_of(others.begin(), others.end(), [&](const QRect &other) {
            return std::abs(other.left() - corner.x()) < step && std::abs(other.top() - corner.y()) < step;
        });
    };
    for (qint64 k = 0; k < steps; ++k) {
        const QPoint corner = stepPlace(k);
        if (!cornerTaken(corner))
            return corner;
    }
    // Every step holds a window already: they go round again, one step on per window.
    return stepPlace(qint64(others.size()) % steps);
}
