// The core stage: builds the vertex fans from the sweep's triangles and flips
// every non-constraint edge that fails the in-circle test until none does.

#include "triangulation/delaunay_edge_flipping.h"

#include "frame/array_operations.h"
#include "triangulation/adjacency_flips.h"
#include "triangulation/reference_steps.h"
#include "triangulation/robust_predicates.h"
#include "triangulation/stages.h"
#include "triangulation/vertex_fans.h"

namespace outlinemesh {

namespace {

// Vertex pairs (lower, upper) waiting to be tested, two slots per pair.
struct FlipStack {
  NativeArray slots;
  int32_t top;
};

// The last two slots are never used: a push fails once top + 2 reaches the
// length.
bool Push(FlipStack* stack, int32_t lower, int32_t upper) {
  if (stack->top + 2 >= stack->slots.length) return false;
  WriteElement<int32_t>(stack->slots, stack->top, lower);
  WriteElement<int32_t>(stack->slots, stack->top + 1, upper);
  stack->top += 2;
  return true;
}

// The edge lo-hi with backward apex c and forward apex x. The points are
// read in the roles' order, so a missing point reports the first one.
bool EdgeIsIllegal(TriangulationState* state, NativeArray points, int32_t lo, int32_t hi, int32_t backward,
                   int32_t forward) {
  state->inCircleDecisions += 1;
  const Vec2 a = ReadElement<Vec2>(points, lo);
  const Vec2 b = ReadElement<Vec2>(points, hi);
  const Vec2 c = ReadElement<Vec2>(points, backward);
  const Vec2 x = ReadElement<Vec2>(points, forward);
  return InCircleTest(a, b, c, x);
}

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

// Every edge examined once, from its lower end: the pair (c, u) of the fan of
// i is the triangle (i, c, u), the backward triangle of the edge i-u.
bool PushIllegalEdges(TriangulationState* state, NativeArray points, FlipStack* stack) {
  for (int32_t i = 0; i < state->pointCount; ++i) {
    const VertexFan fan = ReadFan(*state, i);
    if (fan.used < 2) continue;
    // Slot reads are bounds checks against the row only: with every slot in
    // bounds they cannot fail, and the forward search is one vector scan.
    if (const int32_t* slots = kReferenceSteps ? nullptr : SlotsWithinBounds(fan)) {
      for (int32_t t = 1; t < fan.used; t += 2) {
        const int32_t u = slots[t];
        if (u < i) continue;
        if (FindConstraintEdge(state, i, u) >= 0) continue;
        const int32_t j = FirstPairIndexStartingWith(slots, fan.used, u);
        if (j < 0 || slots[j + 1] < 0) continue;
        if (!EdgeIsIllegal(state, points, i, u, slots[t - 1], slots[j + 1])) continue;
        if (!Push(stack, i, u)) return false;
      }
      continue;
    }
    for (int32_t t = 1; t < fan.used; t += 2) {
      const int32_t u = ReadFanSlot(fan.row, t);
      if (u < i) continue;
      if (FindConstraintEdge(state, i, u) >= 0) continue;
      const int32_t c = ReadFanSlot(fan.row, t - 1);
      // The forward triangle (i, u, x) is the first pair starting with u.
      int32_t x = -1;
      bool found = false;
      for (int32_t j = 0; j < fan.used; j += 2) {
        if (ReadFanSlot(fan.row, j) == u) {
          x = ReadFanSlot(fan.row, j + 1);
          found = true;
          break;
        }
      }
      if (!found || x < 0) continue;
      if (!EdgeIsIllegal(state, points, i, u, c, x)) continue;
      if (!Push(stack, i, u)) return false;
    }
  }
  return true;
}

void RemoveFirstPair(VertexFan* fan, int32_t* slots, int32_t b, int32_t c) {
  if (fan->used < 2) return;
  const int32_t j = FirstPairEqualTo(slots, fan->used, b, c);
  if (j >= 0) RemovePairAt(fan, slots, j);
}

// The fan edits of a flip of lo-hi, as the two apex searches and six pair
// removals of the plain sequence make them, on the records where they lie.
// What a search would find is often known already: the scan at the pop
// noted where hi sits in the fan of lo, the first pair ending with lo in the
// fan of hi is also the first pair (t, lo) there, and the first pair ending
// with hi in the fan of lo is the first pair (u, hi). Only the searches
// whose answer is not known are made. This stands in for the plain sequence
// only while the fan records' checks pass without the host (no access then
// calls it), the four vertices are distinct (no record is edited through two
// names) and lie in bounds, and every fan's slots lie within its row (no
// access can report); otherwise nothing is changed and false is returned.
bool FlipFansInPlace(TriangulationState* state, int32_t lo, int32_t hi, const PairsAround& around) {
  const NativeArray& fans = state->vertexFans;
  if (kReferenceSteps || !ReadPasses(fans.safety) || !WritePasses(fans.safety)) return false;
  if (lo == hi || !WithinBounds(fans, lo) || !WithinBounds(fans, hi)) return false;
  VertexFan* records = ElementsOf<VertexFan>(fans);
  VertexFan& fanLo = records[lo];
  VertexFan& fanHi = records[hi];
  int32_t* slotsLo = SlotsWithinBounds(fanLo);
  int32_t* slotsHi = SlotsWithinBounds(fanHi);
  if (slotsLo == nullptr || slotsHi == nullptr || fanLo.used < 2 || fanHi.used < 2) return false;

  // t = FindApex(lo, hi) and u = FindApex(hi, lo).
  const int32_t tPair = FirstPairIndexEndingWith(slotsHi, fanHi.used, lo);
  const int32_t uPair = around.firstBackwardPair;
  if (tPair < 0 || uPair < 0) return false;
  const int32_t t = slotsHi[tPair];
  const int32_t u = slotsLo[uPair];
  if (t == lo || t == hi || u == lo || u == hi || t == u || !WithinBounds(fans, t) || !WithinBounds(fans, u)) {
    return false;
  }
  VertexFan& fanT = records[t];
  VertexFan& fanU = records[u];
  int32_t* slotsT = SlotsWithinBounds(fanT);
  int32_t* slotsU = SlotsWithinBounds(fanU);
  if (slotsT == nullptr || slotsU == nullptr) return false;

  // RemoveFanPair(lo, hi, t): with one pair starting with hi, that pair or none.
  int32_t removed = -1;
  if (around.forwardPairs == 1) {
    if (slotsLo[around.firstForwardPair + 1] == t) removed = around.firstForwardPair;
  } else if (around.forwardPairs > 1) {
    removed = FirstPairEqualTo(slotsLo, fanLo.used, hi, t);
  }
  // Where the first pair (u, hi) of the fan of lo is after that removal:
  // where it was, unless it was the last pair, which moves into the gap. A
  // second pair (u, hi) in last place would move ahead of the first; such a
  // fan (two triangles holding one directed edge) is left to the plain
  // sequence, before anything has changed.
  int32_t uhPair = uPair;
  if (removed >= 0) {
    const int32_t last = fanLo.used - 2;
    if (uPair != last && slotsLo[last] == u && slotsLo[last + 1] == hi) return false;
    if (uPair == last) uhPair = removed;
    RemovePairAt(&fanLo, slotsLo, removed);
  }
  // RemoveFanPair(hi, t, lo): the pair that gave t.
  RemovePairAt(&fanHi, slotsHi, tPair);
  RemoveFirstPair(&fanT, slotsT, lo, hi);
  RemoveFirstPair(&fanHi, slotsHi, lo, u);
  RemovePairAt(&fanLo, slotsLo, uhPair);  // RemoveFanPair(lo, u, hi)
  RemoveFirstPair(&fanU, slotsU, hi, lo);
  AddFanTriangle(state, lo, u, t);
  AddFanTriangle(state, hi, t, u);
  return true;
}

// Replace (lo, hi, t) and (hi, lo, u) by (lo, u, t) and (hi, t, u): the
// edge lo-hi becomes u-t and both triangles keep their orientation. With
// `around` (the pop's raw scan of the fan of lo) the edits may be made in
// place.
void FlipFans(TriangulationState* state, int32_t lo, int32_t hi, const PairsAround* around) {
  if (around != nullptr && FlipFansInPlace(state, lo, hi, *around)) return;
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

// Pops and flips until the stack is empty. The budget (pointCount^2 at the
// start) stops a run that would not end; it is spent after each flip, so the
// last flip of a budget fails the stage even when nothing is left to test.
bool FlipUntilLegal(TriangulationState* state, NativeArray points, FlipStack* stack, int32_t flipBudget) {
  for (;;) {
    if (stack->top <= 0) return true;
    const int32_t hi = ReadElement<int32_t>(stack->slots, stack->top - 1);
    const int32_t lo = ReadElement<int32_t>(stack->slots, stack->top - 2);
    stack->top -= 2;

    VertexFan copy;
    const VertexFan& fan = *FanRecord(*state, lo, &copy);
    if (fan.used < 2) continue;
    int32_t forward = -1;
    int32_t backward = -1;
    PairsAround around = {-1, -1, -1, 0, -1};
    bool scannedRaw = false;
    if (const int32_t* slots = kReferenceSteps ? nullptr : SlotsWithinBounds(fan)) {
      around = ScanPairsAround(slots, fan.used, hi);
      forward = around.forward;
      backward = around.backward;
      scannedRaw = true;
    } else {
      for (int32_t j = 0; j < fan.used; j += 2) {
        const int32_t p = ReadFanSlot(fan.row, j);
        const int32_t q = ReadFanSlot(fan.row, j + 1);
        if (p == hi) {
          forward = q;
        } else if (q == hi) {
          backward = p;
        }
      }
    }
    // A hull edge, or one that a later flip has already removed.
    if (forward < 0 || backward < 0) continue;
    if (!EdgeIsIllegal(state, points, lo, hi, backward, forward)) continue;

    FlipFans(state, lo, hi, scannedRaw ? &around : nullptr);
    state->flipsMade += 1;

    if (!CheckEdge(state, points, stack, backward, lo, forward)) return false;
    if (!CheckEdge(state, points, stack, lo, forward, backward)) return false;
    if (!CheckEdge(state, points, stack, forward, hi, backward)) return false;
    if (!CheckEdge(state, points, stack, hi, backward, forward)) return false;

    flipBudget -= 1;
    if (flipBudget <= 0) return false;
  }
}

// Each flip the form made, in order, as the plain loop edits the fans: on
// the fans as built (the form's loop never touches them), this leaves them
// as the plain loop would have after the same flips. Only raw memory changes (the form's loop ran only where the fans' checks
// pass without the host), and every flip finds its two triangles, as it did
// in the form.
void ApplyFlipsToFans(TriangulationState* state, const AdjacencyFlips& flips) {
  for (int64_t k = 0; k < flips.flipCount; ++k) {
    const int32_t lo = flips.flips[2 * k];
    const int32_t hi = flips.flips[2 * k + 1];
    const VertexFan& fan = ElementsOf<VertexFan>(state->vertexFans)[lo];
    const int32_t* slots = SlotsWithinBounds(fan);
    const PairsAround around = slots != nullptr ? ScanPairsAround(slots, fan.used, hi) : PairsAround{};
    FlipFans(state, lo, hi, slots != nullptr ? &around : nullptr);
  }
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
