// numeric.h: small shared solvers, the regular-polygon sampler and the finiteness test.
// All are re-entrant and keep no state.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/array2d.h"
#include "foundation/point2d.h"

namespace vsdk {

/// True when every value is finite (neither infinite nor NaN).
bool AreFinite(std::span<const float> values);

/// Solves A·X = B in place by Gaussian elimination with partial pivoting: on success B
/// holds X and A is overwritten. False when A is not square, B does not have A's row count,
/// or a column has no non-zero pivot (the matrices then hold the work done so far).
bool SolveLinearSystem(Array2D<float>& a, Array2D<float>& b);

/// The real roots of a·x² + b·x + c = 0, unsorted, in roots[0] and roots[1]; returns their
/// number. A discriminant slightly below zero (down to −|a|·1e−6) still counts as a double
/// root.
int SolveQuadratic(float a, float b, float c, float roots[2]);

/// The eigenvalues (smaller first) and unit eigenvectors of the 2 × 2 matrix with first
/// column (a, b) and second column (c, d); false when the eigenvalues are not real. The
/// second vector is the first turned by a right angle, so it is an eigenvector only for a
/// symmetric matrix.
bool SolveEigen2x2(float a, float b, float c, float d, float& smallest, float& largest,
                   float vectorOfSmallest[2], float vectorOfLargest[2]);

/// A point in the regular polygon of the given number of sides (at least 1) and
/// circumradius, from u and v in [0, 1); uniform over the polygon's area.
Point2D SampleRegularPolygon(float u, float v, uint32_t sides, float radius);

}  // namespace vsdk
