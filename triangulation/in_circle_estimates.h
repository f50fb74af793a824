// The double-precision estimates behind the sign-exact predicates: each
// gives a determinant's value and a proven bound on its rounding error, so
// that its sign decides whenever the value is clear of the bound and the
// exact expansion arithmetic runs only when it is not. They live in a header
// so that the in-circle decision can be inlined where it is made many times.
#pragma once

#include "triangulation/robust_predicates.h"

namespace outlinemesh {

// Unit roundoff of double (2^-53).
constexpr double kDoubleRoundoff = 0x1p-53;

// Magnitude by clearing the sign bit (one instruction); every use compares
// it or sums it into an error bound, where a zero's sign changes nothing.
inline double AbsDouble(double x) { return __builtin_fabs(x); }

// A double estimate of a determinant's value and the bound on its error:
// its sign is right whenever |value| > bound.
struct Estimate {
  double value;
  double bound;
};

// Sign of (bx - ax) * (cy - ay) - (by - ay) * (cx - ax): positive when A, B, C
// turn counter-clockwise (y up).
inline Estimate OrientationEstimate(float ax, float ay, float bx, float by, float cx, float cy) {
  // With rounding unit u = 2^-53 and no underflow (nonzero products of float
  // differences are at least 2^-298), the error is at most (4u + O(u^2))
  // times the computed |left| + |right|; 8u leaves room.
  const double left = (double(bx) - double(ax)) * (double(cy) - double(ay));
  const double right = (double(by) - double(ay)) * (double(cx) - double(ax));
  return {left - right, 8.0 * kDoubleRoundoff * (AbsDouble(left) + AbsDouble(right))};
}

// The estimate's sign when it is clear of the bound (+1 or -1), else 0.
inline int ClearSign(const Estimate& estimate) {
  if (estimate.value > estimate.bound) return 1;
  if (-estimate.value > estimate.bound) return -1;
  return 0;
}

// Finite for finite inputs; an infinite or NaN input always makes the value
// an infinity or a NaN (no product of these differences can cancel one).
inline bool IsFiniteDouble(double x) { return AbsDouble(x) <= 0x1.fffffffffffffp1023; }

// The in-circle determinant of A, B, C and X (see SignInCircleDeterminant),
// and, from the same products, the orientation of A, B, C: translated by -X
// it is the sum of the determinant's three minors,
//   (B - A) x (C - A) = B' x C' + C' x A' + A' x B'  with P' = P - X.
struct CircleAndTurn {
  Estimate circle;
  Estimate turn;
};

[[gnu::always_inline]] inline CircleAndTurn CircleAndTurnEstimates(float ax, float ay, float bx, float by, float cx,
                                                                   float cy, float xx, float xy) {
  const double adx = double(ax) - double(xx);
  const double ady = double(ay) - double(xy);
  const double bdx = double(bx) - double(xx);
  const double bdy = double(by) - double(xy);
  const double cdx = double(cx) - double(xx);
  const double cdy = double(cy) - double(xy);
  const double bdxcdy = bdx * cdy;
  const double cdxbdy = cdx * bdy;
  const double cdxady = cdx * ady;
  const double adxcdy = adx * cdy;
  const double adxbdy = adx * bdy;
  const double bdxady = bdx * ady;
  const double aLift = adx * adx + ady * ady;
  const double bLift = bdx * bdx + bdy * bdy;
  const double cLift = cdx * cdx + cdy * cdy;
  const double minorBC = bdxcdy - cdxbdy;
  const double minorCA = cdxady - adxcdy;
  const double minorAB = adxbdy - bdxady;
  const double value = aLift * minorBC + bLift * minorCA + cLift * minorAB;
  // Error of the value, u = 2^-53. Float coordinates in double never
  // overflow here (terms below 2^521) and nonzero values are multiples of at
  // least 2^-596, so there is no underflow and only relative errors count:
  // each lift is within (1 + theta4) of its value, each minor within
  // gamma4 * (sum of its |products|), each term within gamma10 * lift *
  // (sum of |products|), and the two additions add gamma2 of the total:
  //   |value - exact| <= gamma13 * permanent_exact.
  // The computed permanent is within (1 +- gamma11) of the exact one, so the
  // error is below (13u + O(u^2)) * permanent; 16u is a power of two and
  // scaling by it is exact.
  const double sizeBC = AbsDouble(bdxcdy) + AbsDouble(cdxbdy);
  const double sizeCA = AbsDouble(cdxady) + AbsDouble(adxcdy);
  const double sizeAB = AbsDouble(adxbdy) + AbsDouble(bdxady);
  const double permanent = aLift * sizeBC + bLift * sizeCA + cLift * sizeAB;
  // The orientation's error: each product of two rounded differences is
  // within (1 + theta3) of the exact one, each minor adds one rounding and
  // the two additions two more, so |turn - exact| <= gamma6 * (sum of the
  // exact |products|); the computed sum is within (1 +- gamma5) of that, and
  // 8u covers (6u + O(u^2)) with room. Nonzero products are at least 2^-298,
  // so the scaling cannot underflow.
  const double turn = minorBC + minorCA + minorAB;
  return {{value, 16.0 * kDoubleRoundoff * permanent}, {turn, 8.0 * kDoubleRoundoff * (sizeBC + sizeCA + sizeAB)}};
}

[[gnu::always_inline]] inline Estimate InCircleEstimate(float ax, float ay, float bx, float by, float cx, float cy,
                                                        float xx, float xy) {
  return CircleAndTurnEstimates(ax, ay, bx, by, cx, cy, xx, xy).circle;
}

// StrictlyInsideCircumcircle, written here so that a loop that makes many
// decisions can have it inline; the exact forms stay out of line.
[[gnu::always_inline]] inline bool InsideCircumcircle(float ax, float ay, float bx, float by, float cx, float cy,
                                                      float xx, float xy) {
  // Finite inputs give a finite in-circle value (see above), and a NaN or
  // an infinity among them always reaches it (sums and products cannot
  // cancel one), so this one test tells non-finite input apart. Only finite
  // inputs reach the exact forms.
  const CircleAndTurn estimates = CircleAndTurnEstimates(ax, ay, bx, by, cx, cy, xx, xy);
  if (!IsFiniteDouble(estimates.circle.value)) return false;
  // The orientation from the shared products decides in most cases; when it
  // does not, the estimate from A's own differences, then the exact sign.
  int orientation = ClearSign(estimates.turn);
  if (orientation == 0) orientation = ClearSign(OrientationEstimate(ax, ay, bx, by, cx, cy));
  if (orientation == 0) orientation = ExactSignDifferenceOfProducts(bx, ax, cy, ay, by, ay, cx, ax);
  if (orientation == 0) return false;
  int side = ClearSign(estimates.circle);
  if (side == 0) side = ExactSignInCircleDeterminant(ax, ay, bx, by, cx, cy, xx, xy);
  return side * orientation > 0;
}

}  // namespace outlinemesh
