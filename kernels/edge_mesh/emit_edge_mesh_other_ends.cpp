// EmitEdgeMeshOtherEnds: the companion array that EmitEdgeMeshVertices copies
// into each vertex: for every quad corner the position at the other end of
// its edge, and for an outline vertex the position its edge runs to.
#include <emmintrin.h>

#include "frame/kernel_table.h"
#include "kernels/edge_mesh/edge_mesh_guards.h"

namespace outlinemesh {

namespace {

inline Vec2 PointOf(const Vec3& position) { return Vec2{position.x, position.y}; }

// One edge, scalar, writing in the order outline entry, corners 0 ... 3.
inline void WriteEdgeScalar(Vec2* otherEnds, int64_t corner, OutlineEdge edge, const Vec3* positions) {
  const Vec2 a = PointOf(positions[edge.from]);
  const Vec2 b = PointOf(positions[edge.to]);
  otherEnds[edge.from] = b;
  otherEnds[corner] = b;
  otherEnds[corner + 1] = a;
  otherEnds[corner + 2] = b;
  otherEnds[corner + 3] = b;
}

// The same edge with one 8-byte and two 16-byte stores, in the same order;
// both ends are read before anything is written, as in the scalar form.
inline void WriteEdgeVector(Vec2* otherEnds, int64_t corner, OutlineEdge edge, const Vec3* positions) {
  const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&positions[edge.from].x));
  const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&positions[edge.to].x));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(&otherEnds[edge.from].x), b);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&otherEnds[corner].x), _mm_unpacklo_epi64(b, a));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&otherEnds[corner + 2].x), _mm_unpacklo_epi64(b, b));
}

}  // namespace

void EmitEdgeMeshOtherEnds(NativeArray* positions, NativeArray* edges, NativeArray* unusedThird,
                           NativeArray* unusedFourth, NativeArray* otherEnds) {
  const int32_t edgeCount = edges->length;
  if (edgeCount <= 0) return;
  const int32_t vertexCount = positions->length;
  const Vec3* points = ElementsOf<Vec3>(*positions);
  const OutlineEdge* edgeList = ElementsOf<OutlineEdge>(*edges);
  Vec2* ends = ElementsOf<Vec2>(*otherEnds);

  RequireEndpointsInPositions(*positions, edgeList, edgeCount);
  const int64_t entryCount = EdgeMeshVertexCount(vertexCount, edgeCount);
  RequireLength(*otherEnds, entryCount);
  // There is an edge and its endpoints name positions: vertexCount > 0.

  // Written entries never move an edge's ends, unless the output lies over
  // the edges; then each edge is tested again as it is read.
  if (Overlap(BytesOf(ends, entryCount, sizeof(Vec2)), BytesOf(edgeList, edgeCount, sizeof(OutlineEdge)))) {
    for (int32_t k = 0; k < edgeCount; ++k) {
      const OutlineEdge edge = LoadEdgeBytes(edgeList + k);
      RequireEndpointInPositions(*positions, edge.from);
      RequireEndpointInPositions(*positions, edge.to);
      WriteEdgeScalar(ends, vertexCount + 4 * static_cast<int64_t>(k), edge, points);
    }
    return;
  }
  for (int32_t k = 0; k < edgeCount; ++k) {
    WriteEdgeVector(ends, vertexCount + 4 * static_cast<int64_t>(k), edgeList[k], points);
  }
}

}  // namespace outlinemesh
