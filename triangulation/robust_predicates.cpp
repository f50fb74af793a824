#include "triangulation/robust_predicates.h"

#include "triangulation/in_circle_estimates.h"

// Exact arithmetic here is built from error-free transformations in double
// (Two-Sum, Two-Diff, Veltkamp split and Dekker product) and nonoverlapping
// expansions, whose sign is the sign of their most significant component.
// The transformations assume that every operation rounds to nearest-even in
// its own type; excess precision would break both them and the float32
// values that the literal tests expect. The in-circle sign has a second
// exact form in 64- and 128-bit integers for inputs whose coordinates, in
// units of their finest common power of two, lie close together (see
// FixedPointSignInCircleDeterminant); it uses multiplies only, no division.
static_assert(__FLT_EVAL_METHOD__ == 0, "float and double must be evaluated in their own precision");

namespace outlinemesh {
namespace {

// 2^27 + 1 splits a double into two halves of at most 26 significant bits.
constexpr double kSplitter = 134217729.0;

// Magnitudes by clearing the sign bit (one instruction). Every use compares
// them or sums them into error bounds, where a zero's sign changes nothing.
float AbsFloat(float x) { return __builtin_fabsf(x); }
bool IsFinite(float x) { return AbsFloat(x) <= kLargestFloat; }

bool AllFinite(float a, float b, float c, float d, float e, float f, float g, float h) {
  return IsFinite(a) && IsFinite(b) && IsFinite(c) && IsFinite(d) && IsFinite(e) && IsFinite(f) &&
         IsFinite(g) && IsFinite(h);
}

// high + low equals the exact result, high is the rounded result.
struct TwoTerms {
  double high;
  double low;
};

TwoTerms TwoSum(double a, double b) {
  const double sum = a + b;
  const double bVirtual = sum - a;
  const double aVirtual = sum - bVirtual;
  return {sum, (a - aVirtual) + (b - bVirtual)};
}

TwoTerms TwoDiff(double a, double b) {
  const double difference = a - b;
  const double bVirtual = a - difference;
  const double aVirtual = difference + bVirtual;
  return {difference, (a - aVirtual) + (bVirtual - b)};
}

TwoTerms Split(double a) {
  const double scaled = kSplitter * a;
  const double big = scaled - a;
  const double high = scaled - big;
  return {high, a - high};
}

// Exact as long as nothing overflows or underflows; the values that reach it
// are at most about 2^260 and nonzero ones multiples of 2^-298, so their
// partial products stay well inside the normal double range.
TwoTerms TwoProduct(double a, double b) {
  const double product = a * b;
  const TwoTerms aParts = Split(a);
  const TwoTerms bParts = Split(b);
  const double error1 = product - aParts.high * bParts.high;
  const double error2 = error1 - aParts.low * bParts.high;
  const double error3 = error2 - aParts.high * bParts.low;
  return {product, aParts.low * bParts.low - error3};
}

int SignOf(double x) { return x > 0.0 ? 1 : (x < 0.0 ? -1 : 0); }

// Expansions below are arrays of doubles in increasing order of magnitude,
// nonoverlapping, zero components removed (a zero value is the single
// component 0). The last component carries the sign of the whole sum.

// e += b in place; e needs room for count + 1 components.
int GrowExpansion(double* e, int count, double b) {
  double running = b;
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    const TwoTerms s = TwoSum(running, e[i]);
    if (s.low != 0.0) e[kept++] = s.low;
    running = s.high;
  }
  if (running != 0.0 || kept == 0) e[kept++] = running;
  return kept;
}

// h = e + f (both nonempty), merged by magnitude; h needs eCount + fCount
// components and must not overlap e or f.
int SumExpansions(const double* e, int eCount, const double* f, int fCount, double* h) {
  int i = 0;
  int j = 0;
  int kept = 0;
  double running;
  if (AbsDouble(e[0]) <= AbsDouble(f[0])) {
    running = e[i++];
  } else {
    running = f[j++];
  }
  while (i < eCount || j < fCount) {
    double next;
    if (j >= fCount || (i < eCount && AbsDouble(e[i]) <= AbsDouble(f[j]))) {
      next = e[i++];
    } else {
      next = f[j++];
    }
    const TwoTerms s = TwoSum(running, next);
    if (s.low != 0.0) h[kept++] = s.low;
    running = s.high;
  }
  if (running != 0.0 || kept == 0) h[kept++] = running;
  return kept;
}

// h = e * b; h needs 2 * eCount components.
int ScaleExpansion(const double* e, int eCount, double b, double* h) {
  const TwoTerms first = TwoProduct(e[0], b);
  int kept = 0;
  if (first.low != 0.0) h[kept++] = first.low;
  double running = first.high;
  for (int i = 1; i < eCount; ++i) {
    const TwoTerms product = TwoProduct(e[i], b);
    const TwoTerms lowSum = TwoSum(running, product.low);
    if (lowSum.low != 0.0) h[kept++] = lowSum.low;
    const TwoTerms highSum = TwoSum(product.high, lowSum.high);
    if (highSum.low != 0.0) h[kept++] = highSum.low;
    running = highSum.high;
  }
  if (running != 0.0 || kept == 0) h[kept++] = running;
  return kept;
}

// result = e * f as the sum of e scaled by each component of f. result and
// spare need 2 * eCount * fCount components, partial 2 * eCount. The running
// sum alternates between result and spare and starts where it will end in
// result, so no copy is needed.
int MultiplyExpansions(const double* e, int eCount, const double* f, int fCount, double* result,
                       double* spare, double* partial) {
  double* sum = (fCount % 2 == 1) ? result : spare;
  double* other = (fCount % 2 == 1) ? spare : result;
  int count = ScaleExpansion(e, eCount, f[0], sum);
  for (int k = 1; k < fCount; ++k) {
    const int partialCount = ScaleExpansion(e, eCount, f[k], partial);
    count = SumExpansions(sum, count, partial, partialCount, other);
    double* swap = sum;
    sum = other;
    other = swap;
  }
  return count;
}

void NegateExpansion(double* e, int count) {
  for (int i = 0; i < count; ++i) e[i] = -e[i];
}

// a - b of two floats as an expansion of one or two components.
int DifferenceExpansion(float a, float b, double* h) {
  const TwoTerms d = TwoDiff(a, b);
  int kept = 0;
  if (d.low != 0.0) h[kept++] = d.low;
  if (d.high != 0.0 || kept == 0) h[kept++] = d.high;
  return kept;
}

// Capacities of the exact in-circle determinant, from the component counts:
// differences 2, squares and products of differences 8, lifts and 2x2 minors
// 16, lift times minor 2 * 16 * 16.
constexpr int kDifferenceTerms = 2;
constexpr int kProductTerms = 2 * kDifferenceTerms * kDifferenceTerms;
constexpr int kDegreeTwoTerms = 2 * kProductTerms;
constexpr int kDegreeFourTerms = 2 * kDegreeTwoTerms * kDegreeTwoTerms;

// lift(d) = dx^2 + dy^2 of one row; result needs kDegreeTwoTerms components.
int LiftExpansion(const double* dx, int dxCount, const double* dy, int dyCount, double* result) {
  double squareX[kProductTerms];
  double squareY[kProductTerms];
  double spare[kProductTerms];
  double partial[2 * kDifferenceTerms];
  const int xCount = MultiplyExpansions(dx, dxCount, dx, dxCount, squareX, spare, partial);
  const int yCount = MultiplyExpansions(dy, dyCount, dy, dyCount, squareY, spare, partial);
  return SumExpansions(squareX, xCount, squareY, yCount, result);
}

// p * s - q * r (a 2x2 minor); result needs kDegreeTwoTerms components.
int MinorExpansion(const double* p, int pCount, const double* s, int sCount, const double* q, int qCount,
                   const double* r, int rCount, double* result) {
  double first[kProductTerms];
  double second[kProductTerms];
  double spare[kProductTerms];
  double partial[2 * kDifferenceTerms];
  const int firstCount = MultiplyExpansions(p, pCount, s, sCount, first, spare, partial);
  const int secondCount = MultiplyExpansions(q, qCount, r, rCount, second, spare, partial);
  NegateExpansion(second, secondCount);
  return SumExpansions(first, firstCount, second, secondCount, result);
}

// One term lift(row i) * minor(rows j, k) of the determinant; result needs
// kDegreeFourTerms components.
int LiftedMinorExpansion(const double* const* dx, const int* dxCount, const double* const* dy,
                         const int* dyCount, int i, int j, int k, double* result) {
  double lift[kDegreeTwoTerms];
  double minor[kDegreeTwoTerms];
  double spare[kDegreeFourTerms];
  double partial[2 * kDegreeTwoTerms];
  const int liftCount = LiftExpansion(dx[i], dxCount[i], dy[i], dyCount[i], lift);
  const int minorCount =
      MinorExpansion(dx[j], dxCount[j], dy[k], dyCount[k], dx[k], dxCount[k], dy[j], dyCount[j], minor);
  return MultiplyExpansions(lift, liftCount, minor, minorCount, result, spare, partial);
}

}  // namespace

