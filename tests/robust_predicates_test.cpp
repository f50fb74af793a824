#include "triangulation/robust_predicates.h"

#include "triangulation/in_circle_estimates.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace outlinemesh {
namespace {

constexpr float kNearZero = 0x1p-53f;
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kLargest = std::numeric_limits<float>::max();
constexpr float kSubnormal = std::numeric_limits<float>::denorm_min();

struct Point {
  float x;
  float y;
};

// --- Independent exact reference -------------------------------------------
// Every finite float is an integer multiple of 2^-149, so scaling by 2^149
// turns the predicates into integer polynomials that GMP evaluates exactly.

mpz_class Scaled(float value) {
  mpz_class result;
  mpz_set_d(result.get_mpz_t(), std::ldexp(double(value), 149));
  return result;
}

int ReferenceSignDifferenceOfProducts(float a, float b, float c, float d, float e, float f, float g, float h) {
  const mpz_class value = (Scaled(a) - Scaled(b)) * (Scaled(c) - Scaled(d)) - (Scaled(e) - Scaled(f)) * (Scaled(g) - Scaled(h));
  return sgn(value);
}

int ReferenceOrientation(Point a, Point b, Point c) {
  const mpz_class value = (Scaled(b.x) - Scaled(a.x)) * (Scaled(c.y) - Scaled(a.y)) -
                          (Scaled(b.y) - Scaled(a.y)) * (Scaled(c.x) - Scaled(a.x));
  return sgn(value);
}

int ReferenceInCircle(Point a, Point b, Point c, Point x) {
  const mpz_class adx = Scaled(a.x) - Scaled(x.x), ady = Scaled(a.y) - Scaled(x.y);
  const mpz_class bdx = Scaled(b.x) - Scaled(x.x), bdy = Scaled(b.y) - Scaled(x.y);
  const mpz_class cdx = Scaled(c.x) - Scaled(x.x), cdy = Scaled(c.y) - Scaled(x.y);
  const mpz_class value = (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) +
                          (bdx * bdx + bdy * bdy) * (cdx * ady - adx * cdy) +
                          (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
  return sgn(value);
}

bool ReferenceStrictlyInside(Point a, Point b, Point c, Point x) {
  return ReferenceInCircle(a, b, c, x) * ReferenceOrientation(a, b, c) > 0;
}

// --- Literal float32 forms as the callers evaluate them ---------------------

float LiteralDifferenceOfProducts(float a, float b, float c, float d, float e, float f, float g, float h) {
  return (a - b) * (c - d) - (e - f) * (g - h);
}

// Side(A, B, P) = (B.y - A.y) * (P.x - B.x) - (B.x - A.x) * (P.y - B.y).
float DecideSide(Point a, Point b, Point p) {
  return DecideDifferenceOfProducts(b.y, a.y, p.x, b.x, b.x, a.x, p.y, b.y);
}
float LiteralSide(Point a, Point b, Point p) {
  return LiteralDifferenceOfProducts(b.y, a.y, p.x, b.x, b.x, a.x, p.y, b.y);
}
int ReferenceSide(Point a, Point b, Point p) {
  return ReferenceSignDifferenceOfProducts(b.y, a.y, p.x, b.x, b.x, a.x, p.y, b.y);
}

// The sign a caller reads: near zero first, then the sign.
int CallerSign(float value) {
  if (std::fabs(value) < kNearZero) return 0;
  return value > 0.0f ? 1 : (value < 0.0f ? -1 : 0);
}

bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// The flip stage's literal float32 in-circle test: the radius of A, B, C
// around their float circumcentre against the distance of X, margin 1e-5.
bool LiteralInCircleTest(Point a, Point b, Point c, Point x) {
  const float sa = a.x * a.x + a.y * a.y;
  const float sb = b.x * b.x + b.y * b.y;
  const float sc = c.x * c.x + c.y * c.y;
  const float ux = (sb * (a.y - c.y) + sa * (c.y - b.y) + sc * (b.y - a.y)) /
                   (a.x * (c.y - b.y) + b.x * (a.y - c.y) + c.x * (b.y - a.y)) * 0.5f;
  const float uy = (sa * (c.x - b.x) + sb * (a.x - c.x) + sc * (b.x - a.x)) /
                   (a.y * (c.x - b.x) + b.y * (a.x - c.x) + c.y * (b.x - a.x)) * 0.5f;
  const float r = std::sqrt((ux - a.x) * (ux - a.x) + (uy - a.y) * (uy - a.y));
  const float d = std::sqrt((ux - x.x) * (ux - x.x) + (uy - x.y) * (uy - x.y));
  return r - d > 0.00001f;
}

// The eight inputs of one difference of products.
struct ProductInputs {
  float v[8];
};

// Checks one input set against the reference and against the literal value.
// Returns true when the float filter kept the literal value.
bool CheckDifferenceOfProducts(const ProductInputs& in) {
  const float* v = in.v;
  const float literal = LiteralDifferenceOfProducts(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
  const float decided = DecideDifferenceOfProducts(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
  const int reference = ReferenceSignDifferenceOfProducts(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
  EXPECT_EQ(ExactSignDifferenceOfProducts(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]), reference)
      << v[0] << " " << v[1] << " " << v[2] << " " << v[3] << " " << v[4] << " " << v[5] << " " << v[6] << " "
      << v[7];
  if (std::isnan(literal)) {
    // Both products overflowed the same way: the exact sign decides.
    EXPECT_EQ(CallerSign(decided), reference);
    return false;
  }
  EXPECT_EQ(CallerSign(decided), reference)
      << v[0] << " " << v[1] << " " << v[2] << " " << v[3] << " " << v[4] << " " << v[5] << " " << v[6] << " "
      << v[7] << " literal " << literal;
  const bool kept = SameBits(decided, literal);
  if (!kept) {
    EXPECT_TRUE(decided == -1.0f || decided == 0.0f || decided == 1.0f) << decided;
    EXPECT_FALSE(SameBits(decided, -0.0f));
  }
  // A literal value far outside any plausible error bound must be kept: the
  // filter keeps the results that the literal test already decides.
  const float left = (v[0] - v[1]) * (v[2] - v[3]);
  const float right = (v[4] - v[5]) * (v[6] - v[7]);
  const double generous = 8.0 * 0x1p-24 * (std::fabs(double(left)) + std::fabs(double(right))) + 0x1p-146;
  if (std::isfinite(literal) && std::fabs(literal) >= kNearZero && std::fabs(double(literal)) > generous) {
    EXPECT_TRUE(kept) << "literal " << literal << " replaced by " << decided;
  }
  return kept;
}

void CheckInCircle(Point a, Point b, Point c, Point x) {
  const int reference = ReferenceInCircle(a, b, c, x);
  EXPECT_EQ(ExactSignInCircleDeterminant(a.x, a.y, b.x, b.y, c.x, c.y, x.x, x.y), reference)
      << a.x << "," << a.y << " " << b.x << "," << b.y << " " << c.x << "," << c.y << " " << x.x << "," << x.y;
  EXPECT_EQ(SignInCircleDeterminant(a.x, a.y, b.x, b.y, c.x, c.y, x.x, x.y), reference)
      << a.x << "," << a.y << " " << b.x << "," << b.y << " " << c.x << "," << c.y << " " << x.x << "," << x.y;
  EXPECT_EQ(StrictlyInsideCircumcircle(a.x, a.y, b.x, b.y, c.x, c.y, x.x, x.y), ReferenceStrictlyInside(a, b, c, x))
      << a.x << "," << a.y << " " << b.x << "," << b.y << " " << c.x << "," << c.y << " " << x.x << "," << x.y;
}

// --- Side test tables --------------------------------------------------------

struct SideCase {
  const char* name;
  Point a, b, p;
  int expected;  // sign of Side(A, B, P): +1 right of A->B, -1 left, 0 on the line
};

TEST(DecideDifferenceOfProducts, SideTestTable) {
  const float d = kSubnormal;
  const SideCase cases[] = {
      {"diagonal run", {0, 0}, {1, 1}, {2, 2}, 0},
      {"horizontal run", {0, 0}, {1, 0}, {2, 0}, 0},
      {"left of the x axis", {0, 0}, {1, 0}, {0.5f, 1}, -1},
      {"right of the x axis", {0, 0}, {1, 0}, {0.5f, -1}, 1},
      {"run at 1e6", {1e6f, 1e6f}, {1e6f + 1, 1e6f + 2}, {1e6f + 2, 1e6f + 4}, 0},
      {"run at 1e7", {1e7f, 3e7f}, {1e7f + 2, 3e7f + 6}, {1e7f + 4, 3e7f + 12}, 0},
      {"one float step off a run at 1e7", {1e7f, 3e7f}, {1e7f + 2, 3e7f + 6}, {1e7f + 4, 3e7f + 14}, -1},
      {"subnormal run", {0, 0}, {3 * d, 3 * d}, {5 * d, 5 * d}, 0},
      {"subnormal left turn", {0, 0}, {3 * d, 3 * d}, {5 * d, 6 * d}, -1},
      {"subnormal right turn", {0, 0}, {3 * d, 3 * d}, {6 * d, 5 * d}, 1},
      {"tiny but normal", {1e-30f, 1e-30f}, {2e-30f, 2e-30f}, {3e-30f, 3.0000002e-30f}, -1},
      {"huge run, one product", {0, 0}, {1e30f, 1}, {2e30f, 2}, 0},
      {"huge, overflowing product", {0, 0}, {1e30f, 1e30f}, {1e30f, 0}, 1},
      {"huge, overflowing product mirrored", {0, 0}, {1e30f, 1e30f}, {0, 1e30f}, -1},
      {"largest floats, overflowing product", {0, 0}, {kLargest, kLargest}, {kLargest, 0}, 1},
      {"mixed magnitudes", {1e-30f, 0}, {1e30f, 1}, {1e-30f, 1e-20f}, -1},
      {"mixed magnitudes on the line", {0, 0}, {0x1p100f, 0x1p-100f}, {0x1p101f, 0x1p-99f}, 0},
  };
  for (const SideCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ReferenceSide(c.a, c.b, c.p), c.expected);
    EXPECT_EQ(CallerSign(DecideSide(c.a, c.b, c.p)), c.expected);
  }
}

TEST(DecideDifferenceOfProducts, KeepsClearLiteralValues) {
  // Well-conditioned side tests return the literal float32 value bit for bit.
  const SideCase cases[] = {
      {"left", {0, 0}, {1, 0}, {0.5f, 1}, -1},
      {"right", {0.1f, 0.2f}, {3.7f, -1.3f}, {2.0f, -5.0f}, 1},
      {"far out", {1e6f, 1e6f}, {1e6f + 100, 1e6f}, {1e6f + 50, 1e6f + 0.5f}, -1},
      {"small scale", {1e-6f, 0}, {3e-6f, 1e-6f}, {2e-6f, -1e-6f}, 1},
  };
  for (const SideCase& c : cases) {
    SCOPED_TRACE(c.name);
    const float literal = LiteralSide(c.a, c.b, c.p);
    ASSERT_EQ(CallerSign(literal), c.expected);
    EXPECT_TRUE(SameBits(DecideSide(c.a, c.b, c.p), literal));
  }
}

TEST(DecideDifferenceOfProducts, NonFiniteKeepsTheLiteralValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const ProductInputs cases[] = {
      {{nan, 0, 1, 0, 0, 0, 0, 0}},
      {{0, 0, 1, 0, 0, 0, 0, nan}},
      {{kInfinity, 0, 1, 0, 0, 0, 0, 0}},
      {{kInfinity, 0, 0, 0, 0, 0, 0, 0}},
      {{1, 0, 1, 0, -kInfinity, 0, 1, 0}},
      {{kInfinity, 0, 1, 0, kInfinity, 0, 1, 0}},
  };
  for (const ProductInputs& in : cases) {
    const float* v = in.v;
    const float literal = LiteralDifferenceOfProducts(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    const float decided = DecideDifferenceOfProducts(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    ASSERT_FALSE(std::isfinite(literal));
    EXPECT_TRUE(SameBits(decided, literal)) << literal << " " << decided;
  }
}

TEST(DecideDifferenceOfProducts, OverflowFromFiniteInputs) {
  // One product overflows: the infinite value is not trusted, the exact sign
  // decides (here it agrees with the infinity's sign).
  EXPECT_EQ(DecideDifferenceOfProducts(kLargest, -kLargest, 2, 0, 1, 0, 1, 0), 1.0f);
  // Both products overflow to the same infinity: the float value is NaN, but
  // the inputs are finite, so the exact sign decides (collinear: zero).
  EXPECT_TRUE(std::isnan(LiteralDifferenceOfProducts(1e30f, 0, 2e30f, 1e30f, 1e30f, 0, 2e30f, 1e30f)));
  EXPECT_EQ(DecideSide({0, 0}, {1e30f, 1e30f}, {2e30f, 2e30f}), 0.0f);
  EXPECT_EQ(ReferenceSide({0, 0}, {1e30f, 1e30f}, {2e30f, 2e30f}), 0);
}

TEST(ExactSignDifferenceOfProducts, ExtremeMagnitudes) {
  const float d = kSubnormal;
  struct Case {
    ProductInputs in;
    int expected;
  };
  const Case cases[] = {
      {{{kLargest, -kLargest, kLargest, -kLargest, kLargest, -kLargest, kLargest, -kLargest}}, 0},
      {{{kLargest, -kLargest, kLargest, -kLargest, kLargest, -kLargest, kLargest, -0x1.fffffcp127f}}, 1},
      {{{d, 0, d, 0, 0, 0, 0, 0}}, 1},
      {{{d, 0, d, 0, d, -d, d, 0}}, -1},
      {{{1e30f, 1e-30f, 1e30f, 1e-30f, 1e30f, 0, 1e30f, 0}}, -1},
      {{{1e30f, -1e-30f, 1e30f, -1e-30f, 1e30f, 0, 1e30f, 0}}, 1},
      {{{1, d, 1, d, 1, 0, 1, 2 * d}}, 1},
  };
  for (const Case& c : cases) {
    const float* v = c.in.v;
    ASSERT_EQ(ReferenceSignDifferenceOfProducts(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]), c.expected);
    EXPECT_EQ(ExactSignDifferenceOfProducts(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]), c.expected);
    CheckDifferenceOfProducts(c.in);
  }
}

// --- Searches for real failures of the literal side test ---------------------

// Exactly collinear triples whose float differences round: points
// (q * s, p * s) on the line y = (p / q) x with s of very different sizes.
TEST(DecideDifferenceOfProducts, ExactlyCollinearRunsWhereTheLiteralValueIsNotZero) {
  std::mt19937_64 random(11);
  std::uniform_int_distribution<int> slope(1, 31);
  std::uniform_int_distribution<int> mantissa(1, 1 << 18);
  std::uniform_int_distribution<int> exponent(-40, 20);
  int collinear = 0;
  int literalWrong = 0;
  for (int trial = 0; trial < 200000; ++trial) {
    const int p = slope(random) | 1, q = slope(random) | 1;
    Point pts[3];
    for (Point& pt : pts) {
      const float s = std::ldexp(float(mantissa(random)), exponent(random));
      pt = {float(q) * s, float(p) * s};
    }
    ASSERT_EQ(ReferenceSide(pts[0], pts[1], pts[2]), 0);  // every coordinate is exact
    ++collinear;
    if (CallerSign(LiteralSide(pts[0], pts[1], pts[2])) != 0) ++literalWrong;
    EXPECT_EQ(DecideSide(pts[0], pts[1], pts[2]), 0.0f);
  }
  EXPECT_GT(collinear, 100000);
  // The literal test calls a sizeable share of these exact runs a turn.
  EXPECT_GT(literalWrong, 1000) << "of " << collinear;
}

// Points on y = x * 0.1f: nearly collinear, and float rounding often gives the
// literal side value the wrong sign, or zero for a real turn. Brute force over
// all triples of a run; far from the origin the literal values happen to come
// out right in sign, but they still miss real turns.
TEST(DecideDifferenceOfProducts, PointsOnATenthSlopeLine) {
  struct RunCase {
    float start;
    float step;
    bool literalHasOppositeSigns;
  };
  const RunCase runs[] = {{0.0f, 0.37f, true}, {0.3f, 0.1f, true}, {10.0f, 3.3f, true}, {1000.0f, 3.3f, false}};
  for (const RunCase& r : runs) {
    SCOPED_TRACE(r.start);
    std::vector<Point> run;
    for (int i = 0; i < 60; ++i) {
      const float x = r.start + float(i) * r.step;
      run.push_back({x, x * 0.1f});
    }
    int literalOppositeSign = 0;
    int literalFalseZero = 0;
    for (const Point& a : run) {
      for (const Point& b : run) {
        for (const Point& c : run) {
          const int reference = ReferenceSide(a, b, c);
          const int literal = CallerSign(LiteralSide(a, b, c));
          if (literal * reference < 0) ++literalOppositeSign;
          if (literal == 0 && reference != 0) ++literalFalseZero;
          ASSERT_EQ(CallerSign(DecideSide(a, b, c)), reference)
              << a.x << "," << a.y << " " << b.x << "," << b.y << " " << c.x << "," << c.y;
        }
      }
    }
    EXPECT_GT(literalFalseZero, 0);
    EXPECT_EQ(literalOppositeSign > 0, r.literalHasOppositeSigns) << literalOppositeSign;
  }
}

// --- In-circle tables ---------------------------------------------------------

struct InCircleCase {
  const char* name;
  Point a, b, c, x;
  bool inside;
};

TEST(StrictlyInsideCircumcircle, Table) {
  const float d = 0x1p-140f;
  const float r = 1e30f;
  const float big = 3e38f;
  const InCircleCase cases[] = {
      {"square corner", {0, 0}, {1, 0}, {1, 1}, {0, 1}, false},
      {"square corner, clockwise", {0, 0}, {0, 1}, {1, 1}, {1, 0}, false},
      {"square centre", {0, 0}, {1, 0}, {1, 1}, {0.5f, 0.5f}, true},
      {"square centre, clockwise", {0, 0}, {0, 1}, {1, 1}, {0.5f, 0.5f}, true},
      {"outside the square's circle", {0, 0}, {1, 0}, {1, 1}, {2, 2}, false},
      {"X on a vertex", {0, 0}, {1, 0}, {1, 1}, {1, 0}, false},
      {"collinear A B C", {0, 0}, {1, 1}, {2, 2}, {0, 1}, false},
      {"collinear A B C, X on the line", {0, 0}, {1, 1}, {2, 2}, {3, 3}, false},
      {"unit circle at 1000", {1001, 1000}, {1000, 1001}, {999, 1000}, {1000, 999}, false},
      {"just inside the unit circle at 1000", {1001, 1000}, {1000, 1001}, {999, 1000},
       {1000, std::nextafter(999.0f, 1000.0f)}, true},
      {"just outside the unit circle at 1000", {1001, 1000}, {1000, 1001}, {999, 1000},
       {1000, std::nextafter(999.0f, 0.0f)}, false},
      {"radius 5 at 1e6", {1e6f + 3, 1e6f + 4}, {1e6f - 4, 1e6f + 3}, {1e6f - 5, 1e6f}, {1e6f + 4, 1e6f - 3}, false},
      {"radius 5 at 1e6, inside", {1e6f + 3, 1e6f + 4}, {1e6f - 4, 1e6f + 3}, {1e6f - 5, 1e6f},
       {1e6f + 4, 1e6f - 2.9375f}, true},
      {"radius 25 at 1e7", {1e7f + 7, 1e7f + 24}, {1e7f - 15, 1e7f + 20}, {1e7f - 24, 1e7f - 7},
       {1e7f + 20, 1e7f - 15}, false},
      {"radius 25 at 1e7, one step out", {1e7f + 7, 1e7f + 24}, {1e7f - 15, 1e7f + 20}, {1e7f - 24, 1e7f - 7},
       {1e7f + 21, 1e7f - 15}, false},
      {"radius 25 at 1e7, one step in", {1e7f + 7, 1e7f + 24}, {1e7f - 15, 1e7f + 20}, {1e7f - 24, 1e7f - 7},
       {1e7f + 19, 1e7f - 15}, true},
      {"subnormal square corner", {0, 0}, {3 * d, 0}, {3 * d, 3 * d}, {0, 3 * d}, false},
      {"subnormal square centre", {0, 0}, {4 * d, 0}, {4 * d, 4 * d}, {2 * d, 2 * d}, true},
      {"huge cocircular", {r, 0}, {0, r}, {-r, 0}, {0, -r}, false},
      {"huge circle, tiny X", {r, 0}, {0, r}, {-r, 0}, {1e-30f, 1e-30f}, true},
      {"largest floats, square corner", {-big, -big}, {big, -big}, {big, big}, {-big, big}, false},
      {"largest floats, centre", {-big, -big}, {big, -big}, {big, big}, {0, 0}, true},
      {"mixed magnitudes", {1e-30f, 0}, {0, 1e-30f}, {-1e-30f, 0}, {1e30f, 1e30f}, false},
      // X so far from a small or thin triangle that the orientation taken
      // relative to X is not clear of its bound; the one relative to A is.
      {"small triangle, X far away", {0, 0}, {1e-3f, 0}, {0, 1e-3f}, {1e12f, 1e12f}, false},
      {"nearly collinear, X deep inside the huge circle", {0, 0}, {1, 0}, {2, 0x1p-40f}, {0.5f, 5e11f}, true},
      {"nearly collinear, clockwise, X deep inside", {0, 0}, {2, 0x1p-40f}, {1, 0}, {0.5f, 5e11f}, true},
      {"nearly collinear, X beyond the huge circle", {0, 0}, {1, 0}, {2, 0x1p-40f}, {0.5f, 3e12f}, false},
  };
  for (const InCircleCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ReferenceStrictlyInside(c.a, c.b, c.c, c.x), c.inside);
    EXPECT_EQ(StrictlyInsideCircumcircle(c.a.x, c.a.y, c.b.x, c.b.y, c.c.x, c.c.y, c.x.x, c.x.y), c.inside);
    CheckInCircle(c.a, c.b, c.c, c.x);
  }
}

TEST(StrictlyInsideCircumcircle, NonFiniteInputIsNeverInside) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float values[] = {nan, kInfinity, -kInfinity};
  // X inside when all are finite; both orientations, and points sharing
  // coordinates, where an infinity meets a zero difference.
  const float bases[][8] = {{0, 0, 1, 0, 0, 1, 0.25f, 0.25f},
                            {0, 0, 0, 1, 1, 0, 0.25f, 0.25f},
                            {3, 3, 3, 5, 5, 3, 3, 4},
                            {-2, 7, 2, 7, 0, 9, 0, 7.5f}};
  for (const auto& base : bases) {
    for (const float bad : values) {
      for (int slot = 0; slot < 8; ++slot) {
        for (int second = -1; second < 8; ++second) {  // -1: one bad input only
          float v[8];
          std::copy(std::begin(base), std::end(base), v);
          v[slot] = bad;
          if (second >= 0) v[second] = bad;
          EXPECT_FALSE(StrictlyInsideCircumcircle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]))
              << "slots " << slot << ", " << second << " of base " << base[0] << "," << base[1];
        }
      }
    }
    ASSERT_TRUE(StrictlyInsideCircumcircle(base[0], base[1], base[2], base[3], base[4], base[5], base[6], base[7]));
  }
}

