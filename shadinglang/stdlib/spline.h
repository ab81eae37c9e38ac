#pragma once
// Cubic and piecewise splines over uniformly spaced knots, and their inverse.

#include "shadinglang/stdlib/dual.h"

#include <cstdint>
#include <string_view>

namespace zosl::stdlib {

enum class SplineBasis : uint8_t { CatmullRom, Bezier, BSpline, Hermite, Linear, Constant };

// "catmull-rom", "catmullrom", "bezier", "bspline", "hermite", "linear",
// "constant"; false if unknown.
bool splineBasisFromName(std::string_view name, SplineBasis& basis);

// x is clamped to [0, 1]. nknots below the basis' minimum gives the first knot
// (or zero when there are no knots).
float spline(SplineBasis basis, float x, const float* knots, int nknots);
Vec3 spline(SplineBasis basis, float x, const Vec3* knots, int nknots);
Dualf spline(SplineBasis basis, const Dualf& x, const Dualf* knots, int nknots);
Dual3 spline(SplineBasis basis, const Dualf& x, const Dual3* knots, int nknots);
// Knots without derivatives but x with them (the common case).
Dualf spline(SplineBasis basis, const Dualf& x, const float* knots, int nknots);
Dual3 spline(SplineBasis basis, const Dualf& x, const Vec3* knots, int nknots);

// The x in [0, 1] for which spline(basis, x, knots) == v, for monotonic knots.
float splineinverse(SplineBasis basis, float v, const float* knots, int nknots);
Dualf splineinverse(SplineBasis basis, const Dualf& v, const float* knots, int nknots);

}  // namespace zosl::stdlib
