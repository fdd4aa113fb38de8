#pragma once
// Twips, the unit of every form and control coordinate: 1440 per inch, so 15
// per pixel at 96 DPI. The one conversion between twips and pixels.

#include <QtGlobal>

/// twips as whole pixels at twipsPerPixel, rounded to nearest (halves away from 0)
/// and saturated to int; not a number gives 0. A twips per pixel of 0 or less
/// (or not a number) counts as 15.
int TwipsToPixels(double twips, double twipsPerPixel);
/// pixels as twips at twipsPerPixel (15 when that is 0 or less, or not a number).
double PixelsToTwips(qint64 pixels, double twipsPerPixel);
/// twipsPerPixel when it is usable (finite, above 0), else 15.
double SaneTwipsPerPixel(double twipsPerPixel);