// Exactly cocircular lattice points (radius 5 and 25) around centres far
// from the origin: the literal float test calls some of these edges illegal,
// the exact predicate never does.
TEST(StrictlyInsideCircumcircle, CocircularPointsFoolTheLiteralTestOnly) {
  std::vector<Point> offsets;
  for (const int radius : {5, 25}) {
    offsets.clear();
    for (int x = -radius; x <= radius; ++x) {
      for (int y = -radius; y <= radius; ++y) {
        if (x * x + y * y == radius * radius) offsets.push_back({float(x), float(y)});
      }
    }
    int literalIllegal = 0;
    for (const float centre : {0.0f, 1000.0f, 4096.0f, 1e5f}) {
      for (size_t i = 0; i < offsets.size(); ++i) {
        for (size_t j = 0; j < offsets.size(); ++j) {
          for (size_t k = 0; k < offsets.size(); ++k) {
            for (size_t l = 0; l < offsets.size(); ++l) {
              if (i == j || i == k || i == l || j == k || j == l || k == l) continue;
              const Point a{centre + offsets[i].x, centre + offsets[i].y};
              const Point b{centre + offsets[j].x, centre + offsets[j].y};
              const Point c{centre + offsets[k].x, centre + offsets[k].y};
              const Point x{centre + offsets[l].x, centre + offsets[l].y};
              ASSERT_EQ(ReferenceInCircle(a, b, c, x), 0);
              if (LiteralInCircleTest(a, b, c, x)) ++literalIllegal;
              ASSERT_FALSE(StrictlyInsideCircumcircle(a.x, a.y, b.x, b.y, c.x, c.y, x.x, x.y));
              ASSERT_EQ(SignInCircleDeterminant(a.x, a.y, b.x, b.y, c.x, c.y, x.x, x.y), 0);
            }
          }
        }
      }
    }
    EXPECT_GT(literalIllegal, 0) << "radius " << radius;
  }
}

