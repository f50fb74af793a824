// The vertex fans: for every vertex index, the triangles around it, each as
// the pair of its other two vertices. The flip stage edits them and the
// extraction reads the final triangles back out of them. A pair (x, y) in
// the fan of v stands for the triangle (v, x, y), which holds the directed
// edges v->x, x->y and y->v; with consistently oriented triangles every
// directed edge belongs to at most one triangle.
#pragma once

#include <emmintrin.h>

#include "frame/array_operations.h"
#include "frame/int32_arithmetic.h"
#include "triangulation/reference_steps.h"
#include "triangulation/triangulation_state.h"

namespace outlinemesh {

// One entry of constraintEdges: an input edge with lower <= upper.
struct ConstraintEdge {
  int32_t lower;
  int32_t upper;
};
static_assert(sizeof(ConstraintEdge) == 8 && offsetof(ConstraintEdge, upper) == 4);

// The order of constraintEdges: lower first, then upper.
inline bool ConstraintEdgeLess(const ConstraintEdge& x, const ConstraintEdge& y) {
  if (x.lower != y.lower) return x.lower < y.lower;
  return x.upper < y.upper;
}

// A vertex's fan record, copied out of vertexFans (a checked access); it is
// changed as a copy and written back whole.
inline VertexFan ReadFan(const TriangulationState& state, int32_t vertex) {
  return ReadElement<VertexFan>(state.vertexFans, vertex);
}
inline void WriteFan(const TriangulationState& state, int32_t vertex, const VertexFan& fan) {
  WriteElement<VertexFan>(state.vertexFans, vertex, fan);
}

// Fan slots are bounds-checked against the row view only: the row is a view
// of fanMatrix, which belongs to the state and is never shared.
inline int32_t ReadFanSlot(const ArraySlice& row, int32_t index) {
  CheckBounds(row, index);
  return *reinterpret_cast<const int32_t*>(static_cast<const char*>(row.data) +
                                           static_cast<int64_t>(index) * row.stride);
}
inline void WriteFanSlot(const ArraySlice& row, int32_t index, int32_t value) {
  CheckBounds(row, index);
  *reinterpret_cast<int32_t*>(static_cast<char*>(row.data) + static_cast<int64_t>(index) * row.stride) = value;
}

// The fan's slots as raw memory when every slot below `used` passes the
// row's bounds check, so that a scan may leave the checks out; null
// otherwise (the scan then checks each slot and reports where it fails).
inline int32_t* SlotsWithinBounds(const VertexFan& fan) {
  if (fan.row.firstIndex > 0 || fan.used - 1 > fan.row.lastIndex || fan.row.stride != 4 || (fan.used & 1) != 0) {
    return nullptr;
  }
  return static_cast<int32_t*>(fan.row.data);
}

// The checked read of a fan record without the 48-byte copy: after the
// read's bounds check, while its read check passes without the host the
// record is used where it lies (nothing can change it before the caller is
// done); otherwise it is read into *copy through the checked path, which
// then calls the host's check exactly as ReadFan does.
inline const VertexFan* FanRecord(const TriangulationState& state, int32_t vertex, VertexFan* copy) {
  CheckBounds(state.vertexFans, vertex);
  if (!kReferenceSteps && ReadPasses(state.vertexFans.safety)) {
    return ElementsOf<VertexFan>(state.vertexFans) + vertex;
  }
  *copy = ReadFan(state, vertex);
  return copy;
}

// Scans of a fan's raw slots (an even count `used`), the same decisions as
// the slot-by-slot loops over them, four slots per compare.

// Bit k set when slot k of the four at `at` equals the key's lane k.
inline uint32_t EqualSlots(const int32_t* at, __m128i key) {
  const __m128i slots = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(slots, key))));
}

