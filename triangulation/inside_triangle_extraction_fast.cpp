// The extraction's fast form: the plain stage's steps (see
// inside_triangle_extraction.cpp) in the same order, with the same
// allocations and disposals, and the same arrays written with the same
// values, each step taken on raw memory where that cannot be told apart.
//
// The gate is PassesWithoutHost (reference_steps.h, where the argument for
// raw access is made); a fast step whose gate does not hold runs the plain
// step.

#include "frame/array_operations.h"
#include "triangulation/inside_triangle_extraction.h"
#include "triangulation/record_sort.h"
#include "triangulation/reference_steps.h"
#include "triangulation/vertex_fans.h"

namespace outlinemesh {

namespace {

// ListFanTriangles on raw memory. A fan whose slots all pass the row's
// bounds check and whose pairs all fit in the list is copied without a
// branch per pair: every pair is stored at the next free record, which moves
// on only for a triangle listed from this fan. The other fans take the
// checked slot reads and make the same index reports.
void ListFanTrianglesRaw(const TriangulationState& state, const NativeArray& list, int32_t* count) {
  const NativeArray& fans = state.vertexFans;
  Triangle* records = ElementsOf<Triangle>(list);
  int32_t written = 0;
  for (int32_t r = 0; r < fans.length; ++r) {
    CheckBounds(fans, r);
    const VertexFan& fan = ElementsOf<VertexFan>(fans)[r];
    if (fan.used <= 0) continue;  // no slot read either way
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

// Runs of this many records or fewer are sorted by straight insertion.
constexpr int32_t kShortRun = 32;

// The listing writes the records by ascending first index, so when the
// sort covers listed records only, sorting each run of one first index
// sorts them all: short runs by straight insertion, long ones (a vertex
// that is the smallest of many triangles) by the stable merge, with
// `buffer` (room for count records, past every record read later). Records
// that compare equal are equal byte for byte, so either gives the plain
// insertion sort's result.
void SortFirstIndexRuns(Triangle* records, int32_t count, Triangle* buffer) {
  const auto less = [](const Triangle& x, const Triangle& y) { return TriangleLess(x, y); };
  int32_t first = 0;
  while (first < count) {
    int32_t last = first + 1;
    while (last < count && records[last].a == records[first].a) ++last;
    if (last - first <= kShortRun) {
      InsertionSortRecords(records, first, last, less);
    } else {
      MergeSortRecords(records + first, last - first, buffer, less);
    }
    first = last;
  }
}

// Where each first index's records start in the sorted list: records
// runStart[v] ... runStart[v + 1] - 1 start with v, for v < vertexLimit.
struct TriangleRuns {
  const Triangle* records;
  const int32_t* runStart;
  int32_t vertexLimit;
};

// The position of `key` among strictly ascending records (so the plain
// binary search over the whole list finds the same one), or -1.
int32_t FindTriangleInRuns(const TriangleRuns& runs, const Triangle& key) {
  if (key.a < 0 || key.a >= runs.vertexLimit) return -1;
  return SearchTriangles(runs.runStart[key.a], runs.runStart[key.a + 1] - 1, key,
                         [&](int32_t i) { return runs.records[i]; });
}

bool Holds(const NativeArray& array, int64_t count) {
  return array.firstIndex <= 0 && static_cast<int64_t>(array.lastIndex) >= count - 1;
}

// LinkSides' answers, found fan by fan instead of side by side. Side k of
// triangle s runs from p to q; LinkSides looks up the triangle (q, p, x),
// where x = FindApex(q, p) comes from the first pair (x, q) in the fan of p:
// that is the pair's own triangle (p, x, q). So within the fan of p every
// pair's triangle is looked up once (places: its side from p, 3s + k, or
// -1 when it is not listed), and each pair (q, z) whose triangle is listed
// answers the side p->q of that triangle with the triangle of the first
// pair ending with q (firstEnding, per vertex). Hull sides then seed the
// fill in LinkSides' order.
//
// The answers are LinkSides' own when every side of the list is answered
// exactly once, by records with three distinct vertices within the fans'
// bounds, strictly ascending, from fans whose slots pass their bounds
// checks; otherwise false is returned before anything but the side arrays
// is written, and LinkSides overwrites those.
//
// The constraint flags come from a walk over the sorted constraintEdges as
// p ascends. In the fan of p, neighborStamp[v] == p marks the constraint
// neighbours v of p: the edges (p, u), which lie together in the sorted
// array, and the edges (l, p) with l < p, which the walk put on p's chain
// (lowerHead, nextLower) when it passed them at fan l. The side p->q is
// constrained when q is marked.
//
// The scratch lies in the list's tail past `used` records, which nothing
// reads after the sort: runStart (vertexLimit + 1 entries), firstEnding
// (vertexLimit, -1 between fans), neighborStamp and lowerHead (vertexLimit
// each), nextLower (one per constraint edge), then places (one per pair of a
// fan).
bool LinkSidesFanByFan(TriangulationState* state, const NativeArray& list, int32_t count, int32_t used,
                       TriangleStack* currentStack, TriangleStack* nextStack) {
  const NativeArray& fans = state->vertexFans;
  const NativeArray& edges = state->constraintEdges;
  if (!PassesWithoutHost(list, fans, state->sideNeighbors, state->sideConstrained, state->triangleLabels,
                         currentStack->slots, nextStack->slots) ||
      (edges.length != 0 && !PassesWithoutHost(edges))) {
    return false;
  }
  const int64_t sides = 3 * static_cast<int64_t>(count);
  if (!Holds(state->sideNeighbors, sides) || !Holds(state->sideConstrained, sides) ||
      !Holds(state->triangleLabels, count) || !Holds(currentStack->slots, sides) || !Holds(nextStack->slots, sides)) {
    return false;
  }
  const Triangle* records = ElementsOf<Triangle>(list);
  const int32_t lowest = fans.firstIndex > 0 ? fans.firstIndex : 0;
  const int32_t highest = fans.lastIndex < fans.length - 1 ? fans.lastIndex : fans.length - 1;
  int32_t vertexLimit = 0;
  for (int32_t s = 0; s < count; ++s) {
    const Triangle& t = records[s];
    if (t.a == t.b || t.b == t.c || t.a == t.c) return false;
    if (t.a < lowest || t.b < lowest || t.c < lowest) return false;
    if (t.a > highest || t.b > highest || t.c > highest) return false;
    if (s > 0 && CompareTriangles(records[s - 1], t) >= 0) return false;
    const int32_t top = t.b > t.c ? t.b : t.c;  // t.a is the smallest
    if (top >= vertexLimit) vertexLimit = top + 1;
  }
  // Constraint edges with lower <= upper, strictly ascending, so that the
  // marks stand for FindConstraintEdge's answers.
  const ConstraintEdge* edgeList = ElementsOf<ConstraintEdge>(edges);
  for (int32_t e = 0; e < edges.length; ++e) {
    if (edgeList[e].lower > edgeList[e].upper) return false;
    if (e > 0 && !ConstraintEdgeLess(edgeList[e - 1], edgeList[e])) return false;
  }
  const int64_t room = (static_cast<int64_t>(list.length) - used) * 3;
  const int64_t placeRoom = room - (4 * static_cast<int64_t>(vertexLimit) + 1 + edges.length);
  if (placeRoom < 0) return false;
  int32_t* runStart = reinterpret_cast<int32_t*>(ElementsOf<Triangle>(list) + used);
  int32_t* firstEnding = runStart + vertexLimit + 1;
  int32_t* neighborStamp = firstEnding + vertexLimit;
  int32_t* lowerHead = neighborStamp + vertexLimit;
  int32_t* nextLower = lowerHead + vertexLimit;
  int32_t* places = nextLower + edges.length;
  int32_t record = 0;
  for (int32_t v = 0; v <= vertexLimit; ++v) {
    while (record < count && records[record].a < v) ++record;
    runStart[v] = record;
  }
  for (int32_t v = 0; v < vertexLimit; ++v) {
    firstEnding[v] = -1;
    neighborStamp[v] = -1;
    lowerHead[v] = -1;
  }
  int32_t edgeCursor = 0;
  const TriangleRuns runs = {records, runStart, vertexLimit};

  int32_t* neighbors = ElementsOf<int32_t>(state->sideNeighbors);
  int32_t* constrained = ElementsOf<int32_t>(state->sideConstrained);
  constexpr int32_t kUnanswered = -2;
  for (int64_t side = 0; side < sides; ++side) neighbors[side] = kUnanswered;
  int64_t answered = 0;
  for (int32_t p = 0; p < vertexLimit; ++p) {
    for (; edgeCursor < edges.length && edgeList[edgeCursor].lower <= p; ++edgeCursor) {
      const int32_t u = edgeList[edgeCursor].upper;
      if (edgeList[edgeCursor].lower != p || u >= vertexLimit) continue;
      neighborStamp[u] = p;
      nextLower[edgeCursor] = lowerHead[u];
      lowerHead[u] = edgeCursor;
    }
    for (int32_t e = lowerHead[p]; e >= 0; e = nextLower[e]) neighborStamp[edgeList[e].lower] = p;
    const VertexFan& fan = ElementsOf<VertexFan>(fans)[p];
    if (fan.used < 2) continue;
    const int32_t* slots = SlotsWithinBounds(fan);
    const int32_t pairs = fan.used / 2;
    if (slots == nullptr || pairs > placeRoom) return false;
    for (int32_t j = 0; j < pairs; ++j) {
      // The pair's triangle as listed, and the side from p, which is corner
      // 0, 2 or 1 of it when p, the pair's first or its second vertex is
      // the smallest.
      const Triangle pairTriangle = {p, slots[2 * j], slots[2 * j + 1]};
      const Triangle listed = RotateToSmallest(pairTriangle);
      const int32_t s = FindTriangleInRuns(runs, listed);
      const int32_t corner = listed.a == pairTriangle.a ? 0 : listed.a == pairTriangle.b ? 2 : 1;
      places[j] = s < 0 ? -1 : 3 * s + corner;
      const int32_t second = slots[2 * j + 1];
      if (second >= 0 && second < vertexLimit && firstEnding[second] < 0) firstEnding[second] = j;
    }
    for (int32_t j = 0; j < pairs; ++j) {
      const int32_t side = places[j];
      if (side < 0) continue;
      // The pair's triangle is listed, so q is one of its vertices.
      const int32_t q = slots[2 * j];
      if (neighbors[side] != kUnanswered) return false;
      const int32_t across = firstEnding[q];
      neighbors[side] = across >= 0 && places[across] >= 0 ? places[across] / 3 : -1;
      constrained[side] = neighborStamp[q] == p ? 1 : 0;
      answered += 1;
    }
    for (int32_t j = 0; j < pairs; ++j) {
      const int32_t second = slots[2 * j + 1];
      if (second >= 0 && second < vertexLimit) firstEnding[second] = -1;
    }
  }
  if (answered != sides) return false;

  int32_t* labels = ElementsOf<int32_t>(state->triangleLabels);
  int32_t* current = ElementsOf<int32_t>(currentStack->slots);
  int32_t* next = ElementsOf<int32_t>(nextStack->slots);
  for (int64_t side = 0; side < sides; ++side) {
    if (neighbors[side] >= 0) continue;
    const int32_t s = static_cast<int32_t>(side / 3);
    if (constrained[side] == 0) {
      current[currentStack->top++] = s;
      labels[s] = 1;
    } else {
      next[nextStack->top++] = s;
    }
  }
  return true;
}

}  // namespace

void ClassifyTrianglesFast(TriangulationState* state, NativeArray* list, int32_t* count) {
  *list = AllocateTriangleList(*state);
  *count = 0;
  if (PassesWithoutHost(state->vertexFans, *list)) {
    ListFanTrianglesRaw(*state, *list, count);
  } else {
    ListFanTriangles(*state, *list, count);
  }
  const int32_t collected = *count;
  // Both ways of listing write each record from its smallest vertex, so the
  // rotation changes nothing; its reads matter only where they call the host.
  if (!PassesWithoutHost(*list)) RotateRecordsToSmallest(*list, collected);
  const int32_t sortCount = PrepareSortRange(*state, *list, collected);
  Triangle* records = ElementsOf<Triangle>(*list);
  const int32_t used = collected > sortCount ? collected : sortCount;
  if (sortCount <= collected && list->length - used >= sortCount) {
    SortFirstIndexRuns(records, sortCount, records + used);
  } else {
    SortTriangles(records, sortCount);
  }
  TriangleStack currentStack;
  TriangleStack nextStack;
  AllocateSideArrays(state, collected, &currentStack, &nextStack);
  if (!LinkSidesFanByFan(state, *list, collected, used, &currentStack, &nextStack)) {
    LinkSides(state, *list, collected, &currentStack, &nextStack);
  }
  if (PassesWithoutHost(state->triangleLabels, state->sideNeighbors, state->sideConstrained, currentStack.slots,
                        nextStack.slots)) {
    FloodFill<BoundsCheckedInts>(state, &currentStack, &nextStack);
  } else {
    FloodFill<CheckedInts>(state, &currentStack, &nextStack);
  }
  DisposeNativeArray(&currentStack.slots);
  DisposeNativeArray(&nextStack.slots);
}

int32_t CopyInsideTrianglesFast(const TriangulationState& state, const NativeArray& list, int32_t count,
                                const NativeArray& inside) {
  const NativeArray& labels = state.triangleLabels;
  // Every index stays below count, within the three arrays' bounds.
  if (!PassesWithoutHost(labels, list, inside) || !Holds(labels, count) || !Holds(list, count) ||
      !Holds(inside, count)) {
    return CopyInsideTriangles(state, list, count, inside);
  }
  const int32_t* label = ElementsOf<int32_t>(labels);
  const Triangle* records = ElementsOf<Triangle>(list);
  Triangle* out = ElementsOf<Triangle>(inside);
  int32_t found = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (label[i] == -1) out[found++] = records[i];
  }
  return found;
}

}  // namespace outlinemesh