// --- Randomized comparison against the reference ------------------------------

float RandomFiniteBits(std::mt19937_64& random) {
  for (;;) {
    const float value = std::bit_cast<float>(uint32_t(random()));
    if (std::isfinite(value)) return value;
  }
}

// Any sign, any exponent from subnormal to the largest.
float RandomMagnitude(std::mt19937_64& random) {
  std::uniform_int_distribution<int> exponent(-149, 127);
  std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
  const float value = std::ldexp(mantissa(random), exponent(random));
  return (random() & 1) ? -value : value;
}

float NudgeUlps(float value, int steps) {
  for (int i = 0; i < steps; ++i) value = std::nextafter(value, kInfinity);
  for (int i = 0; i > steps; --i) value = std::nextafter(value, -kInfinity);
  return value;
}

// A point on segment a-b rounded to float, then moved a few float steps.
Point NearlyOnLine(std::mt19937_64& random, Point a, Point b) {
  std::uniform_real_distribution<double> t(-2.0, 3.0);
  std::uniform_int_distribution<int> steps(-3, 3);
  const double s = t(random);
  const float x = float(double(a.x) + s * (double(b.x) - double(a.x)));
  const float y = float(double(a.y) + s * (double(b.y) - double(a.y)));
  return {NudgeUlps(x, steps(random)), NudgeUlps(y, steps(random))};
}

