// The in-circle decision of the flip stage. LegalizeTriangulation itself is
// declared with the other stages in triangulation/stages.h.
#pragma once

#include "frame/types.h"
#include "triangulation/geometric_tests.h"
#include "triangulation/in_circle_estimates.h"

namespace outlinemesh {

// The float32 test as the stage has always made it: the circumcentre U of
// A, B, C from absolute coordinates, r = |U - A|, d = |U - X|, illegal when
// r - d > 1e-5. A NaN anywhere (collinear A, B, C) means legal.
[[gnu::always_inline]] inline bool LiteralInCircleTest(Vec2 a, Vec2 b, Vec2 c, Vec2 x) {
  constexpr float kInCircleMargin = 0.00001f;
  const float sA = a.x * a.x + a.y * a.y;
  const float sB = b.x * b.x + b.y * b.y;
  const float sC = c.x * c.x + c.y * c.y;
  const float ux = (sB * (a.y - c.y) + sA * (c.y - b.y) + sC * (b.y - a.y)) /
                   (a.x * (c.y - b.y) + b.x * (a.y - c.y) + c.x * (b.y - a.y)) * 0.5f;
  const float uy = (sA * (c.x - b.x) + sB * (a.x - c.x) + sC * (b.x - a.x)) /
                   (a.y * (c.x - b.x) + b.y * (a.x - c.x) + c.y * (b.x - a.x)) * 0.5f;
  // The builtin is a single square-root instruction here: the library is
  // built without errno, so no libm call can appear.
  const float r = __builtin_sqrtf((ux - a.x) * (ux - a.x) + (uy - a.y) * (uy - a.y));
  const float d = __builtin_sqrtf((ux - x.x) * (ux - x.x) + (uy - x.y) * (uy - x.y));
  return r - d > kInCircleMargin;
}

// True when the edge A-B, with C the apex of its backward triangle and X the
// apex of its forward one, is illegal. The literal test must say so and, in
// the normal build, the exact predicate must confirm that X lies strictly
// inside the circle through A, B, C; nearly cocircular points then cannot
// test illegal both ways, so every flip improves the triangulation.
// Both tests are pure and the edge is illegal only when both say so, so
// either may go first. The exact one is cheaper when it is clear of its error
// bound (no division, no square root), and most edges tested are legal by
// it: the float32 test then never runs. (A build with literal predicates
// lets the float32 test decide alone, so that the two can be compared.)
[[gnu::always_inline]] inline bool InCircleTest(Vec2 a, Vec2 b, Vec2 c, Vec2 x) {
  if constexpr (kLiteralPredicates) return LiteralInCircleTest(a, b, c, x);
  return InsideCircumcircle(a.x, a.y, b.x, b.y, c.x, c.y, x.x, x.y) && LiteralInCircleTest(a, b, c, x);
}

// InCircleTest of points[lo], points[hi], points[backward], points[forward]
// (raw memory), for loops that hold vertex indices.
[[gnu::always_inline]] inline bool InCircleTestOfPoints(const Vec2* points, int32_t lo, int32_t hi,
                                                        int32_t backward, int32_t forward) {
  return InCircleTest(points[lo], points[hi], points[backward], points[forward]);
}

}  // namespace outlinemesh
