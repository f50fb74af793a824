// The sweep's bands and the steps on them, shared by the sweep's plain form
// (sweep_triangulation.cpp, the algorithm as it reads) and its fast form
// (sweep_triangulation_fast.cpp, the same decisions on cheaper storage).
// SweepTriangulate itself is declared with the other stages in
// triangulation/stages.h; the plain steps are exposed for the stage tests.
#pragma once

#include "frame/array_operations.h"
#include "frame/int32_arithmetic.h"
#include "triangulation/geometric_tests.h"
#include "triangulation/sweep_events.h"

namespace outlinemesh {

// One band of the sweep: the part of the plane above its lower boundary
// edge (left, right) up to the next band's edge, with the lower and upper
// convex chains of the points it has received, each a view of K entries of
// its pool holding `count` point indices from left to right. The bands are
// kept in a list from bottom to top; the first band's edge is a short
// vertical segment left of every point (edge -1), so every point lies above
// it.
struct SweepBand {
  Vec2 left;
  Vec2 right;
  int32_t edge;
  ArraySlice lower;  // K entries of lowerChainPool
  int32_t lowerCount;
  ArraySlice upper;  // K entries of upperChainPool
  int32_t upperCount;
};
static_assert(alignof(SweepBand) == 8 && sizeof(SweepBand) == 120);
static_assert(offsetof(SweepBand, lower) == 24 && offsetof(SweepBand, lowerCount) == 64 &&
              offsetof(SweepBand, upper) == 72 && offsetof(SweepBand, upperCount) == 112);

// An edge as the band searches see it: its left end, right end and index.
struct BandKey {
  Vec2 left;
  Vec2 right;
  int32_t edge;
};

// Negative: the key edge lies above band b's edge; positive: below; zero:
// the same edge. Not a number when a far end has a NaN coordinate.
inline float CompareBandEdge(const SweepBand& b, const BandKey& k) {
  // First the left end of whichever edge starts further right against the
  // other edge's line, then the right end of whichever ends further left;
  // collinear edges are told apart by index.
  float x;
  if (k.left.x > b.left.x) {
    x = Side(b.left, b.right, k.left);
  } else {
    x = KeyLineCross(b.left, k.left, k.right);
  }
  if (IsNearZero(x)) {
    if (b.right.x > k.right.x) {
      x = Side(b.left, b.right, k.right);
    } else {
      x = KeyLineCross(b.right, k.left, k.right);
    }
  }
  if (IsNearZero(x)) x = static_cast<float>(WrappingDifference(b.edge, k.edge));
  return x;
}

inline bool StrictlyAbove(float side) { return side < 0.0f && !IsNearZero(side); }
inline bool StrictlyBelow(float side) { return side > 0.0f && !IsNearZero(side); }

// The binary search over bands 0 ... count - 1 for the key edge. Answers the
// band whose edge it is, or -1; *below is then the highest band whose edge
// lies below the key edge (or -1). `band(j)` reads band j, `compare` is
// CompareBandEdge or a form with its answers. A comparison that is not a
// number goes the way of "below", so that every search ends.
template <typename ReadBand, typename Compare = float (*)(const SweepBand&, const BandKey&)>
int32_t SearchBandEdges(int32_t count, const BandKey& key, ReadBand band, int32_t* below,
                        Compare compare = CompareBandEdge) {
  int32_t lo = 0;
  int32_t hi = count - 1;
  *below = -1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) >> 1;
    const float x = compare(band(mid), key);
    if (x == 0.0f) return mid;
    if (x < 0.0f) {
      *below = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return -1;
}

// The binary search for the last of bands 0 ... count - 1 for which
// holds(j) is true, or -1, where the bands for which it holds come first
// (the point searches: p lies above the edges of the bands up to some band).
template <typename Predicate>
int32_t LastBandWhere(int32_t count, Predicate holds) {
  int32_t found = -1;
  int32_t first = 0;
  int32_t last = count - 1;
  while (first <= last) {
    const int32_t mid = (first + last) >> 1;
    if (holds(mid)) {
      found = mid;
      first = mid + 1;
    } else {
      last = mid - 1;
    }
  }
  return found;
}

// Stores the triangle (a, b, c) at triangles[triangleCount] and counts it.
inline void AppendTriangle(TriangulationState* state, int32_t a, int32_t b, int32_t c) {
  const int32_t t = state->triangleCount;
  state->triangleCount = t + 1;
  WriteElement(state->triangles, t, Triangle{a, b, c});
}

enum class ChainSide { kLower, kUpper };

// A point p joins a chain: while p sees the chain's last segment from
// outside the band's part already triangulated (strictly right of it for
// the lower chain, strictly left for the upper one), the segment and p make
// a triangle, counter-clockwise, and the segment's last vertex leaves the
// chain. Answers the chain's count after the pops; p then goes at its end.
inline int32_t PopChainSeenBy(TriangulationState* state, NativeArray points, const ArraySlice& chain,
                              int32_t count, ChainSide side, Vec2 p, int32_t pointIndex) {
  int32_t n = count;
  while (n >= 2) {
    const int32_t ia = ReadElement<int32_t>(chain, n - 2);
    const Vec2 a = ReadElement<Vec2>(points, ia);
    const int32_t ib = ReadElement<int32_t>(chain, n - 1);
    const Vec2 b = ReadElement<Vec2>(points, ib);
    const float s = Side(a, b, p);
    if (side == ChainSide::kLower) {
      if (!StrictlyBelow(s)) break;
      AppendTriangle(state, ib, ia, pointIndex);
    } else {
      if (!StrictlyAbove(s)) break;
      AppendTriangle(state, ia, ib, pointIndex);
    }
    n = n - 1;
  }
  return n;
}

// The view of block `block` of a chain pool: K entries from block x K.
inline ArraySlice ChainBlock(const TriangulationState& state, const NativeArray& pool, int32_t block) {
  const int32_t k = state.chainCapacity;
  return SliceNativeArray(pool, WrappingProduct(block, k), k, sizeof(int32_t));
}

// The band above a new edge, its upper chain's view in the edge's block of
// the upper pool, its lower chain not yet made and both counts zero.
inline SweepBand BandAbove(const TriangulationState& state, const BandKey& key) {
  SweepBand band;
  FillBytes(&band, 0, sizeof(band));
  band.left = key.left;
  band.right = key.right;
  band.edge = key.edge;
  band.upper = ChainBlock(state, state.upperChainPool, key.edge);
  return band;
}

// The first band, with empty chains in the pools' last blocks (K), its edge
// just left of the first event's x.
SweepBand FirstBand(const TriangulationState& state, const SweepEvent& first);

// The plain steps, one per event kind, on bands 0 ... count - 1 of `bands`,
// each access checked. Each answers false where the sweep cannot go on (no
// band for the event, a chain out of room).
bool AddPointToBands(TriangulationState* state, NativeArray bands, int32_t count, NativeArray points, Vec2 p,
                     int32_t pointIndex);
bool StartBand(TriangulationState* state, NativeArray bands, int32_t* count, const SweepEvent& event);
bool EndBand(TriangulationState* state, NativeArray bands, int32_t* count, const SweepEvent& event);

// The band whose edge is the key edge, or -1.
int32_t FindBand(NativeArray bands, int32_t count, const BandKey& key);
// The highest band whose edge is not above the key edge, or -1.
int32_t FindBandBelow(NativeArray bands, int32_t count, const BandKey& key);

// Band insertion and removal: the bands above move up or down by one place.
// A list with no room left is not changed.
void InsertBand(NativeArray bands, int32_t index, int32_t* count, const SweepBand& band);
void RemoveBand(NativeArray bands, int32_t index, int32_t* count);

// The sweep stage in the given form; SweepTriangulate is this with the fast
// form, or with the plain one in the reference build. Both give the same
// triangles, host calls and reports.
enum class SweepForm { kPlain, kFast };
bool SweepTriangulateWith(SweepForm form, TriangulationState* state, NativeArray points, int32_t pointCount,
                          NativeArray edges, int32_t edgeCount);

// The fast form of the sweep over the events as built: sorts them, starts
// the first band and visits every event, with the plain form's outputs,
// host calls and reports.
bool SweepBandsFast(TriangulationState* state, NativeArray bands, NativeArray points, NativeArray events,
                    int32_t eventCount);

}  // namespace outlinemesh
