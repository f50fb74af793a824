// The fast fan build and fan operations (the gate and the matrix layout are
// described in vertex_fans_fast.h): the plain build's steps in the same
// order, with the same allocations, checked accesses and reports, plus the
// fast layout's bookkeeping in raw matrix memory that no fan uses.

#include "frame/array_operations.h"
#include "triangulation/record_sort.h"
#include "triangulation/vertex_fans.h"

namespace outlinemesh {

namespace {

// Entries of a fan's compact slot (two per triangle); a vertex with more
// than 32 triangles around it moves to its own row.
constexpr int32_t kCompactFanLength = 64;

int32_t* MatrixEntries(const TriangulationState& state) { return static_cast<int32_t*>(state.fanMatrix.data); }

// Before slot `used` of a full compact slot is written, the fan moves to its
// own matrix row, where the view says it is. Only raw memory is touched, so
// the move is invisible: row accesses have bounds checks only.
[[gnu::noinline]] void MoveFanToOwnRow(const TriangulationState& state, VertexFan* fan) {
  int32_t* entries = static_cast<int32_t*>(fan->row.data);
  const int64_t offset = entries - state.compactFans;
  if (offset < 0 || offset >= static_cast<int64_t>(state.compactFanCount) * state.compactFanLength) return;
  const int64_t vertex = offset / state.compactFanLength;
  int32_t* row = MatrixEntries(state) + vertex * state.fanCapacity;
  CopyBytes(row, entries, static_cast<uint64_t>(fan->used) * sizeof(int32_t));
  fan->row.data = row;
}

// Run before a pair is appended: `used` is even and so is the compact
// length, so a fan below it has room for both slots.
[[gnu::always_inline]] inline void MakeFanRoom(const TriangulationState& state, VertexFan* fan) {
  if (state.compactFanLength == 0 || fan->used < state.compactFanLength) return;
  MoveFanToOwnRow(state, fan);
}

// The set of the constraint edges appended to the scratch list so far; it
// becomes the state's constraintSet. Null slots: none.
struct ConstraintEdgeSet {
  ConstraintSlot* slots;
  uint32_t mask;
};

bool IsEmptySlot(const ConstraintSlot& slot) { return slot.lower > slot.upper; }

void AddToSet(const ConstraintEdgeSet& set, const ConstraintEdge& edge) {
  ConstraintSlot* slot = FindConstraintSlot(set.slots, set.mask, edge.lower, edge.upper);
  if (IsEmptySlot(*slot)) *slot = ConstraintSlot{edge.lower, edge.upper, -1};
}

// The set for up to edgeCount edges at half load, placed at entry `start` of
// the matrix when it fits; *end receives the first entry after it.
ConstraintEdgeSet MakeConstraintEdgeSet(const TriangulationState& state, int64_t start, int32_t edgeCount,
                                        int64_t* end) {
  ConstraintEdgeSet set = {nullptr, 0};
  *end = start;
  if (edgeCount <= 0 || state.fanMatrix.length <= 0) return set;
  uint32_t slotCount = 16;
  while (slotCount < 2u * static_cast<uint32_t>(edgeCount)) slotCount *= 2;
  const int64_t entries = 3 * static_cast<int64_t>(slotCount);
  if (start + entries > state.fanMatrix.length) return set;
  set.slots = reinterpret_cast<ConstraintSlot*>(MatrixEntries(state) + start);
  set.mask = slotCount - 1;
  for (uint32_t i = 0; i < slotCount; ++i) set.slots[i] = ConstraintSlot{1, 0, -1};
  *end = start + entries;
  return set;
}

// AppendUniqueEdge, keeping the set. Behind the list's gate the set answers
// in place of the scan.
void AppendDistinctEdge(NativeArray list, ConstraintEdge edge, int32_t* count, const ConstraintEdgeSet& set) {
  if (set.slots == nullptr || !ReadPasses(list.safety) || !WritePasses(list.safety)) {
    const int32_t before = *count;
    AppendUniqueEdge(list, edge, count);
    if (set.slots != nullptr && *count != before) AddToSet(set, edge);
    return;
  }
  if (!IsEmptySlot(*FindConstraintSlot(set.slots, set.mask, edge.lower, edge.upper))) return;
  WriteElement<ConstraintEdge>(list, *count, edge);
  *count += 1;
  AddToSet(set, edge);
}

// The highest vertex index of the sweep's triangles, read from raw memory
// (their checked reads come later, in order); -1 when there is none.
int32_t HighestTriangleVertex(const TriangulationState& state) {
  const int32_t count = state.triangleCount < state.triangles.length ? state.triangleCount : state.triangles.length;
  const Triangle* triangles = static_cast<const Triangle*>(state.triangles.data);
  int32_t highest = -1;
  for (int32_t k = 0; k < count; ++k) {
    const Triangle& t = triangles[k];
    if (t.a > highest) highest = t.a;
    if (t.b > highest) highest = t.b;
    if (t.c > highest) highest = t.c;
  }
  return highest;
}

// The compact slots of vertices 0 ... firstFreeRow - 1, from entry `start`
// on, when the matrix has room.
void PlaceCompactFans(TriangulationState* state, int32_t firstFreeRow, int64_t start) {
  state->compactFanLength = 0;
  state->compactFanCount = 0;
  state->compactFans = nullptr;
  if (state->fanMatrix.length <= 0 || kCompactFanLength >= state->fanCapacity) return;
  if (start + static_cast<int64_t>(firstFreeRow) * kCompactFanLength > state->fanMatrix.length) return;
  state->compactFanLength = kCompactFanLength;
  state->compactFanCount = firstFreeRow;
  state->compactFans = MatrixEntries(*state) + start;
}

int32_t* CompactSlot(const TriangulationState& state, int32_t vertex) {
  return state.compactFans + static_cast<int64_t>(vertex) * state.compactFanLength;
}

// The gate of the row loop: every record write and every row slice of it
// passes without the host and without a report (rows 0 ... n - 1 of n
// entries each lie within the matrix, so no start wraps and no slice ends
// past it).
bool FanRowsPassWithoutHost(const TriangulationState& state) {
  const int64_t n = state.fanCapacity;
  return n > 0 && PassesWithoutHost(state.vertexFans) && WritePasses(state.fanMatrix.safety) &&
         state.vertexFans.firstIndex <= 0 && n - 1 <= state.vertexFans.lastIndex && n * n <= state.fanMatrix.length;
}

// One empty fan record per vertex: a view of its own matrix row, or of its
// compact slot.
void WriteEmptyFans(TriangulationState* state) {
  if (!FanRowsPassWithoutHost(*state)) {
    for (int32_t r = 0; r < state->fanCapacity; ++r) {
      VertexFan fan = EmptyFan(*state, r);
      if (r < state->compactFanCount) fan.row.data = CompactSlot(*state, r);
      WriteFan(*state, r, fan);
    }
    return;
  }
  // Behind the gate each record is row 0's view moved to its own row (the
  // record is stored whole and its pointer then replaced in place, so that
  // no store of a part feeds a load of the whole).
  VertexFan* fans = ElementsOf<VertexFan>(state->vertexFans);
  const VertexFan fan = EmptyFan(*state, 0);
  for (int32_t r = 0; r < state->fanCapacity; ++r) {
    fans[r] = fan;
    fans[r].row.data = r < state->compactFanCount
                           ? CompactSlot(*state, r)
                           : MatrixEntries(*state) + static_cast<int64_t>(r) * state->fanCapacity;
  }
}

}  // namespace

void BuildVertexFansFast(TriangulationState* state, NativeArray edges, int32_t edgeCount) {
  NativeArray distinct = AllocateFanArrays(state);
  int32_t unique = 0;
  const int32_t firstFreeRow = HighestTriangleVertex(*state) + 1;
  int64_t setEnd = 0;
  const ConstraintEdgeSet set =
      MakeConstraintEdgeSet(*state, static_cast<int64_t>(firstFreeRow) * state->fanCapacity, edgeCount, &setEnd);
  for (int32_t e = 0; e < edgeCount; ++e) AppendDistinctEdge(distinct, NormalizeEdge(edges, e), &unique, set);

  CopyConstraintEdges(state, distinct, unique);
  // The entries are distinct, so the stable merge gives the insertion sort's
  // order; the scratch list, which holds at least `unique` entries and is not
  // read again, is its buffer. The sort touches raw memory only, so it may
  // come before the list's disposal.
  ConstraintEdge* sorted = ElementsOf<ConstraintEdge>(state->constraintEdges);
  MergeSortRecords(sorted, unique, ElementsOf<ConstraintEdge>(distinct), ConstraintEdgeLess);
  DisposeNativeArray(&distinct);
  state->constraintSet = nullptr;
  state->constraintSetMask = 0;
  if (set.slots != nullptr) {
    for (int32_t i = 0; i < unique; ++i) {
      FindConstraintSlot(set.slots, set.mask, sorted[i].lower, sorted[i].upper)->index = i;
    }
    state->constraintSet = set.slots;
    state->constraintSetMask = set.mask;
  }

  PlaceCompactFans(state, firstFreeRow, setEnd);
  WriteEmptyFans(state);

  for (int32_t k = 0; k < state->triangleCount; ++k) {
    const Triangle triangle = ReadElement<Triangle>(state->triangles, k);
    AddFanTriangleFast(state, triangle.a, triangle.b, triangle.c);
  }
}

void ClearFans(TriangulationState* state) {
  VertexFan* fans = ElementsOf<VertexFan>(state->vertexFans);
  for (int32_t r = 0; r < state->vertexFans.length; ++r) {
    if (r < state->compactFanCount) fans[r].row.data = CompactSlot(*state, r);
    fans[r].used = 0;
  }
}

PairsAround ScanPairsAround(const int32_t* slots, int32_t used, int32_t hi) {
  PairsAround around = {-1, -1, -1, 0, -1};
  const __m128i key = _mm_set1_epi32(hi);
  int32_t j = 0;
  for (;;) {
    // Runs of eight slots without hi change nothing.
    while (j + 8 <= used && (EqualSlots(slots + j, key) | EqualSlots(slots + j + 4, key)) == 0) j += 8;
    const int32_t end = j + 8 <= used ? j + 8 : used;
    if (j >= end) return around;
    for (; j < end; j += 2) {
      const int32_t p = slots[j];
      const int32_t q = slots[j + 1];
      if (p == hi) {
        around.forward = q;
        if (around.forwardPairs++ == 0) around.firstForwardPair = j;
      } else if (q == hi) {
        around.backward = p;
      }
      if (q == hi && around.firstBackwardPair < 0) around.firstBackwardPair = j;
    }
  }
}

namespace {

// Both slots a pair append writes, used and used + 1, pass the row's
// bounds check (moving to a matrix row keeps the view's range).
bool PairFits(const VertexFan& fan) { return fan.row.firstIndex <= fan.used && fan.used < fan.row.lastIndex; }

[[gnu::always_inline]] inline void AppendPairInLayout(const TriangulationState& state, VertexFan* fan, int32_t x, int32_t y) {
  MakeFanRoom(state, fan);
  AppendPair(fan, x, y);
}

// The copies' path, each fan moved out of its full compact slot before its
// pair is appended; kept out of line, away from the common path.
[[gnu::noinline]] void AddFanTriangleToCopiesInLayout(TriangulationState* state, int32_t a, int32_t b, int32_t c) {
  AddFanTriangleToCopies(state, a, b, c, [state](VertexFan* fan) { MakeFanRoom(*state, fan); });
}

}  // namespace

// On the records where they lie when that cannot differ from the copies: the
// three vertices are distinct (so no write-back of one copy overwrites
// another's), the records pass the gate (so the reads and write-backs make
// no host call), and every append fits (so no report comes between the
// appends and the write-backs). The bounds checks of the reads are made
// first, in their order.
[[gnu::flatten]] void AddFanTriangleFast(TriangulationState* state, int32_t a, int32_t b, int32_t c) {
  const NativeArray& fans = state->vertexFans;
  if (a != b && b != c && a != c && PassesWithoutHost(fans)) {
    CheckBounds(fans, a);
    CheckBounds(fans, b);
    CheckBounds(fans, c);
    VertexFan* fanA = ElementsOf<VertexFan>(fans) + a;
    VertexFan* fanB = ElementsOf<VertexFan>(fans) + b;
    VertexFan* fanC = ElementsOf<VertexFan>(fans) + c;
    if (PairFits(*fanA) && PairFits(*fanB) && PairFits(*fanC)) {
      AppendPairInLayout(*state, fanA, b, c);
      AppendPairInLayout(*state, fanB, c, a);
      AppendPairInLayout(*state, fanC, a, b);
      return;
    }
  }
  AddFanTriangleToCopiesInLayout(state, a, b, c);
}

}  // namespace outlinemesh
