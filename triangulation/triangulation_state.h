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

// The memory map of the fill: every array the stages make, what it holds in
// each stage, and every other use of its memory. N points, E edges, K = 2E,
// T triangles, F = fanCapacity = 3T. "Unread" memory is made cleared in the
// plain steps but never read before it is written, so the fast steps leave
// its pages untouched (kClearedUnread); the plain steps
// (the only ones a build with OUTLINEMESH_REFERENCE_STEPS=1 takes) make none
// of the other uses below.
//
// Sweep (sweep_triangulation*.cpp), local arrays first:
// - events: SweepEvent, N + 2E. Written by BuildSweepEvents, sorted in place,
//   read in order; disposed at the end of the stage.
// - bands (local): SweepBand, 8N, unread. The band list, bottom to top.
//   Plain: bands 0 ... count - 1 at their own indices. Other uses:
//   - before band 0 is written, the event sort's scratch (radix keys and
//     digit counts, or a merge run);
//   - the ordered form: a fixed slot per band counted down from the last
//     element (the top quarter, at most 2N slots), the order, int32 slot
//     numbers, from element 2N on, and bands laid out in order only in the
//     first quarter; a free slot keeps the next free slot in its edge field;
//   - the gap form: bands 0 ... gap - 1 at the front, the rest at the back.
//   Disposed at the end of the stage, never read in another form.
// - triangles: Triangle, kTriangleCapacity, unread: the sweep's triangles,
//   read below triangleCount by the fans and the flip engine.
// - lowerChainPool, upperChainPool: int32, K x (K + 1), unread. Block e
//   (entries eK ... eK + K - 1) holds the chain of the band of edge e, block
//   K the first band's; blocks E ... 2E - 1 are no band's. Other uses, while
//   K > 64 and E + 1 slots of 64 fit in blocks E ... 2E - 1: chains start
//   there in compact slots; blocks 0 ... E - 1 and K are handed out to any
//   band that outgrows its slot; a free slot or block keeps the next free
//   one in its first entry (chainSlotsTaken, firstFreeChainSlot,
//   chainBlocksTaken, firstFreeChainBlock). A band's views keep the bounds of
//   its own block wherever their data lies. Kept to the end of the fill.
//
// Fans (vertex_fans*.cpp):
// - vertexFans: VertexFan, F, unread: one view per vertex of its fan row.
// - fanMatrix: int32, F x F, unread: row r holds the fan of vertex r,
//   triangles as (other, other) pairs below `used`. Rows from
//   (highest triangle vertex + 1) on are no fan's; there, in order:
//   - constraintSet: ConstraintSlot, mask + 1 (at least 2E at half load),
//     each distinct edge and its index in constraintEdges;
//   - compactFans: compactFanCount slots of compactFanLength entries where
//     the fans of vertices 0 ... compactFanCount - 1 start (their rows'
//     views, and so every check, unchanged);
//   - the flip engine (adjacency_flips.cpp), from the first entry after
//     those, 16-byte aligned: four half-edges per triangle, each vertex's
//     leaving half-edge and corner count, the pairing table while the form
//     is built, then over the table the pushed pairs' half-edges and the
//     list of flips made.
// - a local list of distinct edges (ConstraintEdge, F, unread); after the
//   edges are copied out it is the merge buffer of their sort.
// - constraintEdges: ConstraintEdge, distinct edges, sorted (lower, upper).
//
// Flips (delaunay_edge_flipping*.cpp, adjacency_flips.cpp): a local stack of N(N + 1) int32.
//
// Extraction (inside_triangle_extraction*.cpp):
// - the output list: Triangle, N(N + 1), unread. Records 0 ... collected - 1
//   are the fans' triangles; collected ... sortCount - 1 are zeroed only when
//   the fans disagree with triangleCount. From used = max(collected,
//   sortCount) on, the tail is scratch: the sort's merge buffer, then the
//   fan-by-fan linking's int32 arrays (run starts, V + 1; each fan's first
//   ending pair, V, -1 between fans; neighbour stamps, V; the heads and links
//   of the constraint edges by lower vertex, V and E; one place per pair of
//   the current fan), V the highest listed vertex + 1. Nothing reads the tail
//   after the linking.
// - triangleLabels: int32 per triangle, cleared and read before written.
// - sideNeighbors, sideConstrained: int32, 3 per triangle, unread. While the
//   fan-by-fan linking runs, sideNeighbors holds -2 for a side not answered
//   yet; every entry is written before it succeeds, and the plain linking
//   rewrites all of them when it does not.
// - two local stacks of the flood fill's layers.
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
  // Bookkeeping of the fast internal steps (see the map above; not part of
  // the design's record and never seen outside; zero and null unless
  // a fast step ran). Vertices 0 ... compactFanCount - 1 start their fans in
  // slots of compactFanLength entries at compactFans and move to their own
  // matrix rows when they outgrow them. constraintSet holds every entry of
  // constraintEdges with its index (mask + 1 slots).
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
  // The compact chain slots' length, 0 when the chains keep their blocks;
  // chosen once when the sweep's fast form starts.
  int32_t compactChainLength;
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
