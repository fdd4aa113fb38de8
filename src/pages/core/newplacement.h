#pragma once
// Where a web window goes that has no placement of its own yet: in free space
// of the work area, beside the windows already there, so that ten new entries
// open side by side instead of on top of each other.
//
// The rule, on outer rectangles (frames included):
//   1. Rows from the top-left: of the free places whose top edge is the top of
//      the work area or just below a window, and whose left edge is the left of
//      the work area or just right of a window, the first in reading order (the
//      highest, then the leftmost) where the whole window fits inside the work
//      area and meets no window (with kPlacementGap pixels between them).
//   2. When no such place is left, a cascade from the top-left corner: the
//      first step of the cascade where no window has its top-left corner yet,
//      as far as the window still fits; the windows then overlap, but none
//      hides another's caption.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

/// Pixels left free between a new window and the windows beside it.
inline constexpr int kPlacementGap = 4;

/// The top-left corner for a new window of outer size in area (the work area of
/// the screen it opens on), given the outer rectangles of the windows there
/// (the main window among them). cascadeStep is the distance between two steps
/// of the cascade, in both directions (at least 1).
QPoint NewWindowPlace(const QRect &area, QSize size, const QList<QRect> &taken, int cascadeStep);
