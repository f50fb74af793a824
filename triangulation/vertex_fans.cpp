#include "triangulation/vertex_fans.h"

#include "frame/array_operations.h"
#include "triangulation/record_sort.h"
#include "triangulation/reference_steps.h"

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

inline void MakeFanRoom(const TriangulationState& state, VertexFan* fan) {
  if (state.compactFanLength == 0 || fan->used < state.compactFanLength) return;
  MoveFanToOwnRow(state, fan);
}

// Appends one slot; a fan that outgrows its row ends the call with the index
// report on the row.
inline void AppendSlot(const TriangulationState& state, VertexFan* fan, int32_t value) {
  MakeFanRoom(state, fan);
  WriteFanSlot(fan->row, fan->used, value);
  fan->used += 1;
}

// Straight insertion on the array's memory: each element moves down past
// every greater predecessor, so equal elements keep their order.
void SortConstraintEdges(ConstraintEdge* edges, int32_t count) {
  InsertionSortRecords(edges, 0, count, ConstraintEdgeLess);
}

// An open-addressing set of the edges appended to the scratch list so far,
// kept in fan matrix memory that no fan uses; it becomes the state's
// constraintSet. Null slots: none.
struct EdgeIndex {
  ConstraintSlot* slots;
  uint32_t mask;
};

bool IsEmptySlot(const ConstraintSlot& slot) { return slot.lower > slot.upper; }

void IndexEdge(const EdgeIndex& index, const ConstraintEdge& edge) {
  ConstraintSlot* slot = FindConstraintSlot(index.slots, index.mask, edge.lower, edge.upper);
  if (IsEmptySlot(*slot)) *slot = ConstraintSlot{edge.lower, edge.upper, -1};
}

// The set for up to edgeCount edges at half load, placed at entry `start` of
// the matrix when it fits; *end receives the first entry after it.
EdgeIndex MakeEdgeIndex(const TriangulationState& state, int64_t start, int32_t edgeCount, int64_t* end) {
  EdgeIndex index = {nullptr, 0};
  *end = start;
  if (kReferenceSteps || edgeCount <= 0 || state.fanMatrix.length <= 0) return index;
  uint32_t slotCount = 16;
  while (slotCount < 2u * static_cast<uint32_t>(edgeCount)) slotCount *= 2;
  const int64_t entries = 3 * static_cast<int64_t>(slotCount);
  if (start + entries > state.fanMatrix.length) return index;
  index.slots = reinterpret_cast<ConstraintSlot*>(MatrixEntries(state) + start);
  index.mask = slotCount - 1;
  for (uint32_t i = 0; i < slotCount; ++i) index.slots[i] = ConstraintSlot{1, 0, -1};
  *end = start + entries;
  return index;
}

// AppendUniqueEdge with the same checked accesses. Its scan reads the list
// with checks; while the list's read and write checks pass without the host
// the scan makes no host call, and the set answers in its place.
void AppendDistinctEdge(NativeArray list, ConstraintEdge edge, int32_t* count, const EdgeIndex& index) {
  if (index.slots == nullptr || !ReadPasses(list.safety) || !WritePasses(list.safety)) {
    const int32_t before = *count;
    AppendUniqueEdge(list, edge, count);
    if (index.slots != nullptr && *count != before) IndexEdge(index, edge);
    return;
  }
  if (!IsEmptySlot(*FindConstraintSlot(index.slots, index.mask, edge.lower, edge.upper))) return;
  WriteElement<ConstraintEdge>(list, *count, edge);
  *count += 1;
  IndexEdge(index, edge);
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

// Rows above every triangle vertex are never a fan's; the compact slots of
// vertices 0 ... firstFreeRow - 1 go there, from entry `start` on, when the
// matrix has room.
void PlaceCompactFans(TriangulationState* state, int32_t firstFreeRow, int64_t start) {
  state->compactFanLength = 0;
  state->compactFanCount = 0;
  state->compactFans = nullptr;
  if (kReferenceSteps || state->fanMatrix.length <= 0 || kCompactFanLength >= state->fanCapacity) return;
  if (start + static_cast<int64_t>(firstFreeRow) * kCompactFanLength > state->fanMatrix.length) return;
  state->compactFanLength = kCompactFanLength;
  state->compactFanCount = firstFreeRow;
  state->compactFans = MatrixEntries(*state) + start;
}

}  // namespace

