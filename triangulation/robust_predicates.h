#pragma once

// Sign-exact geometric predicates for the interior fill.
//
// The sweep, the event order and the flip stage make their decisions from
// float32 expressions. Near degenerate input (collinear runs, cocircular
// points, coordinates far from the origin) the rounding of those expressions
// can decide a sign on its own. The functions here keep the float32 value
// wherever it is provably right and fall back to exact arithmetic over the
// float32 inputs only where it is not.

namespace outlinemesh {

// 2^-53 as float32: values below it in magnitude count as zero.
constexpr float kNearZero = 1.1102230246251565e-16f;
static_assert(kNearZero == 0x1p-53f);
constexpr float kLargestFloat = 0x1.fffffep127f;
// Unit roundoff of float32 (2^-24).
constexpr double kFloatRoundoff = 0x1p-24;
// 2^-149, the smallest float32 subnormal.
constexpr double kSmallestFloat = 0x1p-149;

// The first case of DecideDifferenceOfProducts below, inline where the
// decisions are made: *value is v, and the answer is true when v is finite,
// not below 2^-53, and clear of the bound on its own rounding error.
//
// A finite value implies finite inputs (an infinity or NaN always reaches
// the result) and no overflow on the way, so this needs no input checks. An
// infinite value is not trusted. Rounding error of the float32 value, u =
// 2^-24: the differences are exact up to a factor (1 + d), |d| <= u, even
// when they are subnormal; each product adds another such factor plus, under
// gradual underflow, an absolute error of at most 2^-150; the final
// difference adds one more factor. With P, Q the exact products and M = |P|
// + |Q|:
//   |value - exact| <= gamma4 * M + (1 + u) * 2^-149,  gamma4 = 4u / (1 - 4u).
// M is not known, but M <= (|left| + |right| + 2^-149) / (1 - gamma3), so the
// error is below 4.0001u * (|left| + |right|) + 1.0001 * 2^-149. The bound
// below, evaluated in double, keeps a margin over both coefficients that also
// absorbs its own rounding.
inline bool DifferenceOfProductsIsClear(float a, float b, float c, float d, float e, float f, float g, float h,
                                        float* value) {
  const float left = (a - b) * (c - d);
  const float right = (e - f) * (g - h);
  *value = left - right;
  const float magnitude = __builtin_fabsf(*value);
  if (!(magnitude >= kNearZero && magnitude <= kLargestFloat)) return false;
  const double bound =
      (__builtin_fabs(double(left)) + __builtin_fabs(double(right))) * (5.0 * kFloatRoundoff) + 2.0 * kSmallestFloat;
  return double(magnitude) > bound;
}

// The sign decision of v = (a - b) * (c - d) - (e - f) * (g - h), where v is
// the float32 value evaluated exactly in this form, left to right.
// This one form covers the sweep's side test, the cross products of the band
// comparison and the far-end test of the event order.
// - A NaN or infinite input, or a NaN v: v itself, with |v| < 2^-53 as 0.
// - A finite v whose magnitude exceeds the bound on its own rounding error
//   (and is not below 2^-53): v itself, unchanged.
// - Otherwise (including an overflowed v from finite inputs): the exact sign
//   of the expression over the real values of the inputs as -1, 0 or +1.
// Callers that test "|value| < 2^-53 counts as zero" and then the sign get the
// exact decision either way.
float DecideDifferenceOfProducts(float a, float b, float c, float d, float e, float f, float g, float h);

// Exact sign (-1, 0, +1) of (a - b) * (c - d) - (e - f) * (g - h) over the
// real values of finite inputs.
int ExactSignDifferenceOfProducts(float a, float b, float c, float d, float e, float f, float g, float h);

// Sign of the in-circle determinant of A, B, C and X for finite inputs:
// positive when X lies inside the circle through A, B, C taken counter-
// clockwise (y up), negative outside, zero on the circle or when A, B, C are
// collinear and X is on their line. The double-precision estimate decides
// when it is clear of its error bound; otherwise the exact form below does.
int SignInCircleDeterminant(float ax, float ay, float bx, float by, float cx, float cy, float xx, float xy);

// The same sign, always computed exactly: in 128-bit integers when the inputs
// fit (FixedPointSignInCircleDeterminant), else with expansion arithmetic.
int ExactSignInCircleDeterminant(float ax, float ay, float bx, float by, float cx, float cy, float xx, float xy);

// The two exact forms on their own, for finite inputs. The fixed-point form
// answers (true, with *sign set) when, in units of the finest power of two
// that divides all eight inputs, every coordinate is below 2^62 and every
// difference A - X, B - X, C - X is at most 2^30 in magnitude; otherwise it
// returns false and leaves *sign alone. The expansion form always answers.
bool FixedPointSignInCircleDeterminant(float ax, float ay, float bx, float by, float cx, float cy, float xx, float xy,
                                       int* sign);
int ExpansionSignInCircleDeterminant(float ax, float ay, float bx, float by, float cx, float cy, float xx, float xy);

// True when X lies strictly inside the circle through A, B and C, whatever the
// orientation of A, B, C. False when A, B, C are collinear, when X is on the
// circle, or when any input is not finite.
bool StrictlyInsideCircumcircle(float ax, float ay, float bx, float by, float cx, float cy, float xx, float xy);

}  // namespace outlinemesh
