// The in-circle decision of the flip stage and the steps its plain form
// (delaunay_edge_flipping.cpp) and fast form (delaunay_edge_flipping_fast.cpp)
// share. LegalizeTriangulation itself is declared with the other stages in
// triangulation/stages.h.
#pragma once

#include "frame/types.h"
#include "triangulation/geometric_tests.h"
#include "triangulation/in_circle_estimates.h"
#include "triangulation/vertex_fans.h"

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

// Vertex pairs (lower, upper) waiting to be tested, two slots per pair.
struct FlipStack {
  NativeArray slots;
  int32_t top;
};

// Pushes the pair; false, with nothing written, when the stack is full (the
// last two slots are never used).
bool Push(FlipStack* stack, int32_t lower, int32_t upper);

// The in-circle decision of the edge lo-hi with backward apex `backward` and
// forward apex `forward`, counted in inCircleDecisions.
bool EdgeIsIllegal(TriangulationState* state, NativeArray points, int32_t lo, int32_t hi, int32_t backward,
                   int32_t forward);

// A fan's slots read through the row's bounds checks.
struct CheckedFanSlots {
  ArraySlice row;
  int32_t used;
  int32_t Read(int32_t index) const { return ReadFanSlot(row, index); }
};

// A fan's slots as raw memory, behind SlotsWithinBounds.
struct RawFanSlots {
  const int32_t* slots;
  int32_t used;
  int32_t Read(int32_t index) const { return slots[index]; }
};

// The first slot of the first pair starting with u, or -1.
int32_t FirstPairStartingWith(const CheckedFanSlots& fan, int32_t u);
inline int32_t FirstPairStartingWith(const RawFanSlots& fan, int32_t u) {
  return FirstPairIndexStartingWith(fan.slots, fan.used, u);
}

// Pushes every illegal edge i-u with u > i of the fan of vertex i. False only
// when the stack is full.
template <typename Slots>
bool PushIllegalEdgesOfFan(TriangulationState* state, NativeArray points, FlipStack* stack, int32_t i,
                           const Slots& fan);

// The apexes of the two triangles at the edge lo-hi as the pop's scan of the
// fan of lo finds them (-1: none): the pair (hi, forward) is the triangle
// (lo, hi, forward) and the pair (backward, hi) the triangle (lo, backward,
// hi).
struct EdgeApexes {
  int32_t forward;
  int32_t backward;
};

// The apexes at the edge lo-hi from the fan of lo, its slots read checked.
EdgeApexes ApexesInFan(const VertexFan& fan, int32_t hi);

// The fast form's pop scan, which also notes where hi sits in the fan of lo
// when it scanned the slots raw, so that the flip's edits need not search
// for it again.
struct ScannedEdge {
  int32_t forward;
  int32_t backward;
  bool scannedRaw;
  PairsAround around;
};

// The fan steps of the flip loop: the plain ones, every access checked, and
// the fast ones, on raw memory behind the gate (vertex_fans_fast.h).
struct PlainFanSteps {
  using Scan = EdgeApexes;
  static Scan ScanEdge(const TriangulationState& state, int32_t lo, int32_t hi);
  static void Flip(TriangulationState* state, int32_t lo, int32_t hi, const Scan& scan);
};
struct FastFanSteps {
  using Scan = ScannedEdge;
  static Scan ScanEdge(const TriangulationState& state, int32_t lo, int32_t hi);
  static void Flip(TriangulationState* state, int32_t lo, int32_t hi, const Scan& scan);
};

// Pops and flips until the stack is empty or the budget is spent; false when
// the budget or the stack runs out.
template <typename FanSteps>
bool FlipUntilLegalWith(TriangulationState* state, NativeArray points, FlipStack* stack, int32_t flipBudget);

// The fast form of the stage's first step (PushIllegalEdges).
bool PushIllegalEdgesFast(TriangulationState* state, NativeArray points, FlipStack* stack);

struct AdjacencyFlips;

// The fans as built, edited by the flips the adjacency form made, as the
// plain loop leaves them after the same flips (see adjacency_flips.h).
void ApplyFlipsToFans(TriangulationState* state, const AdjacencyFlips& flips);

}  // namespace outlinemesh
