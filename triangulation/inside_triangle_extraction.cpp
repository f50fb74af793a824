// The extraction stage: reads the final triangles out of the fans, sorts
// them, links every side to the triangle across it and labels the triangles
// by an even-odd flood fill from the hull, crossing a constraint edge
// switching between outside and inside.

#include "triangulation/inside_triangle_extraction.h"

#include "frame/array_operations.h"
#include "triangulation/record_sort.h"
#include "triangulation/reference_steps.h"
#include "triangulation/stages.h"
#include "triangulation/vertex_fans.h"

namespace outlinemesh {

namespace {

// Lexicographic on a, then b, then c.
int CompareTriangles(const Triangle& x, const Triangle& y) {
  if (x.a != y.a) return x.a < y.a ? -1 : 1;
  if (x.b != y.b) return x.b < y.b ? -1 : 1;
  if (x.c != y.c) return x.c < y.c ? -1 : 1;
  return 0;
}

bool TriangleLess(const Triangle& x, const Triangle& y) { return CompareTriangles(x, y) < 0; }

// Straight insertion on the list's memory: an element stops at the first
// predecessor that is less than or equal to it.
void SortTriangles(Triangle* records, int32_t count) { InsertionSortRecords(records, 0, count, TriangleLess); }

// The same triangle starting at its smallest index, cyclic order kept.
Triangle RotateToSmallest(const Triangle& t) {
  if (t.b < t.c && t.b < t.a) return Triangle{t.b, t.c, t.a};
  if (t.b >= t.c && t.c < t.a) return Triangle{t.c, t.a, t.b};
  return t;
}

// Binary search of `key` among records 0 .. count - 1; -1 when absent.
int32_t FindTriangle(const NativeArray& list, int32_t count, const Triangle& key) {
  int32_t lo = 0;
  int32_t hi = count - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) >> 1;
    const int order = CompareTriangles(ReadElement<Triangle>(list, mid), key);
    if (order == 0) return mid;
    if (order > 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return -1;
}

// Where each first index's records start in the sorted list: records
// firstOf[v] ... firstOf[v + 1] - 1 start with v, for v < vertexCount; null
// when the list is not indexed.
struct TriangleIndex {
  const int32_t* firstOf;
  int32_t vertexCount;
};

// The same for constraintEdges and their lower indices.
struct EdgeIndex {
  const ConstraintEdge* entries;
  const int32_t* firstOf;
  int32_t lowerCount;
};

// Both indexes, kept one after the other in the list's unused tail, and
// the rest of the tail as int32 scratch (room entries).
struct SideIndex {
  TriangleIndex triangles;
  EdgeIndex edges;
  int32_t* scratch;
  int64_t room;
};

// firstOf[v] for v = 0 ... groups: the first of the `count` entries, whose
// keys ascend, with a key of at least v.
template <typename Entry, typename Key>
void IndexGroups(const Entry* entries, int32_t count, int64_t groups, int32_t* firstOf, Key key) {
  int32_t entry = 0;
  for (int64_t v = 0; v <= groups; ++v) {
    while (entry < count && key(entries[entry]) < v) ++entry;
    firstOf[v] = entry;
  }
}

// Indexes records 0 ... count - 1 in the list's memory past `used` records
// when they strictly ascend (so a binary search over them finds the one
// equal record or none) and start with indices >= 0, and then
// constraintEdges the same way when its entries strictly ascend from a lower
// index >= 0; each index only when the tail has room for it. Only raw memory
// is touched.
SideIndex IndexSides(const TriangulationState& state, const NativeArray& list, int32_t count, int32_t used) {
  SideIndex index = {{nullptr, 0}, {nullptr, nullptr, 0}, nullptr, 0};
  if (kReferenceSteps || count <= 0) return index;
  const Triangle* records = ElementsOf<Triangle>(list);
  if (records[0].a < 0) return index;
  for (int32_t i = 1; i < count; ++i) {
    if (CompareTriangles(records[i - 1], records[i]) >= 0) return index;
  }
  int32_t* tail = reinterpret_cast<int32_t*>(ElementsOf<Triangle>(list) + used);
  int64_t room = (static_cast<int64_t>(list.length) - used) * 3;
  const int64_t vertexCount = static_cast<int64_t>(records[count - 1].a) + 1;
  if (vertexCount + 1 > room) return index;
  IndexGroups(records, count, vertexCount, tail, [](const Triangle& t) { return t.a; });
  index.triangles = {tail, static_cast<int32_t>(vertexCount)};
  tail += vertexCount + 1;
  room -= vertexCount + 1;
  index.scratch = tail;
  index.room = room;

  const NativeArray& edges = state.constraintEdges;
  if (edges.length <= 0 || edges.data == nullptr) return index;
  const ConstraintEdge* entries = ElementsOf<ConstraintEdge>(edges);
  if (entries[0].lower < 0) return index;
  for (int32_t i = 1; i < edges.length; ++i) {
    if (!ConstraintEdgeLess(entries[i - 1], entries[i])) return index;
  }
  const int64_t lowerCount = static_cast<int64_t>(entries[edges.length - 1].lower) + 1;
  if (lowerCount + 1 > room) return index;
  IndexGroups(entries, edges.length, lowerCount, tail, [](const ConstraintEdge& e) { return e.lower; });
  index.edges = {entries, tail, static_cast<int32_t>(lowerCount)};
  index.scratch = tail + lowerCount + 1;
  index.room = room - (lowerCount + 1);
  return index;
}

// FindTriangle's answer from the index: its checked reads of a strictly
// ascending list make no host call and cannot fail while the read check
// passes without the host, and they find the one equal record or none.
int32_t FindIndexedTriangle(const NativeArray& list, const TriangleIndex& index, const Triangle& key) {
  if (key.a < 0 || key.a >= index.vertexCount) return -1;
  const Triangle* records = ElementsOf<Triangle>(list);
  for (int32_t i = index.firstOf[key.a]; i < index.firstOf[key.a + 1]; ++i) {
    if (records[i].b == key.b && records[i].c == key.c) return i;
  }
  return -1;
}

// FindConstraintEdge's answer from the index, on the same terms: the entries
// strictly ascend, so its binary search finds the one equal entry or none.
int32_t FindIndexedEdge(const EdgeIndex& index, int32_t lower, int32_t upper) {
  if (lower < 0 || lower >= index.lowerCount) return -1;
  for (int32_t i = index.firstOf[lower]; i < index.firstOf[lower + 1]; ++i) {
    if (index.entries[i].upper == upper) return i;
  }
  return -1;
}

// The record of the triangle across the side p->q, which holds q->p and has
// the apex r: (q, p, r) rotated to start at its smallest index.
Triangle NeighborKey(int32_t p, int32_t q, int32_t r) {
  if (p < r && p < q) return Triangle{p, r, q};
  if (p < r) return Triangle{q, p, r};
  if (r < q) return Triangle{r, q, p};
  return Triangle{q, p, r};
}

// Element access of the stage's int32 arrays: checked, or with kRaw the
// bounds check alone, for when the caller has made sure that every read and
// write check of these arrays passes without the host (the version words
// cannot change while no host code runs).
template <bool kRaw>
int32_t ReadInt(const NativeArray& array, int32_t index) {
  if constexpr (kRaw) {
    CheckBounds(array, index);
    return ElementsOf<int32_t>(array)[index];
  } else {
    return ReadElement<int32_t>(array, index);
  }
}

template <bool kRaw>
void WriteInt(const NativeArray& array, int32_t index, int32_t value) {
  if constexpr (kRaw) {
    CheckBounds(array, index);
    ElementsOf<int32_t>(array)[index] = value;
  } else {
    WriteElement<int32_t>(array, index, value);
  }
}

// Triangle indices; a push past the array's end is the index report.
struct TriangleStack {
  NativeArray slots;
  int32_t top;
};

template <bool kRaw>
void PushTriangle(TriangleStack* stack, int32_t triangle) {
  WriteInt<kRaw>(stack->slots, stack->top, triangle);
  stack->top += 1;
}

template <bool kRaw>
int32_t PopTriangle(TriangleStack* stack) {
  const int32_t triangle = ReadInt<kRaw>(stack->slots, stack->top - 1);
  stack->top -= 1;
  return triangle;
}

bool AllWritesPass(const NativeArray& array) { return ReadPasses(array.safety) && WritePasses(array.safety); }

// Whether LinkSides may use raw memory: every check of its own accesses
// passes without the host, the lookups can use the indexes, and FindApex
// makes no host call either, so that no host code runs in between.
bool SidesLinkRaw(const TriangulationState& state, const NativeArray& list, const SideIndex& index,
                  const TriangleStack& currentStack, const TriangleStack& nextStack) {
  if (kReferenceSteps || index.triangles.firstOf == nullptr || !ReadPasses(list.safety) ||
      !ReadPasses(state.vertexFans.safety)) {
    return false;
  }
  const NativeArray& edges = state.constraintEdges;
  if (edges.length != 0 && (index.edges.firstOf == nullptr || !ReadPasses(edges.safety))) return false;
  return AllWritesPass(state.sideNeighbors) && AllWritesPass(state.sideConstrained) &&
         AllWritesPass(state.triangleLabels) && AllWritesPass(currentStack.slots) && AllWritesPass(nextStack.slots);
}

// Whether FloodFill may use raw memory: every read and write check of its
// arrays passes without the host (and it calls nothing that reaches it).
bool FillRaw(const TriangulationState& state, const TriangleStack& currentStack, const TriangleStack& nextStack) {
  return !kReferenceSteps && AllWritesPass(state.triangleLabels) && ReadPasses(state.sideNeighbors.safety) &&
         ReadPasses(state.sideConstrained.safety) && AllWritesPass(currentStack.slots) &&
         AllWritesPass(nextStack.slots);
}

// Triangles this far ahead have their fan records fetched into the cache,
// half as far ahead their fans' slots, while the sides are linked from raw
// memory.
constexpr int32_t kFetchAhead = 8;

void FetchFansAhead(const TriangulationState& state, const Triangle* records, int32_t count, int32_t s) {
  const VertexFan* fans = ElementsOf<VertexFan>(state.vertexFans);
  const uint32_t fanCount = static_cast<uint32_t>(state.vertexFans.length);
  if (s + kFetchAhead < count) {
    const Triangle& t = records[s + kFetchAhead];
    // A record may straddle two cache lines; `used` lies at its end.
    if (static_cast<uint32_t>(t.b) < fanCount) {
      __builtin_prefetch(&fans[t.b].row);
      __builtin_prefetch(&fans[t.b].used);
    }
    if (static_cast<uint32_t>(t.c) < fanCount) {
      __builtin_prefetch(&fans[t.c].row);
      __builtin_prefetch(&fans[t.c].used);
    }
  }
  if (s + kFetchAhead / 2 < count) {
    const Triangle& t = records[s + kFetchAhead / 2];
    if (static_cast<uint32_t>(t.b) < fanCount) __builtin_prefetch(fans[t.b].row.data);
    if (static_cast<uint32_t>(t.c) < fanCount) __builtin_prefetch(fans[t.c].row.data);
  }
}

// Finds the triangle across every side, marks the constrained sides, and
// seeds the fill: an unconstrained hull side starts the first (outside)
// layer, a constrained one the second. With kRaw (SidesLinkRaw holds) the
// lookups use the indexes and the records are read raw.
template <bool kRaw>
void LinkSides(TriangulationState* state, const NativeArray& list, int32_t count, const SideIndex& index,
               TriangleStack* currentStack, TriangleStack* nextStack) {
  const bool anyEdges = state->constraintEdges.length != 0;
  for (int32_t s = 0; s < count; ++s) {
    Triangle record;
    if constexpr (kRaw) {
      FetchFansAhead(*state, ElementsOf<Triangle>(list), count, s);
      CheckBounds(list, s);
      record = ElementsOf<Triangle>(list)[s];
    } else {
      record = ReadElement<Triangle>(list, s);
    }
    const int32_t corners[3] = {record.a, record.b, record.c};
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t p = corners[k];
      const int32_t q = corners[(k + 1) % 3];
      const Triangle key = NeighborKey(p, q, FindApex(state, q, p));
      int32_t neighbor = -1;
      if (key.a >= 0) {
        if (kRaw || (index.triangles.firstOf != nullptr && ReadPasses(list.safety))) {
          neighbor = FindIndexedTriangle(list, index.triangles, key);
        } else {
          neighbor = FindTriangle(list, count, key);
        }
      }
      WriteInt<kRaw>(state->sideNeighbors, 3 * s + k, neighbor);
      const int32_t lower = p < q ? p : q;
      const int32_t upper = p < q ? q : p;
      bool constrained = false;
      if (anyEdges && (kRaw || (index.edges.firstOf != nullptr && ReadPasses(state->constraintEdges.safety)))) {
        constrained = FindIndexedEdge(index.edges, lower, upper) >= 0;
      } else {
        constrained = FindConstraintEdge(state, lower, upper) >= 0;
      }
      WriteInt<kRaw>(state->sideConstrained, 3 * s + k, constrained ? 1 : 0);
      if (neighbor >= 0) continue;
      if (!constrained) {
        PushTriangle<kRaw>(currentStack, s);
        WriteInt<kRaw>(state->triangleLabels, s, 1);
      } else {
        PushTriangle<kRaw>(nextStack, s);
      }
    }
  }
}

bool Holds(const NativeArray& array, int64_t count) {
  return array.firstIndex <= 0 && static_cast<int64_t>(array.lastIndex) >= count - 1;
}

// LinkSides<true>'s side links and constraint flags, found fan by fan
// instead of side by side, for when SidesLinkRaw holds. Side k of triangle s
// runs from p to q; FindApex(q, p) answers from the first pair (x, q) in the
// fan of p, and the key searched is (p, x, q) rotated, which is that pair's
// own triangle. So within one fan every pair's triangle is looked up once,
// and each pair (q, z) whose triangle is listed answers the side p->q of
// that triangle with the place of the first pair ending with q. The answers
// count only when every side of the list was answered exactly once (records
// with three distinct vertices, all within the fans' bounds, whose fans'
// slots pass their bounds checks); then they are the ones LinkSides finds,
// and false is returned otherwise, with the side arrays left to LinkSides.
// Nothing here calls the host or can fail.
bool LinkSidesByFans(const TriangulationState& state, const NativeArray& list, int32_t count,
                     const SideIndex& index) {
  const NativeArray& fans = state.vertexFans;
  const int64_t sides = 3 * static_cast<int64_t>(count);
  if (index.scratch == nullptr || !Holds(state.sideNeighbors, sides) || !Holds(state.sideConstrained, sides)) {
    return false;
  }
  const Triangle* records = ElementsOf<Triangle>(list);
  const int32_t lowest = fans.firstIndex > 0 ? fans.firstIndex : 0;
  const int32_t highest = fans.lastIndex < fans.length - 1 ? fans.lastIndex : fans.length - 1;
  for (int32_t s = 0; s < count; ++s) {
    const Triangle& t = records[s];
    if (t.a == t.b || t.b == t.c || t.a == t.c) return false;
    if (t.a < lowest || t.b < lowest || t.c < lowest) return false;
    if (t.a > highest || t.b > highest || t.c > highest) return false;
  }
  int32_t* neighbors = ElementsOf<int32_t>(state.sideNeighbors);
  int32_t* constrained = ElementsOf<int32_t>(state.sideConstrained);
  constexpr int32_t kUnanswered = -2;
  for (int64_t side = 0; side < sides; ++side) neighbors[side] = kUnanswered;
  const bool anyEdges = state.constraintEdges.length != 0;
  int32_t* places = index.scratch;
  int64_t answered = 0;
  for (int32_t p = 0; p < fans.length; ++p) {
    const VertexFan& fan = ElementsOf<VertexFan>(fans)[p];
    if (fan.used < 2) continue;
    const int32_t* slots = SlotsWithinBounds(fan);
    const int32_t pairs = fan.used / 2;
    if (slots == nullptr || pairs > index.room) return false;
    for (int32_t j = 0; j < pairs; ++j) {
      const Triangle pairTriangle = {p, slots[2 * j], slots[2 * j + 1]};
      places[j] = FindIndexedTriangle(list, index.triangles, RotateToSmallest(pairTriangle));
    }
    for (int32_t j = 0; j < pairs; ++j) {
      const int32_t s = places[j];
      if (s < 0) continue;
      const int32_t q = slots[2 * j];
      const Triangle& t = records[s];
      const int64_t side = 3 * static_cast<int64_t>(s) + (t.a == p ? 0 : t.b == p ? 1 : 2);
      if (neighbors[side] != kUnanswered) return false;
      // The first pair (x, q): the one FindApex(q, p) takes its answer x from.
      const int32_t across = FirstPairIndexEndingWith(slots, fan.used, q);
      neighbors[side] = across >= 0 ? places[across >> 1] : -1;
      const int32_t lower = p < q ? p : q;
      const int32_t upper = p < q ? q : p;
      constrained[side] = anyEdges && FindIndexedEdge(index.edges, lower, upper) >= 0 ? 1 : 0;
      answered += 1;
    }
  }
  return answered == sides;
}

// LinkSides' pushes and first labels, in its order, from the side arrays
// that LinkSidesByFans filled.
void SeedLayers(TriangulationState* state, int32_t count, TriangleStack* currentStack, TriangleStack* nextStack) {
  for (int32_t s = 0; s < count; ++s) {
    for (int32_t k = 0; k < 3; ++k) {
      if (ReadInt<true>(state->sideNeighbors, 3 * s + k) >= 0) continue;
      if (ReadInt<true>(state->sideConstrained, 3 * s + k) == 0) {
        PushTriangle<true>(currentStack, s);
        WriteInt<true>(state->triangleLabels, s, 1);
      } else {
        PushTriangle<true>(nextStack, s);
      }
    }
  }
}

// Labels layer by layer: within a layer the fill spreads across
// unconstrained sides; constrained sides queue the next layer, whose label is
// the opposite one. A triangle keeps the label it first received. With kRaw
// (FillRaw holds) only the bounds are checked.
template <bool kRaw>
void FloodFill(TriangulationState* state, TriangleStack* currentStack, TriangleStack* nextStack) {
  int32_t label = 1;
  for (;;) {
    while (currentStack->top > 0) {
      const int32_t s = PopTriangle<kRaw>(currentStack);
      if (ReadInt<kRaw>(state->triangleLabels, s) == -label) continue;
      WriteInt<kRaw>(state->triangleLabels, s, label);
      for (int32_t e = 0; e < 3; ++e) {
        const int32_t n = ReadInt<kRaw>(state->sideNeighbors, 3 * s + e);
        if (n < 0 || ReadInt<kRaw>(state->triangleLabels, n) != 0) continue;
        if (ReadInt<kRaw>(state->sideConstrained, 3 * s + e) != 0) {
          PushTriangle<kRaw>(nextStack, n);
        } else {
          PushTriangle<kRaw>(currentStack, n);
          WriteInt<kRaw>(state->triangleLabels, n, label);
        }
      }
    }
    if (nextStack->top == 0) return;
    for (int32_t j = 0; j < nextStack->top; ++j) {
      WriteInt<kRaw>(currentStack->slots, j, ReadInt<kRaw>(nextStack->slots, j));
    }
    currentStack->top = nextStack->top;
    nextStack->top = 0;
    label = -label;
  }
}

// Whether records 0 ... count - 1 have ascending first indices, as the fans
// list them (raw memory).
bool FirstIndicesAscending(const Triangle* records, int32_t count) {
  for (int32_t i = 1; i < count; ++i) {
    if (records[i].a < records[i - 1].a) return false;
  }
  return true;
}

// Runs of this many records or fewer are sorted by straight insertion.
constexpr int32_t kShortRun = 32;

// With first indices ascending, sorting each run of equal first indices
// sorts the list: long runs (a vertex with many triangles) by the stable
// merge with `buffer` (room for count records), short ones by insertion.
void SortFirstIndexRuns(Triangle* records, int32_t count, Triangle* buffer) {
  int32_t first = 0;
  while (first < count) {
    int32_t last = first + 1;
    while (last < count && records[last].a == records[first].a) ++last;
    if (last - first <= kShortRun) {
      InsertionSortRecords(records, first, last, TriangleLess);
    } else {
      MergeSortRecords(records + first, last - first, buffer, TriangleLess);
    }
    first = last;
  }
}

// CollectFanTriangles' loop on raw memory, for when the fans' read check
// and the list's write check pass without the host (nothing in the loop
// calls it). A fan whose slots all pass the row's bounds check and whose
// pairs all fit in the list is copied without a branch per pair: every pair
// is stored at the next free record, which moves on only for a triangle
// listed from this fan. The other fans take the checked reads and make the
// same index reports.
void CollectFanTrianglesRaw(const TriangulationState& state, const NativeArray& list, int32_t* count) {
  const NativeArray& fans = state.vertexFans;
  Triangle* records = ElementsOf<Triangle>(list);
  int32_t written = 0;
  for (int32_t r = 0; r < fans.length; ++r) {
    CheckBounds(fans, r);
    const VertexFan& fan = ElementsOf<VertexFan>(fans)[r];
    const int32_t* slots = SlotsWithinBounds(fan);
    if (slots != nullptr && list.firstIndex <= written &&
        written + static_cast<int64_t>(fan.used / 2) <= static_cast<int64_t>(list.lastIndex) + 1) {
      for (int32_t j = 0; j < fan.used; j += 2) {
        const int32_t h = slots[j];
        const int32_t l = slots[j + 1];
        records[written] = Triangle{r, h, l};
        written += r < (h < l ? h : l) ? 1 : 0;
      }
      continue;
    }
    for (int32_t j = 0; j < fan.used; j += 2) {
      const int32_t h = ReadFanSlot(fan.row, j);
      const int32_t l = ReadFanSlot(fan.row, j + 1);
      if (r < (h < l ? h : l)) {
        *count = written;
        CheckBounds(list, written);
        records[written] = Triangle{r, h, l};
        written += 1;
      }
    }
  }
  *count = written;
}

}  // namespace

