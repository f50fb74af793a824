// The one record the stages of the interior fill hand each other. The driver
// keeps it on its stack, clears it, sets the allocator label, and releases
// every array member at the end; each stage adds the members it makes.
#pragma once

#include "frame/native_array.h"

namespace outlinemesh {

// Three vertex indices of one triangle, in their cyclic order.
struct Triangle {
  int32_t a;
  int32_t b;
  int32_t c;
};
static_assert(sizeof(Triangle) == 12);

// One vertex's fan: a view of its row of the fan matrix and the number of
// slots in use (pairs of the other two vertices of each triangle around it).
struct VertexFan {
  ArraySlice row;
  int32_t used;
};
static_assert(alignof(VertexFan) == 8 && sizeof(VertexFan) == 48);

// One slot of the set of constraint edges: an edge and its index in
// constraintEdges (-1 until the array is sorted); lower > upper: empty.
struct ConstraintSlot {
  int32_t lower;
  int32_t upper;
  int32_t index;
};

// Capacity of the sweep's fixed triangle store.
constexpr int32_t kTriangleCapacity = 21845;

struct TriangulationState {
  NativeArray constraintEdges;  // distinct input edges as (lower, upper), sorted
  NativeArray vertexFans;       // VertexFan per vertex index 0 ... fanCapacity - 1
  NativeArray triangles;        // Triangle, the sweep's output, kTriangleCapacity entries
  int32_t triangleCount;
  NativeArray lowerChainPool;  // int32, K x (K + 1): the sweep bands' lower chains
  NativeArray upperChainPool;  // int32, K x (K + 1): the sweep bands' upper chains
  NativeArray fanMatrix;       // int32, fanCapacity^2: row r holds the fan of vertex r
  int32_t edgeCount;
  int32_t chainCapacity;  // K = 2 x edgeCount
  int32_t pointCount;
  int32_t fanCapacity;  // 3 x triangleCount when the fans were built
  NativeArray triangleLabels;   // int32 per sorted triangle: 1 outside, -1 inside, 0 untouched
  NativeArray sideNeighbors;    // int32, 3 per triangle: triangle across each side or -1
  NativeArray sideConstrained;  // int32, 3 per triangle: 1 when the side is a constraint edge
  int32_t allocator;
  // Bookkeeping of the fast internal steps, kept in fan matrix memory that no
  // fan uses (not part of the design's record and never seen outside; zero
  // and null in the reference build). Vertices 0 ... compactFanCount - 1
  // start their fans in slots of compactFanLength entries at compactFans and
  // move to their own matrix rows when they outgrow them; the rows' views,
  // and so every bounds check, are the same either way. constraintSet holds
  // every entry of constraintEdges with its index (mask + 1 slots).
  int32_t compactFanLength;
  int32_t compactFanCount;
  int32_t* compactFans;
  ConstraintSlot* constraintSet;
  uint32_t constraintSetMask;
  // Compact chain slots handed out so far and the first free one (-1:
  // none), lower pool first, then upper.
  int32_t chainSlotsTaken[2];
  int32_t firstFreeChainSlot[2];
  // The same for the pools' whole blocks, while compact slots are in use:
  // blocks 0 ... E - 1 and K are handed out in that order and then reused.
  int32_t chainBlocksTaken[2];
  int32_t firstFreeChainBlock[2];
  // What the flip stage did: flips made and in-circle decisions taken (for
  // measurements; nothing reads them).
  int64_t flipsMade;
  int64_t inCircleDecisions;
};

// Every field zero and every array member null, then the label set.
TriangulationState ClearedTriangulationState(int32_t allocator);

// Disposes every array member that was made, in the fixed order:
// constraintEdges, vertexFans, fanMatrix, triangles, lowerChainPool,
// upperChainPool, triangleLabels, sideNeighbors, sideConstrained.
void ReleaseTriangulationState(TriangulationState* state);

}  // namespace outlinemesh
