#include "triangulation/sweep_events.h"

#include "frame/array_operations.h"
#include "triangulation/geometric_tests.h"
#include "triangulation/record_sort.h"
#include "triangulation/reference_steps.h"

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
  InsertionSortRecords(events, lo, hi + 1, SweepEventPrecedes);
}

namespace {

bool IsFinite(float value) { return value - value == 0.0f; }

// With every location and far end finite, SweepEventPrecedes compares the
// location's x, then its y (a float32 difference of finite values is zero
// exactly when they are equal, and otherwise has their order's sign), then
// the kind, then, for two edge events of one kind at one place, the exact
// turn from the one far end to the other: all far ends lie strictly on one
// side of the vertical through the place, so the turn orders their
// directions totally, and equal directions fall to the edge index, which
// differs. Points at one place fall to the point index. So every pair of
// events is ordered one way, transitively, and any correct sort gives the
// insertion sort's result. Literal float32 far-end tests can round either
// way and are not transitive, so that build never takes this path.
bool PrecedesIsStrictTotalOrder(const SweepEvent* events, int32_t count) {
  if (kLiteralPredicates) return false;
  for (int32_t i = 0; i < count; ++i) {
    const SweepEvent& e = events[i];
    if (!IsFinite(e.location.x) || !IsFinite(e.location.y) || !IsFinite(e.farEnd.x) || !IsFinite(e.farEnd.y)) {
      return false;
    }
  }
  return true;
}

}  // namespace

void SortSweepEventsFast(SweepEvent* events, int32_t count, void* buffer, int64_t bufferBytes) {
  if (count < 2) return;
  const bool bufferFits = buffer != nullptr && bufferBytes / static_cast<int64_t>(sizeof(SweepEvent)) >= count;
  if (kReferenceSteps || !bufferFits || !PrecedesIsStrictTotalOrder(events, count)) {
    SortSweepEvents(events, 0, count - 1);
    return;
  }
  MergeSortRecords(events, count, static_cast<SweepEvent*>(buffer),
                   [](const SweepEvent& x, const SweepEvent& y) { return SweepEventPrecedes(x, y); });
}

}  // namespace outlinemesh
