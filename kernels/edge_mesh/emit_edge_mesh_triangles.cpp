// EmitEdgeMeshTriangles: nine indices per edge into the edge mesh vertex
// numbering (outline vertex v is v, corner c of edge j is N + 4j + c). Per
// shape, all first-pass pairs (a, q0, q1, q1, b, a) come first, then all
// third triangles (a, q2, q3).
//
// Index values are 16 bits wide in 32-bit slots: each slot gets the vertex
// number modulo 65536, except that q2 and q3 are made from the already
// reduced q0 plus 2 and 3 and so can reach 65536 and 65537.
#include <emmintrin.h>

#include "frame/kernel_table.h"
#include "kernels/edge_mesh/edge_mesh_guards.h"

namespace outlinemesh {

namespace {

constexpr uint32_t kIndexMask = 0xFFFF;

// A shape is batched when it has this many edges and no output lies over an
// input; below it the scalar loops do the whole shape.
constexpr int32_t kBatchedShapeEdges = 41;

struct ShapeRange {
  int32_t start;
  int32_t end;
};

// Shape s ends where the next non-negative entry says, else at the last edge.
inline ShapeRange RangeOf(const int32_t* starts, int32_t s, int32_t startCount, int32_t edgeCount) {
  ShapeRange range{starts[s], edgeCount};
  if (s + 1 < startCount && starts[s + 1] >= 0) range.end = starts[s + 1];
  return range;
}

// First corner of edge j, in 32-bit arithmetic that wraps as the 16-bit
// reduction expects.
inline uint32_t FirstCorner(int32_t vertexCount, int32_t j) {
  return static_cast<uint32_t>(vertexCount) + 4u * static_cast<uint32_t>(j);
}

inline int32_t* WritePairsScalar(int32_t* out, const OutlineEdge* edges, int32_t start, int32_t end,
                                 int32_t vertexCount) {
  for (int32_t j = start; j < end; ++j) {
    const OutlineEdge edge = edges[j];
    const uint32_t q0 = FirstCorner(vertexCount, j);
    const int32_t a = static_cast<int32_t>(static_cast<uint32_t>(edge.from) & kIndexMask);
    const int32_t b = static_cast<int32_t>(static_cast<uint32_t>(edge.to) & kIndexMask);
    const int32_t c0 = static_cast<int32_t>(q0 & kIndexMask);
    const int32_t c1 = static_cast<int32_t>((q0 + 1) & kIndexMask);
    out[0] = a;
    out[1] = c0;
    out[2] = c1;
    out[3] = c1;
    out[4] = b;
    out[5] = a;
    out += 6;
  }
  return out;
}

inline int32_t* WriteThirdsScalar(int32_t* out, const OutlineEdge* edges, int32_t start, int32_t end,
                                  int32_t vertexCount) {
  for (int32_t j = start; j < end; ++j) {
    const int32_t a = static_cast<int32_t>(static_cast<uint32_t>(edges[j].from) & kIndexMask);
    const int32_t c0 = static_cast<int32_t>(FirstCorner(vertexCount, j) & kIndexMask);
    out[0] = a;
    out[1] = c0 + 2;
    out[2] = c0 + 3;
    out += 3;
  }
  return out;
}

inline __m128i LoadEdges(const OutlineEdge* edges) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(edges));
}
inline void Store(int32_t* out, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), value); }

// Two edges' pairs from their ends e = [a0 b0 a1 b1] and their corners
// q = [q0 q1 Q0 Q1] (both reduced): 12 indices.
inline void WritePairsOfTwo(int32_t* out, __m128i e, __m128i q) {
  const __m128i low = _mm_unpacklo_epi64(e, q);   // a0 b0 q0 q1
  const __m128i high = _mm_unpackhi_epi64(e, q);  // a1 b1 Q0 Q1
  Store(out, _mm_shuffle_epi32(low, _MM_SHUFFLE(3, 3, 2, 0)));  // a0 q0 q1 q1
  Store(out + 4, _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(e), _mm_castsi128_ps(high),
                                                 _MM_SHUFFLE(2, 0, 0, 1))));  // b0 a0 a1 Q0
  Store(out + 8, _mm_shuffle_epi32(high, _MM_SHUFFLE(0, 1, 3, 3)));          // Q1 Q1 b1 a1
}