void CollectFanTriangles(const TriangulationState* state, NativeArray* list, int32_t* count) {
  // Only the first *count records are ever read (see ClassifyTriangles), so
  // the pointCount x (pointCount + 1) records need not be written up front.
  *list = AllocateNativeArray(WrappingProduct(state->pointCount, state->pointCount + 1), state->allocator,
                              sizeof(Triangle), 4, kClearedUnread);
  *count = 0;
  if (!kReferenceSteps && ReadPasses(state->vertexFans.safety) && WritePasses(list->safety)) {
    CollectFanTrianglesRaw(*state, *list, count);
    return;
  }
  for (int32_t r = 0; r < state->vertexFans.length; ++r) {
    const VertexFan fan = ReadFan(*state, r);
    for (int32_t j = 0; j < fan.used; j += 2) {
      const int32_t h = ReadFanSlot(fan.row, j);
      const int32_t l = ReadFanSlot(fan.row, j + 1);
      if (r < (h < l ? h : l)) {
        WriteElement<Triangle>(*list, *count, Triangle{r, h, l});
        *count += 1;
      }
    }
  }
}

void ClassifyTriangles(TriangulationState* state, NativeArray* list, int32_t* count) {
  CollectFanTriangles(state, list, count);
  const int32_t collected = *count;

  for (int32_t i = 0; i < collected; ++i) {
    const Triangle record = ReadElement<Triangle>(*list, i);
    const Triangle rotated = RotateToSmallest(record);
    if (rotated.a != record.a) WriteElement<Triangle>(*list, i, rotated);
  }

  // The sort covers triangleCount records, which equals the number collected
  // since flips keep the number of triangles. Should the fans ever disagree,
  // the records past the collected ones read as zero, as in a cleared list;
  // they are cleared here because the list was not. Nothing is sorted or
  // cleared past the list's end.
  int32_t sortCount = state->triangleCount < list->length ? state->triangleCount : list->length;
  if (sortCount < 0) sortCount = 0;
  Triangle* records = ElementsOf<Triangle>(*list);
  if (collected < sortCount) {
    FillBytes(records + collected, 0, static_cast<uint64_t>(sortCount - collected) * sizeof(Triangle));
  }
  // Records that compare equal are equal byte for byte, so any correct sort
  // gives the insertion sort's result; the stable merge uses the list's
  // unused tail, past every record that is read later, as its buffer. The
  // fans list the records by their first index, so when none were cleared
  // in, sorting each run of one first index sorts the list.
  const int32_t used = collected > sortCount ? collected : sortCount;
  const bool bufferFits = list->length - used >= sortCount;
  if (!kReferenceSteps && bufferFits && sortCount == collected && FirstIndicesAscending(records, sortCount)) {
    SortFirstIndexRuns(records, sortCount, records + used);
  } else if (!kReferenceSteps && bufferFits) {
    MergeSortRecords(records, sortCount, records + used, TriangleLess);
  } else {
    SortTriangles(records, sortCount);
  }

  // Labels are read before they are written (0: untouched); the side arrays
  // are written for every side before the fill reads them, and the stacks
  // are read only below their tops.
  const int32_t sides = WrappingProduct(3, collected);
  state->triangleLabels = AllocateNativeArray(collected, state->allocator, 4, 4, Fill::kZero);
  state->sideNeighbors = AllocateNativeArray(sides, state->allocator, 4, 4, kClearedUnread);
  state->sideConstrained = AllocateNativeArray(sides, state->allocator, 4, 4, kClearedUnread);
  TriangleStack nextStack = {AllocateNativeArray(sides, state->allocator, 4, 4, kClearedUnread), 0};
  TriangleStack currentStack = {AllocateNativeArray(sides, state->allocator, 4, 4, kClearedUnread), 0};

  // The indexes take the list's tail after the sort is done with it.
  const SideIndex index = IndexSides(*state, *list, collected, used);
  if (SidesLinkRaw(*state, *list, index, currentStack, nextStack)) {
    if (LinkSidesByFans(*state, *list, collected, index)) {
      SeedLayers(state, collected, &currentStack, &nextStack);
    } else {
      LinkSides<true>(state, *list, collected, index, &currentStack, &nextStack);
    }
  } else {
    LinkSides<false>(state, *list, collected, index, &currentStack, &nextStack);
  }
  if (currentStack.top > 0 || nextStack.top > 0) {
    if (FillRaw(*state, currentStack, nextStack)) {
      FloodFill<true>(state, &currentStack, &nextStack);
    } else {
      FloodFill<false>(state, &currentStack, &nextStack);
    }
  }

  DisposeNativeArray(&currentStack.slots);
  DisposeNativeArray(&nextStack.slots);
}

void ExtractInsideTriangles(TriangulationState* state, NativeArray* output, int32_t* insideCount) {
  NativeArray list;
  int32_t count = 0;
  ClassifyTriangles(state, &list, &count);
  // Records past `found` stay zero: the stage hands the whole array over.
  NativeArray inside = AllocateNativeArray(count, state->allocator, sizeof(Triangle), 4, Fill::kZero);
  int32_t found = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (ReadElement<int32_t>(state->triangleLabels, i) != -1) continue;
    WriteElement<Triangle>(inside, found, ReadElement<Triangle>(list, i));
    found += 1;
  }
  DisposeNativeArray(&list);
  *output = inside;
  *insideCount = found;
}

}  // namespace outlinemesh
