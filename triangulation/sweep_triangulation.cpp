// The first stage of the interior fill: a vertical line sweeps from left to
// right over the points and the non-vertical edges.
//
// The edges the line crosses cut the plane into bands, kept in a list from
// bottom to top. Each band keeps the lower and upper convex chain of the
// points it has received: the points seen so far between its edge and the
// next band's edge, minus those already closed off by triangles. The events,
// in their sweep order (sweep_events.h), are:
// - a point: it joins every band it lies in (one, or several where it lies
//   on band edges), and is joined by a triangle to every chain vertex it
//   sees there;
// - an edge start: the band the edge starts in splits along it; the band
//   above the edge takes the upper chain, and both restart at the chain's
//   last vertex, the edge's left end;
// - an edge end: the bands on either side of the edge merge.
// Triangles never cross a band's edge, so they never cross an outline edge;
// together they cover the points' convex hull.
//
// This file is the plain form, every array access checked. The fast form
// (sweep_triangulation_fast.cpp) takes the same decisions on cheaper
// storage; SweepTriangulate picks one of the two, once (the plain one in
// the reference build).
#include "frame/int32_arithmetic.h"
#include "triangulation/reference_steps.h"
#include "triangulation/stages.h"
#include "triangulation/sweep_triangulation.h"

namespace outlinemesh {

namespace {

// A scratch array's length does not fit in int32. The report is the one an
// array given a negative length makes, which is what the wrapped 32-bit
// product usually is; it is made as well where the product wraps to a
// non-negative but too small value.
void ReportLengthOverflow() { Report(exception_type::kArgumentOutOfRange, "lengthLength must be >= 0"); }

// -2^-16: the first band's edge lies this far (relative to x0) left of the
// leftmost point.
constexpr float kFirstBandOffset = -1.52587890625e-05f;
static_assert(kFirstBandOffset == -0x1p-16f);

SweepBand ReadBand(NativeArray bands, int32_t j) { return ReadElement<SweepBand>(bands, j); }

// p goes at the end of a chain, after the pops of the vertices it sees.
bool JoinChain(TriangulationState* state, NativeArray points, ArraySlice chain, int32_t* count, ChainSide side,
               Vec2 p, int32_t pointIndex) {
  const int32_t n = PopChainSeenBy(state, points, chain, *count, side, p, pointIndex);
  if (n + 1 > chain.length) return false;
  WriteElement(chain, n, pointIndex);
  *count = n + 1;
  return true;
}

// Entries 0 ... count - 1 of one chain copied to another.
void CopyChain(ArraySlice destination, ArraySlice source, int32_t count) {
  for (int32_t j = 0; j < count; ++j) WriteElement(destination, j, ReadElement<int32_t>(source, j));
}

}  // namespace

int32_t FindBand(NativeArray bands, int32_t count, const BandKey& key) {
  int32_t below;
  return SearchBandEdges(count, key, [&](int32_t j) { return ReadBand(bands, j); }, &below);
}

int32_t FindBandBelow(NativeArray bands, int32_t count, const BandKey& key) {
  int32_t below;
  const int32_t same = SearchBandEdges(count, key, [&](int32_t j) { return ReadBand(bands, j); }, &below);
  return same >= 0 ? same : below;
}

void InsertBand(NativeArray bands, int32_t index, int32_t* count, const SweepBand& band) {
  const int32_t n = *count;
  if (n >= bands.length - 1) return;
  for (int32_t k = n - 1; k >= index; --k) WriteElement(bands, k + 1, ReadBand(bands, k));
  WriteElement(bands, index, band);
  *count = n + 1;
}

void RemoveBand(NativeArray bands, int32_t index, int32_t* count) {
  const int32_t n = *count;
  if (n >= bands.length) return;
  for (int32_t k = index + 1; k < n; ++k) WriteElement(bands, k - 1, ReadBand(bands, k));
  *count = n - 1;
}

SweepBand FirstBand(const TriangulationState& state, const SweepEvent& first) {
  // A short vertical edge pointing down, just left of the leftmost point, so
  // that every point lies strictly above it.
  const float x0 = first.location.x;
  const float magnitude = x0 < 0.0f ? -x0 : x0;
  const float bandX = x0 + (magnitude + 1.0f) * kFirstBandOffset;
  SweepBand band;
  FillBytes(&band, 0, sizeof(band));
  band.left = Vec2{bandX, 1.0f};
  band.right = Vec2{bandX, 0.0f};
  band.edge = -1;
  band.lower = ChainBlock(state, state.lowerChainPool, state.chainCapacity);
  band.upper = ChainBlock(state, state.upperChainPool, state.chainCapacity);
  return band;
}

bool AddPointToBands(TriangulationState* state, NativeArray bands, int32_t count, NativeArray points, Vec2 p,
                     int32_t pointIndex) {
  if (count == 0) return false;
  const auto side = [&](int32_t j) {
    const SweepBand band = ReadBand(bands, j);
    return Side(band.left, band.right, p);
  };
  // p lies in bands lo ... hi - 1: lo is the last band whose edge p lies
  // strictly above, hi - 1 the last whose edge p does not lie strictly below
  // (the bands between have edges through p).
  const int32_t lo = LastBandWhere(count, [&](int32_t j) { return StrictlyAbove(side(j)); });
  const int32_t hi = LastBandWhere(count, [&](int32_t j) { return !StrictlyBelow(side(j)); }) + 1;
  if (lo < 0) return false;
  for (int32_t i = lo; i < hi; ++i) {
    SweepBand band = ReadBand(bands, i);
    if (!JoinChain(state, points, band.lower, &band.lowerCount, ChainSide::kLower, p, pointIndex)) return false;
    if (!JoinChain(state, points, band.upper, &band.upperCount, ChainSide::kUpper, p, pointIndex)) return false;
    WriteElement(bands, i, band);
  }
  return true;
}

bool StartBand(TriangulationState* state, NativeArray bands, int32_t* count, const SweepEvent& event) {
  const BandKey key{event.location, event.farEnd, event.index};
  const int32_t i = FindBandBelow(bands, *count, key);
  if (i < 0) return false;

  // The edge starts at the last vertex v of the upper chain of the band
  // below it. The band above the new edge takes over that upper chain ...
  SweepBand below = ReadBand(bands, i);
  const int32_t v = ReadElement<int32_t>(below.upper, below.upperCount - 1);
  SweepBand above = BandAbove(*state, key);
  CopyChain(above.upper, below.upper, below.upperCount);
  above.upperCount = below.upperCount;

  // ... the band below restarts its upper chain at v ...
  WriteElement(below.upper, 0, v);
  below.upperCount = 1;
  WriteElement(bands, i, below);

  // ... and the band above starts its lower chain, along the edge, at v.
  above.lower = ChainBlock(*state, state->lowerChainPool, key.edge);
  WriteElement(above.lower, 0, v);
  above.lowerCount = 1;
  InsertBand(bands, i + 1, count, above);
  return true;
}

bool EndBand(TriangulationState* state, NativeArray bands, int32_t* count, const SweepEvent& event) {
  const BandKey key{event.farEnd, event.location, event.index};
  const int32_t i = FindBand(bands, *count, key);
  if (i < 0) return false;

  // The bands on either side of the ending edge merge: the lower one keeps
  // its edge and lower chain and takes the upper chain of the one above,
  // which goes.
  const SweepBand above = ReadBand(bands, i);
  SweepBand below = ReadBand(bands, i - 1);
  below.upperCount = above.upperCount;
  CopyChain(below.upper, above.upper, above.upperCount);
  WriteElement(bands, i - 1, below);
  RemoveBand(bands, i, count);
  return true;
}

namespace {

// The plain sweep over the events as built.
bool SweepBands(TriangulationState* state, NativeArray bands, NativeArray points, NativeArray events,
                int32_t eventCount) {
  SortSweepEvents(ElementsOf<SweepEvent>(events), 0, eventCount - 1);
  WriteElement(bands, 0, FirstBand(*state, ReadElement<SweepEvent>(events, 0)));
  int32_t count = 1;
  for (int32_t j = 0; j < eventCount; ++j) {
    const SweepEvent event = ReadElement<SweepEvent>(events, j);
    bool handled;
    switch (event.kind) {
      case kSweepPoint:
        handled = AddPointToBands(state, bands, count, points, event.location, event.index);
        break;
      case kSweepEdgeStart:
        handled = StartBand(state, bands, &count, event);
        break;
      default:
        handled = EndBand(state, bands, &count, event);
        break;
    }
    if (!handled) return false;
  }
  return true;
}

}  // namespace

bool SweepTriangulateWith(SweepForm form, TriangulationState* state, NativeArray points, int32_t pointCount,
                          NativeArray edges, int32_t edgeCount) {
  state->edgeCount = edgeCount;
  state->chainCapacity = WrappingProduct(2, edgeCount);
  state->pointCount = pointCount;
  state->triangleCount = 0;
  const int32_t k = state->chainCapacity;
  const int32_t allocator = state->allocator;

  // Triangles are read only below triangleCount, each written by
  // AppendTriangle first.
  state->triangles = AllocateNativeArray(kTriangleCapacity, allocator, sizeof(Triangle), 4, kClearedUnread);

  // Each pool holds K + 1 blocks of K entries: block e for the band of edge
  // e, block K for the first band. When the true size does not fit in int32
  // the call ends with the length report, also where the 32-bit product
  // would wrap to a non-negative but too small value.
  const int32_t poolLength = WrappingProduct(k, WrappingSum(k, 1));
  const int64_t trueK = 2 * static_cast<int64_t>(edgeCount);
  if (trueK * (trueK + 1) != poolLength) ReportLengthOverflow();
  // The chains are read only below their counts, where they have been
  // written, so the pools' pages need not be touched.
  state->lowerChainPool = AllocateNativeArray(poolLength, allocator, sizeof(int32_t), 4, kClearedUnread);
  state->upperChainPool = AllocateNativeArray(poolLength, allocator, sizeof(int32_t), 4, kClearedUnread);

  // The band list is read only below its count, where every band has been
  // written.
  const int32_t bandCapacity = WrappingProduct(8, pointCount);
  if (8 * static_cast<int64_t>(pointCount) != bandCapacity) ReportLengthOverflow();
  NativeArray bands = AllocateNativeArray(bandCapacity, allocator, sizeof(SweepBand), 8, kClearedUnread);
  // Events are read only below eventCount, where BuildSweepEvents wrote them.
  NativeArray events = AllocateNativeArray(WrappingSum(pointCount, WrappingProduct(2, edgeCount)), allocator,
                                           sizeof(SweepEvent), 4, kClearedUnread);

  const int32_t eventCount = BuildSweepEvents(points, edges, state, events);
  const bool handled = form == SweepForm::kFast ? SweepBandsFast(state, bands, points, events, eventCount)
                                                : SweepBands(state, bands, points, events, eventCount);

  DisposeNativeArray(&events);
  DisposeNativeArray(&bands);
  return handled;
}

bool SweepTriangulate(TriangulationState* state, NativeArray points, int32_t pointCount, NativeArray edges,
                      int32_t edgeCount) {
  const SweepForm form = kReferenceSteps ? SweepForm::kPlain : SweepForm::kFast;
  return SweepTriangulateWith(form, state, points, pointCount, edges, edgeCount);
}

}  // namespace outlinemesh
