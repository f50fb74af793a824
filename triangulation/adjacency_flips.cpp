#include "triangulation/adjacency_flips.h"

#include <initializer_list>

#include "frame/array_operations.h"
#include "triangulation/delaunay_edge_flipping.h"
#include "triangulation/reference_steps.h"
#include "triangulation/vertex_fans.h"

namespace outlinemesh {

namespace {

constexpr uint32_t kNoDirectedEdge = ~uint32_t{0};
constexpr int32_t kLargestVertex = 0xFFFF;

uint32_t DirectedEdge(int32_t from, int32_t to) {
  return static_cast<uint32_t>(from) << 16 | static_cast<uint32_t>(to);
}

// Where the probe for an edge starts: the high half of a multiplicative hash.
uint32_t HomeSlot(uint32_t edge, uint32_t mask) {
  return static_cast<uint32_t>((edge * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// The slot holding the edge, or the empty slot that ends its probe.
DirectedEdgeSlot* ProbeFor(const AdjacencyFlips& flips, uint32_t edge) {
  uint32_t i = HomeSlot(edge, flips.tableMask);
  for (;;) {
    DirectedEdgeSlot* slot = &flips.table[i];
    if (slot->edge == edge || slot->edge == kNoDirectedEdge) return slot;
    i = (i + 1) & flips.tableMask;
  }
}

bool Holds(const AdjacencyFlips& flips, int32_t from, int32_t to) {
  return ProbeFor(flips, DirectedEdge(from, to))->edge != kNoDirectedEdge;
}

// Changes the apex of from -> to, which the table holds.
void SetApex(const AdjacencyFlips& flips, int32_t from, int32_t to, int32_t apex) {
  ProbeFor(flips, DirectedEdge(from, to))->apex = static_cast<uint16_t>(apex);
}

bool IsConstraintEdge(const TriangulationState* state, int32_t a, int32_t b) {
  return FindConstraintEdge(state, a < b ? a : b, a < b ? b : a) >= 0;
}

// Empties the slot `removed` and closes the gap: every later entry of the
// probe run that could have been placed in the gap moves back into it, so
// each probe still meets its edge before an empty slot. *tracked, another
// slot the caller holds, follows its entry when that moves.
void Forget(const AdjacencyFlips& flips, DirectedEdgeSlot* removed, DirectedEdgeSlot** tracked) {
  const uint32_t mask = flips.tableMask;
  DirectedEdgeSlot* table = flips.table;
  uint32_t gap = static_cast<uint32_t>(removed - table);
  uint32_t j = gap;
  for (;;) {
    j = (j + 1) & mask;
    const uint32_t edge = table[j].edge;
    if (edge == kNoDirectedEdge) break;
    // The entry stays when its home lies cyclically in (gap, j].
    const uint32_t home = HomeSlot(edge, mask);
    const bool stays = gap <= j ? (gap < home && home <= j) : (gap < home || home <= j);
    if (stays) continue;
    table[gap] = table[j];
    if (*tracked == &table[j]) *tracked = &table[gap];
    gap = j;
  }
  table[gap].edge = kNoDirectedEdge;
}

bool Push(AdjacencyFlips* flips, int32_t* top, int32_t lower, int32_t upper, int32_t forward, int32_t backward) {
  if (*top + 2 >= flips->stackLength) return false;
  flips->stack[*top] = lower;
  flips->stack[*top + 1] = upper;
  const int32_t pair = *top / 2;
  if (pair < flips->pushRoom) {
    flips->pushedApexes[2 * pair] = forward;
    flips->pushedApexes[2 * pair + 1] = backward;
  }
  *top += 2;
  return true;
}

bool EdgeIsIllegal(const AdjacencyFlips& flips, int32_t lo, int32_t hi, int32_t backward, int32_t forward) {
  flips.state->inCircleDecisions += 1;
  return InCircleTestOfPoints(flips.points, lo, hi, backward, forward);
}

// CheckEdge(a, b, apex) with the table's answers; false only when the stack
// is full.
bool CheckEdge(AdjacencyFlips* flips, int32_t* top, int32_t a, int32_t b, int32_t apex) {
  const DirectedEdgeSlot* slot = ProbeFor(*flips, DirectedEdge(a, b));
  if (slot->edge == kNoDirectedEdge) return true;  // a hull edge
  const int32_t other = slot->apex;
  const int32_t lo = a < b ? a : b;
  const int32_t hi = a < b ? b : a;
  const int32_t backward = b < a ? other : apex;
  const int32_t forward = b < a ? apex : other;
  if (slot->constrained != 0) return true;
  if (!EdgeIsIllegal(*flips, lo, hi, backward, forward)) return true;
  return Push(flips, top, lo, hi, forward, backward);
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

}  // namespace

bool PrepareAdjacencyFlips(TriangulationState* state, NativeArray points, NativeArray stackSlots, int32_t stackTop,
                           AdjacencyFlips* flips) {
  if (kReferenceSteps) return false;
  const NativeArray& fans = state->vertexFans;
  const NativeArray& edges = state->constraintEdges;
  if (!ReadPasses(points.safety) || !ReadPasses(stackSlots.safety) || !WritePasses(stackSlots.safety) ||
      !ReadPasses(fans.safety) || !WritePasses(fans.safety) ||
      (edges.length != 0 && !ReadPasses(edges.safety))) {
    return false;
  }
  // Raw stack slots stand for checked ones only when every slot is in range.
  if (stackSlots.firstIndex > 0 || stackSlots.lastIndex < stackSlots.length - 1) return false;
  const int32_t count = state->triangleCount;
  if (count <= 0 || count > state->triangles.length || state->fanMatrix.data == nullptr) return false;
  const Triangle* triangles = ElementsOf<Triangle>(state->triangles);
  int32_t highest = -1;
  for (int32_t k = 0; k < count; ++k) {
    const Triangle& t = triangles[k];
    if (t.a == t.b || t.b == t.c || t.a == t.c) return false;
    const int32_t corners[3] = {t.a, t.b, t.c};
    for (const int32_t v : corners) {
      if (v < 0 || v > kLargestVertex || !WithinBounds(points, v) || !WithinBounds(fans, v)) return false;
      if (v > highest) highest = v;
    }
  }

  int32_t* matrix = static_cast<int32_t*>(state->fanMatrix.data);
  // The table's slots are aligned to 16 bytes; the matrix promises 4.
  int64_t start = FirstUnusedMatrixEntry(*state, highest);
  while ((reinterpret_cast<uintptr_t>(matrix + start) & 15) != 0) start += 1;
  uint32_t slotCount = 16;
  while (slotCount < 12u * static_cast<uint32_t>(count)) slotCount *= 2;
  const int64_t tableEntries = static_cast<int64_t>(slotCount) * (sizeof(DirectedEdgeSlot) / sizeof(int32_t));
  if (start + tableEntries > state->fanMatrix.length) return false;

  flips->state = state;
  flips->points = static_cast<const Vec2*>(points.data);
  flips->stack = static_cast<int32_t*>(stackSlots.data);
  flips->stackLength = stackSlots.length;
  flips->table = reinterpret_cast<DirectedEdgeSlot*>(matrix + start);
  flips->tableMask = slotCount - 1;
  // What is left holds the pushed apexes, then the list of flips.
  const int64_t left = state->fanMatrix.length - start - tableEntries;
  const int64_t stackPairs = stackSlots.length / 2;
  const int64_t pushRoom = stackPairs < left / 4 ? stackPairs : left / 4;
  flips->pushedApexes = matrix + start + tableEntries;
  flips->pushRoom = static_cast<int32_t>(pushRoom);
  flips->flips = flips->pushedApexes + 2 * pushRoom;
  flips->flipRoom = (left - 2 * pushRoom) / 2;
  flips->flipCount = 0;
  // The pairs on the stack now came from the initial scan.
  const int32_t initialPairs = stackTop / 2 < pushRoom ? stackTop / 2 : flips->pushRoom;
  FillBytes(flips->pushedApexes, 0xFF, static_cast<uint64_t>(initialPairs) * 2 * sizeof(int32_t));
  FillBytes(flips->table, 0xFF, static_cast<uint64_t>(slotCount) * sizeof(DirectedEdgeSlot));
  for (int32_t k = 0; k < count; ++k) {
    const Triangle& t = triangles[k];
    const int32_t corners[3] = {t.a, t.b, t.c};
    for (int32_t i = 0; i < 3; ++i) {
      const int32_t from = corners[i];
      const int32_t to = corners[(i + 1) % 3];
      DirectedEdgeSlot* slot = ProbeFor(*flips, DirectedEdge(from, to));
      if (slot->edge != kNoDirectedEdge) return false;  // two triangles hold from -> to
      slot->edge = DirectedEdge(from, to);
      slot->apex = static_cast<uint16_t>(corners[(i + 2) % 3]);
      slot->constrained = 0;
    }
  }
  // The constraint edges that the triangles hold, in either direction.
  const ConstraintEdge* constraints = ElementsOf<ConstraintEdge>(edges);
  for (int32_t e = 0; e < edges.length; ++e) {
    for (const uint32_t edge : {DirectedEdge(constraints[e].lower, constraints[e].upper),
                                DirectedEdge(constraints[e].upper, constraints[e].lower)}) {
      DirectedEdgeSlot* slot = ProbeFor(*flips, edge);
      if (slot->edge == edge) slot->constrained = 1;
    }
  }
  return true;
}

namespace {

// The pair just popped goes back on the stack for the fans' loop.
AdjacencyFlipOutcome HandBack(int32_t* top) {
  *top += 2;
  return AdjacencyFlipOutcome::kHandedBack;
}

}  // namespace

AdjacencyFlipOutcome FlipOnAdjacency(AdjacencyFlips* flips, int32_t* top, int32_t* flipBudget) {
  const AdjacencyFlips& table = *flips;
  for (;;) {
    if (*top <= 0) return AdjacencyFlipOutcome::kLegal;
    const int32_t hi = flips->stack[*top - 1];
    const int32_t lo = flips->stack[*top - 2];
    *top -= 2;
    // The triangles (lo, hi, forward) and (hi, lo, backward); a hull edge
    // or one that a later flip has removed lacks one of them.
    DirectedEdgeSlot* forwardSlot = ProbeFor(table, DirectedEdge(lo, hi));
    if (forwardSlot->edge == kNoDirectedEdge) continue;
    DirectedEdgeSlot* backwardSlot = ProbeFor(table, DirectedEdge(hi, lo));
    if (backwardSlot->edge == kNoDirectedEdge) continue;
    const int32_t forward = forwardSlot->apex;
    const int32_t backward = backwardSlot->apex;
    const int32_t pair = *top / 2;
    if (pair < flips->pushRoom && flips->pushedApexes[2 * pair] == forward &&
        flips->pushedApexes[2 * pair + 1] == backward) {
      flips->state->inCircleDecisions += 1;  // illegal, as when it was pushed
    } else if (!EdgeIsIllegal(table, lo, hi, backward, forward)) {
      continue;
    }

    // (lo, hi, t) and (hi, lo, u) become (lo, u, t) and (hi, t, u). The new
    // edge u-t must not be held already, in either direction.
    const int32_t t = forward;
    const int32_t u = backward;
    if (t == u || flips->flipCount >= flips->flipRoom) return HandBack(top);
    DirectedEdgeSlot* ut = ProbeFor(table, DirectedEdge(u, t));
    if (ut->edge != kNoDirectedEdge || Holds(table, t, u)) return HandBack(top);
    flips->flips[2 * flips->flipCount] = lo;
    flips->flips[2 * flips->flipCount + 1] = hi;
    flips->flipCount += 1;
    flips->state->flipsMade += 1;
    const uint16_t constrained = IsConstraintEdge(flips->state, u, t) ? 1 : 0;
    *ut = DirectedEdgeSlot{DirectedEdge(u, t), static_cast<uint16_t>(lo), constrained};
    *ProbeFor(table, DirectedEdge(t, u)) = DirectedEdgeSlot{DirectedEdge(t, u), static_cast<uint16_t>(hi), constrained};
    SetApex(table, lo, u, t);
    SetApex(table, t, lo, u);
    SetApex(table, hi, t, u);
    SetApex(table, u, hi, t);
    // Inserting fills empty slots only, so the two slots found at the pop
    // still hold lo -> hi and hi -> lo.
    Forget(table, forwardSlot, &backwardSlot);
    Forget(table, backwardSlot, &forwardSlot);

    if (!CheckEdge(flips, top, backward, lo, forward)) return AdjacencyFlipOutcome::kFailed;
    if (!CheckEdge(flips, top, lo, forward, backward)) return AdjacencyFlipOutcome::kFailed;
    if (!CheckEdge(flips, top, forward, hi, backward)) return AdjacencyFlipOutcome::kFailed;
    if (!CheckEdge(flips, top, hi, backward, forward)) return AdjacencyFlipOutcome::kFailed;

    *flipBudget -= 1;
    if (*flipBudget <= 0) return AdjacencyFlipOutcome::kFailed;
  }
}

void WriteAdjacencyToFans(const AdjacencyFlips& flips) {
  ClearFans(flips.state);
  // Each triangle once, from its directed edge that leaves its smallest vertex.
  const uint32_t slotCount = flips.tableMask + 1;
  for (uint32_t i = 0; i < slotCount; ++i) {
    const DirectedEdgeSlot& slot = flips.table[i];
    if (slot.edge == kNoDirectedEdge) continue;
    const int32_t from = static_cast<int32_t>(slot.edge >> 16);
    const int32_t to = static_cast<int32_t>(slot.edge & 0xFFFF);
    if (from < to && from < slot.apex) AddFanTriangle(flips.state, from, to, slot.apex);
  }
}

}  // namespace outlinemesh