int ExactSignDifferenceOfProducts(float a, float b, float c, float d, float e, float f, float g, float h) {
  // Expanded into eight products of two floats, each exact in double
  // (48 significant bits, magnitudes between 2^-298 and 2^256), then summed
  // exactly.
  const double da = a, db = b, dc = c, dd = d, de = e, df = f, dg = g, dh = h;
  double sum[9];
  sum[0] = da * dc;
  int count = 1;
  count = GrowExpansion(sum, count, -(da * dd));
  count = GrowExpansion(sum, count, -(db * dc));
  count = GrowExpansion(sum, count, db * dd);
  count = GrowExpansion(sum, count, -(de * dg));
  count = GrowExpansion(sum, count, de * dh);
  count = GrowExpansion(sum, count, df * dg);
  count = GrowExpansion(sum, count, -(df * dh));
  return SignOf(sum[count - 1]);
}

namespace {

// Exact sign of a - b for finite floats.
inline int CompareSign(float a, float b) { return (a > b) - (a < b); }

}  // namespace

float DecideDifferenceOfProducts(float a, float b, float c, float d, float e, float f, float g, float h) {
  float value;
  if (DifferenceOfProductsIsClear(a, b, c, d, e, f, g, h, &value)) return value;
  // Non-finite inputs keep the literal answer. Finite inputs whose products
  // overflow (a NaN or infinite value) get the exact sign like any other
  // value the filter cannot trust.
  if (!AllFinite(a, b, c, d, e, f, g, h)) {
    return AbsFloat(value) < kNearZero ? 0.0f : value;
  }
  // The sign of each product follows from comparisons alone; only when both
  // products have the same nonzero sign do their magnitudes have to be
  // compared exactly. The shared endpoints of the sweep's tests make one
  // factor exactly zero often, so this spares most exact evaluations.
  const int leftSign = CompareSign(a, b) * CompareSign(c, d);
  const int rightSign = CompareSign(e, f) * CompareSign(g, h);
  if (leftSign == 0) return float(-rightSign);
  if (leftSign != rightSign) return float(leftSign);
  return float(ExactSignDifferenceOfProducts(a, b, c, d, e, f, g, h));
}

