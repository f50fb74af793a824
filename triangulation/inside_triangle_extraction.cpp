// The extraction stage: reads the final triangles out of the fans, sorts
// them, links every side to the triangle across it and labels the triangles
// by an even-odd flood fill from the hull, crossing a constraint edge
// switching between outside and inside; the inside ones are handed back in
// their sorted order.
//
// This file is the stage as its plain algorithm, every array access checked.
// ExtractInsideTriangles, at the end, selects the fast form
// (inside_triangle_extraction_fast.cpp) once, outside the reference build.

#include "triangulation/inside_triangle_extraction.h"

#include "frame/array_operations.h"
#include "triangulation/record_sort.h"
#include "triangulation/reference_steps.h"
#include "triangulation/stages.h"
#include "triangulation/vertex_fans.h"

namespace outlinemesh {

namespace {

// The record equal to `key` among records 0 .. count - 1; -1 when absent.
int32_t FindTriangle(const NativeArray& list, int32_t count, const Triangle& key) {
  return SearchTriangles(0, count - 1, key, [&](int32_t i) { return ReadElement<Triangle>(list, i); });
}

}  // namespace

NativeArray AllocateTriangleList(const TriangulationState& state) {
  return AllocateNativeArray(WrappingProduct(state.pointCount, state.pointCount + 1), state.allocator,
                             sizeof(Triangle), 4, kClearedUnread);
}

void ListFanTriangles(const TriangulationState& state, const NativeArray& list, int32_t* count) {
  for (int32_t r = 0; r < state.vertexFans.length; ++r) {
    const VertexFan fan = ReadFan(state, r);
    for (int32_t j = 0; j < fan.used; j += 2) {
      const int32_t h = ReadFanSlot(fan.row, j);
      const int32_t l = ReadFanSlot(fan.row, j + 1);
      if (r < (h < l ? h : l)) {
        WriteElement<Triangle>(list, *count, Triangle{r, h, l});
        *count += 1;
      }
    }
  }
}

void CollectFanTriangles(const TriangulationState* state, NativeArray* list, int32_t* count) {
  *list = AllocateTriangleList(*state);
  *count = 0;
  ListFanTriangles(*state, *list, count);
}

void RotateRecordsToSmallest(const NativeArray& list, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const Triangle record = ReadElement<Triangle>(list, i);
    const Triangle rotated = RotateToSmallest(record);
    if (rotated.a != record.a) WriteElement<Triangle>(list, i, rotated);
  }
}

int32_t PrepareSortRange(const TriangulationState& state, const NativeArray& list, int32_t collected) {
  int32_t sortCount = state.triangleCount < list.length ? state.triangleCount : list.length;
  if (sortCount < 0) sortCount = 0;
  if (collected < sortCount) {
    FillBytes(ElementsOf<Triangle>(list) + collected, 0,
              static_cast<uint64_t>(sortCount - collected) * sizeof(Triangle));
  }
  return sortCount;
}

void SortTriangles(Triangle* records, int32_t count) { InsertionSortRecords(records, 0, count, TriangleLess); }

void AllocateSideArrays(TriangulationState* state, int32_t count, TriangleStack* currentStack,
                        TriangleStack* nextStack) {
  // Labels are read before they are written (0: untouched); the side arrays
  // are written for every side before the fill reads them, and the stacks
  // are read only below their tops.
  const int32_t sides = WrappingProduct(3, count);
  state->triangleLabels = AllocateNativeArray(count, state->allocator, 4, 4, Fill::kZero);
  state->sideNeighbors = AllocateNativeArray(sides, state->allocator, 4, 4, kClearedUnread);
  state->sideConstrained = AllocateNativeArray(sides, state->allocator, 4, 4, kClearedUnread);
  *nextStack = {AllocateNativeArray(sides, state->allocator, 4, 4, kClearedUnread), 0};
  *currentStack = {AllocateNativeArray(sides, state->allocator, 4, 4, kClearedUnread), 0};
}

// Side k of triangle s runs from its corner k to corner k + 1. The triangle
// across the side p->q holds q->p: its third vertex r is the apex of q->p,
// so it is (q, p, r), looked up in the sorted list from its smallest index.
// The side is constrained when p-q is a constraint edge. A hull side (no
// triangle across) seeds the fill: unconstrained, its triangle starts the
// first (outside) layer; constrained, the second.
void LinkSides(TriangulationState* state, const NativeArray& list, int32_t count, TriangleStack* currentStack,
               TriangleStack* nextStack) {
  for (int32_t s = 0; s < count; ++s) {
    const Triangle record = ReadElement<Triangle>(list, s);
    const int32_t corners[3] = {record.a, record.b, record.c};
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t p = corners[k];
      const int32_t q = corners[(k + 1) % 3];
      const Triangle key = RotateToSmallest(Triangle{q, p, FindApex(state, q, p)});
      const int32_t neighbor = key.a >= 0 ? FindTriangle(list, count, key) : -1;
      WriteElement<int32_t>(state->sideNeighbors, 3 * s + k, neighbor);
      const bool constrained = FindConstraintEdge(state, p < q ? p : q, p < q ? q : p) >= 0;
      WriteElement<int32_t>(state->sideConstrained, 3 * s + k, constrained ? 1 : 0);
      if (neighbor >= 0) continue;
      if (!constrained) {
        WriteElement<int32_t>(currentStack->slots, currentStack->top++, s);
        WriteElement<int32_t>(state->triangleLabels, s, 1);
      } else {
        WriteElement<int32_t>(nextStack->slots, nextStack->top++, s);
      }
    }
  }
}