// Eight edges' pairs, 48 indices.
inline void WritePairsOfEight(int32_t* out, const OutlineEdge* edges, uint32_t firstCorner) {
  const __m128i mask = _mm_set1_epi32(static_cast<int32_t>(kIndexMask));
  const __m128i steps = _mm_setr_epi32(0, 1, 4, 5);
  for (int t = 0; t < 4; ++t) {
    const __m128i e = _mm_and_si128(LoadEdges(edges + 2 * t), mask);
    const __m128i q = _mm_and_si128(
        _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(firstCorner + 8u * static_cast<uint32_t>(t))), steps),
        mask);
    WritePairsOfTwo(out + 12 * t, e, q);
  }
}

// Four edges' third triangles from their reduced `from` values and their
// reduced first corners plus 2: 12 indices.
inline void WriteThirdsOfFour(int32_t* out, __m128i from, __m128i corner2) {
  const __m128i corner3 = _mm_add_epi32(corner2, _mm_set1_epi32(1));
  const __m128 x = _mm_castsi128_ps(_mm_unpacklo_epi32(from, corner2));     // a0 r0 a1 r1
  const __m128 y = _mm_castsi128_ps(_mm_unpackhi_epi32(from, corner2));     // a2 r2 a3 r3
  const __m128 z = _mm_castsi128_ps(_mm_unpacklo_epi32(corner3, from));     // s0 a0 s1 a1
  const __m128 w = _mm_castsi128_ps(_mm_unpacklo_epi32(corner2, corner3));  // r0 s0 r1 s1
  const __m128 u = _mm_castsi128_ps(_mm_unpackhi_epi32(corner3, from));     // s2 a2 s3 a3
  const __m128 v = _mm_castsi128_ps(_mm_unpackhi_epi32(corner2, corner3));  // r2 s2 r3 s3
  Store(out, _mm_castps_si128(_mm_shuffle_ps(x, z, _MM_SHUFFLE(3, 0, 1, 0))));      // a0 r0 s0 a1
  Store(out + 4, _mm_castps_si128(_mm_shuffle_ps(w, y, _MM_SHUFFLE(1, 0, 3, 2))));  // r1 s1 a2 r2
  Store(out + 8, _mm_castps_si128(_mm_shuffle_ps(u, v, _MM_SHUFFLE(3, 2, 3, 0))));  // s2 a3 r3 s3
}

// Eight edges' third triangles, 24 indices.
inline void WriteThirdsOfEight(int32_t* out, const OutlineEdge* edges, uint32_t firstCorner) {
  const __m128i mask = _mm_set1_epi32(static_cast<int32_t>(kIndexMask));
  const __m128i steps = _mm_setr_epi32(0, 4, 8, 12);
  const __m128i two = _mm_set1_epi32(2);
  for (int t = 0; t < 2; ++t) {
    const __m128 e01 = _mm_castsi128_ps(LoadEdges(edges + 4 * t));
    const __m128 e23 = _mm_castsi128_ps(LoadEdges(edges + 4 * t + 2));
    const __m128i from = _mm_and_si128(_mm_castps_si128(_mm_shuffle_ps(e01, e23, _MM_SHUFFLE(2, 0, 2, 0))), mask);
    const __m128i corner = _mm_and_si128(
        _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(firstCorner + 16u * static_cast<uint32_t>(t))), steps),
        mask);
    WriteThirdsOfFour(out + 12 * t, from, _mm_add_epi32(corner, two));
  }
}

int32_t* EmitShapeBatched(int32_t* out, const OutlineEdge* edges, int32_t start, int32_t end, int32_t vertexCount) {
  int32_t j = start;
  for (; j + 8 <= end; j += 8, out += 48) WritePairsOfEight(out, edges + j, FirstCorner(vertexCount, j));
  out = WritePairsScalar(out, edges, j, end, vertexCount);
  j = start;
  for (; j + 8 <= end; j += 8, out += 24) WriteThirdsOfEight(out, edges + j, FirstCorner(vertexCount, j));
  return WriteThirdsScalar(out, edges, j, end, vertexCount);
}

