// The plain fan build and fan operations: every access of the fans, the
// edge lists and the triangles is a checked one.

#include "triangulation/vertex_fans.h"

#include "frame/array_operations.h"
#include "triangulation/record_sort.h"

namespace outlinemesh {

void AppendUniqueEdge(NativeArray list, ConstraintEdge edge, int32_t* count) {
  for (int32_t i = 0; i < *count; ++i) {
    const ConstraintEdge entry = ReadElement<ConstraintEdge>(list, i);
    if (entry.lower == edge.lower && entry.upper == edge.upper) return;
  }
  WriteElement<ConstraintEdge>(list, *count, edge);
  *count += 1;
}

NativeArray AllocateFanArrays(TriangulationState* state) {
  const int32_t fanCapacity = WrappingProduct(3, state->triangleCount);
  state->fanCapacity = fanCapacity;
  // Every record is written in the row loop of the build before any is read.
  state->vertexFans = AllocateNativeArray(fanCapacity, state->allocator, sizeof(VertexFan), 8, kClearedUnread);
  // A fan slot is read only below its fan's `used`, and `used` grows only by
  // writing the slot it passes, so the matrix is never read before it is
  // written. Left untouched, the (3T)^2 entries stay unmapped but for the
  // rows in use.
  state->fanMatrix =
      AllocateNativeArray(WrappingProduct(fanCapacity, fanCapacity), state->allocator, 4, 4, Fill::kZeroUnread);
  // The list is read only below its count of distinct edges, where it has
  // been written.
  return AllocateNativeArray(fanCapacity, state->allocator, sizeof(ConstraintEdge), 4, kClearedUnread);
}

void CopyConstraintEdges(TriangulationState* state, const NativeArray& distinct, int32_t unique) {
  // Every entry is copied in before the array is read.
  state->constraintEdges =
      AllocateNativeArray(unique, state->allocator, sizeof(ConstraintEdge), 4, kClearedUnread);
  for (int32_t i = 0; i < unique; ++i) {
    WriteElement<ConstraintEdge>(state->constraintEdges, i, ReadElement<ConstraintEdge>(distinct, i));
  }
}

// The build, step by step:
//  1. one fan record per possible vertex (3 x triangleCount of them), each a
//     view of its own row of the (3T)^2 fan matrix;
//  2. every input edge rewritten as (min, max) and appended to a scratch
//     list unless an equal one is there already;
//  3. the distinct edges copied into constraintEdges and sorted (straight
//     insertion: lower first, then upper);
//  4. each sweep triangle (a, b, c) added to the fans of a, b and c.
void BuildVertexFansPlain(TriangulationState* state, NativeArray edges, int32_t edgeCount) {
  NativeArray distinct = AllocateFanArrays(state);
  int32_t unique = 0;
  for (int32_t e = 0; e < edgeCount; ++e) AppendUniqueEdge(distinct, NormalizeEdge(edges, e), &unique);

  CopyConstraintEdges(state, distinct, unique);
  DisposeNativeArray(&distinct);
  InsertionSortRecords(ElementsOf<ConstraintEdge>(state->constraintEdges), 0, unique, ConstraintEdgeLess);

  for (int32_t r = 0; r < state->fanCapacity; ++r) WriteFan(*state, r, EmptyFan(*state, r));

  for (int32_t k = 0; k < state->triangleCount; ++k) {
    const Triangle triangle = ReadElement<Triangle>(state->triangles, k);
    AddFanTriangleChecked(state, triangle.a, triangle.b, triangle.c);
  }
}

// A binary search of the sorted, distinct entries.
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

// The pair (x, a) in the fan of b is the triangle (b, x, a) = (a, b, x).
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
    WriteFanSlot(fan.row, j, ReadFanSlot(fan.row, fan.used - 2));
    WriteFanSlot(fan.row, j + 1, ReadFanSlot(fan.row, fan.used - 1));
    fan.used -= 2;
    WriteFan(*state, v, fan);
    return;
  }
}

void AddFanTriangleChecked(TriangulationState* state, int32_t a, int32_t b, int32_t c) {
  AddFanTriangleToCopies(state, a, b, c, [](VertexFan*) {});
}

}  // namespace outlinemesh