// Labels layer by layer: within a layer the fill spreads across
// unconstrained sides; constrained sides queue the next layer, whose label is
// the opposite one. A triangle keeps the label it first received.
template <typename Ints>
void FloodFill(TriangulationState* state, TriangleStack* currentStack, TriangleStack* nextStack) {
  const Ints labels(state->triangleLabels);
  const Ints neighbors(state->sideNeighbors);
  const Ints constrained(state->sideConstrained);
  const Ints current(currentStack->slots);
  const Ints next(nextStack->slots);
  int32_t currentTop = currentStack->top;
  int32_t nextTop = nextStack->top;
  int32_t label = 1;
  for (;;) {
    while (currentTop > 0) {
      const int32_t s = current.Read(currentTop - 1);
      currentTop -= 1;
      if (labels.Read(s) == -label) continue;
      labels.Write(s, label);
      for (int32_t e = 0; e < 3; ++e) {
        const int32_t n = neighbors.Read(3 * s + e);
        if (n < 0 || labels.Read(n) != 0) continue;
        if (constrained.Read(3 * s + e) != 0) {
          next.Write(nextTop++, n);
        } else {
          current.Write(currentTop++, n);
          labels.Write(n, label);
        }
      }
    }
    if (nextTop == 0) break;
    for (int32_t j = 0; j < nextTop; ++j) current.Write(j, next.Read(j));
    currentTop = nextTop;
    nextTop = 0;
    label = -label;
  }
  currentStack->top = currentTop;
  nextStack->top = nextTop;
}

template void FloodFill<CheckedInts>(TriangulationState*, TriangleStack*, TriangleStack*);
template void FloodFill<BoundsCheckedInts>(TriangulationState*, TriangleStack*, TriangleStack*);

void ClassifyTriangles(TriangulationState* state, NativeArray* list, int32_t* count) {
  CollectFanTriangles(state, list, count);
  const int32_t collected = *count;
  RotateRecordsToSmallest(*list, collected);
  SortTriangles(ElementsOf<Triangle>(*list), PrepareSortRange(*state, *list, collected));
  TriangleStack currentStack;
  TriangleStack nextStack;
  AllocateSideArrays(state, collected, &currentStack, &nextStack);
  LinkSides(state, *list, collected, &currentStack, &nextStack);
  FloodFill<CheckedInts>(state, &currentStack, &nextStack);
  DisposeNativeArray(&currentStack.slots);
  DisposeNativeArray(&nextStack.slots);
}

int32_t CopyInsideTriangles(const TriangulationState& state, const NativeArray& list, int32_t count,
                            const NativeArray& inside) {
  int32_t found = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (ReadElement<int32_t>(state.triangleLabels, i) != -1) continue;
    WriteElement<Triangle>(inside, found, ReadElement<Triangle>(list, i));
    found += 1;
  }
  return found;
}

namespace {

// The stage: the triangles classified, then the inside ones handed over in
// a new array of `count` records, whose records past the inside ones stay
// zero.
template <typename Classify, typename CopyInside>
void ExtractInsideTrianglesWith(TriangulationState* state, NativeArray* output, int32_t* insideCount,
                                Classify classify, CopyInside copyInside) {
  NativeArray list;
  int32_t count = 0;
  classify(state, &list, &count);
  NativeArray inside = AllocateNativeArray(count, state->allocator, sizeof(Triangle), 4, Fill::kZero);
  const int32_t found = copyInside(*state, list, count, inside);
  DisposeNativeArray(&list);
  *output = inside;
  *insideCount = found;
}

}  // namespace

// The one selection of the stage's form: the plain steps in the reference
// build, the fast ones (which take the plain step wherever their gate does
// not hold) otherwise.
void ExtractInsideTriangles(TriangulationState* state, NativeArray* output, int32_t* insideCount) {
  if (kReferenceSteps) {
    ExtractInsideTrianglesWith(state, output, insideCount, ClassifyTriangles, CopyInsideTriangles);
  } else {
    ExtractInsideTrianglesWith(state, output, insideCount, ClassifyTrianglesFast, CopyInsideTrianglesFast);
  }
}

}  // namespace outlinemesh
