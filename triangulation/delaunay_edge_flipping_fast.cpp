// The flip stage's fast fan steps: the plain steps (delaunay_edge_flipping.cpp)
// with the same decisions, host calls and reports, taken on raw memory behind
// the gate described in vertex_fans_fast.h, and the replay that brings the
// fans up to date after the adjacency form's flips.

#include "frame/array_operations.h"
#include "triangulation/reference_steps.h"
#include "triangulation/adjacency_flips.h"
#include "triangulation/delaunay_edge_flipping.h"
#include "triangulation/vertex_fans.h"

namespace outlinemesh {

// An edge whose fan has not been scanned yet: no apexes, nothing raw.
constexpr ScannedEdge kNotScanned = {-1, -1, false, {-1, -1, -1, 0, -1}};

// The fan records are read through their checks as in the plain step; a
// fan whose slots all lie in its row is scanned raw.
bool PushIllegalEdgesFast(TriangulationState* state, NativeArray points, FlipStack* stack) {
  for (int32_t i = 0; i < state->pointCount; ++i) {
    const VertexFan fan = ReadFan(*state, i);
    if (fan.used < 2) continue;
    const int32_t* slots = SlotsWithinBounds(fan);
    const bool pushed = slots != nullptr
                            ? PushIllegalEdgesOfFan(state, points, stack, i, RawFanSlots{slots, fan.used})
                            : PushIllegalEdgesOfFan(state, points, stack, i, CheckedFanSlots{fan.row, fan.used});
    if (!pushed) return false;
  }
  return true;
}

ScannedEdge FastFanSteps::ScanEdge(const TriangulationState& state, int32_t lo, int32_t hi) {
  ScannedEdge edge = kNotScanned;
  VertexFan copy;
  const VertexFan& fan = *FanRecord(state, lo, &copy);
  if (fan.used < 2) return edge;
  if (const int32_t* slots = SlotsWithinBounds(fan)) {
    edge.around = ScanPairsAround(slots, fan.used, hi);
    edge.forward = edge.around.forward;
    edge.backward = edge.around.backward;
    edge.scannedRaw = true;
    return edge;
  }
  const EdgeApexes apexes = ApexesInFan(fan, hi);
  edge.forward = apexes.forward;
  edge.backward = apexes.backward;
  return edge;
}

namespace {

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
// only behind the gate, with the four vertices distinct (no record is
// edited through two names) and in bounds, and every fan's slots within its
// row; otherwise nothing is changed and false is returned.
bool FlipFansInPlace(TriangulationState* state, int32_t lo, int32_t hi, const PairsAround& around) {
  const NativeArray& fans = state->vertexFans;
  if (!PassesWithoutHost(fans)) return false;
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

}  // namespace

// The flip's edits in place when the pop scanned the fan of lo raw, else the
// plain sequence.
void FastFanSteps::Flip(TriangulationState* state, int32_t lo, int32_t hi, const ScannedEdge& edge) {
  if (edge.scannedRaw && FlipFansInPlace(state, lo, hi, edge.around)) return;
  PlainFanSteps::Flip(state, lo, hi, EdgeApexes{edge.forward, edge.backward});
}

// Each flip the adjacency form made, in order, as the plain loop edits the
// fans: the form's loop never touches the fans as built, so this leaves them
// as the plain loop would have after the same flips. Only raw memory changes
// (the form's loop ran only where the fans' checks pass without the host),
// and every flip finds its two triangles, as it did in the form.
void ApplyFlipsToFans(TriangulationState* state, const AdjacencyFlips& flips) {
  for (int64_t k = 0; k < flips.flipCount; ++k) {
    const int32_t lo = flips.flips[2 * k];
    const int32_t hi = flips.flips[2 * k + 1];
    const VertexFan& fan = ElementsOf<VertexFan>(state->vertexFans)[lo];
    ScannedEdge edge = kNotScanned;
    if (const int32_t* slots = SlotsWithinBounds(fan)) {
      edge.around = ScanPairsAround(slots, fan.used, hi);
      edge.scannedRaw = true;
    }
    FastFanSteps::Flip(state, lo, hi, edge);
  }
}

}  // namespace outlinemesh