// The first slot of the first pair whose slot `kSlot` (0: first, 1: second)
// equals `a`, or -1.
template <int32_t kSlot>
inline int32_t FirstPairIndexWith(const int32_t* slots, int32_t used, int32_t a) {
  static_assert(kSlot == 0 || kSlot == 1);
  constexpr uint32_t kSlotBits = kSlot == 0 ? 0x55u : 0xAAu;
  const __m128i key = _mm_set1_epi32(a);
  int32_t j = 0;
  for (; j + 8 <= used; j += 8) {
    const uint32_t hits = (EqualSlots(slots + j, key) | EqualSlots(slots + j + 4, key) << 4) & kSlotBits;
    if (hits != 0) return j + ((static_cast<int32_t>(__builtin_ctz(hits)) - kSlot) & ~1);
  }
  for (j += kSlot; j < used; j += 2) {
    if (slots[j] == a) return j - kSlot;
  }
  return -1;
}

inline int32_t FirstPairIndexStartingWith(const int32_t* slots, int32_t used, int32_t a) {
  return FirstPairIndexWith<0>(slots, used, a);
}
inline int32_t FirstPairIndexEndingWith(const int32_t* slots, int32_t used, int32_t a) {
  return FirstPairIndexWith<1>(slots, used, a);
}

// Removes the pair at slot j of a fan whose slots lie in bounds: pair order
// carries no meaning, so the last pair fills the gap. Only the copy's `used`
// changes; the caller writes the record back as its checks require.
inline void RemovePairAt(VertexFan* fan, int32_t* slots, int32_t j) {
  const int32_t used = fan->used;
  slots[j] = slots[used - 2];
  slots[j + 1] = slots[used - 1];
  fan->used = used - 2;
}

// The slot before the first odd slot equal to `a`, or -1.
inline int32_t FirstPairEndingWith(const int32_t* slots, int32_t used, int32_t a) {
  const int32_t j = FirstPairIndexEndingWith(slots, used, a);
  return j < 0 ? -1 : slots[j];
}

// The index of the first pair (b, c), or -1.
inline int32_t FirstPairEqualTo(const int32_t* slots, int32_t used, int32_t b, int32_t c) {
  const __m128i key = _mm_set_epi32(c, b, c, b);
  int32_t j = 0;
  for (; j + 8 <= used; j += 8) {
    const uint32_t equal = EqualSlots(slots + j, key) | EqualSlots(slots + j + 4, key) << 4;
    // A pair matches when both its slots do: bit 2k and bit 2k + 1.
    const uint32_t pairs = equal & (equal >> 1) & 0x55u;
    if (pairs != 0) return j + static_cast<int32_t>(__builtin_ctz(pairs));
  }
  for (; j < used; j += 2) {
    if (slots[j] == b && slots[j + 1] == c) return j;
  }
  return -1;
}

// What one pass over a fan tells about the pairs that hold vertex hi.
struct PairsAround {
  int32_t forward;            // q of the last pair (hi, q), or -1
  int32_t backward;           // p of the last pair (p, hi) with p != hi, or -1
  int32_t firstForwardPair;   // first slot of the first pair (hi, q), or -1
  int32_t forwardPairs;       // how many pairs start with hi
  int32_t firstBackwardPair;  // first slot of the first pair ending with hi, or -1
};

// Over every pair (p, q) in order: p == hi sets forward = q, otherwise
// q == hi sets backward = p; the positions are noted on the way.
PairsAround ScanPairsAround(const int32_t* slots, int32_t used, int32_t hi);

// The plain forms of FindApex and RemoveFanPair, every access checked.
int32_t FindApexChecked(const TriangulationState* state, int32_t a, int32_t b);
void RemoveFanPairChecked(TriangulationState* state, int32_t v, int32_t b, int32_t c);

// The third vertex of the triangle that holds the directed edge a->b, or -1.
// While the record's read check passes without the host and its slots are
// in bounds, the record is used in place and the slots scanned raw;
// otherwise the plain form repeats the bounds check (which passed) and makes
// every check in order.
inline int32_t FindApex(const TriangulationState* state, int32_t a, int32_t b) {
  // The pair (x, a) in the fan of b is the triangle (b, x, a) = (a, b, x).
  const NativeArray& fans = state->vertexFans;
  CheckBounds(fans, b);
  if (!kReferenceSteps && ReadPasses(fans.safety)) {
    const VertexFan& fan = ElementsOf<VertexFan>(fans)[b];
    if (fan.used < 2) return -1;
    if (const int32_t* slots = SlotsWithinBounds(fan)) return FirstPairEndingWith(slots, fan.used, a);
  }
  return FindApexChecked(state, a, b);
}

