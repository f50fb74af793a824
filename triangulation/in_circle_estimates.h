// The double-precision estimates behind the sign-exact predicates: each
// gives a determinant's value and a proven bound on its rounding error, so
// that its sign decides whenever the value is clear of the bound and the
// exact expansion arithmetic runs only when it is not. They live in a header
// so that the in-circle decision can be inlined where it is made many times.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>  // the compilers' own inline SSE2 operations; no library
#endif

#include "frame/types.h"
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

// Two doubles side by side. Each operation on pairs is the scalar operation
// on each lane (no contraction, no reassociation), so a lane's result is bit
// for bit the one the scalar code gives for that lane's values.
using DoublePair = double __attribute__((vector_size(16)));
using MaskPair = int64_t __attribute__((vector_size(16)));
static_assert(sizeof(DoublePair) == 2 * sizeof(double) && sizeof(MaskPair) == sizeof(DoublePair));

inline DoublePair AbsDouble(DoublePair x) {
  return reinterpret_cast<DoublePair>(reinterpret_cast<MaskPair>(x) & MaskPair{~(int64_t{1} << 63), ~(int64_t{1} << 63)});
}

// The in-circle determinant of A, B, C and X (see SignInCircleDeterminant),
// and, from the same products, the orientation of A, B, C: translated by -X
// it is the sum of the determinant's three minors,
//   (B - A) x (C - A) = B' x C' + C' x A' + A' x B'  with P' = P - X.
// Real is double, or DoublePair for two such decisions side by side.
template <typename Real>
struct CircleAndTurnOf {
  Real circle;
  Real circleBound;
  Real turn;
  Real turnBound;
};

template <typename Real>
[[gnu::always_inline]] inline CircleAndTurnOf<Real> CircleAndTurnOfCoordinates(Real ax, Real ay, Real bx, Real by,
                                                                                Real cx, Real cy, Real xx, Real xy) {
  const Real adx = ax - xx;
  const Real ady = ay - xy;
  const Real bdx = bx - xx;
  const Real bdy = by - xy;
  const Real cdx = cx - xx;
  const Real cdy = cy - xy;
  const Real bdxcdy = bdx * cdy;
  const Real cdxbdy = cdx * bdy;
  const Real cdxady = cdx * ady;
  const Real adxcdy = adx * cdy;
  const Real adxbdy = adx * bdy;
  const Real bdxady = bdx * ady;
  const Real aLift = adx * adx + ady * ady;
  const Real bLift = bdx * bdx + bdy * bdy;
  const Real cLift = cdx * cdx + cdy * cdy;
  const Real minorBC = bdxcdy - cdxbdy;
  const Real minorCA = cdxady - adxcdy;
  const Real minorAB = adxbdy - bdxady;
  const Real value = aLift * minorBC + bLift * minorCA + cLift * minorAB;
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
  const Real sizeBC = AbsDouble(bdxcdy) + AbsDouble(cdxbdy);
  const Real sizeCA = AbsDouble(cdxady) + AbsDouble(adxcdy);
  const Real sizeAB = AbsDouble(adxbdy) + AbsDouble(bdxady);
  const Real permanent = aLift * sizeBC + bLift * sizeCA + cLift * sizeAB;
  // The orientation's error: each product of two rounded differences is
  // within (1 + theta3) of the exact one, each minor adds one rounding and
  // the two additions two more, so |turn - exact| <= gamma6 * (sum of the
  // exact |products|); the computed sum is within (1 +- gamma5) of that, and
  // 8u covers (6u + O(u^2)) with room. Nonzero products are at least 2^-298,
  // so the scaling cannot underflow.
  const Real turn = minorBC + minorCA + minorAB;
  return {value, 16.0 * kDoubleRoundoff * permanent, turn, 8.0 * kDoubleRoundoff * (sizeBC + sizeCA + sizeAB)};
}

struct CircleAndTurn {
  Estimate circle;
  Estimate turn;
};