void AppendUniqueEdge(NativeArray list, ConstraintEdge edge, int32_t* count) {
  for (int32_t i = 0; i < *count; ++i) {
    const ConstraintEdge entry = ReadElement<ConstraintEdge>(list, i);
    if (entry.lower == edge.lower && entry.upper == edge.upper) return;
  }
  WriteElement<ConstraintEdge>(list, *count, edge);
  *count += 1;
}

void BuildVertexFans(TriangulationState* state, NativeArray edges, int32_t edgeCount) {
  const int32_t fanCapacity = WrappingProduct(3, state->triangleCount);
  state->fanCapacity = fanCapacity;
  // Every record is written in the row loop below before any is read.
  state->vertexFans = AllocateNativeArray(fanCapacity, state->allocator, sizeof(VertexFan), 8, kClearedUnread);
  // A fan slot is read only below its fan's `used`, and `used` grows only by
  // writing the slot it passes, so the matrix is never read before it is
  // written. Leaving it untouched keeps the (3T)^2 entries unmapped.
  state->fanMatrix =
      AllocateNativeArray(WrappingProduct(fanCapacity, fanCapacity), state->allocator, 4, 4, Fill::kZeroUnread);
  // The list is read only below `unique`, where it has been written.
  NativeArray distinct = AllocateNativeArray(fanCapacity, state->allocator, sizeof(ConstraintEdge), 4, kClearedUnread);
  int32_t unique = 0;

  // Rows from firstFreeRow on are no fan's: the edge set goes there, the
  // compact fan slots after it.
  const int32_t firstFreeRow = HighestTriangleVertex(*state) + 1;
  int64_t setEnd = 0;
  const EdgeIndex index =
      MakeEdgeIndex(*state, static_cast<int64_t>(firstFreeRow) * fanCapacity, edgeCount, &setEnd);
  for (int32_t e = 0; e < edgeCount; ++e) {
    const OutlineEdge edge = ReadElement<OutlineEdge>(edges, e);
    const int32_t lower = edge.from < edge.to ? edge.from : edge.to;
    const int32_t upper = edge.from < edge.to ? edge.to : edge.from;
    WriteElement<OutlineEdge>(edges, e, OutlineEdge{lower, upper});
    AppendDistinctEdge(distinct, ConstraintEdge{lower, upper}, &unique, index);
  }

  // Every entry is copied in before the array is read.
  state->constraintEdges =
      AllocateNativeArray(unique, state->allocator, sizeof(ConstraintEdge), 4, kClearedUnread);
  for (int32_t i = 0; i < unique; ++i) {
    WriteElement<ConstraintEdge>(state->constraintEdges, i, ReadElement<ConstraintEdge>(distinct, i));
  }
  ConstraintEdge* sorted = ElementsOf<ConstraintEdge>(state->constraintEdges);
  if (kReferenceSteps) {
    DisposeNativeArray(&distinct);
    SortConstraintEdges(sorted, unique);
  } else {
    // The entries are distinct, so the stable merge gives the insertion
    // sort's order; the scratch list, which holds at least `unique` entries
    // and is not read again, is its buffer. The sort touches raw memory only,
    // so it may come before the list's disposal.
    MergeSortRecords(sorted, unique, ElementsOf<ConstraintEdge>(distinct), ConstraintEdgeLess);
    DisposeNativeArray(&distinct);
  }
  state->constraintSet = nullptr;
  state->constraintSetMask = 0;
  if (index.slots != nullptr) {
    for (int32_t i = 0; i < unique; ++i) {
      FindConstraintSlot(index.slots, index.mask, sorted[i].lower, sorted[i].upper)->index = i;
    }
    state->constraintSet = index.slots;
    state->constraintSetMask = index.mask;
  }

  PlaceCompactFans(state, firstFreeRow, setEnd);
  for (int32_t r = 0; r < fanCapacity; ++r) {
    VertexFan fan = {};
    fan.row = SliceNativeArray(state->fanMatrix, WrappingProduct(r, fanCapacity), fanCapacity, 4);
    if (r < state->compactFanCount) fan.row.data = state->compactFans + static_cast<int64_t>(r) * state->compactFanLength;
    fan.used = 0;
    WriteFan(*state, r, fan);
  }

  for (int32_t k = 0; k < state->triangleCount; ++k) {
    const Triangle triangle = ReadElement<Triangle>(state->triangles, k);
    AddFanTriangle(state, triangle.a, triangle.b, triangle.c);
  }
}

void ClearFans(TriangulationState* state) {
  VertexFan* fans = ElementsOf<VertexFan>(state->vertexFans);
  for (int32_t r = 0; r < state->vertexFans.length; ++r) {
    if (r < state->compactFanCount) {
      fans[r].row.data = state->compactFans + static_cast<int64_t>(r) * state->compactFanLength;
    }
    fans[r].used = 0;
  }
}