enum class Spread { Bits, Magnitudes, Unit, Far, Grid, NearlyCollinear, Subnormal };

Point RandomPoint(std::mt19937_64& random, Spread spread, float offset) {
  switch (spread) {
    case Spread::Bits:
      return {RandomFiniteBits(random), RandomFiniteBits(random)};
    case Spread::Magnitudes:
      return {RandomMagnitude(random), RandomMagnitude(random)};
    case Spread::Unit: {
      std::uniform_real_distribution<float> u(-1.0f, 1.0f);
      return {u(random), u(random)};
    }
    case Spread::Far: {
      std::uniform_real_distribution<float> u(-50.0f, 50.0f);
      return {offset + u(random), offset + u(random)};
    }
    case Spread::Grid: {
      std::uniform_int_distribution<int> g(-4, 4);
      return {offset + float(g(random)), offset + float(g(random))};
    }
    case Spread::Subnormal: {
      std::uniform_int_distribution<int> g(-1000, 1000);
      return {float(g(random)) * kSubnormal, float(g(random)) * kSubnormal};
    }
    case Spread::NearlyCollinear:
      break;
  }
  return {0, 0};
}

TEST(DecideDifferenceOfProducts, RandomAgainstReference) {
  std::mt19937_64 random(2024);
  struct Run {
    Spread spread;
    float offset;
  };
  const Run runs[] = {{Spread::Bits, 0},        {Spread::Magnitudes, 0}, {Spread::Unit, 0},
                      {Spread::Far, 1e6f},      {Spread::Far, 1e7f},     {Spread::Grid, 0},
                      {Spread::Grid, 3e6f},     {Spread::Subnormal, 0},  {Spread::NearlyCollinear, 0},
                      {Spread::NearlyCollinear, 1e5f}};
  for (const Run& run : runs) {
    SCOPED_TRACE(int(run.spread));
    SCOPED_TRACE(run.offset);
    int replaced = 0;
    for (int trial = 0; trial < 60000; ++trial) {
      if (run.spread == Spread::NearlyCollinear) {
        const Point a = RandomPoint(random, Spread::Far, run.offset);
        const Point b = RandomPoint(random, Spread::Far, run.offset);
        const Point p = NearlyOnLine(random, a, b);
        if (!CheckDifferenceOfProducts({{b.y, a.y, p.x, b.x, b.x, a.x, p.y, b.y}})) ++replaced;
        // The cross product form of the band comparison, on the same points.
        if (!CheckDifferenceOfProducts({{a.x, p.x, p.y, b.y, a.y, p.y, p.x, b.x}})) ++replaced;
      } else {
        const Point a = RandomPoint(random, run.spread, run.offset);
        const Point b = RandomPoint(random, run.spread, run.offset);
        const Point c = RandomPoint(random, run.spread, run.offset);
        const Point e = RandomPoint(random, run.spread, run.offset);
        if (!CheckDifferenceOfProducts({{a.x, a.y, b.x, b.y, c.x, c.y, e.x, e.y}})) ++replaced;
      }
      if (::testing::Test::HasFailure()) return;
    }
    RecordProperty("replaced", replaced);
  }
}

