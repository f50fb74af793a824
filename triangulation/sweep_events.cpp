#include "triangulation/sweep_events.h"

#include "frame/array_operations.h"
#include "triangulation/geometric_tests.h"

namespace outlinemesh {

int32_t BuildSweepEvents(NativeArray points, NativeArray edges, const TriangulationState* state,
                         NativeArray events) {
  const int32_t pointCount = state->pointCount;
  const int32_t edgeCount = state->edgeCount;
  for (int32_t j = 0; j < pointCount; ++j) {
    const Vec2 point = ReadElement<Vec2>(points, j);
    WriteElement(events, j, SweepEvent{point, Vec2{0.0f, 0.0f}, j, kSweepPoint});
  }
  int32_t count = pointCount;
  for (int32_t j = 0; j < edgeCount; ++j) {
    const OutlineEdge edge = ReadElement<OutlineEdge>(edges, j);
    const Vec2 a = ReadElement<Vec2>(points, edge.from);
    const Vec2 b = ReadElement<Vec2>(points, edge.to);
    if (b.x > a.x) {
      WriteElement(events, count, SweepEvent{a, b, j, kSweepEdgeStart});
      WriteElement(events, count + 1, SweepEvent{b, a, j, kSweepEdgeEnd});
    } else if (a.x > b.x) {
      WriteElement(events, count, SweepEvent{b, a, j, kSweepEdgeStart});
      WriteElement(events, count + 1, SweepEvent{a, b, j, kSweepEdgeEnd});
    } else {
      // A vertical edge (or one with an x that is not a number) takes no
      // part in the sweep; it stays a constraint for the later stages.
      continue;
    }
    count += 2;
  }
  return count;
}

bool SweepEventPrecedes(const SweepEvent& x, const SweepEvent& y) {
  // A NaN difference is "not zero" and then "not greater than zero".
  const float dx = x.location.x - y.location.x;
  if (dx != 0.0f) return !(dx > 0.0f);
  const float dy = x.location.y - y.location.y;
  if (dy != 0.0f) return !(dy > 0.0f);
  if (x.kind != y.kind) return x.kind < y.kind;
  if (x.kind != kSweepPoint || y.kind != kSweepPoint) {
    // Edges starting at one point come bottom to top, edges ending at one
    // point top to bottom.
    float d = FarEndSide(x.location, x.farEnd, y.farEnd);
    if (IsNearZero(d)) d = 0.0f;
    if (d != 0.0f) return !(d > 0.0f);
  }
  return x.index < y.index;
}

void SortSweepEvents(SweepEvent* events, int32_t lo, int32_t hi) {
  for (int32_t i = lo + 1; i <= hi; ++i) {
    const SweepEvent x = events[i];
    int32_t j = i - 1;
    while (j >= lo && SweepEventPrecedes(x, events[j])) {
      events[j + 1] = events[j];
      --j;
    }
    events[j + 1] = x;
  }
}

}  // namespace outlinemesh