namespace {

// The exponent of the lowest set bit of a float's value: every finite float
// is an integer multiple of 2^LowestSetBit. A float's value is its
// significand (the 23 stored mantissa bits, plus the implicit bit 2^23 when
// the biased exponent is not 0) times 2^(biased exponent - 150), or times
// 2^-149 for subnormals. Forcing bit 23 on leaves the trailing zeros of a
// nonzero significand as they are and caps them at 23, so ctz of the bits
// with bit 23 set counts them. A zero, a multiple of every power of two,
// gets kZeroLowestSetBit, above every float's.
constexpr int kZeroLowestSetBit = 1 << 20;

int LowestSetBit(float value) {
  const uint32_t bits = __builtin_bit_cast(uint32_t, value);
  if ((bits << 1) == 0) return kZeroLowestSetBit;
  const int biased = int((bits >> 23) & 0xffu);
  return (biased != 0 ? biased : 1) - 150 + __builtin_ctz(bits | 0x800000u);
}

int BiasedExponent(float value) { return int((__builtin_bit_cast(uint32_t, value) >> 23) & 0xffu); }

// value / 2^unit as an integer, for a finite value that is a multiple of
// 2^unit and below 2^(unit + 62) in magnitude: scaling by a power of two is
// exact in double (2^-unit is normal: unit lies within -149 and 127), and the
// truncating conversion of an integer below 2^62 is exact.
int64_t UnitsOf(float value, double unitsPerOne) { return int64_t(double(value) * unitsPerOne); }

// Differences of this magnitude or less keep the whole determinant in 128-bit
// integers (see FixedPointSignInCircleDeterminant).
constexpr int64_t kLargestFixedPointDifference = int64_t{1} << 30;

bool FitsFixedPoint(int64_t difference) {
  return uint64_t(difference + kLargestFixedPointDifference) <= uint64_t(2 * kLargestFixedPointDifference);
}

int Least(int a, int b) { return a < b ? a : b; }
int Greatest(int a, int b) { return a > b ? a : b; }

}  // namespace