int32_t* EmitShapeScalar(int32_t* out, const OutlineEdge* edges, int32_t start, int32_t end, int32_t vertexCount) {
  out = WritePairsScalar(out, edges, start, end, vertexCount);
  return WriteThirdsScalar(out, edges, start, end, vertexCount);
}

// The shapes that cover edges must lie within the edges, and all of them
// together must fit in `indices`. Tested shape by shape in order; an empty
// range touches nothing and passes whatever its numbers.
void RequireShapesFit(const NativeArray& edges, const int32_t* starts, int32_t startCount,
                      const NativeArray& indices, int64_t* coveredEdges) {
  const int32_t edgeCount = edges.length;
  for (int32_t s = 0; s < startCount && starts[s] >= 0; ++s) {
    const ShapeRange range = RangeOf(starts, s, startCount, edgeCount);
    if (range.start >= range.end) continue;
    if (range.end > edgeCount) ReportIndexOutOfRange(edges, range.start > edgeCount ? range.start : edgeCount);
    *coveredEdges += range.end - range.start;
    RequireLength(indices, 9 * *coveredEdges);
  }
}

// Used when `indices` lies over `edges` or `shapeStarts`: the writes can
// change what is read next, so the shapes are taken strictly in order and
// each one is tested again just before it is written.
void EmitOverlapping(const NativeArray& edges, const int32_t* starts, int32_t startCount, const NativeArray& indices,
                     int32_t vertexCount) {
  const OutlineEdge* edgeList = ElementsOf<OutlineEdge>(edges);
  int32_t* out = ElementsOf<int32_t>(indices);
  int64_t written = 0;
  for (int32_t s = 0; s < startCount && starts[s] >= 0; ++s) {
    const ShapeRange range = RangeOf(starts, s, startCount, edges.length);
    if (range.start >= range.end) continue;
    if (range.end > edges.length) {
      ReportIndexOutOfRange(edges, range.start > edges.length ? range.start : edges.length);
    }
    written += 9 * static_cast<int64_t>(range.end - range.start);
    RequireLength(indices, written);
    out = EmitShapeScalar(out, edgeList, range.start, range.end, vertexCount);
  }
}

}  // namespace

void EmitEdgeMeshTriangles(NativeArray* positions, NativeArray* edges, NativeArray* shapeStarts,
                           NativeArray* unused, NativeArray* indices) {
  const int32_t vertexCount = positions->length;
  const int32_t startCount = shapeStarts->length;
  const int32_t* starts = ElementsOf<int32_t>(*shapeStarts);
  const OutlineEdge* edgeList = ElementsOf<OutlineEdge>(*edges);

  int64_t coveredEdges = 0;
  RequireShapesFit(*edges, starts, startCount, *indices, &coveredEdges);
  if (coveredEdges == 0) return;

  const ByteRange written = BytesOf(indices->data, 9 * coveredEdges, sizeof(int32_t));
  if (Overlap(written, BytesOf(edgeList, NotNegative(edges->length), sizeof(OutlineEdge))) ||
      Overlap(written, BytesOf(starts, NotNegative(startCount), sizeof(int32_t)))) {
    EmitOverlapping(*edges, starts, startCount, *indices, vertexCount);
    return;
  }

  int32_t* out = ElementsOf<int32_t>(*indices);
  const int32_t edgeCount = edges->length;
  for (int32_t s = 0; s < startCount && starts[s] >= 0; ++s) {
    const ShapeRange range = RangeOf(starts, s, startCount, edgeCount);
    if (range.start >= range.end) continue;
    out = range.end - range.start >= kBatchedShapeEdges
              ? EmitShapeBatched(out, edgeList, range.start, range.end, vertexCount)
              : EmitShapeScalar(out, edgeList, range.start, range.end, vertexCount);
  }
}

}  // namespace outlinemesh
