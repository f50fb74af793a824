// The flip loop on a triangle adjacency form instead of the fans' rows.
//
// In a consistent fan structure (every triangle has three distinct vertices
// and every directed edge belongs to at most one triangle) each fan search
// of the flip loop has at most one match: the pop's scan finds the apexes of
// the two triangles at an edge, FindApex the one triangle holding a directed
// edge, RemoveFanPair the one pair it removes. The loop's decisions then
// depend only on which triangle holds which directed edge, and the form
// below answers each of them with a few loads.
//
// Each triangle k has four half-edge slots 4k ... 4k + 3, the first three
// in use: slot 4k + i leaves corner i for corner i + 1 (mod 3), so the apex
// of a half-edge is the origin of the one before it. Each half-edge knows
// the half-edge of the opposite direction (its twin, in the neighbouring
// triangle) and whether its edge is a constraint edge. A flip rewrites the
// two triangles in their own slots, so the triangles stay numbered 0 ...
// count - 1 and the whole form is a few bytes per triangle.
//
// The stack holds vertex pairs. A pair pushed after a flip keeps, beside
// it, the half-edge that held it then; while that half-edge still joins the
// pair's two vertices it is the pair's edge (no other can be). Otherwise
// the edge is looked for around its lower vertex: each vertex knows one
// half-edge leaving it, and the triangles around a vertex are checked once
// to form one fan connected through shared edges, which every flip keeps
// true, so turning around the vertex meets every triangle at it. The pair
// pushed last after a flip is the one popped next, before anything changes:
// it is taken straight from its check, half-edges and apexes included.
//
// The four CheckEdge tests after a flip are pure and independent: their
// exact in-circle estimates are made two at a time side by side, and the
// float32 tests and the pushes then follow in the calls' order.
//
// The edges present are counted per bucket of a hash of the edge (one
// byte each, a few buckets per triangle, so the counts stay in the nearest
// cache): a flip adds u-t and removes lo-hi, and only when u-t's bucket is
// not empty is u-t looked for around u. The counts are made while the hash
// table pairs the half-edges, each edge when it enters the table.
// A flip whose new edge u-t already exists (or whose two apexes coincide)
// would make the structure inconsistent; the loop hands back to the fan
// sequence before that flip, and the fans are brought to the state that
// sequence would have left them in by applying the flips made so far to
// the fans as built (the form's loop never touches them).
//
// The form, the pairs' half-edges and the list of flips live in fan matrix
// memory that no fan uses, so the stage allocates nothing new.
#pragma once

#include "triangulation/triangulation_state.h"

namespace outlinemesh {

// One half-edge: the vertex it leaves, and its twin t and constraint flag c
// as 2t + c, or -1 for a hull edge (no twin).
struct HalfEdge {
  int32_t origin;
  int32_t across;
};
static_assert(sizeof(HalfEdge) == 8);

// A slot of the edge table that pairs the half-edges while the form is
// built: the edge as one word (its lower vertex in the high half), all ones
// when empty, and a half-edge of it.
struct EdgeSlot {
  uint32_t edge;
  int32_t halfEdge;
};
static_assert(sizeof(EdgeSlot) == 8);

struct AdjacencyFlips {
  TriangulationState* state;
  const Vec2* points;
  int32_t* stack;        // flipStack's slots
  int32_t stackLength;   // flipStack's length
  HalfEdge* halfEdges;   // 4 per triangle
  int32_t triangleCount;
  int32_t* leaving;      // per vertex: a half-edge leaving it, or -1
  uint8_t* edgeCounts;   // per bucket (a hash of the edge), how many edges present fall in it
  uint32_t countMask;    // buckets - 1 (a power of two less one)
  bool everyConstraintHeld;  // each constraint edge is an edge of a triangle
  int32_t* flips;        // (lo, hi) of each flip made, in order
  int64_t flipRoom;      // flips that fit in the list
  int64_t flipCount;
  // For the first pushRoom pairs of the stack: the half-edge that held the
  // pair when CheckEdge found it illegal and pushed it, and the (forward,
  // backward) apexes it had then as forward << 16 | backward; -1 for a pair
  // pushed otherwise. A pair popped with the same apexes is illegal again
  // (the test is a pure function of the four points). The last pair pushed
  // after a flip is the next one popped, straight from its check, and its
  // record is written only once another pair is pushed over it.
  int32_t* pushedEdges;
  int32_t pushRoom;
};

enum class AdjacencyFlipOutcome {
  kLegal,       // the stack ran empty within the budget
  kFailed,      // the stack overflowed or the budget ran out
  kHandedBack,  // the next flip would break consistency, or the flip list is full
};

// Whether the loop may run on the adjacency form, and if so the form built
// from the sweep's triangles, with stackTop slots of the stack in use (the
// fans as built hold exactly those): every check of the points, the stack,
// the fan records and the constraint edges passes without the host (so no
// access of the loop calls it, and nothing can route them differently
// before the loop is done), every triangle has three distinct vertices
// within the points' and the fans' bounds, no directed edge occurs twice,
// the triangles around each vertex form one fan, and the form fits in the
// fan matrix's unused memory. Nothing observable happens here.
bool PrepareAdjacencyFlips(TriangulationState* state, NativeArray points, NativeArray stackSlots, int32_t stackTop,
                           AdjacencyFlips* flips);

// The flip loop from the current stack (top slots in use) with the budget
// left. kLegal and kFailed are the loop's own answers; with kHandedBack the
// pair just popped is back on the stack and the budget is what the plain
// loop needs to go on from there.
AdjacencyFlipOutcome FlipOnAdjacency(AdjacencyFlips* flips, int32_t* top, int32_t* flipBudget);

// The fans rewritten to hold the form's triangles (their slot order is not
// the fan sequence's, which nothing reads after the loop once the structure
// is consistent: the extraction sorts what it collects).
void WriteAdjacencyToFans(const AdjacencyFlips& flips);

}  // namespace outlinemesh
