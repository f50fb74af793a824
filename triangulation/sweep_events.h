// The events of the sweep: one per point and two per non-vertical edge, and
// the order in which the sweep visits them.
#pragma once

#include "triangulation/triangulation_state.h"

namespace outlinemesh {

// At one position: points first, then edge ends, then edge starts.
enum SweepEventKind : int32_t {
  kSweepPoint = 0,
  kSweepEdgeEnd = 1,
  kSweepEdgeStart = 2,
};

struct SweepEvent {
  Vec2 location;  // where the event happens
  Vec2 farEnd;    // the edge's other end; (0, 0) for a point
  int32_t index;  // point index, or edge index for an edge event
  int32_t kind;   // SweepEventKind
};
static_assert(sizeof(SweepEvent) == 24 && alignof(SweepEvent) == 4);
static_assert(offsetof(SweepEvent, farEnd) == 8 && offsetof(SweepEvent, index) == 16 &&
              offsetof(SweepEvent, kind) == 20);

// Writes the point events, then the events of every edge whose ends differ
// in x, into `events` (N + 2E entries); answers how many were written.
// Reads pointCount and edgeCount from the state.
int32_t BuildSweepEvents(NativeArray points, NativeArray edges, const TriangulationState* state,
                         NativeArray events);

// True when x comes before y: by x, then y, then kind, then (for edges) by
// the side of the far ends, then (for points) by index.
bool SweepEventPrecedes(const SweepEvent& x, const SweepEvent& y);

// Straight insertion sort of events[lo ... hi] (both inclusive) in place.
void SortSweepEvents(SweepEvent* events, int32_t lo, int32_t hi);

// Sorts events[0 ... count - 1] into exactly the order SortSweepEvents gives,
// with scratch memory: where that order is a strict total order (every
// coordinate finite and the far-end test decided exactly), `buffer`
// (bufferBytes that nobody reads before writing) serves a radix sort by x
// when it has room for the keys and the list is long, and otherwise a merge
// sort in n log n steps holding one run; otherwise, or when the buffer is
// too small for a run, the insertion sort runs.
void SortSweepEventsWithBuffer(SweepEvent* events, int32_t count, void* buffer, int64_t bufferBytes);

}  // namespace outlinemesh
