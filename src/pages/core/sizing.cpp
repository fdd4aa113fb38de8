#include "pages/core/sizing.h"

#include <algorithm>
#include <cmath>

namespace {

int clampSide(double pixels, int lowest, int highest)
{
    if (!(pixels >= lowest))  // also catches NaN
        return lowest;
    if (pixels >= highest)
        return highest;
    return static_cast<int>(std::lround(pixels));
}

}  // namespace

PageSizing ComputeSizing(qint32 w, qint32 h, const FrameMetrics &metrics, double tx, double ty,
                         QSize maxWindow)
{
    tx = SaneTwipsPerPixel(tx);
    ty = SaneTwipsPerPixel(ty);
    const int maxWidth = std::clamp(maxWindow.width(), 0, kMaxWindowPixels);
    const int maxHeight = std::clamp(maxWindow.height(), 0, kMaxWindowPixels);

    // 64-bit sums: a page width near the 32-bit limit plus the allowances must not wrap.
    const qint64 cx = metrics.cxDlgFrame, cy = metrics.cyDlgFrame;
    const qint64 browserW = qint64(w) + 2 * cx + metrics.cxVScroll;
    const qint64 browserH = qint64(h) + 2 + 2 * cy;

    PageSizing s;
    // The browser is set first; what it takes (held in range) is what the window is built on.
    const int bw = clampSide(PixelsToTwips(browserW, tx) / tx, 0, maxWidth);
    const int bh = clampSide(PixelsToTwips(browserH, ty) / ty, 0, maxHeight);
    s.browserPixels = QSize(bw, bh);
    s.browserWidthTwips = PixelsToTwips(bw, tx);
    s.browserHeightTwips = PixelsToTwips(bh, ty);

    const double windowW = s.browserWidthTwips + PixelsToTwips(2 * cx, tx);
    const double windowH = s.browserHeightTwips + PixelsToTwips(metrics.cySmCaption + 2 * cy, ty);
    const int ww = clampSide(windowW / tx, 0, maxWidth);
    const int wh = clampSide(windowH / ty, 0, maxHeight);
    s.windowPixels = QSize(ww, wh);
    s.windowWidthTwips = PixelsToTwips(ww, tx);
    s.windowHeightTwips = PixelsToTwips(wh, ty);
    return s;
}