// Removes the pair (b, c) from the fan of v; no change when it is not there.
// The fast form as in FindApex; the write-back, which changes only `used`,
// stores that field alone while the write check passes without the host.
inline void RemoveFanPair(TriangulationState* state, int32_t v, int32_t b, int32_t c) {
  const NativeArray& fans = state->vertexFans;
  CheckBounds(fans, v);
  if (!kReferenceSteps && ReadPasses(fans.safety)) {
    VertexFan& fan = ElementsOf<VertexFan>(fans)[v];
    const int32_t used = fan.used;
    if (used < 2) return;
    if (int32_t* slots = SlotsWithinBounds(fan)) {
      const int32_t j = FirstPairEqualTo(slots, used, b, c);
      if (j < 0) return;
      if (WritePasses(fans.safety)) {
        RemovePairAt(&fan, slots, j);
      } else {
        VertexFan changed = fan;
        RemovePairAt(&changed, slots, j);
        WriteFan(*state, v, changed);
      }
      return;
    }
  }
  RemoveFanPairChecked(state, v, b, c);
}

// Builds fanCapacity, vertexFans, fanMatrix and constraintEdges from the
// sweep's triangles and the edge list, and rewrites every edge of `edges` to
// (min, max). Every failure is a report.
void BuildVertexFans(TriangulationState* state, NativeArray edges, int32_t edgeCount);

// Appends `edge` to list[count] and increments *count unless list[0 .. count)
// already holds an equal entry.
void AppendUniqueEdge(NativeArray list, ConstraintEdge edge, int32_t* count);

// The set of constraint edges: open addressing with linear probing.
inline uint32_t ConstraintEdgeHash(int32_t lower, int32_t upper) {
  uint32_t h = static_cast<uint32_t>(lower) * 0x9E3779B1u;
  h ^= (static_cast<uint32_t>(upper) + 0x7F4A7C15u) * 0x85EBCA77u;
  return h ^ (h >> 15);
}

// The edge's slot, or the empty slot where it would go.
inline ConstraintSlot* FindConstraintSlot(ConstraintSlot* slots, uint32_t mask, int32_t lower, int32_t upper) {
  for (uint32_t i = ConstraintEdgeHash(lower, upper) & mask;; i = (i + 1) & mask) {
    ConstraintSlot* slot = &slots[i];
    if ((slot->lower == lower && slot->upper == upper) || slot->lower > slot->upper) return slot;
  }
}

// The binary search of constraintEdges, every read checked.
int32_t FindConstraintEdgeChecked(const TriangulationState* state, int32_t lower, int32_t upper);

// Index of (lower, upper) in constraintEdges, or -1. The search's reads are
// checked accesses of a sorted array of distinct entries; while their read
// check passes without the host they make no host call and cannot fail, and
// the set gives the index they would find.
inline int32_t FindConstraintEdge(const TriangulationState* state, int32_t lower, int32_t upper) {
  const NativeArray& edges = state->constraintEdges;
  if (edges.length == 0) return -1;
  if (state->constraintSet != nullptr && ReadPasses(edges.safety)) {
    return FindConstraintSlot(state->constraintSet, state->constraintSetMask, lower, upper)->index;
  }
  return FindConstraintEdgeChecked(state, lower, upper);
}

// Records the triangle (a, b, c) in the fans of a, b and c.
void AddFanTriangle(TriangulationState* state, int32_t a, int32_t b, int32_t c);

// Every fan emptied and back in the slot it started in, on the records where
// they lie (for callers whose record writes pass without the host; only the
// library's own raw memory changes).
void ClearFans(TriangulationState* state);

}  // namespace outlinemesh
