// The extraction stage's steps below ExtractInsideTriangles (declared in
// triangulation/stages.h): the triangles read back out of the fans, and
// their even-odd classification across the constraint edges.
//
// inside_triangle_extraction.cpp holds the stage as its plain algorithm;
// inside_triangle_extraction_fast.cpp holds the fast form of its two steps
// (ClassifyTrianglesFast, CopyInsideTrianglesFast), which
// ExtractInsideTriangles selects once, at its start. The pieces both forms
// share are declared here.
#pragma once

#include "frame/array_operations.h"
#include "triangulation/triangulation_state.h"

namespace outlinemesh {

// A new list of Triangle (capacity pointCount x (pointCount + 1)) holding
// every triangle of the fans once, from its smallest vertex, with that
// vertex first; *count is the number of records written.
void CollectFanTriangles(const TriangulationState* state, NativeArray* list, int32_t* count);

// The collected list, rotated and sorted ascending, with triangleLabels,
// sideNeighbors and sideConstrained made in the state and filled by the
// flood fill: 1 outside, -1 inside (an odd number of constraint edges away
// from the hull), 0 never reached.
void ClassifyTriangles(TriangulationState* state, NativeArray* list, int32_t* count);

// Copies the records of the first `count` labelled inside (-1), in order,
// to the front of `inside`; answers how many there are.
int32_t CopyInsideTriangles(const TriangulationState& state, const NativeArray& list, int32_t count,
                            const NativeArray& inside);

// ---- Shared by the plain and the fast form ----

// Lexicographic on a, then b, then c.
inline int CompareTriangles(const Triangle& x, const Triangle& y) {
  if (x.a != y.a) return x.a < y.a ? -1 : 1;
  if (x.b != y.b) return x.b < y.b ? -1 : 1;
  if (x.c != y.c) return x.c < y.c ? -1 : 1;
  return 0;
}

inline bool TriangleLess(const Triangle& x, const Triangle& y) { return CompareTriangles(x, y) < 0; }

// The same triangle starting at its smallest index, cyclic order kept.
inline Triangle RotateToSmallest(const Triangle& t) {
  if (t.b < t.c && t.b < t.a) return Triangle{t.b, t.c, t.a};
  if (t.b >= t.c && t.c < t.a) return Triangle{t.c, t.a, t.b};
  return t;
}

// Binary search of `key` among ascending records lo ... hi, record i read
// as recordAt(i); -1 when absent.
template <typename RecordAt>
int32_t SearchTriangles(int32_t lo, int32_t hi, const Triangle& key, RecordAt recordAt) {
  while (lo <= hi) {
    const int32_t mid = (lo + hi) >> 1;
    const int order = CompareTriangles(recordAt(mid), key);
    if (order == 0) return mid;
    if (order > 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return -1;
}

// Triangle indices; a push past the array's end is the index report.
struct TriangleStack {
  NativeArray slots;
  int32_t top;
};

// The list's records, pointCount x (pointCount + 1) of them; only the
// records below the collected count are ever read, so the list is not
// written up front.
NativeArray AllocateTriangleList(const TriangulationState& state);

// Appends the fans' triangles to the list, each from its smallest vertex:
// fan r's pair (h, l) when r < h and r < l.
void ListFanTriangles(const TriangulationState& state, const NativeArray& list, int32_t* count);

// Rotates every collected record to start at its smallest vertex (a record
// is written back only when that changes it).
void RotateRecordsToSmallest(const NativeArray& list, int32_t count);

// How many records the sort covers: triangleCount, which equals the number
// collected since flips keep the number of triangles, but no more than the
// list holds. Should the fans disagree, the records past the collected ones
// read as zero, as in a cleared list; they are cleared here because the
// list was not.
int32_t PrepareSortRange(const TriangulationState& state, const NativeArray& list, int32_t collected);

// Straight insertion on the list's memory: an element stops at the first
// predecessor that is less than or equal to it.
void SortTriangles(Triangle* records, int32_t count);

// triangleLabels (cleared), sideNeighbors and sideConstrained (3 per
// triangle) in the state, and the two stacks of the flood fill.
void AllocateSideArrays(TriangulationState* state, int32_t count, TriangleStack* currentStack,
                        TriangleStack* nextStack);

// The plain link of every side to the triangle across it, with the fill's
// first layers seeded (see the .cpp).
void LinkSides(TriangulationState* state, const NativeArray& list, int32_t count, TriangleStack* currentStack,
               TriangleStack* nextStack);

// An int32 array of the flood fill, each access through every check.
class CheckedInts {
 public:
  explicit CheckedInts(const NativeArray& array) : array_(&array) {}
  int32_t Read(int32_t index) const { return ReadElement<int32_t>(*array_, index); }
  void Write(int32_t index, int32_t value) const { WriteElement<int32_t>(*array_, index, value); }

 private:
  const NativeArray* array_;
};

// The same with the bounds check alone, for a caller that has made sure
// that every read and write check of the array passes without the host.
// The view keeps the record's fields, which nothing changes meanwhile.
class BoundsCheckedInts {
 public:
  explicit BoundsCheckedInts(const NativeArray& array)
      : array_(&array), elements_(ElementsOf<int32_t>(array)), first_(array.firstIndex), last_(array.lastIndex) {}
  int32_t Read(int32_t index) const {
    Check(index);
    return elements_[index];
  }
  void Write(int32_t index, int32_t value) const {
    Check(index);
    elements_[index] = value;
  }

 private:
  void Check(int32_t index) const {
    if (__builtin_expect(index < first_ || index > last_, 0)) ReportIndexOutOfRange(*array_, index);
  }
  const NativeArray* array_;
  int32_t* elements_;
  int32_t first_;
  int32_t last_;
};

// Labels layer by layer from the seeded stacks (see the .cpp); made for
// both views there.
template <typename Ints>
void FloodFill(TriangulationState* state, TriangleStack* currentStack, TriangleStack* nextStack);

// The fast forms (inside_triangle_extraction_fast.cpp).
void ClassifyTrianglesFast(TriangulationState* state, NativeArray* list, int32_t* count);
int32_t CopyInsideTrianglesFast(const TriangulationState& state, const NativeArray& list, int32_t count,
                                const NativeArray& inside);

}  // namespace outlinemesh