bool FixedPointSignInCircleDeterminant(float ax, float ay, float bx, float by, float cx, float cy, float xx,
                                       float xy, int* sign) {
  // All eight inputs are integer multiples of 2^unit, unit the least of their
  // lowest set bits, and the determinant's sign is that of the same
  // polynomial over the integers value / 2^unit (scaling every coordinate by
  // 2^-unit scales the determinant by a positive power of two).
  const int unit = Least(Least(Least(LowestSetBit(ax), LowestSetBit(ay)), Least(LowestSetBit(bx), LowestSetBit(by))),
                         Least(Least(LowestSetBit(cx), LowestSetBit(cy)), Least(LowestSetBit(xx), LowestSetBit(xy))));
  const int biased = Greatest(Greatest(Greatest(BiasedExponent(ax), BiasedExponent(ay)),
                                       Greatest(BiasedExponent(bx), BiasedExponent(by))),
                              Greatest(Greatest(BiasedExponent(cx), BiasedExponent(cy)),
                                       Greatest(BiasedExponent(xx), BiasedExponent(xy))));
  if (biased == 255) return false;  // an infinity or a NaN
  if (unit == kZeroLowestSetBit) {  // every coordinate is zero
    *sign = 0;
    return true;
  }
  // Every value is below 2^(top + 1) with top = max(biased, 1) - 127 the
  // greatest exponent a float of that biased exponent can have. With top -
  // unit <= 61 each is below 2^62 units, so each difference of two is below
  // 2^63 in magnitude and exact in int64.
  if (Greatest(biased, 1) - 127 - unit > 61) return false;
  const double unitsPerOne = __builtin_bit_cast(double, uint64_t(1023 - unit) << 52);
  const int64_t x = UnitsOf(xx, unitsPerOne);
  const int64_t y = UnitsOf(xy, unitsPerOne);
  const int64_t adx = UnitsOf(ax, unitsPerOne) - x;
  const int64_t ady = UnitsOf(ay, unitsPerOne) - y;
  const int64_t bdx = UnitsOf(bx, unitsPerOne) - x;
  const int64_t bdy = UnitsOf(by, unitsPerOne) - y;
  const int64_t cdx = UnitsOf(cx, unitsPerOne) - x;
  const int64_t cdy = UnitsOf(cy, unitsPerOne) - y;
  if (!(FitsFixedPoint(adx) & FitsFixedPoint(ady) & FitsFixedPoint(bdx) & FitsFixedPoint(bdy) &
        FitsFixedPoint(cdx) & FitsFixedPoint(cdy))) {
    return false;
  }
  // With every |difference| <= D = 2^30: each square or product of two is at
  // most D^2 = 2^60, so each lift (a sum of two squares) is at most 2^61 and
  // each minor (a difference of two products) at most 2^61 in magnitude, all
  // exact in int64. Each lift times a minor is at most 2^122 in magnitude and
  // their sum at most 3 * 2^122 < 2^124, exact in a signed 128-bit integer;
  // the 64 x 64 -> 128-bit products are single multiply instructions.
  const int64_t aLift = adx * adx + ady * ady;
  const int64_t bLift = bdx * bdx + bdy * bdy;
  const int64_t cLift = cdx * cdx + cdy * cdy;
  const int64_t minorBC = bdx * cdy - cdx * bdy;
  const int64_t minorCA = cdx * ady - adx * cdy;
  const int64_t minorAB = adx * bdy - bdx * ady;
  const __int128 determinant =
      __int128{aLift} * minorBC + __int128{bLift} * minorCA + __int128{cLift} * minorAB;
  *sign = (determinant > 0) - (determinant < 0);
  return true;
}