int32_t FindConstraintEdgeChecked(const TriangulationState* state, int32_t lower, int32_t upper) {
  const NativeArray& edges = state->constraintEdges;
  if (edges.length == 0) return -1;
  int32_t lo = 0;
  int32_t hi = edges.length - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) >> 1;
    const ConstraintEdge entry = ReadElement<ConstraintEdge>(edges, mid);
    // Lower first, then upper; indices are point indices, so comparing is
    // the sign of the difference.
    const bool greater = entry.lower != lower ? entry.lower > lower : entry.upper > upper;
    const bool equal = entry.lower == lower && entry.upper == upper;
    if (equal) return mid;
    if (greater) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return -1;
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

int32_t FindApexChecked(const TriangulationState* state, int32_t a, int32_t b) {
  const VertexFan fan = ReadFan(*state, b);
  if (fan.used < 2) return -1;
  for (int32_t i = 1; i < fan.used; i += 2) {
    if (ReadFanSlot(fan.row, i) == a) return ReadFanSlot(fan.row, i - 1);
  }
  return -1;
}

void RemoveFanPairChecked(TriangulationState* state, int32_t v, int32_t b, int32_t c) {
  VertexFan fan = ReadFan(*state, v);
  if (fan.used < 2) return;
  for (int32_t j = 0; j < fan.used; j += 2) {
    if (ReadFanSlot(fan.row, j) != b || ReadFanSlot(fan.row, j + 1) != c) continue;
    // Pair order carries no meaning, so the last pair fills the gap.
    WriteFanSlot(fan.row, j, ReadFanSlot(fan.row, fan.used - 2));
    WriteFanSlot(fan.row, j + 1, ReadFanSlot(fan.row, fan.used - 1));
    fan.used -= 2;
    WriteFan(*state, v, fan);
    return;
  }
}

namespace {

// Both slots an append pair writes, used and used + 1, pass the row's
// bounds check (moving to a matrix row keeps the view's range).
bool TwoAppendsFit(const VertexFan& fan) {
  return fan.row.firstIndex <= fan.used && fan.used < fan.row.lastIndex;
}

// AddFanTriangle on the records where they lie, when that cannot differ
// from the copies: the three vertices are distinct (so no write-back of one
// copy overwrites another's), both checks pass without the host (so the
// reads and write-backs make no host call), and every append fits (so no
// report comes between the appends and the write-backs). The bounds checks
// of the reads are made first, in their order.
bool AddFanTriangleInPlace(TriangulationState* state, int32_t a, int32_t b, int32_t c) {
  const NativeArray& fans = state->vertexFans;
  if (kReferenceSteps || a == b || b == c || a == c || !ReadPasses(fans.safety) || !WritePasses(fans.safety)) {
    return false;
  }
  CheckBounds(fans, a);
  CheckBounds(fans, b);
  CheckBounds(fans, c);
  VertexFan* fanA = ElementsOf<VertexFan>(fans) + a;
  VertexFan* fanB = ElementsOf<VertexFan>(fans) + b;
  VertexFan* fanC = ElementsOf<VertexFan>(fans) + c;
  if (!TwoAppendsFit(*fanA) || !TwoAppendsFit(*fanB) || !TwoAppendsFit(*fanC)) return false;
  AppendSlot(*state, fanA, b);
  AppendSlot(*state, fanA, c);
  AppendSlot(*state, fanB, c);
  AppendSlot(*state, fanB, a);
  AppendSlot(*state, fanC, a);
  AppendSlot(*state, fanC, b);
  return true;
}

}  // namespace

void AddFanTriangle(TriangulationState* state, int32_t a, int32_t b, int32_t c) {
  if (AddFanTriangleInPlace(state, a, b, c)) return;
  VertexFan fanA = ReadFan(*state, a);
  VertexFan fanB = ReadFan(*state, b);
  VertexFan fanC = ReadFan(*state, c);
  AppendSlot(*state, &fanA, b);
  AppendSlot(*state, &fanA, c);
  AppendSlot(*state, &fanB, c);
  AppendSlot(*state, &fanB, a);
  AppendSlot(*state, &fanC, a);
  AppendSlot(*state, &fanC, b);
  WriteFan(*state, a, fanA);
  WriteFan(*state, b, fanB);
  WriteFan(*state, c, fanC);
}

}  // namespace outlinemesh
