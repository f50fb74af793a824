#include "triangulation/sweep_events.h"

#include "frame/array_operations.h"
#include "triangulation/geometric_tests.h"
#include "triangulation/record_sort.h"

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

namespace {

// SweepEventPrecedes, inline where the sorts call it.
[[gnu::always_inline]] inline bool Precedes(const SweepEvent& x, const SweepEvent& y) {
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

}  // namespace

bool SweepEventPrecedes(const SweepEvent& x, const SweepEvent& y) { return Precedes(x, y); }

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

namespace {

// The radix sort's record of one event: the ordered bits of its x and where
// the event is.
struct EventSortKey {
  uint32_t x;
  int32_t position;
};
static_assert(sizeof(EventSortKey) == 8);

constexpr int32_t kDigitBits = 11;
constexpr int32_t kDigitValues = 1 << kDigitBits;
constexpr int32_t kEventDigits = 3;  // 11 + 11 + 10 bits of x
constexpr int64_t kHistogramBytes = static_cast<int64_t>(kEventDigits) * kDigitValues * sizeof(uint32_t);
// Below this many events the merge sort is as fast.
constexpr int32_t kRadixSortMinimum = 256;

// A finite float as an unsigned word in the order of its value, both zeros
// as one word: words compare as a float32 difference of the values is
// negative, zero or positive.
uint32_t OrderedBits(float value) {
  if (value == 0.0f) return 0x80000000u;
  const uint32_t bits = __builtin_bit_cast(uint32_t, value);
  return (bits & 0x80000000u) != 0 ? ~bits : (bits | 0x80000000u);
}

uint32_t DigitOf(uint32_t x, int32_t digit) { return (x >> (kDigitBits * digit)) & (kDigitValues - 1); }

// The buffer space the radix sort needs for `count` events: the digit
// counts and two key arrays.
int64_t RadixSortBytes(int64_t count) {
  return kHistogramBytes + count * static_cast<int64_t>(2 * sizeof(EventSortKey));
}

// Runs of this many events or fewer are sorted by straight insertion.
constexpr int32_t kShortEventRun = 32;

// Sorts each run of events with one x (in the order of SweepEventPrecedes's
// first step: equal words of OrderedBits) by SweepEventPrecedes: short runs
// by insertion, long ones (a column of points, a comb's teeth ending on one
// vertical) by the stable merge with `buffer`, room for count events. Within
// a run the order is strict and total, so either gives the insertion sort's
// result, and no run costs more than n log n.
[[gnu::flatten]] void SortEqualXRuns(SweepEvent* events, int32_t count, SweepEvent* buffer) {
  const auto precedes = [](const SweepEvent& x, const SweepEvent& y) { return Precedes(x, y); };
  int32_t first = 0;
  uint32_t firstX = count > 0 ? OrderedBits(events[0].location.x) : 0;
  for (int32_t i = 1; i <= count; ++i) {
    const uint32_t x = i < count ? OrderedBits(events[i].location.x) : 0;
    if (i < count && x == firstX) continue;
    if (i - first <= kShortEventRun) {
      if (i - first > 1) InsertionSortRecords(events, first, i, precedes);
    } else {
      MergeSortRecords(events + first, i - first, buffer, precedes);
    }
    first = i;
    firstX = x;
  }
}

// Sorts by x with a stable least-significant-digit radix sort of keys, moves
// the events into that order (with `gatherRoom`, room for count events past
// the keys, in sequence through the buffer; otherwise along the
// permutation's cycles), and then sorts each run of events with one x by
// SweepEventPrecedes. Events of different x
// are ordered by the keys exactly as by its first step, and within a run the
// run sort orders them, so the list comes out in the one order that a
// stable sort by SweepEventPrecedes gives.
void RadixSortEvents(SweepEvent* events, int32_t count, void* buffer, bool gatherRoom) {
  uint32_t* counts = static_cast<uint32_t*>(buffer);
  EventSortKey* keys = reinterpret_cast<EventSortKey*>(static_cast<char*>(buffer) + kHistogramBytes);
  EventSortKey* spare = keys + count;
  FillBytes(counts, 0, static_cast<uint64_t>(kHistogramBytes));
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t x = OrderedBits(events[i].location.x);
    keys[i] = EventSortKey{x, i};
    for (int32_t d = 0; d < kEventDigits; ++d) ++counts[d * kDigitValues + DigitOf(x, d)];
  }
  for (int32_t d = 0; d < kEventDigits; ++d) {
    uint32_t* digitCounts = counts + d * kDigitValues;
    // A digit that every key shares leaves the order as it is.
    if (digitCounts[DigitOf(keys[0].x, d)] == static_cast<uint32_t>(count)) continue;
    uint32_t offset = 0;
    for (int32_t v = 0; v < kDigitValues; ++v) {
      const uint32_t n = digitCounts[v];
      digitCounts[v] = offset;
      offset += n;
    }
    for (int32_t i = 0; i < count; ++i) spare[digitCounts[DigitOf(keys[i].x, d)]++] = keys[i];
    EventSortKey* swap = keys;
    keys = spare;
    spare = swap;
  }
  // Entry j takes the event at keys[j].position: gathered in that order past
  // the keys when the buffer has room, and copied back; otherwise moved
  // along the permutation's cycles, where an entry whose position is its own
  // is in place.
  if (gatherRoom) {
    SweepEvent* gathered = reinterpret_cast<SweepEvent*>(static_cast<char*>(buffer) + RadixSortBytes(count));
    for (int32_t i = 0; i < count; ++i) gathered[i] = events[keys[i].position];
    CopyBytes(events, gathered, static_cast<uint64_t>(count) * sizeof(SweepEvent));
  } else {
    for (int32_t i = 0; i < count; ++i) {
      if (keys[i].position == i) continue;
      const SweepEvent lifted = events[i];
      int32_t j = i;
      for (;;) {
        const int32_t source = keys[j].position;
        keys[j].position = j;
        if (source == i) {
          events[j] = lifted;
          break;
        }
        events[j] = events[source];
        j = source;
      }
    }
  }
  // The keys are done with, so the whole buffer (room for count events)
  // serves the merges of long runs.
  SortEqualXRuns(events, count, static_cast<SweepEvent*>(buffer));
}

}  // namespace

void SortSweepEventsWithBuffer(SweepEvent* events, int32_t count, void* buffer, int64_t bufferBytes) {
  if (count < 2) return;
  const bool bufferFits = buffer != nullptr && bufferBytes / static_cast<int64_t>(sizeof(SweepEvent)) >= count;
  if (!bufferFits || !PrecedesIsStrictTotalOrder(events, count)) {
    SortSweepEvents(events, 0, count - 1);
    return;
  }
  // Short lists, and where the radix sort's space is not there, merge.
  if (count >= kRadixSortMinimum && bufferBytes >= RadixSortBytes(count)) {
    RadixSortEvents(events, count, buffer,
                    bufferBytes >= RadixSortBytes(count) + count * static_cast<int64_t>(sizeof(SweepEvent)));
    return;
  }
  MergeSortRecords(events, count, static_cast<SweepEvent*>(buffer),
                   [](const SweepEvent& x, const SweepEvent& y) { return Precedes(x, y); });
}

}  // namespace outlinemesh
