// pixel_filter.h: the reconstruction filter of production antialiasing, as two weight tables.
// One filter for the whole process; it changes only between renders and is read by all threads.
#pragma once

#include "foundation/string.h"

namespace vsdk {

/// The filter is never evaluated while rendering: selecting it regenerates two tables.
/// PixelWeights[i][j]: the share of a pixel's colour (spread over its square) that lands on
/// the pixel i rows and j columns away; the 5 × 5 block sums to 1. SubpixelWeights[i][j]:
/// the share of a point sample landing on a pixel i/3 rows and j/3 columns away; the 17 × 17
/// grid of third-pixel offsets sums to 1. Both may be negative (sharpening lobes).
class PixelFilter {
  public:
    using PixelTable = float[3][3];
    using SubpixelTable = float[9][9];
    using Function = double (*)(double x, double y);

    /// exp(−alpha (x² + y²)).
    static double Gauss(double x, double y);
    /// The Mitchell-Netravali cubic of B and C over the radius 7/3 pixels.
    static double MitchellNetravali(double x, double y);
    /// Regenerates the current kind's tables from function.
    static void BuildTables(Function function);
    /// "Mitchell-Netravali" [B C], "Catmull-Rom" or "Gauss" [alpha]; false (nothing changes)
    /// for any other text. Tables are rebuilt only when a parameter moves by more than 1e-5.
    static bool Parse(const String& text);
    /// The text that selects the current filter and its parameters.
    static String Format();

    /// The current kind's tables.
    static const PixelTable& PixelWeights();
    static const SubpixelTable& SubpixelWeights();
};

}  // namespace vsdk
