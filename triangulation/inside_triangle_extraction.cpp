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
// firstOf[v] ... firstOf[v + 1] - 1 start with v, for v < vertexCount. Kept
// in the list's unused tail; null when the list is not indexed.
struct TriangleIndex {
  const int32_t* firstOf;
  int32_t vertexCount;
};

// Indexes records 0 ... count - 1 (sorted) in the list's memory past `used`
// records, when they are distinct, start with indices >= 0 and the tail has
// room. Only raw memory is touched.
TriangleIndex IndexSortedTriangles(const NativeArray& list, int32_t count, int32_t used) {
  TriangleIndex index = {nullptr, 0};
  if (kReferenceSteps || count <= 0) return index;
  const Triangle* records = ElementsOf<Triangle>(list);
  if (records[0].a < 0) return index;
  for (int32_t i = 1; i < count; ++i) {
    if (CompareTriangles(records[i - 1], records[i]) == 0) return index;
  }
  const int64_t vertexCount = static_cast<int64_t>(records[count - 1].a) + 1;
  const int64_t room = (static_cast<int64_t>(list.length) - used) * 3;
  if (vertexCount + 1 > room) return index;
  int32_t* firstOf = reinterpret_cast<int32_t*>(ElementsOf<Triangle>(list) + used);
  int32_t record = 0;
  for (int64_t v = 0; v <= vertexCount; ++v) {
    while (record < count && records[record].a < v) ++record;
    firstOf[v] = record;
  }
  index.firstOf = firstOf;
  index.vertexCount = static_cast<int32_t>(vertexCount);
  return index;
}

// FindTriangle's answer from the index: its checked reads of a sorted list of
// distinct records make no host call and cannot fail while the read check
// passes without the host, and they find the one equal record or none.
int32_t FindIndexedTriangle(const NativeArray& list, const TriangleIndex& index, const Triangle& key) {
  if (key.a < 0 || key.a >= index.vertexCount) return -1;
  const Triangle* records = ElementsOf<Triangle>(list);
  for (int32_t i = index.firstOf[key.a]; i < index.firstOf[key.a + 1]; ++i) {
    if (records[i].b == key.b && records[i].c == key.c) return i;
  }
  return -1;
}

// Triangle indices; a push past the array's end is the index report.
struct TriangleStack {
  NativeArray slots;
  int32_t top;
};

void PushTriangle(TriangleStack* stack, int32_t triangle) {
  WriteElement<int32_t>(stack->slots, stack->top, triangle);
  stack->top += 1;
}

int32_t PopTriangle(TriangleStack* stack) {
  const int32_t triangle = ReadElement<int32_t>(stack->slots, stack->top - 1);
  stack->top -= 1;
  return triangle;
}

// Finds the triangle across every side, marks the constrained sides, and
// seeds the fill: an unconstrained hull side starts the first (outside)
// layer, a constrained one the second.
void LinkSides(TriangulationState* state, const NativeArray& list, int32_t count, const TriangleIndex& index,
               TriangleStack* currentStack, TriangleStack* nextStack) {
  for (int32_t s = 0; s < count; ++s) {
    const Triangle record = ReadElement<Triangle>(list, s);
    const int32_t corners[3] = {record.a, record.b, record.c};
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t p = corners[k];
      const int32_t q = corners[(k + 1) % 3];
      // The neighbour holds q->p; as a record it is (q, p, r), rotated to
      // start at its smallest index.
      const int32_t r = FindApex(state, q, p);
      Triangle key;
      if (p < r && p < q) {
        key = Triangle{p, r, q};
      } else if (p < r) {
        key = Triangle{q, p, r};
      } else if (r < q) {
        key = Triangle{r, q, p};
      } else {
        key = Triangle{q, p, r};
      }
      int32_t neighbor = -1;
      if (key.a >= 0) {
        neighbor = index.firstOf != nullptr && ReadPasses(list.safety) ? FindIndexedTriangle(list, index, key)
                                                                       : FindTriangle(list, count, key);
      }
      WriteElement<int32_t>(state->sideNeighbors, 3 * s + k, neighbor);
      const int32_t lower = p < q ? p : q;
      const int32_t upper = p < q ? q : p;
      const bool constrained = FindConstraintEdge(state, lower, upper) >= 0;
      WriteElement<int32_t>(state->sideConstrained, 3 * s + k, constrained ? 1 : 0);
      if (neighbor >= 0) continue;
      if (!constrained) {
        PushTriangle(currentStack, s);
        WriteElement<int32_t>(state->triangleLabels, s, 1);
      } else {
        PushTriangle(nextStack, s);
      }
    }
  }
}

// Labels layer by layer: within a layer the fill spreads across
// unconstrained sides; constrained sides queue the next layer, whose label is
// the opposite one. A triangle keeps the label it first received.
void FloodFill(TriangulationState* state, TriangleStack* currentStack, TriangleStack* nextStack) {
  int32_t label = 1;
  for (;;) {
    while (currentStack->top > 0) {
      const int32_t s = PopTriangle(currentStack);
      if (ReadElement<int32_t>(state->triangleLabels, s) == -label) continue;
      WriteElement<int32_t>(state->triangleLabels, s, label);
      for (int32_t e = 0; e < 3; ++e) {
        const int32_t n = ReadElement<int32_t>(state->sideNeighbors, 3 * s + e);
        if (n < 0 || ReadElement<int32_t>(state->triangleLabels, n) != 0) continue;
        if (ReadElement<int32_t>(state->sideConstrained, 3 * s + e) != 0) {
          PushTriangle(nextStack, n);
        } else {
          PushTriangle(currentStack, n);
          WriteElement<int32_t>(state->triangleLabels, n, label);
        }
      }
    }
    if (nextStack->top == 0) return;
    for (int32_t j = 0; j < nextStack->top; ++j) {
      WriteElement<int32_t>(currentStack->slots, j, ReadElement<int32_t>(nextStack->slots, j));
    }
    currentStack->top = nextStack->top;
    nextStack->top = 0;
    label = -label;
  }
}

}  // namespace

void CollectFanTriangles(const TriangulationState* state, NativeArray* list, int32_t* count) {
  // Only the first *count records are ever read (see ClassifyTriangles), so
  // the pointCount x (pointCount + 1) records need not be written up front.
  *list = AllocateNativeArray(WrappingProduct(state->pointCount, state->pointCount + 1), state->allocator,
                              sizeof(Triangle), 4, kClearedUnread);
  *count = 0;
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
  // records come out of the fans nearly sorted (by their first index), which
  // the merge handles in little more than one pass.
  const int32_t used = collected > sortCount ? collected : sortCount;
  if (!kReferenceSteps && list->length - used >= sortCount) {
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

  LinkSides(state, *list, collected, IndexSortedTriangles(*list, collected, used), &currentStack, &nextStack);
  if (currentStack.top > 0 || nextStack.top > 0) FloodFill(state, &currentStack, &nextStack);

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
