// The flip loop on a table of directed edges instead of the fans' rows.
//
// In a consistent fan structure (every triangle has three distinct vertices
// and every directed edge belongs to at most one triangle) each fan search
// of the flip loop has at most one match: the pop's scan finds the apexes of
// the two triangles at an edge, FindApex the one triangle holding a directed
// edge, RemoveFanPair the one pair it removes. The loop's decisions then
// depend only on which triangle holds which directed edge, and a table from
// each directed edge a->b to the third vertex of its triangle answers every
// one of them with one lookup. A flip whose new edge u-t already exists (or
// whose two apexes coincide) would make the structure inconsistent; the
// loop hands back to the fan sequence before that flip, and the fans are
// brought to the state that sequence would have left them in by replaying
// the flips made so far.
//
// The table and the list of flips live in fan matrix memory that no fan
// uses, so the stage allocates nothing new.
#pragma once

#include "triangulation/triangulation_state.h"

namespace outlinemesh {

// One slot of the table: the directed edge from -> to as one word (from in
// the high half; the fill's vertex indices are 16-bit values), the apex, and
// whether the edge is a constraint edge; an empty slot's edge is all ones,
// which no edge is (its two ends differ).
struct DirectedEdgeSlot {
  uint32_t edge;
  uint16_t apex;
  uint16_t constrained;
};
static_assert(sizeof(DirectedEdgeSlot) == 8);

struct AdjacencyFlips {
  TriangulationState* state;
  const Vec2* points;
  int32_t* stack;        // flipStack's slots
  int32_t stackLength;   // flipStack's length
  DirectedEdgeSlot* table;
  uint32_t tableMask;
  int32_t* flips;        // (lo, hi) of each flip made, in order
  int64_t flipRoom;      // flips that fit in the list
  int64_t flipCount;
  // For the first pushRoom pairs of the stack: the (forward, backward)
  // apexes the pair had when CheckEdge found it illegal and pushed it, or
  // (-1, -1) for a pair pushed otherwise. A pair popped with the same apexes
  // is illegal again (the test is a pure function of the four points).
  int32_t* pushedApexes;
  int32_t pushRoom;
};

enum class AdjacencyFlipOutcome {
  kLegal,       // the stack ran empty within the budget
  kFailed,      // the stack overflowed or the budget ran out
  kHandedBack,  // the next flip would break consistency, or the flip list is full
};

// Whether the loop may run on the table, and if so the table built from the
// sweep's triangles, with stackTop slots of the stack in use (the fans as built hold exactly those): every check of
// the points, the stack, the fan records and the constraint edges passes
// without the host (so no access of the loop calls it, and nothing can route
// them differently before the loop is done), every triangle has three
// distinct vertices within the points' and the fans' bounds, no directed
// edge occurs twice, and the table fits in the fan matrix's unused memory.
// Nothing observable happens here.
bool PrepareAdjacencyFlips(TriangulationState* state, NativeArray points, NativeArray stackSlots, int32_t stackTop,
                           AdjacencyFlips* flips);

// The flip loop from the current stack (top slots in use) with the budget
// left. kLegal and kFailed are the loop's own answers; with kHandedBack the
// pair just popped is back on the stack and the budget is what the plain
// loop needs to go on from there.
AdjacencyFlipOutcome FlipOnAdjacency(AdjacencyFlips* flips, int32_t* top, int32_t* flipBudget);

// The fans rewritten to hold the table's triangles (their slot order is not
// the fan sequence's, which nothing reads after the loop once the structure
// is consistent: the extraction sorts what it collects).
void WriteAdjacencyToFans(const AdjacencyFlips& flips);

}  // namespace outlinemesh
