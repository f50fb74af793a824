// The fast forms of the fan operations, included by vertex_fans.h after the
// plain declarations (include that header, not this one).
//
// The gates: the argument for raw access is in reference_steps.h. A fan
// row's slots have bounds checks only (the row is a view of fanMatrix, which
// the state owns), so for them the gate is SlotsWithinBounds. Where a gate
// does not hold, the plain form runs, and makes every check in its order.
//
// The fast layout keeps the constraint edge set and the compact fan slots
// in fanMatrix rows that no fan uses (the memory map in
// triangulation_state.h); in the reference build none of it exists. A fan
// starts in its compact slot and moves to its own row when it outgrows it;
// the row's view, and so every bounds check, is the same either way.
#pragma once

#include <emmintrin.h>

namespace outlinemesh {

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
  if (ReadPasses(state.vertexFans.safety)) return ElementsOf<VertexFan>(state.vertexFans) + vertex;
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

// FindApex: the record used in place and its slots scanned raw behind the
// gate; otherwise the plain form repeats the bounds check (which passed) and
// makes every check in order.
inline int32_t FindApexFast(const TriangulationState* state, int32_t a, int32_t b) {
  // The pair (x, a) in the fan of b is the triangle (b, x, a) = (a, b, x).
  const NativeArray& fans = state->vertexFans;
  CheckBounds(fans, b);
  if (ReadPasses(fans.safety)) {
    const VertexFan& fan = ElementsOf<VertexFan>(fans)[b];
    if (fan.used < 2) return -1;
    if (const int32_t* slots = SlotsWithinBounds(fan)) return FirstPairEndingWith(slots, fan.used, a);
  }
  return FindApexChecked(state, a, b);
}

// RemoveFanPair as FindApexFast; the write-back, which changes only `used`,
// stores that field alone while the write check passes without the host.
inline void RemoveFanPairFast(TriangulationState* state, int32_t v, int32_t b, int32_t c) {
  const NativeArray& fans = state->vertexFans;
  CheckBounds(fans, v);
  if (ReadPasses(fans.safety)) {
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

// The set of constraint edges (the state's constraintSet): open addressing
// with linear probing over ConstraintSlot records.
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

// FindConstraintEdge: the binary search's reads are checked accesses of a
// sorted array of distinct entries, so behind the gate the set gives the
// index they would find.
inline int32_t FindConstraintEdgeFast(const TriangulationState* state, int32_t lower, int32_t upper) {
  const NativeArray& edges = state->constraintEdges;
  if (edges.length == 0) return -1;
  if (state->constraintSet != nullptr && ReadPasses(edges.safety)) {
    return FindConstraintSlot(state->constraintSet, state->constraintSetMask, lower, upper)->index;
  }
  return FindConstraintEdgeChecked(state, lower, upper);
}

// The build in the fast layout: the same allocations, checked accesses and
// reports as BuildVertexFansPlain.
void BuildVertexFansFast(TriangulationState* state, NativeArray edges, int32_t edgeCount);

// AddFanTriangle in the fast layout: on the records where they lie behind
// the gate, otherwise on copies, each fan moved out of its compact slot when
// it is full.
void AddFanTriangleFast(TriangulationState* state, int32_t a, int32_t b, int32_t c);

// Every fan emptied and back in the slot it started in, on the records where
// they lie (for callers whose record writes pass without the host; only the
// library's own raw memory changes).
void ClearFans(TriangulationState* state);

}  // namespace outlinemesh
