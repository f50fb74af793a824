#include "triangulation/adjacency_flips.h"

#include "frame/array_operations.h"
#include "triangulation/delaunay_edge_flipping.h"
#include "triangulation/reference_steps.h"
#include "triangulation/vertex_fans.h"

namespace outlinemesh {

namespace {

constexpr int32_t kLargestVertex = 0xFFFF;
constexpr int32_t kNoHalfEdge = -1;

// The half-edges after and before `e` in its triangle (slots 0, 1, 2 of 4).
constexpr int8_t kNextStep[4] = {1, 1, -2, 0};
constexpr int8_t kPrevStep[4] = {2, -1, -1, 0};
int32_t Next(int32_t e) { return e + kNextStep[e & 3]; }
int32_t Prev(int32_t e) { return e + kPrevStep[e & 3]; }

// A hull edge's -1 shifts to -1 (C++20 shifts are arithmetic), which is
// kNoHalfEdge; every other value is 2t + c with t >= 0.
static_assert((-1 >> 1) == kNoHalfEdge);
int32_t TwinOf(int32_t across) { return across >> 1; }
int32_t Twin(const HalfEdge* h, int32_t e) { return TwinOf(h[e].across); }
// A hull edge (across is -1, the sign bit set) or a constraint edge (the
// low bit set): one test of both bits.
bool HullOrConstraintEdge(int32_t across) { return (static_cast<uint32_t>(across) & 0x80000001u) != 0; }

// Points the twin named by `across` (none for a hull edge) at e over the
// same edge.
void PointBack(HalfEdge* h, int32_t across, int32_t e) {
  if (across < 0) return;
  h[TwinOf(across)].across = e << 1 | (across & 1);
}

bool IsConstraintEdge(const TriangulationState* state, int32_t a, int32_t b) {
  return FindConstraintEdge(state, a < b ? a : b, a < b ? b : a) >= 0;
}

// A half-edge of the edge from-to: from -> to when the triangles around
// `from` hold it, else to -> from; kNoHalfEdge when neither is held.
// Turning one way (to the twin of the half-edge entering `from`) until the
// start comes back or a hull edge stops it, then the other way. Each
// triangle (from, x, y) met is looked at once: turning the first way, the
// vertex y of the half-edge y -> from entering it (the first triangle's x
// too), turning back, the vertex x of its half-edge from -> x. Between them
// these are every neighbour of `from`.
int32_t FindEdgeAround(const AdjacencyFlips& flips, int32_t from, int32_t to) {
  const HalfEdge* h = flips.halfEdges;
  const int32_t start = flips.leaving[from];
  if (start < 0) return kNoHalfEdge;
  if (h[Next(start)].origin == to) return start;
  int32_t g = start;
  for (;;) {
    const int32_t in = Prev(g);
    if (h[in].origin == to) {
      const int32_t twin = Twin(h, in);
      return twin == kNoHalfEdge ? in : twin;
    }
    g = Twin(h, in);
    if (g == start) return kNoHalfEdge;
    if (g == kNoHalfEdge) break;
  }
  // The other way: the half-edge after the twin of g leaves `from` too.
  for (int32_t back = Twin(h, start); back != kNoHalfEdge; back = Twin(h, g)) {
    g = Next(back);
    if (h[Next(g)].origin == to) return g;
  }
  return kNoHalfEdge;
}

// How many triangles turning around v from its leaving half-edge meets.
int64_t TrianglesInFan(const AdjacencyFlips& flips, int32_t v) {
  const HalfEdge* h = flips.halfEdges;
  const int32_t start = flips.leaving[v];
  if (start < 0) return 0;
  int64_t count = 1;
  for (int32_t g = Twin(h, Prev(start)); g != start; g = Twin(h, Prev(g))) {
    if (g == kNoHalfEdge) {
      for (int32_t back = Twin(h, start); back != kNoHalfEdge; back = Twin(h, Next(back))) count += 1;
      return count;
    }
    count += 1;
  }
  return count;
}

// The first matrix entry after everything the fan steps keep in fan matrix
// memory: the fans' own rows (vertices up to the highest triangle vertex),
// the constraint edge set and the compact fan slots.
int64_t FirstUnusedMatrixEntry(const TriangulationState& state, int32_t highestVertex) {
  const int32_t* matrix = static_cast<const int32_t*>(state.fanMatrix.data);
  int64_t end = (static_cast<int64_t>(highestVertex) + 1) * state.fanCapacity;
  if (state.constraintSet != nullptr) {
    const int64_t setEnd = reinterpret_cast<const int32_t*>(state.constraintSet + state.constraintSetMask + 1) - matrix;
    if (setEnd > end) end = setEnd;
  }
  if (state.compactFans != nullptr) {
    const int64_t compactEnd =
        state.compactFans + static_cast<int64_t>(state.compactFanCount) * state.compactFanLength - matrix;
    if (compactEnd > end) end = compactEnd;
  }
  return end;
}

// The edge table's empty slot: all ones, which no edge is.
constexpr uint32_t kNoEdge = ~uint32_t{0};

// The edge counts: buckets per edge table slot, and a count that may not
// grow further (the form is not taken, or its loop hands back, rather than
// let it wrap).
constexpr uint32_t kBucketsPerSlot = 2;
constexpr uint8_t kFullBucket = 0xFF;

uint32_t DirectedEdge(int32_t from, int32_t to) {
  return static_cast<uint32_t>(from) << 16 | static_cast<uint32_t>(to);
}

uint32_t EdgeOf(int32_t a, int32_t b) { return a < b ? DirectedEdge(a, b) : DirectedEdge(b, a); }

// Where an edge's probe starts: the high half of a multiplicative hash.
uint32_t HomeSlot(uint32_t edge, uint32_t mask) {
  return static_cast<uint32_t>((edge * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// The slot holding the edge, or the empty slot that ends its probe. Every
// edge in the table lies in the run of full slots from its home slot.
EdgeSlot* ProbeFor(EdgeSlot* table, uint32_t mask, uint32_t edge) {
  uint32_t i = HomeSlot(edge, mask);
  for (;;) {
    EdgeSlot* slot = &table[i];
    if (slot->edge == edge || slot->edge == kNoEdge) return slot;
    i = (i + 1) & mask;
  }
}

bool Fits(int32_t v, int32_t lowest, int32_t largest) { return v >= 0 && v >= lowest && v <= largest; }

// Writes half-edge e, from -> to, and pairs it with its twin when the
// table holds the edge's first half-edge, which must run the other way (a
// third half-edge of the edge would repeat a direction): false then.
// Otherwise e waits in the table as the edge's first half-edge.
[[gnu::always_inline]] inline bool PairHalfEdge(HalfEdge* h, int32_t* leaving, EdgeSlot* table, uint32_t mask,
                                                uint8_t* counts, uint32_t countMask, int32_t e, int32_t from,
                                                int32_t to) {
  h[e] = HalfEdge{from, -1};
  leaving[from] = e;
  const uint32_t edge = EdgeOf(from, to);
  EdgeSlot* slot = ProbeFor(table, mask, edge);
  if (slot->edge == kNoEdge) {
    *slot = EdgeSlot{edge, e};
    uint8_t& bucket = counts[HomeSlot(edge, countMask)];
    if (bucket == kFullBucket) return false;
    bucket += 1;
    return true;
  }
  const int32_t first = slot->halfEdge;
  if (h[first].across >= 0 || h[first].origin == from) return false;  // two triangles hold from -> to
  h[first].across = e << 1;
  h[e].across = first << 1;
  return true;
}

}  // namespace

bool PrepareAdjacencyFlips(TriangulationState* state, NativeArray points, NativeArray stackSlots, int32_t stackTop,
                           AdjacencyFlips* flips) {
  if (kReferenceSteps) return false;
  const NativeArray& fans = state->vertexFans;
  const NativeArray& edges = state->constraintEdges;
  // The points and constraint edges are only read.
  if (!ReadPasses(points.safety) || !PassesWithoutHost(stackSlots, fans) ||
      (edges.length != 0 && !ReadPasses(edges.safety))) {
    return false;
  }
  // Raw stack slots stand for checked ones only when every slot is in range.
  if (stackSlots.firstIndex > 0 || stackSlots.lastIndex < stackSlots.length - 1) return false;
  const int32_t count = state->triangleCount;
  if (count <= 0 || count > state->triangles.length || state->fanMatrix.data == nullptr) return false;
  const Triangle* triangles = ElementsOf<Triangle>(state->triangles);
  // Every vertex must fit in 16 bits and lie within the points' and the
  // fans' checked ranges: one range, the intersection of the three.
  const int32_t lowest = points.firstIndex > fans.firstIndex ? points.firstIndex : fans.firstIndex;
  int32_t largest = points.lastIndex < fans.lastIndex ? points.lastIndex : fans.lastIndex;
  if (largest > kLargestVertex) largest = kLargestVertex;
  int32_t highest = -1;
  for (int32_t k = 0; k < count; ++k) {
    const Triangle& t = triangles[k];
    if (t.a == t.b || t.b == t.c || t.a == t.c || !Fits(t.a, lowest, largest) ||
        !Fits(t.b, lowest, largest) || !Fits(t.c, lowest, largest)) {
      return false;
    }
    const int32_t top = t.a > t.b ? t.a : t.b;
    if (top > highest) highest = top;
    if (t.c > highest) highest = t.c;
  }

  // The layout from the first unused entry (aligned to 16 bytes; the matrix
  // promises 4): the half-edges, the leaving half-edge of each vertex, the
  // edge table (sixteen slots per triangle and at most three edges: most
  // probes end at the first slot, so their branches are predictable), the
  // edge counts (two one-byte buckets per table slot), then the pushed
  // pairs' half-edges and the list of flips.
  int32_t* matrix = static_cast<int32_t*>(state->fanMatrix.data);
  int64_t start = FirstUnusedMatrixEntry(*state, highest);
  while ((reinterpret_cast<uintptr_t>(matrix + start) & 15) != 0) start += 1;
  const int64_t halfEdgeEntries = 8 * static_cast<int64_t>(count);
  const int64_t leavingEntries = (static_cast<int64_t>(highest) + 4) & ~int64_t{3};
  const int64_t rest = start + halfEdgeEntries + leavingEntries;
  uint32_t slotCount = 16;
  while (slotCount < 16u * static_cast<uint32_t>(count)) slotCount *= 2;
  const uint32_t countMask = kBucketsPerSlot * slotCount - 1;
  const int64_t tableEntries =
      static_cast<int64_t>(slotCount) * 2 + (static_cast<int64_t>(countMask) + 1) / sizeof(int32_t);
  if (rest + tableEntries > state->fanMatrix.length) return false;

  HalfEdge* h = reinterpret_cast<HalfEdge*>(matrix + start);
  int32_t* leaving = matrix + start + halfEdgeEntries;
  EdgeSlot* table = reinterpret_cast<EdgeSlot*>(matrix + rest);
  const uint32_t mask = slotCount - 1;
  FillBytes(table, 0xFF, static_cast<uint64_t>(slotCount) * sizeof(EdgeSlot));
  // Each edge counted once, when it enters the table.
  uint8_t* counts = reinterpret_cast<uint8_t*>(table + slotCount);
  FillBytes(counts, 0, static_cast<uint64_t>(countMask) + 1);
  FillBytes(leaving, 0xFF, static_cast<uint64_t>(highest + 1) * sizeof(int32_t));

  for (int32_t k = 0; k < count; ++k) {
    const Triangle& t = triangles[k];
    if (!PairHalfEdge(h, leaving, table, mask, counts, countMask, 4 * k, t.a, t.b) ||
        !PairHalfEdge(h, leaving, table, mask, counts, countMask, 4 * k + 1, t.b, t.c) ||
        !PairHalfEdge(h, leaving, table, mask, counts, countMask, 4 * k + 2, t.c, t.a)) {
      return false;
    }
    h[4 * k + 3] = HalfEdge{-1, -1};
  }
  // The constraint edges that the triangles hold, flagged on both
  // half-edges of an inner edge (a hull edge is never tested). When every
  // one is held, none can be made: a held constraint edge is never flipped,
  // and a flip never makes an edge that is held already.
  const ConstraintEdge* constraints = ElementsOf<ConstraintEdge>(edges);
  int32_t held = 0;
  for (int32_t c = 0; c < edges.length; ++c) {
    const int32_t lower = constraints[c].lower;
    const int32_t upper = constraints[c].upper;
    if (lower < 0 || lower >= upper || upper > kLargestVertex) continue;
    const EdgeSlot* slot = ProbeFor(table, mask, DirectedEdge(lower, upper));
    if (slot->edge == kNoEdge) continue;
    held += 1;
    const int32_t e = slot->halfEdge;
    if (h[e].across >= 0) {
      h[e].across |= 1;
      h[h[e].across >> 1].across |= 1;
    }
  }
  flips->everyConstraintHeld = held == edges.length;

  flips->state = state;
  flips->points = static_cast<const Vec2*>(points.data);
  flips->stack = static_cast<int32_t*>(stackSlots.data);
  flips->stackLength = stackSlots.length;
  flips->halfEdges = h;
  flips->triangleCount = count;
  flips->leaving = leaving;
  // Every corner is met by turning around its vertex only when each
  // vertex's triangles form one fan.
  int64_t met = 0;
  for (int32_t v = 0; v <= highest; ++v) met += TrianglesInFan(*flips, v);
  if (met != 3 * static_cast<int64_t>(count)) return false;

  flips->edgeCounts = counts;
  flips->countMask = countMask;

  // What is left after the form holds the pushed pairs' half-edges, then
  // the list of flips.
  const int64_t left = state->fanMatrix.length - (rest + tableEntries);
  const int64_t stackPairs = stackSlots.length / 2;
  const int64_t pushRoom = stackPairs < left / 4 ? stackPairs : left / 4;
  flips->pushedEdges = matrix + rest + tableEntries;
  flips->pushRoom = static_cast<int32_t>(pushRoom);
  flips->flips = flips->pushedEdges + 2 * pushRoom;
  flips->flipRoom = (left - 2 * pushRoom) / 2;
  flips->flipCount = 0;
  // The pairs on the stack now came from the initial scan.
  const int32_t initialPairs = stackTop / 2 < pushRoom ? stackTop / 2 : flips->pushRoom;
  FillBytes(flips->pushedEdges, 0xFF, static_cast<uint64_t>(initialPairs) * 2 * sizeof(int32_t));
  return true;
}

namespace {

// The half-edge lo -> hi of the pair popped at slot `pair`, or none when
// either direction is missing (a hull edge, or one a later flip removed).
int32_t PoppedEdge(const AdjacencyFlips& flips, int32_t pair, int32_t lo, int32_t hi) {
  const HalfEdge* h = flips.halfEdges;
  if (pair < flips.pushRoom) {
    const int32_t e = flips.pushedEdges[2 * pair];
    if (e >= 0) {
      const int32_t from = h[e].origin;
      const int32_t to = h[Next(e)].origin;
      if (from == lo && to == hi) return h[e].across < 0 ? kNoHalfEdge : e;
      if (from == hi && to == lo) return Twin(h, e);
    }
  }
  const int32_t e = FindEdgeAround(flips, lo, hi);
  if (e == kNoHalfEdge || h[e].origin != lo || h[e].across < 0) return kNoHalfEdge;
  return e;
}

// Whether a triangle holds u-t (either way), for a flip whose new edge's
// bucket is not empty: rare enough to be made out of line.
[[gnu::noinline]] bool EdgeIsHeld(const AdjacencyFlips& flips, int32_t u, int32_t t) {
  return FindEdgeAround(flips, u, t) != kNoHalfEdge;
}

// InCircleTest of a popped pair whose test was not noted when it was pushed
// (a pair of the initial scan, or one whose apexes have changed since): rare
// enough to be made out of line, which leaves the loop its registers.
[[gnu::noinline]] bool PoppedPairIsIllegal(const Vec2* points, int32_t lo, int32_t hi, int32_t backward,
                                           int32_t forward) {
  return InCircleTestOfPoints(points, lo, hi, backward, forward);
}

// The loop's running values, kept out of the form's record so that they stay
// in registers; Leave writes them back. The flips made and the budget left
// follow from the flip count: every flip adds one to the count and takes one
// from the budget, so the budget runs out when the count reaches budgetEnd.
// (When the stack fills during a flip's checks, that flip is counted and the
// budget handed back is one lower than the plain loop's; the fill fails
// then, and nothing reads the budget after a failure.)
struct LoopCursor {
  int32_t top;
  int64_t decisions;
  int64_t flipCount;
};

AdjacencyFlipOutcome Leave(AdjacencyFlips* flips, const LoopCursor& cursor, int64_t budgetEnd, int32_t* top,
                           int32_t* flipBudget, AdjacencyFlipOutcome outcome) {
  *top = cursor.top;
  *flipBudget = static_cast<int32_t>(budgetEnd - cursor.flipCount);
  flips->state->inCircleDecisions += cursor.decisions;
  flips->state->flipsMade += cursor.flipCount - flips->flipCount;
  flips->flipCount = cursor.flipCount;
  return outcome;
}

// The CheckEdge calls after a flip whose edges are neither hull edges nor
// constraint edges, check i in entry i of each array: the pair, its two
// apexes and the edge's half-edges lo -> hi and hi -> lo. (One array per
// field, so that a check is written with plain stores, not packed in vector
// registers first.)
struct PendingChecks {
  int32_t lo[4];
  int32_t hi[4];
  int32_t backward[4];
  int32_t forward[4];
  int32_t loHi[4];
  int32_t hiLo[4];
};

// CheckEdge(a, b, apex) up to its test, where e is the half-edge b -> a of
// the triangle whose third vertex is `apex`, and `across` its across value:
// a hull edge or a constraint edge is legal without a test; otherwise the
// test waits in `pending`.
[[gnu::always_inline]] inline void CollectCheck(const HalfEdge* h, int32_t a, int32_t b, int32_t apex, int32_t e,
                                                int32_t across, PendingChecks* pending, int32_t* count) {
  if (HullOrConstraintEdge(across)) return;
  const int32_t twin = TwinOf(across);
  const int32_t other = h[Prev(twin)].origin;
  const int32_t i = *count;
  pending->lo[i] = a < b ? a : b;
  pending->hi[i] = a < b ? b : a;
  pending->backward[i] = b < a ? other : apex;
  pending->forward[i] = b < a ? apex : other;
  pending->loHi[i] = b < a ? e : twin;
  pending->hiLo[i] = b < a ? twin : e;
  *count = i + 1;
}

// InsideCircumcircle of pending check i, for a lane its estimates leave
// undecided: rare, so out of line.
[[gnu::noinline]] bool PendingCheckIsInside(const Vec2* points, const PendingChecks& pending, int32_t i) {
  const Vec2& a = points[pending.lo[i]];
  const Vec2& b = points[pending.hi[i]];
  const Vec2& c = points[pending.backward[i]];
  const Vec2& x = points[pending.forward[i]];
  return StrictlyInsideCircumcircle(a.x, a.y, b.x, b.y, c.x, c.y, x.x, x.y);
}

// The exact part of InCircleTest for each pending check, the estimates two
// at a time side by side (a lone last one is paired with itself). With
// literal predicates the float32 test decides alone and is made here.
[[gnu::always_inline]] inline void TestPendingChecks(const Vec2* points, const PendingChecks& pending, int32_t count,
                                                     bool* inside) {
  if constexpr (kLiteralPredicates) {
    for (int32_t i = 0; i < count; ++i) {
      inside[i] = InCircleTestOfPoints(points, pending.lo[i], pending.hi[i], pending.backward[i], pending.forward[i]);
    }
    return;
  }
  // Checks i and j (j = i for a lone last check), written out for the at
  // most two pairs; a lane the estimates leave undecided is decided again
  // from its check's indices, out of line.
  const auto testPair = [&](int32_t i, int32_t j) __attribute__((always_inline)) {
    const LaneDecisions lanes =
        EstimateInsideTwice(points[pending.lo[i]], points[pending.hi[i]], points[pending.backward[i]],
                            points[pending.forward[i]], points[pending.lo[j]], points[pending.hi[j]],
                            points[pending.backward[j]], points[pending.forward[j]]);
    inside[i] = (lanes.decided & 1) != 0 ? (lanes.inside & 1) != 0 : PendingCheckIsInside(points, pending, i);
    // A lone check's second lane repeats the first and is not read.
    inside[i + 1] =
        (lanes.decided & 2) != 0 ? (lanes.inside & 2) != 0 : j != i && PendingCheckIsInside(points, pending, j);
  };
  if (count > 0) testPair(0, count > 1 ? 1 : 0);
  if (count > 2) testPair(2, count > 3 ? 3 : 2);
}

// InCircleTest of a pending check whose exact part says inside: the float32
// test must say so too.
[[gnu::always_inline]] inline bool InsideIsIllegal(const Vec2* points, const PendingChecks& pending, int32_t i) {
  if constexpr (kLiteralPredicates) return true;
  const Vec2& a = points[pending.lo[i]];
  const Vec2& b = points[pending.hi[i]];
  const Vec2& c = points[pending.backward[i]];
  const Vec2& x = points[pending.forward[i]];
#if defined(__SSE2__)
  return LiteralInCircleTestInLanes(a, b, c, x);
#else
  return LiteralInCircleTest(a, b, c, x);
#endif
}

}  // namespace

AdjacencyFlipOutcome FlipOnAdjacency(AdjacencyFlips* flips, int32_t* top, int32_t* flipBudget) {
  const AdjacencyFlips& form = *flips;
  HalfEdge* h = flips->halfEdges;
  int32_t* const stack = flips->stack;
  const int32_t stackLength = flips->stackLength;
  int32_t* const pushedEdges = flips->pushedEdges;
  const int32_t pushRoom = flips->pushRoom;
  int32_t* const flipList = flips->flips;
  const int64_t flipRoom = flips->flipRoom;
  const Vec2* const points = flips->points;
  uint8_t* const counts = flips->edgeCounts;
  const uint32_t countMask = flips->countMask;
  int32_t* const leaving = flips->leaving;
  // The state whose constraint edge set a new edge is looked up in, none
  // when every constraint edge is held (a flip then never makes one).
  const TriangulationState* const constraintLookup = flips->everyConstraintHeld ? nullptr : flips->state;
  LoopCursor cursor = {*top, 0, flips->flipCount};
  const int64_t budgetEnd = cursor.flipCount + *flipBudget;
  // The checks after a flip, and which of them was pushed last (-1 for
  // none): that pair is the next one popped, with the form as it was when
  // it was tested, so its half-edges and apexes are those of the check and
  // it is illegal as it was then.
  PendingChecks pending;
  int32_t pushedLast = -1;
  for (;;) {
    // The triangles (lo, hi, forward) and (hi, lo, backward), with the
    // half-edges a0 = lo -> hi and b0 = hi -> lo.
    int32_t lo;
    int32_t hi;
    int32_t a0;
    int32_t b0;
    int32_t forward;
    int32_t backward;
    if (pushedLast >= 0) {
      const int32_t i = pushedLast;
      pushedLast = -1;
      cursor.top -= 2;
      lo = pending.lo[i];
      hi = pending.hi[i];
      a0 = pending.loHi[i];
      b0 = pending.hiLo[i];
      forward = pending.forward[i];
      backward = pending.backward[i];
      cursor.decisions += 1;
    } else {
      if (cursor.top <= 0) return Leave(flips, cursor, budgetEnd, top, flipBudget, AdjacencyFlipOutcome::kLegal);
      hi = stack[cursor.top - 1];
      lo = stack[cursor.top - 2];
      cursor.top -= 2;
      const int32_t pair = cursor.top >> 1;
      a0 = PoppedEdge(form, pair, lo, hi);
      if (a0 == kNoHalfEdge) continue;
      b0 = Twin(h, a0);
      forward = h[Prev(a0)].origin;
      backward = h[Prev(b0)].origin;
      cursor.decisions += 1;
      if (pair < pushRoom && pushedEdges[2 * pair] >= 0 && pushedEdges[2 * pair + 1] == (forward << 16 | backward)) {
        // illegal, as when it was pushed
      } else if (!PoppedPairIsIllegal(points, lo, hi, backward, forward)) {
        continue;
      }
    }

    // (lo, hi, t) and (hi, lo, u) become (lo, u, t) and (hi, t, u) in the
    // same slots. The new edge u-t must not be held already.
    const int32_t t = forward;
    const int32_t u = backward;
    uint8_t* const newBucket = &counts[HomeSlot(EdgeOf(u, t), countMask)];
    if (t == u || cursor.flipCount >= flipRoom || *newBucket == kFullBucket ||
        (*newBucket != 0 && EdgeIsHeld(form, u, t))) {
      cursor.top += 2;        // the pair just popped goes back on the stack for the fans' loop,
      cursor.decisions -= 1;  // which decides it again
      return Leave(flips, cursor, budgetEnd, top, flipBudget, AdjacencyFlipOutcome::kHandedBack);
    }
    // Whether the new edge is a constraint edge, asked before the quad's
    // half-edges are read so that none of them lives across the lookup.
    const int32_t flag = constraintLookup != nullptr && IsConstraintEdge(constraintLookup, u, t) ? 1 : 0;
    flipList[2 * cursor.flipCount] = lo;
    flipList[2 * cursor.flipCount + 1] = hi;
    cursor.flipCount += 1;
    // a0 lo->hi, a1 hi->t, a2 t->lo become a0 lo->u, a1 u->t, a2 t->lo;
    // b0 hi->lo, b1 lo->u, b2 u->hi become b0 hi->t, b1 t->u, b2 u->hi.
    const int32_t a1 = Next(a0);
    const int32_t a2 = Prev(a0);
    const int32_t b1 = Next(b0);
    const int32_t b2 = Prev(b0);
    // The across values of the quad's four outer edges: a0 (now lo -> u)
    // takes over b1's, b0 (now hi -> t) a1's, and a1 and b1 become the new
    // edge u-t; the outer twins of lo -> u and hi -> t are pointed back.
    const int32_t hiT = h[a1].across;
    const int32_t tLo = h[a2].across;
    const int32_t loU = h[b1].across;
    const int32_t uHi = h[b2].across;
    h[a1].origin = u;
    h[b1].origin = t;
    h[a0].across = loU;
    h[b0].across = hiT;
    h[a1].across = b1 << 1 | flag;
    h[b1].across = a1 << 1 | flag;
    PointBack(h, loU, a0);
    PointBack(h, hiT, b0);
    leaving[lo] = a0;
    leaving[hi] = b0;
    *newBucket += 1;
    counts[HomeSlot(DirectedEdge(lo, hi), countMask)] -= 1;  // lo < hi: every pair is pushed lower end first

    // The four CheckEdge calls: the exact parts of their tests first, side
    // by side (every test is pure), then in the calls' order the float32
    // tests and the pushes, stopping at the first push that finds the stack
    // full (the later calls then are never made, nor their tests counted).
    int32_t count = 0;
    CollectCheck(h, backward, lo, forward, a0, loU, &pending, &count);
    CollectCheck(h, lo, forward, backward, a2, tLo, &pending, &count);
    CollectCheck(h, forward, hi, backward, b0, hiT, &pending, &count);
    CollectCheck(h, hi, backward, forward, b2, uHi, &pending, &count);
    bool inside[4] = {false, false, false, false};
    TestPendingChecks(points, pending, count, inside);
    cursor.decisions += count;
    // Check i's float32 test and push; false when the stack is full.
    const auto testAndPush = [&](int32_t i) __attribute__((always_inline)) {
      if (!inside[i] || !InsideIsIllegal(points, pending, i)) return true;
      if (cursor.top + 2 >= stackLength) {
        cursor.decisions -= count - 1 - i;  // the checks after this one are never made
        return false;
      }
      // The pair pushed before this one now lies under it and will be
      // popped from the stack: its record is written (the last pair of a
      // flip needs none, it is popped from `pending`).
      const int32_t below = (cursor.top >> 1) - 1;
      if (pushedLast >= 0 && below < pushRoom) {
        pushedEdges[2 * below] = pending.loHi[pushedLast];
        pushedEdges[2 * below + 1] = pending.forward[pushedLast] << 16 | pending.backward[pushedLast];
      }
      stack[cursor.top] = pending.lo[i];
      stack[cursor.top + 1] = pending.hi[i];
      cursor.top += 2;
      pushedLast = i;
      return true;
    };
    // At most four checks, each written out so that no loop keeps them in memory.
    if ((count > 0 && !testAndPush(0)) || (count > 1 && !testAndPush(1)) || (count > 2 && !testAndPush(2)) ||
        (count > 3 && !testAndPush(3))) {
      return Leave(flips, cursor, budgetEnd, top, flipBudget, AdjacencyFlipOutcome::kFailed);
    }

    if (cursor.flipCount >= budgetEnd) return Leave(flips, cursor, budgetEnd, top, flipBudget, AdjacencyFlipOutcome::kFailed);
  }
}

void WriteAdjacencyToFans(const AdjacencyFlips& flips) {
  ClearFans(flips.state);
  const HalfEdge* h = flips.halfEdges;
  for (int32_t k = 0; k < flips.triangleCount; ++k) {
    AddFanTriangle(flips.state, h[4 * k].origin, h[4 * k + 1].origin, h[4 * k + 2].origin);
  }
}

}  // namespace outlinemesh
