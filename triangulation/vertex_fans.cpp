#include "triangulation/vertex_fans.h"

#include "frame/array_operations.h"

namespace outlinemesh {

namespace {

// Appends one slot; a fan that outgrows its row ends the call with the index
// report on the row.
void AppendSlot(VertexFan* fan, int32_t value) {
  WriteFanSlot(fan->row, fan->used, value);
  fan->used += 1;
}

bool EdgeGreater(const ConstraintEdge& x, const ConstraintEdge& y) {
  if (x.lower != y.lower) return x.lower > y.lower;
  return x.upper > y.upper;
}

// Straight insertion on the array's memory: each element moves down past
// every greater predecessor, so equal elements keep their order.
void SortConstraintEdges(ConstraintEdge* edges, int32_t count) {
  for (int32_t i = 1; i < count; ++i) {
    const ConstraintEdge lifted = edges[i];
    int32_t j = i - 1;
    while (j >= 0 && EdgeGreater(edges[j], lifted)) {
      edges[j + 1] = edges[j];
      --j;
    }
    edges[j + 1] = lifted;
  }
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
  const int32_t fanCapacity = Multiply32(3, state->triangleCount);
  state->fanCapacity = fanCapacity;
  state->vertexFans = AllocateNativeArray(fanCapacity, state->allocator, sizeof(VertexFan), 8, Fill::kZero);
  // A fan slot is read only below its fan's `used`, and `used` grows only by
  // writing the slot it passes, so the matrix is never read before it is
  // written. Leaving it untouched keeps the (3T)^2 entries unmapped.
  state->fanMatrix =
      AllocateNativeArray(Multiply32(fanCapacity, fanCapacity), state->allocator, 4, 4, Fill::kZeroUnread);
  NativeArray distinct = AllocateNativeArray(fanCapacity, state->allocator, sizeof(ConstraintEdge), 4, Fill::kZero);
  int32_t unique = 0;

  for (int32_t e = 0; e < edgeCount; ++e) {
    const OutlineEdge edge = ReadElement<OutlineEdge>(edges, e);
    const int32_t lower = edge.from < edge.to ? edge.from : edge.to;
    const int32_t upper = edge.from < edge.to ? edge.to : edge.from;
    WriteElement<OutlineEdge>(edges, e, OutlineEdge{lower, upper});
    AppendUniqueEdge(distinct, ConstraintEdge{lower, upper}, &unique);
  }

  state->constraintEdges = AllocateNativeArray(unique, state->allocator, sizeof(ConstraintEdge), 4, Fill::kZero);
  for (int32_t i = 0; i < unique; ++i) {
    WriteElement<ConstraintEdge>(state->constraintEdges, i, ReadElement<ConstraintEdge>(distinct, i));
  }
  DisposeNativeArray(&distinct);
  SortConstraintEdges(ElementsOf<ConstraintEdge>(state->constraintEdges), unique);

  for (int32_t r = 0; r < fanCapacity; ++r) {
    VertexFan fan = {};
    fan.row = SliceNativeArray(state->fanMatrix, Multiply32(r, fanCapacity), fanCapacity, 4);
    fan.used = 0;
    WriteFan(*state, r, fan);
  }

  for (int32_t k = 0; k < state->triangleCount; ++k) {
    const Triangle triangle = ReadElement<Triangle>(state->triangles, k);
    AddFanTriangle(state, triangle.a, triangle.b, triangle.c);
  }
}

int32_t FindConstraintEdge(const TriangulationState* state, int32_t lower, int32_t upper) {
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

int32_t FindApex(const TriangulationState* state, int32_t a, int32_t b) {
  // The pair (x, a) in the fan of b is the triangle (b, x, a) = (a, b, x).
  const VertexFan fan = ReadFan(*state, b);
  if (fan.used < 2) return -1;
  for (int32_t i = 1; i < fan.used; i += 2) {
    if (ReadFanSlot(fan.row, i) == a) return ReadFanSlot(fan.row, i - 1);
  }
  return -1;
}

void RemoveFanPair(TriangulationState* state, int32_t v, int32_t b, int32_t c) {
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

void AddFanTriangle(TriangulationState* state, int32_t a, int32_t b, int32_t c) {
  VertexFan fanA = ReadFan(*state, a);
  VertexFan fanB = ReadFan(*state, b);
  VertexFan fanC = ReadFan(*state, c);
  AppendSlot(&fanA, b);
  AppendSlot(&fanA, c);
  AppendSlot(&fanB, c);
  AppendSlot(&fanB, a);
  AppendSlot(&fanC, a);
  AppendSlot(&fanC, b);
  WriteFan(*state, a, fanA);
  WriteFan(*state, b, fanB);
  WriteFan(*state, c, fanC);
}

}  // namespace outlinemesh