int SignInCircleDeterminant(float ax, float ay, float bx, float by, float cx, float cy, float xx, float xy) {
  const int sign = ClearSign(InCircleEstimate(ax, ay, bx, by, cx, cy, xx, xy));
  return sign != 0 ? sign : ExactSignInCircleDeterminant(ax, ay, bx, by, cx, cy, xx, xy);
}

int ExactSignInCircleDeterminant(float ax, float ay, float bx, float by, float cx, float cy, float xx,
                                 float xy) {
  int sign;
  if (FixedPointSignInCircleDeterminant(ax, ay, bx, by, cx, cy, xx, xy, &sign)) return sign;
  return ExpansionSignInCircleDeterminant(ax, ay, bx, by, cx, cy, xx, xy);
}

int ExpansionSignInCircleDeterminant(float ax, float ay, float bx, float by, float cx, float cy, float xx,
                                     float xy) {
  // The determinant of the rows (dx, dy, dx^2 + dy^2) of A, B, C taken
  // relative to X, expanded along the lift column:
  //   lift(A) * minor(B, C) + lift(B) * minor(C, A) + lift(C) * minor(A, B),
  // with minor(P, Q) = Pdx * Qdy - Qdx * Pdy.
  double dxTerms[3][kDifferenceTerms];
  double dyTerms[3][kDifferenceTerms];
  int dxCount[3];
  int dyCount[3];
  dxCount[0] = DifferenceExpansion(ax, xx, dxTerms[0]);
  dyCount[0] = DifferenceExpansion(ay, xy, dyTerms[0]);
  dxCount[1] = DifferenceExpansion(bx, xx, dxTerms[1]);
  dyCount[1] = DifferenceExpansion(by, xy, dyTerms[1]);
  dxCount[2] = DifferenceExpansion(cx, xx, dxTerms[2]);
  dyCount[2] = DifferenceExpansion(cy, xy, dyTerms[2]);
  const double* dx[3] = {dxTerms[0], dxTerms[1], dxTerms[2]};
  const double* dy[3] = {dyTerms[0], dyTerms[1], dyTerms[2]};

  double termA[kDegreeFourTerms];
  double termB[kDegreeFourTerms];
  double partialSum[2 * kDegreeFourTerms];
  double determinant[3 * kDegreeFourTerms];
  const int aCount = LiftedMinorExpansion(dx, dxCount, dy, dyCount, 0, 1, 2, termA);
  const int bCount = LiftedMinorExpansion(dx, dxCount, dy, dyCount, 1, 2, 0, termB);
  const int partialCount = SumExpansions(termA, aCount, termB, bCount, partialSum);
  const int cCount = LiftedMinorExpansion(dx, dxCount, dy, dyCount, 2, 0, 1, termA);
  const int count = SumExpansions(partialSum, partialCount, termA, cCount, determinant);
  return SignOf(determinant[count - 1]);
}

bool StrictlyInsideCircumcircle(float ax, float ay, float bx, float by, float cx, float cy, float xx,
                                float xy) {
  return InsideCircumcircle(ax, ay, bx, by, cx, cy, xx, xy);
}

}  // namespace outlinemesh
