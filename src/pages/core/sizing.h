#pragma once
// The size of a web window from its entry's page width and height: the browser
// gets the page plus fixed allowances for its frame and a vertical scroll bar,
// and the window gets the browser plus its own frame and small caption. The
// formulas work in twips, like every form coordinate; the window system's
// frame sizes come in pixels.

#include "base/core/twips.h"

#include <QSize>
#include <QtGlobal>

/// The window system's frame sizes, in pixels.
struct FrameMetrics
{
    int cxDlgFrame = 3;    ///< width of a fixed dialog frame's side
    int cyDlgFrame = 3;    ///< height of a fixed dialog frame's top or bottom edge
    int cxVScroll = 16;    ///< width of a vertical scroll bar
    int cySmCaption = 15;  ///< height of a small caption

    bool operator==(const FrameMetrics &) const = default;
};

/// The browser's and the window's sizes, in twips and in whole pixels.
struct PageSizing
{
    double browserWidthTwips = 0, browserHeightTwips = 0;
    double windowWidthTwips = 0, windowHeightTwips = 0;
    QSize browserPixels;  ///< the browser control's size
    QSize windowPixels;   ///< the window's outer size, frame included
};

/// The largest window side in pixels any caller gets, whatever it asks for.
inline constexpr int kMaxWindowPixels = 16384;

/// Sizes for a page of width w and height h pixels (any 32-bit values) at tx, ty
/// twips per pixel:
///   browser width  = (w + 2 cxDlgFrame + cxVScroll) tx,
///   browser height = (h + 2 + 2 cyDlgFrame) ty,
///   window width   = browser width + 2 cxDlgFrame tx,
///   window height  = browser height + (cySmCaption + 2 cyDlgFrame) ty.
/// Nothing overflows: a browser side below 0 becomes 0, and the browser and the
/// window sides are held at most maxWindow's (itself at most kMaxWindowPixels);
/// the window is computed from the browser as held. A twips per pixel of 0 or
/// less (or not a number) counts as 15.
PageSizing ComputeSizing(qint32 w, qint32 h, const FrameMetrics &metrics, double tx, double ty,
                         QSize maxWindow = QSize(kMaxWindowPixels, kMaxWindowPixels));
