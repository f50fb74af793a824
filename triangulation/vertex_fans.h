// The vertex fans: for every vertex index, the triangles around it, each as
// the pair of its other two vertices. The flip stage edits them and the
// extraction reads the final triangles back out of them. A pair (x, y) in
// the fan of v stands for the triangle (v, x, y), which holds the directed
// edges v->x, x->y and y->v; with consistently oriented triangles every
// directed edge belongs to at most one triangle.
//
// The plain operations (vertex_fans.cpp) read and write through checked
// accesses only. Their fast forms (vertex_fans_fast.h and .cpp) give the
// same results, host calls and reports; each entry below selects its form
// once, by kReferenceSteps.
#pragma once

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

// Appends `edge` to list[count] and increments *count unless list[0 .. count)
// already holds an equal entry.
void AppendUniqueEdge(NativeArray list, ConstraintEdge edge, int32_t* count);

// Steps of the build that both forms take: allocates vertexFans and
// fanMatrix (setting fanCapacity) and returns the scratch list of distinct
// edges; allocates constraintEdges and copies the first `unique` entries of
// the list into it.
NativeArray AllocateFanArrays(TriangulationState* state);
void CopyConstraintEdges(TriangulationState* state, const NativeArray& distinct, int32_t unique);

// Rewrites edge e as (min, max) and returns it.
inline ConstraintEdge NormalizeEdge(NativeArray edges, int32_t e) {
  const OutlineEdge edge = ReadElement<OutlineEdge>(edges, e);
  const int32_t lower = edge.from < edge.to ? edge.from : edge.to;
  const int32_t upper = edge.from < edge.to ? edge.to : edge.from;
  WriteElement<OutlineEdge>(edges, e, OutlineEdge{lower, upper});
  return ConstraintEdge{lower, upper};
}

// The empty fan of vertex r, a view of row r of the fan matrix.
inline VertexFan EmptyFan(const TriangulationState& state, int32_t r) {
  VertexFan fan = {};
  fan.row = SliceNativeArray(state.fanMatrix, WrappingProduct(r, state.fanCapacity), state.fanCapacity, 4);
  fan.used = 0;
  return fan;
}

// The plain forms, every fan and constraint edge access checked.
void BuildVertexFansPlain(TriangulationState* state, NativeArray edges, int32_t edgeCount);
int32_t FindApexChecked(const TriangulationState* state, int32_t a, int32_t b);
void RemoveFanPairChecked(TriangulationState* state, int32_t v, int32_t b, int32_t c);
int32_t FindConstraintEdgeChecked(const TriangulationState* state, int32_t lower, int32_t upper);
void AddFanTriangleChecked(TriangulationState* state, int32_t a, int32_t b, int32_t c);

// Appends the pair (x, y) to a fan record's copy; a fan that outgrows its
// row ends the call with the index report on the row.
[[gnu::always_inline]] inline void AppendPair(VertexFan* fan, int32_t x, int32_t y) {
  WriteFanSlot(fan->row, fan->used, x);
  WriteFanSlot(fan->row, fan->used + 1, y);
  fan->used += 2;
}

// AddFanTriangle on copies of the three records, written back whole in the
// order a, b, c (so when two vertices are equal the later copy wins).
// `makeRoom` runs on each copy before its pair is appended; the plain layout
// has room in every row and passes a no-op.
template <typename MakeRoom>
void AddFanTriangleToCopies(TriangulationState* state, int32_t a, int32_t b, int32_t c, MakeRoom makeRoom) {
  VertexFan fanA = ReadFan(*state, a);
  VertexFan fanB = ReadFan(*state, b);
  VertexFan fanC = ReadFan(*state, c);
  makeRoom(&fanA);
  AppendPair(&fanA, b, c);
  makeRoom(&fanB);
  AppendPair(&fanB, c, a);
  makeRoom(&fanC);
  AppendPair(&fanC, a, b);
  WriteFan(*state, a, fanA);
  WriteFan(*state, b, fanB);
  WriteFan(*state, c, fanC);
}

}  // namespace outlinemesh

#include "triangulation/vertex_fans_fast.h"

namespace outlinemesh {

// Builds fanCapacity, vertexFans, fanMatrix and constraintEdges from the
// sweep's triangles and the edge list, and rewrites every edge of `edges` to
// (min, max). Every failure is a report.
inline void BuildVertexFans(TriangulationState* state, NativeArray edges, int32_t edgeCount) {
  if (kReferenceSteps) {
    BuildVertexFansPlain(state, edges, edgeCount);
  } else {
    BuildVertexFansFast(state, edges, edgeCount);
  }
}

// The third vertex of the triangle that holds the directed edge a->b, or -1.
inline int32_t FindApex(const TriangulationState* state, int32_t a, int32_t b) {
  return kReferenceSteps ? FindApexChecked(state, a, b) : FindApexFast(state, a, b);
}

// Removes the first pair (b, c) from the fan of v; no change when it is not
// there. Pair order carries no meaning, so the last pair fills the gap.
inline void RemoveFanPair(TriangulationState* state, int32_t v, int32_t b, int32_t c) {
  if (kReferenceSteps) {
    RemoveFanPairChecked(state, v, b, c);
  } else {
    RemoveFanPairFast(state, v, b, c);
  }
}

// Index of (lower, upper) in constraintEdges, or -1.
inline int32_t FindConstraintEdge(const TriangulationState* state, int32_t lower, int32_t upper) {
  return kReferenceSteps ? FindConstraintEdgeChecked(state, lower, upper)
                         : FindConstraintEdgeFast(state, lower, upper);
}

// Records the triangle (a, b, c) in the fans of a, b and c: the pairs (b, c),
// (c, a) and (a, b) go at the ends of their fans.
inline void AddFanTriangle(TriangulationState* state, int32_t a, int32_t b, int32_t c) {
  if (kReferenceSteps) {
    AddFanTriangleChecked(state, a, b, c);
  } else {
    AddFanTriangleFast(state, a, b, c);
  }
}

}  // namespace outlinemesh