[[gnu::always_inline]] inline CircleAndTurn CircleAndTurnEstimates(float ax, float ay, float bx, float by, float cx,
                                                                   float cy, float xx, float xy) {
  const CircleAndTurnOf<double> e =
      CircleAndTurnOfCoordinates<double>(ax, ay, bx, by, cx, cy, xx, xy);
  return {{e.circle, e.circleBound}, {e.turn, e.turnBound}};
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

#if defined(__SSE2__)
using FloatQuad = float __attribute__((vector_size(16)));

// Two points as one quad of floats (x, y, x', y'), loaded as two doubles.
[[gnu::always_inline]] inline FloatQuad QuadOfTwo(const Vec2& first, const Vec2& second) {
  double firstBits;
  double secondBits;
  __builtin_memcpy(&firstBits, &first, sizeof firstBits);
  __builtin_memcpy(&secondBits, &second, sizeof secondBits);
  return reinterpret_cast<FloatQuad>(DoublePair{firstBits, secondBits});
}

// The x and the y coordinates of two points, each as a pair of doubles: the
// two points loaded as one quad of floats, its lanes reordered to (x, x', y,
// y'), and each half converted.
[[gnu::always_inline]] inline void CoordinatesOfTwo(const Vec2& first, const Vec2& second, DoublePair* xs,
                                                    DoublePair* ys) {
  const FloatQuad both = QuadOfTwo(first, second);
  const FloatQuad paired = __builtin_shufflevector(both, both, 0, 2, 1, 3);
  *xs = _mm_cvtps_pd(paired);
  *ys = _mm_cvtps_pd(__builtin_shufflevector(paired, paired, 2, 3, 2, 3));
}
#endif

// What the estimates of two in-circle questions decide: bit 0 of each mask
// for the first, bit 1 for the second; `decided` where the lane's decision
// is known, `inside` where it is known to be inside.
struct LaneDecisions {
  int decided;
  int inside;
};

// InsideCircumcircle of (A, B, C, X) and of (P, Q, R, Y) as far as their
// estimates, made side by side, decide it: where both of a lane's estimates
// are clear of their bounds, the decision is read off the lanes'
// comparisons. The rest is left to the caller (StrictlyInsideCircumcircle,
// which is InsideCircumcircle out of line), which can then keep the points'
// addresses out of the hot code.
[[gnu::always_inline]] inline LaneDecisions EstimateInsideTwice(const Vec2& a, const Vec2& b, const Vec2& c,
                                                               const Vec2& x, const Vec2& p, const Vec2& q,
                                                               const Vec2& r, const Vec2& y) {
#if defined(__SSE2__)
  DoublePair ax, ay, bx, by, cx, cy, xx, xy;
  CoordinatesOfTwo(a, p, &ax, &ay);
  CoordinatesOfTwo(b, q, &bx, &by);
  CoordinatesOfTwo(c, r, &cx, &cy);
  CoordinatesOfTwo(x, y, &xx, &xy);
  const CircleAndTurnOf<DoublePair> e = CircleAndTurnOfCoordinates<DoublePair>(ax, ay, bx, by, cx, cy, xx, xy);
  // ClearSign of each estimate, as masks (all ones where true): a bound is
  // never negative, so an estimate is clear exactly when its magnitude
  // exceeds its bound (a NaN is never clear). Where both are clear neither is
  // zero, and the sign product is positive exactly when their sign bits
  // agree: the sign bits of turn ^ circle, which movemask reads directly.
  // A lane with a non-finite input is never clear: some lift is then an
  // infinity or a NaN, and so is its term of the permanent (the size it
  // multiplies is zero or more) and the whole permanent (a sum of terms
  // that are each zero or more, an infinity or a NaN), so the circle's bound
  // is an infinity or a NaN, which no magnitude exceeds. Such a lane is left
  // to InsideCircumcircle, which answers outside for it.
  const DoublePair clear =
      _mm_and_pd(_mm_cmplt_pd(e.turnBound, AbsDouble(e.turn)), _mm_cmplt_pd(e.circleBound, AbsDouble(e.circle)));
  const int decided = _mm_movemask_pd(clear);
  return {decided, decided & ~_mm_movemask_pd(_mm_xor_pd(e.turn, e.circle))};
#else
  const bool first = InsideCircumcircle(a.x, a.y, b.x, b.y, c.x, c.y, x.x, x.y);
  const bool second = InsideCircumcircle(p.x, p.y, q.x, q.y, r.x, r.y, y.x, y.y);
  return {3, (first ? 1 : 0) | (second ? 2 : 0)};
#endif
}

// InsideCircumcircle of (A, B, C, X) and of (P, Q, R, Y), their estimates
// made side by side; the lanes they leave undecided are rare, and decided
// out of line.
[[gnu::always_inline]] inline void InsideCircumcircleTwice(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& x,
                                                           const Vec2& p, const Vec2& q, const Vec2& r, const Vec2& y,
                                                           bool* insideFirst, bool* insideSecond) {
  const LaneDecisions lanes = EstimateInsideTwice(a, b, c, x, p, q, r, y);
  *insideFirst = (lanes.decided & 1) != 0 ? (lanes.inside & 1) != 0
                                          : StrictlyInsideCircumcircle(a.x, a.y, b.x, b.y, c.x, c.y, x.x, x.y);
  *insideSecond = (lanes.decided & 2) != 0 ? (lanes.inside & 2) != 0
                                           : StrictlyInsideCircumcircle(p.x, p.y, q.x, q.y, r.x, r.y, y.x, y.y);
}

#if defined(__SSE2__)
// The float32 in-circle test (LiteralInCircleTest) with its pairs of like
// operations made side by side: the sums of squares of A, B and C, the
// circumcentre's two numerators and two denominators, its two coordinates,
// and the distances r and d. Each lane holds one of the scalar test's
// expressions, evaluated in its order (no contraction, no reassociation), so
// every lane's value is bit for bit the scalar one and the verdict is the
// same: illegal when r - d > 1e-5, a NaN anywhere meaning legal.
[[gnu::always_inline]] inline bool LiteralInCircleTestInLanes(const Vec2& a, const Vec2& b, const Vec2& c,
                                                              const Vec2& x) {
  constexpr float kInCircleMargin = 0.00001f;
  const FloatQuad ab = QuadOfTwo(a, b);
  const FloatQuad cx = QuadOfTwo(c, x);
  // (ax^2, ay^2, bx^2, by^2) and (cx^2, cy^2, ...), then the lane sums sA, sB, sC.
  const FloatQuad abSquares = ab * ab;
  const FloatQuad cSquares = cx * cx;
  const FloatQuad firsts = __builtin_shufflevector(abSquares, cSquares, 0, 2, 4, 4);
  const FloatQuad seconds = __builtin_shufflevector(abSquares, cSquares, 1, 3, 5, 5);
  const FloatQuad lifts = firsts + seconds;  // (sA, sB, sC, -)
  // (c - b, a - c) and b - a, lane by lane.
  const FloatQuad cbAc = __builtin_shufflevector(cx, ab, 0, 1, 4, 5) - __builtin_shufflevector(ab, cx, 2, 3, 4, 5);
  const FloatQuad ba = ab - __builtin_shufflevector(ab, ab, 2, 3, 0, 1);
  // The lanes (ux numerator, uy numerator, ux denominator, uy denominator),
  // each the sum of three products in the scalar order.
  // Factors (sB, sA, ax, ay) (ay - cy, cx - bx, cy - by, cx - bx), then
  // (sA, sB, bx, by) (cy - by, ax - cx, ay - cy, ax - cx), then (sC, sC, cx,
  // cy) (by - ay, bx - ax, by - ay, bx - ax).
  const FloatQuad first = __builtin_shufflevector(lifts, ab, 1, 0, 4, 5) * __builtin_shufflevector(cbAc, cbAc, 3, 0, 1, 0);
  const FloatQuad second = __builtin_shufflevector(lifts, ab, 0, 1, 6, 7) * __builtin_shufflevector(cbAc, cbAc, 1, 2, 3, 2);
  const FloatQuad third = __builtin_shufflevector(lifts, cx, 2, 2, 4, 5) * __builtin_shufflevector(ba, ba, 3, 2, 3, 2);
  const FloatQuad sums = first + second + third;
  const FloatQuad centre = sums / __builtin_shufflevector(sums, sums, 2, 3, 2, 3) * 0.5f;  // (ux, uy, -, -)
  // (ux - ax, uy - ay, ux - xx, uy - xy), squared, summed in pairs, rooted.
  const FloatQuad offsets = __builtin_shufflevector(centre, centre, 0, 1, 0, 1) - __builtin_shufflevector(ab, cx, 0, 1, 6, 7);
  const FloatQuad squares = offsets * offsets;
  const FloatQuad lengths = _mm_sqrt_ps(squares + __builtin_shufflevector(squares, squares, 1, 0, 3, 2));
  return lengths[0] - lengths[2] > kInCircleMargin;
}
#endif

}  // namespace outlinemesh
