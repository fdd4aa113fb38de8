/*
 * Converts twips to pixels and back, both ways passing the scale through SaneTwipsPerPixel so a
 * zero scale never divides.
 */
#include "base/core/twips.h"

#include <cmath>
#include <limits>

double SaneTwipsPerPixel(double twipsPerPixel)
{
    return std::isfinite(twipsPerPixel) && twipsPerPixel > 0 ? twipsPerPixel : 15.0;
}

int TwipsToPixels(double twips, double twipsPerPixel)
{
    const double pixels = twips / SaneTwipsPerPixel(twipsPerPixel);
    if (std::isnan(pixels))
        return 0;
    // Saturating before lround matters, as casting a result outside int gives no dependable value;
    // infinite twips end here too.
    if (pixels <= std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    if (pixels >= std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(std::lround(pixels));
}

double PixelsToTwips(qint64 pixels, double twipsPerPixel)
{
    return static_cast<double>(pixels) * SaneTwipsPerPixel(twipsPerPixel);
}