Point OnCircle(std::mt19937_64& random, double cx, double cy, double radius) {
  std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
  const double t = angle(random);
  return {float(cx + radius * std::cos(t)), float(cy + radius * std::sin(t))};
}

TEST(SignInCircleDeterminant, RandomAgainstReference) {
  std::mt19937_64 random(77);
  const Spread spreads[] = {Spread::Bits, Spread::Magnitudes, Spread::Unit, Spread::Grid, Spread::Subnormal};
  for (const Spread spread : spreads) {
    SCOPED_TRACE(int(spread));
    for (int trial = 0; trial < 20000; ++trial) {
      CheckInCircle(RandomPoint(random, spread, 0), RandomPoint(random, spread, 0), RandomPoint(random, spread, 0),
                    RandomPoint(random, spread, 0));
      if (::testing::Test::HasFailure()) return;
    }
  }
  // Nearly cocircular: four points on one circle rounded to float, some moved
  // a float step, around centres near and far from the origin.
  std::uniform_int_distribution<int> steps(-1, 1);
  for (const double centre : {0.0, 1000.0, 1e6, 1e7, -3e4}) {
    for (const double radius : {1e-3, 1.0, 50.0}) {
      SCOPED_TRACE(centre);
      SCOPED_TRACE(radius);
      for (int trial = 0; trial < 4000; ++trial) {
        Point p[4];
        for (Point& q : p) q = OnCircle(random, centre, centre * 0.5, radius);
        p[3].x = NudgeUlps(p[3].x, steps(random));
        CheckInCircle(p[0], p[1], p[2], p[3]);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  // Corners of an axis-parallel rectangle are cocircular whatever its sides:
  // with sides of mixed magnitudes nothing in the determinant is exact in
  // double. One corner is sometimes moved a float step off the circle.
  std::uniform_int_distribution<int> corner(0, 3);
  for (int trial = 0; trial < 40000; ++trial) {
    const float x1 = RandomMagnitude(random), x2 = RandomMagnitude(random);
    const float y1 = RandomMagnitude(random), y2 = RandomMagnitude(random);
    Point p[4] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
    std::shuffle(p, p + 4, random);
    Point& moved = p[corner(random)];
    moved.y = NudgeUlps(moved.y, steps(random));
    CheckInCircle(p[0], p[1], p[2], p[3]);
    if (::testing::Test::HasFailure()) return;
  }
  // A, B, C exactly collinear with coordinates of mixed magnitudes (points
  // (q s, p s) on y = (p / q) x), sometimes moved a float step: the
  // orientation decides alone.
  std::uniform_int_distribution<int> slope(1, 31);
  std::uniform_int_distribution<int> mantissa(1, 1 << 18);
  std::uniform_int_distribution<int> exponent(-120, 100);
  for (int trial = 0; trial < 40000; ++trial) {
    const float p = float(slope(random)), q = float(slope(random));
    Point line[3];
    for (Point& pt : line) {
      const float s = std::ldexp(float(mantissa(random)), exponent(random));
      pt = {q * s, p * s};
    }
    if (trial % 2 == 1) {
      Point& moved = line[corner(random) % 3];
      moved.x = NudgeUlps(moved.x, steps(random));
    }
    CheckInCircle(line[0], line[1], line[2], RandomPoint(random, Spread::Magnitudes, 0));
    if (::testing::Test::HasFailure()) return;
  }
  // Three nearly collinear points: orientation near zero.
  for (int trial = 0; trial < 20000; ++trial) {
    const Point a = RandomPoint(random, Spread::Far, 1e4f);
    const Point b = RandomPoint(random, Spread::Far, 1e4f);
    CheckInCircle(a, b, NearlyOnLine(random, a, b), RandomPoint(random, Spread::Far, 1e4f));
    if (::testing::Test::HasFailure()) return;
  }
}

// --- The two exact forms of the in-circle sign -------------------------------
// The fixed-point form must answer exactly when its inputs fit and give the
// expansion form's sign whenever it answers; the expansion form is checked
// against the GMP reference on a sample of the same inputs.

// Whether the fixed-point form must answer: with u the least exponent of a
// lowest set bit among the nonzero inputs, every input below 2^(u + 62)
// (checked on the bound 2^(exponent + 1) of each float, as the fast form
// does) and every difference to X at most 2^30 units.
bool ShouldFitFixedPoint(Point a, Point b, Point c, Point x) {
  const float v[8] = {a.x, a.y, b.x, b.y, c.x, c.y, x.x, x.y};
  int unit = std::numeric_limits<int>::max();
  int top = std::numeric_limits<int>::min();
  for (const float value : v) {
    if (!std::isfinite(value)) return false;
    int exponent;
    std::frexp(value, &exponent);  // |value| < 2^exponent
    top = std::max(top, value == 0.0f ? -126 : std::max(exponent, -125) - 1);
    if (value == 0.0f) continue;
    const mpz_class scaled = Scaled(value);
    unit = std::min(unit, int(mpz_scan1(scaled.get_mpz_t(), 0)) - 149);
  }
  if (unit == std::numeric_limits<int>::max()) return true;
  if (top - unit > 61) return false;
  const mpz_class limit = mpz_class(1) << (30 + unit + 149);
  for (int i = 0; i < 6; ++i) {
    const mpz_class difference = Scaled(v[i]) - Scaled(v[6 + i % 2]);
    if (abs(difference) > limit) return false;
  }
  return true;
}

struct ExactFormTally {
  long answered = 0;
  long fellBack = 0;
};

// Both forms on one question; every 64th question (and every one on the
// fit boundary) is also checked against the reference.
void CheckExactForms(Point a, Point b, Point c, Point x, bool withReference, ExactFormTally* tally) {
  int fixedSign = 7;
  const bool answered = FixedPointSignInCircleDeterminant(a.x, a.y, b.x, b.y, c.x, c.y, x.x, x.y, &fixedSign);
  const int expansionSign = ExpansionSignInCircleDeterminant(a.x, a.y, b.x, b.y, c.x, c.y, x.x, x.y);
  const int exactSign = ExactSignInCircleDeterminant(a.x, a.y, b.x, b.y, c.x, c.y, x.x, x.y);
  if (answered) {
    ++tally->answered;
    ASSERT_EQ(fixedSign, expansionSign) << a.x << "," << a.y << " " << b.x << "," << b.y << " " << c.x << ","
                                        << c.y << " " << x.x << "," << x.y;
  } else {
    ++tally->fellBack;
    ASSERT_EQ(fixedSign, 7) << "a declined question must leave the sign alone";
  }
  ASSERT_EQ(exactSign, expansionSign);
  if (withReference) {
    ASSERT_EQ(answered, ShouldFitFixedPoint(a, b, c, x)) << a.x << "," << a.y << " " << b.x << "," << b.y << " "
                                                         << c.x << "," << c.y << " " << x.x << "," << x.y;
    ASSERT_EQ(expansionSign, ReferenceInCircle(a, b, c, x));
  }
}

// A pseudo-random float with its exponent within [low, high] (clamped to the
// finite floats' range, subnormals rounded), any sign.
float RandomInExponents(std::mt19937_64& random, int low, int high) {
  std::uniform_int_distribution<int> exponent(std::max(low, -149), std::min(high, 127));
  std::uniform_int_distribution<uint32_t> mantissa(0, (1u << 24) - 1);
  const float value = std::ldexp(float(mantissa(random) | (1u << 23)), exponent(random) - 23);
  return (random() & 1) ? -value : value;
}

TEST(ExactInCircleForms, FixedPointAgreesWithExpansionsOnManyInputs) {
  std::mt19937_64 random(1313);
  std::uniform_int_distribution<int> steps(-1, 1);
  std::uniform_int_distribution<int> corner(0, 3);
  ExactFormTally tally;
  long question = 0;
  const auto check = [&](Point a, Point b, Point c, Point x) {
    CheckExactForms(a, b, c, x, question++ % 64 == 0, &tally);
  };
  // Points on circles rounded to float, one sometimes moved a float step,
  // around centres near and far from the origin, radii tiny to large.
  for (const double centre : {0.0, 3.0, 1000.0, -3e4, 1e6, 1e7}) {
    for (const double radius : {1e-6, 1e-3, 1.0, 50.0, 4000.0}) {
      for (int trial = 0; trial < 40000; ++trial) {
        Point p[4];
        for (Point& q : p) q = OnCircle(random, centre, centre * 0.5, radius);
        p[3].x = NudgeUlps(p[3].x, steps(random));
        check(p[0], p[1], p[2], p[3]);
        if (HasFatalFailure()) return;
      }
    }
  }
  // Corners of axis-parallel rectangles (exactly cocircular), shuffled, one
  // corner sometimes moved a step: sides from grid units to mixed exponents.
  for (const int spread : {0, 8, 40, 300}) {
    for (int trial = 0; trial < 200000; ++trial) {
      const float x1 = RandomInExponents(random, -spread / 2 - 4, spread / 2 + 4);
      const float x2 = RandomInExponents(random, -spread / 2 - 4, spread / 2 + 4);
      const float y1 = RandomInExponents(random, -spread / 2 - 4, spread / 2 + 4);
      const float y2 = RandomInExponents(random, -spread / 2 - 4, spread / 2 + 4);
      Point p[4] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
      std::shuffle(p, p + 4, random);
      Point& moved = p[corner(random)];
      moved.y = NudgeUlps(moved.y, steps(random));
      check(p[0], p[1], p[2], p[3]);
      if (HasFatalFailure()) return;
    }
  }
  // Grid points (many cocircular quadruples), small and offset far away,
  // and scaled by powers of two down to subnormals and up to huge values.
  for (const float scale : {1.0f, 0.125f, 0x1p-140f, 0x1p-149f, 0x1p100f}) {
    for (const float offset : {0.0f, 1024.0f, 3e6f}) {
      std::uniform_int_distribution<int> g(-6, 6);
      for (int trial = 0; trial < 100000; ++trial) {
        Point p[4];
        for (Point& q : p) q = {(offset + float(g(random))) * scale, (offset + float(g(random))) * scale};
        check(p[0], p[1], p[2], p[3]);
        if (HasFatalFailure()) return;
      }
    }
  }
  // Uniform coordinates, whole-range magnitudes, random bits and subnormals.
  for (const Spread spread : {Spread::Unit, Spread::Magnitudes, Spread::Bits, Spread::Subnormal}) {
    for (int trial = 0; trial < 100000; ++trial) {
      check(RandomPoint(random, spread, 0), RandomPoint(random, spread, 0), RandomPoint(random, spread, 0),
            RandomPoint(random, spread, 0));
      if (HasFatalFailure()) return;
    }
  }
  // Both forms must have had plenty of questions.
  EXPECT_GT(tally.answered, 1000000);
  EXPECT_GT(tally.fellBack, 100000);
  RecordProperty("answered", int(tally.answered));
  RecordProperty("fellBack", int(tally.fellBack));
}

// The limits of the fixed-point form: differences of exactly 2^30 units
// answer, one unit more falls back, whichever coordinate and sign carries
// it; so does a coordinate span of 61 exponents against 62. The largest
// differences make every lift and minor as large as the bound allows.
TEST(ExactInCircleForms, FitBoundary) {
  constexpr float kLimit = 0x1p30f;
  struct Case {
    const char* name;
    Point a, b, c, x;
    bool fits;
  };
  const Case cases[] = {
      {"difference 2^30 in ax", {kLimit, 0}, {0, 1}, {1, 1}, {0, 0}, true},
      {"difference 2^30 + 1 in ax", {kLimit, 0}, {0, 1}, {1, 1}, {-1, 0}, false},
      {"difference -2^30 in cy", {1, 0}, {0, 1}, {1, -kLimit}, {0, 0}, true},
      {"difference -(2^30 + 1) in cy", {1, 0}, {0, 1}, {1, -kLimit}, {0, 1}, false},
      {"difference 2^30 + 1 through X", {1, 0}, {0, 1}, {0, 0}, {-kLimit, 0}, false},
      {"five differences at 2^30", {kLimit, -kLimit}, {-kLimit, -kLimit}, {kLimit, 1}, {0, 0}, true},
      {"multiples of 2^30 count in units of 2^30", {kLimit, 0}, {-kLimit, 0}, {kLimit, 2 * kLimit}, {0, kLimit}, true},
      {"2^30 in units of 2^-149", {0x1p-119f, 0}, {0, 0x1p-149f}, {0x1p-149f, 0}, {0, 0}, true},
      {"2^30 + 1 in units of 2^-149", {0x1p-119f, 0}, {0, 0x1p-149f}, {0x1p-149f, 0}, {-0x1p-149f, 0}, false},
      {"coarse unit: 2^30 units of 2^97", {0x1p127f, 0}, {0, 0x1p97f}, {0x1p97f, 0x1p97f}, {0, 0}, true},
      {"span 61: equal values 2^61 units", {0x1p61f, 1}, {0x1p61f, 0}, {0x1p61f, 2}, {0x1p61f, 3}, true},
      {"span 62: equal values 2^62 units", {0x1p62f, 1}, {0x1p62f, 0}, {0x1p62f, 2}, {0x1p62f, 3}, false},
      {"only zeros", {0, 0}, {0, 0}, {0, -0.0f}, {0, 0}, true},
      {"zeros do not set the unit", {0, 0}, {0x1p100f, 0}, {0, 0x1p100f}, {0x1p100f, 0x1p100f}, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_EQ(ShouldFitFixedPoint(test.a, test.b, test.c, test.x), test.fits) << "the case's own premise";
    ExactFormTally tally;
    CheckExactForms(test.a, test.b, test.c, test.x, true, &tally);
    EXPECT_EQ(tally.answered, test.fits ? 1 : 0);
    // The same question with A, B, C cycled and with the orientation
    // reversed: the same fit and the same or the negated sign.
    CheckExactForms(test.b, test.c, test.a, test.x, true, &tally);
    CheckExactForms(test.b, test.a, test.c, test.x, true, &tally);
    EXPECT_EQ(tally.answered, test.fits ? 3 : 0);
  }
  // Non-finite input never takes the fixed-point form.
  for (const float bad : {kInfinity, -kInfinity, std::numeric_limits<float>::quiet_NaN()}) {
    int sign = 7;
    EXPECT_FALSE(FixedPointSignInCircleDeterminant(0, 0, 1, 0, 0, 1, bad, 0.5f, &sign));
    EXPECT_FALSE(FixedPointSignInCircleDeterminant(bad, 0, 1, 0, 0, 1, 0.5f, 0.5f, &sign));
    EXPECT_EQ(sign, 7);
  }
}

// The in-circle decision made two at a time, side by side: each lane must be
// the decision for its own points, whatever the other lane holds. The pool
// mixes lanes that the estimates decide, nearly cocircular and nearly
// collinear ones that need the further steps, and non-finite ones.
TEST(InsideCircumcircleTwice, EachLaneIsItsOwnDecision) {
  std::mt19937_64 random(91);
  using Question = std::array<Point, 4>;
  std::vector<Question> pool;
  for (const Spread spread : {Spread::Bits, Spread::Magnitudes, Spread::Unit, Spread::Grid, Spread::Subnormal}) {
    for (int trial = 0; trial < 400; ++trial) {
      pool.push_back({RandomPoint(random, spread, 0), RandomPoint(random, spread, 0), RandomPoint(random, spread, 0),
                      RandomPoint(random, spread, 0)});
    }
  }
  std::uniform_int_distribution<int> steps(-1, 1);
  for (const double centre : {0.0, 1000.0, 1e6}) {
    for (int trial = 0; trial < 400; ++trial) {
      Question q;
      for (Point& p : q) p = OnCircle(random, centre, centre * 0.5, 50.0);
      q[3].x = NudgeUlps(q[3].x, steps(random));
      pool.push_back(q);
    }
  }
  for (int trial = 0; trial < 400; ++trial) {
    const Point a = RandomPoint(random, Spread::Far, 1e4f);
    const Point b = RandomPoint(random, Spread::Far, 1e4f);
    pool.push_back({a, b, NearlyOnLine(random, a, b), RandomPoint(random, Spread::Far, 1e4f)});
  }
  // Exactly cocircular lattice points around a far centre.
  pool.push_back({Point{1e7f + 7, 1e7f + 24}, {1e7f - 15, 1e7f + 20}, {1e7f - 24, 1e7f - 7}, {1e7f + 20, 1e7f - 15}});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::uniform_int_distribution<int> coordinate(0, 7);
  const size_t finiteCount = pool.size();
  for (size_t i = 0; i < finiteCount; i += 20) {
    Question q = pool[i];
    float* values = &q[0].x;
    values[coordinate(random)] = (i / 20) % 3 == 0 ? nan : (i / 20) % 3 == 1 ? kInfinity : -kInfinity;
    pool.push_back(q);
  }

  std::vector<bool> expected;
  int inside = 0;
  int cocircular = 0;
  for (const Question& q : pool) {
    const float* v = &q[0].x;
    const bool finite = std::all_of(v, v + 8, [](float value) { return std::isfinite(value); });
    expected.push_back(finite && ReferenceStrictlyInside(q[0], q[1], q[2], q[3]));
    if (expected.back()) ++inside;
    if (finite && ReferenceInCircle(q[0], q[1], q[2], q[3]) == 0) ++cocircular;
  }
  ASSERT_GT(inside, 100);
  ASSERT_GT(cocircular, 10);
  const auto vec = [](Point p) { return Vec2{p.x, p.y}; };
  std::uniform_int_distribution<size_t> any(0, pool.size() - 1);
  for (size_t i = 0; i < pool.size(); ++i) {
    for (const size_t j : {i, (i + 1) % pool.size(), any(random)}) {
      const Question& p = pool[i];
      const Question& q = pool[j];
      bool first = !expected[i];
      bool second = !expected[j];
      InsideCircumcircleTwice(vec(p[0]), vec(p[1]), vec(p[2]), vec(p[3]), vec(q[0]), vec(q[1]), vec(q[2]), vec(q[3]),
                              &first, &second);
      ASSERT_EQ(first, expected[i]) << "questions " << i << " and " << j;
      ASSERT_EQ(second, expected[j]) << "questions " << i << " and " << j;
    }
  }
}

}  // namespace
}  // namespace outlinemesh
