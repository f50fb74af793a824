// The core stage: builds the vertex fans from the sweep's triangles and flips
// every non-constraint edge that fails the in-circle test until none does.
//
// The plain form, top to bottom: every edge i-u of the fans, from its lower
// end, tested and pushed when illegal; then pop an edge, find its two
// triangles, test it again (an earlier flip may have changed them), flip it
// (the edge lo-hi becomes the other diagonal t-u of its quadrilateral), and
// test the quadrilateral's four outer edges, pushing the illegal ones.

#include "triangulation/delaunay_edge_flipping.h"

#include "frame/array_operations.h"
#include "triangulation/adjacency_flips.h"
#include "triangulation/reference_steps.h"
#include "triangulation/robust_predicates.h"
#include "triangulation/stages.h"
#include "triangulation/vertex_fans.h"

namespace outlinemesh {

bool Push(FlipStack* stack, int32_t lower, int32_t upper) {
  if (stack->top + 2 >= stack->slots.length) return false;
  WriteElement<int32_t>(stack->slots, stack->top, lower);
  WriteElement<int32_t>(stack->slots, stack->top + 1, upper);
  stack->top += 2;
  return true;
}

// The points are read in the roles' order, so a missing point reports the
// first one.
bool EdgeIsIllegal(TriangulationState* state, NativeArray points, int32_t lo, int32_t hi, int32_t backward,
                   int32_t forward) {
  state->inCircleDecisions += 1;
  const Vec2 a = ReadElement<Vec2>(points, lo);
  const Vec2 b = ReadElement<Vec2>(points, hi);
  const Vec2 c = ReadElement<Vec2>(points, backward);
  const Vec2 x = ReadElement<Vec2>(points, forward);
  return InCircleTest(a, b, c, x);
}

int32_t FirstPairStartingWith(const CheckedFanSlots& fan, int32_t u) {
  for (int32_t j = 0; j < fan.used; j += 2) {
    if (fan.Read(j) == u) return j;
  }
  return -1;
}

// The pair (c, u) of the fan of i is the triangle (i, c, u), the backward
// triangle of the edge i-u; its forward triangle (i, u, x) is the first pair
// starting with u.
template <typename Slots>
bool PushIllegalEdgesOfFan(TriangulationState* state, NativeArray points, FlipStack* stack, int32_t i,
                           const Slots& fan) {
  for (int32_t t = 1; t < fan.used; t += 2) {
    const int32_t u = fan.Read(t);
    if (u < i) continue;
    if (FindConstraintEdge(state, i, u) >= 0) continue;
    const int32_t c = fan.Read(t - 1);
    const int32_t j = FirstPairStartingWith(fan, u);
    if (j < 0) continue;
    const int32_t x = fan.Read(j + 1);
    if (x < 0) continue;
    if (!EdgeIsIllegal(state, points, i, u, c, x)) continue;
    if (!Push(stack, i, u)) return false;
  }
  return true;
}

template bool PushIllegalEdgesOfFan<CheckedFanSlots>(TriangulationState*, NativeArray, FlipStack*, int32_t,
                                                     const CheckedFanSlots&);
template bool PushIllegalEdgesOfFan<RawFanSlots>(TriangulationState*, NativeArray, FlipStack*, int32_t,
                                                 const RawFanSlots&);

namespace {

// Tests the edge a-b, whose triangle holding b->a has the third vertex
// `apex`, and pushes it when it is illegal. False only when the stack is full.
bool CheckEdge(TriangulationState* state, NativeArray points, FlipStack* stack, int32_t a, int32_t b,
               int32_t apex) {
  const int32_t other = FindApex(state, a, b);
  if (other < 0) return true;  // a hull edge
  const int32_t lo = a < b ? a : b;
  const int32_t hi = a < b ? b : a;
  // The triangle holding a->b is the backward one when a is the upper end.
  const int32_t backward = b < a ? other : apex;
  const int32_t forward = b < a ? apex : other;
  if (FindConstraintEdge(state, lo, hi) >= 0) return true;
  if (!EdgeIsIllegal(state, points, lo, hi, backward, forward)) return true;
  return Push(stack, lo, hi);
}

// Every edge examined once, from its lower end.
bool PushIllegalEdgesPlain(TriangulationState* state, NativeArray points, FlipStack* stack) {
  for (int32_t i = 0; i < state->pointCount; ++i) {
    const VertexFan fan = ReadFan(*state, i);
    if (fan.used < 2) continue;
    if (!PushIllegalEdgesOfFan(state, points, stack, i, CheckedFanSlots{fan.row, fan.used})) return false;
  }
  return true;
}

bool PushIllegalEdges(TriangulationState* state, NativeArray points, FlipStack* stack) {
  return kReferenceSteps ? PushIllegalEdgesPlain(state, points, stack) : PushIllegalEdgesFast(state, points, stack);
}

}  // namespace

// Over every pair (p, q) of the fan: p == hi gives the forward apex q,
// otherwise q == hi gives the backward apex p (the last match counts).
EdgeApexes ApexesInFan(const VertexFan& fan, int32_t hi) {
  EdgeApexes apexes = {-1, -1};
  for (int32_t j = 0; j < fan.used; j += 2) {
    const int32_t p = ReadFanSlot(fan.row, j);
    const int32_t q = ReadFanSlot(fan.row, j + 1);
    if (p == hi) {
      apexes.forward = q;
    } else if (q == hi) {
      apexes.backward = p;
    }
  }
  return apexes;
}

EdgeApexes PlainFanSteps::ScanEdge(const TriangulationState& state, int32_t lo, int32_t hi) {
  const VertexFan fan = ReadFan(state, lo);
  if (fan.used < 2) return EdgeApexes{-1, -1};
  return ApexesInFan(fan, hi);
}

// Replace (lo, hi, t) and (hi, lo, u) by (lo, u, t) and (hi, t, u): the
// edge lo-hi becomes u-t and both triangles keep their orientation.
void PlainFanSteps::Flip(TriangulationState* state, int32_t lo, int32_t hi, const EdgeApexes&) {
  const int32_t t = FindApex(state, lo, hi);
  const int32_t u = FindApex(state, hi, lo);
  RemoveFanPair(state, lo, hi, t);
  RemoveFanPair(state, hi, t, lo);
  RemoveFanPair(state, t, lo, hi);
  RemoveFanPair(state, hi, lo, u);
  RemoveFanPair(state, lo, u, hi);
  RemoveFanPair(state, u, hi, lo);
  AddFanTriangle(state, lo, u, t);
  AddFanTriangle(state, hi, t, u);
}

// The budget (pointCount^2 at the start) stops a run that would not end; it
// is spent after each flip, so the last flip of a budget fails the stage
// even when nothing is left to test.
template <typename FanSteps>
bool FlipUntilLegalWith(TriangulationState* state, NativeArray points, FlipStack* stack, int32_t flipBudget) {
  for (;;) {
    if (stack->top <= 0) return true;
    const int32_t hi = ReadElement<int32_t>(stack->slots, stack->top - 1);
    const int32_t lo = ReadElement<int32_t>(stack->slots, stack->top - 2);
    stack->top -= 2;

    const typename FanSteps::Scan edge = FanSteps::ScanEdge(*state, lo, hi);
    // A hull edge, or one that a later flip has already removed.
    if (edge.forward < 0 || edge.backward < 0) continue;
    const int32_t forward = edge.forward;
    const int32_t backward = edge.backward;
    if (!EdgeIsIllegal(state, points, lo, hi, backward, forward)) continue;

    FanSteps::Flip(state, lo, hi, edge);
    state->flipsMade += 1;

    if (!CheckEdge(state, points, stack, backward, lo, forward)) return false;
    if (!CheckEdge(state, points, stack, lo, forward, backward)) return false;
    if (!CheckEdge(state, points, stack, forward, hi, backward)) return false;
    if (!CheckEdge(state, points, stack, hi, backward, forward)) return false;

    flipBudget -= 1;
    if (flipBudget <= 0) return false;
  }
}

template bool FlipUntilLegalWith<PlainFanSteps>(TriangulationState*, NativeArray, FlipStack*, int32_t);
template bool FlipUntilLegalWith<FastFanSteps>(TriangulationState*, NativeArray, FlipStack*, int32_t);

namespace {

bool FlipUntilLegal(TriangulationState* state, NativeArray points, FlipStack* stack, int32_t flipBudget) {
  return kReferenceSteps ? FlipUntilLegalWith<PlainFanSteps>(state, points, stack, flipBudget)
                         : FlipUntilLegalWith<FastFanSteps>(state, points, stack, flipBudget);
}

// With fewer flips than one per this many triangles, applying the flips to
// the fans as built costs less than writing the fans anew from the form (a
// flip's fan edits cost about four times what writing one triangle does).
constexpr int64_t kTrianglesPerFlipAtMost = 4;

// The flip loop, on the triangle adjacency form where that gives the plain
// loop's decisions (see adjacency_flips.h), else on the fans. A loop that
// the form hands back goes on on the fans from where it stopped. Kept out
// of line, so that the form's record lives in a frame of its own and the
// stage's own frame, whose records' addresses the host sees, is the same
// whichever loop runs.
[[gnu::noinline]] bool FlipEdges(TriangulationState* state, NativeArray points, FlipStack* stack) {
  int32_t flipBudget = WrappingProduct(state->pointCount, state->pointCount);
  AdjacencyFlips flips;
  if (!PrepareAdjacencyFlips(state, points, stack->slots, stack->top, &flips)) {
    return FlipUntilLegal(state, points, stack, flipBudget);
  }
  const AdjacencyFlipOutcome outcome = FlipOnAdjacency(&flips, &stack->top, &flipBudget);
  if (outcome == AdjacencyFlipOutcome::kHandedBack) {
    ApplyFlipsToFans(state, flips);
    return FlipUntilLegal(state, points, stack, flipBudget);
  }
  // After a few flips, their edits on the fans as built are cheaper than
  // writing every triangle anew; either way the fans hold the form's
  // triangles.
  if (flips.flipCount * kTrianglesPerFlipAtMost < state->triangleCount) {
    ApplyFlipsToFans(state, flips);
  } else {
    WriteAdjacencyToFans(flips);
  }
  return outcome == AdjacencyFlipOutcome::kLegal;
}

}  // namespace

bool LegalizeTriangulation(TriangulationState* state, NativeArray points, NativeArray edges) {
  if (state->triangleCount == 0) return false;
  // Pop reads only slots below top, and top grows only by writing the slots
  // it passes, so the stack is never read before it is written: its
  // N x (N + 1) slots stay untouched apart from those in use.
  FlipStack stack;
  stack.slots = AllocateNativeArray(WrappingProduct(state->pointCount, state->pointCount + 1), state->allocator, 4, 4,
                                    kClearedUnread);
  stack.top = 0;
  BuildVertexFans(state, edges, state->edgeCount);
  const bool legal = PushIllegalEdges(state, points, &stack) && FlipEdges(state, points, &stack);
  DisposeNativeArray(&stack.slots);
  return legal;
}

}  // namespace outlinemesh
