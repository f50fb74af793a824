// EmitEdgeMeshVertices: the vertex buffer of an edge mesh. Vertices 0 ... N-1
// are the outline vertices; vertices N + 4k ... N + 4k + 3 are the four quad
// corners of edge k. Each carries a role code and its other-end position.
#include <emmintrin.h>

#include "frame/kernel_table.h"
#include "kernels/edge_mesh/edge_mesh_guards.h"

namespace outlinemesh {

namespace {

constexpr float kOutlineRole = -1.0f;
constexpr float kCornerRole = 0.0f;
constexpr float kCorner2Role = 1.0f;
constexpr float kCorner3Role = 3.0f;

inline EdgeMeshVertex MakeVertex(const Vec3& at, float role, Vec2 otherEnd) {
  return EdgeMeshVertex{{at.x, at.y, 0.0f}, role, 0.0f, otherEnd};
}

// One edge's four corners, scalar: every input of the edge is read before
// the first corner is written, which is also what the vector form does.
inline void WriteCornersScalar(EdgeMeshVertex* corners, const Vec3& from, const Vec3& to, const Vec2* otherEnds) {
  const Vec2 o0 = otherEnds[0], o1 = otherEnds[1], o2 = otherEnds[2], o3 = otherEnds[3];
  const Vec3 a = from, b = to;
  corners[0] = MakeVertex(a, kCornerRole, o0);
  corners[1] = MakeVertex(b, kCornerRole, o1);
  corners[2] = MakeVertex(a, kCorner2Role, o2);
  corners[3] = MakeVertex(a, kCorner3Role, o3);
}

// The edge mesh vertex is 28 bytes, so four vertices are exactly seven
// 16-byte groups. These build the groups from the inputs with SSE2 moves
// only (no arithmetic), so the bits are those of the scalar copy.
inline __m128 ShiftUp(__m128 v) { return _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)); }
inline __m128 ShiftDown(__m128 v) { return _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(v), 4)); }
// x and y of a position, the upper lanes zero (the z is never read).
inline __m128 LoadPair(const void* at) {
  return _mm_castsi128_ps(_mm_loadl_epi64(static_cast<const __m128i*>(at)));
}

// Four outline vertices i ... i + 3.
inline void WriteOutlineQuartet(float* out, const Vec3* positions, const Vec2* otherEnds) {
  const float* p = &positions[0].x;
  const __m128 l0 = _mm_loadu_ps(p);      // p0x p0y p0z p1x
  const __m128 l1 = _mm_loadu_ps(p + 4);  // p1y p1z p2x p2y
  const __m128 l2 = _mm_loadu_ps(p + 8);  // p2z p3x p3y p3z
  const __m128 o01 = _mm_loadu_ps(&otherEnds[0].x);
  const __m128 o23 = _mm_loadu_ps(&otherEnds[2].x);
  const __m128 zeroRole = _mm_setr_ps(0.0f, kOutlineRole, 0.0f, 0.0f);
  const __m128 roleAt2 = _mm_setr_ps(0.0f, 0.0f, kOutlineRole, 0.0f);
  const __m128 roleFirst = _mm_setr_ps(kOutlineRole, 0.0f, 0.0f, 0.0f);
  _mm_storeu_ps(out, _mm_shuffle_ps(l0, zeroRole, _MM_SHUFFLE(1, 0, 1, 0)));
  _mm_storeu_ps(out + 4, ShiftUp(_mm_shuffle_ps(o01, l0, _MM_SHUFFLE(3, 3, 1, 0))));
  _mm_storeu_ps(out + 8, _mm_move_ss(roleAt2, l1));
  _mm_storeu_ps(out + 12, _mm_shuffle_ps(o01, l1, _MM_SHUFFLE(3, 2, 3, 2)));
  _mm_storeu_ps(out + 16, _mm_shuffle_ps(zeroRole, ShiftUp(o23), _MM_SHUFFLE(1, 0, 1, 0)));
  _mm_storeu_ps(out + 20, ShiftDown(_mm_shuffle_ps(o23, l2, _MM_SHUFFLE(2, 1, 1, 1))));
  _mm_storeu_ps(out + 24, _mm_shuffle_ps(roleFirst, o23, _MM_SHUFFLE(3, 2, 1, 0)));
}

// The four corners of one edge.
inline void WriteCornersVector(float* out, const Vec3& from, const Vec3& to, const Vec2* otherEnds) {
  const __m128 a = LoadPair(&from.x);  // ax ay 0 0
  const __m128 b = LoadPair(&to.x);    // bx by 0 0
  const __m128 o01 = _mm_loadu_ps(&otherEnds[0].x);
  const __m128 o23 = _mm_loadu_ps(&otherEnds[2].x);
  const __m128 role2 = _mm_setr_ps(0.0f, kCorner2Role, 0.0f, 0.0f);
  const __m128 role3 = _mm_setr_ps(kCorner3Role, 0.0f, 0.0f, 0.0f);
  _mm_storeu_ps(out, a);
  _mm_storeu_ps(out + 4, ShiftUp(_mm_shuffle_ps(o01, b, _MM_SHUFFLE(0, 0, 1, 0))));
  _mm_storeu_ps(out + 8, ShiftDown(b));
  _mm_storeu_ps(out + 12, _mm_shuffle_ps(o01, a, _MM_SHUFFLE(1, 0, 3, 2)));
  _mm_storeu_ps(out + 16, _mm_shuffle_ps(role2, ShiftUp(o23), _MM_SHUFFLE(1, 0, 1, 0)));
  _mm_storeu_ps(out + 20, ShiftDown(_mm_shuffle_ps(o23, a, _MM_SHUFFLE(1, 0, 1, 1))));
  _mm_storeu_ps(out + 24, _mm_shuffle_ps(role3, o23, _MM_SHUFFLE(3, 2, 1, 0)));
}

static_assert(kCornerRole == 0.0f, "the corner-0/1 groups rely on the role being a zero lane");

// Used when the output shares memory with an input: the elements are made
// strictly one after another, and because the output may then change the
// edges under the kernel, each endpoint is tested again as it is used.
void EmitOverlapping(const NativeArray& positionArray, const Vec3* positions, int32_t vertexCount,
                     const OutlineEdge* edges, int32_t edgeCount, const Vec2* otherEnds, EdgeMeshVertex* vertices) {
  for (int32_t i = 0; i < vertexCount; ++i) {
    const Vec3 at = positions[i];
    const Vec2 otherEnd = otherEnds[i];
    vertices[i] = MakeVertex(at, kOutlineRole, otherEnd);
  }
  for (int32_t k = 0; k < edgeCount; ++k) {
    const OutlineEdge edge = LoadEdgeBytes(edges + k);
    RequireEndpointInPositions(positionArray, edge.from);
    RequireEndpointInPositions(positionArray, edge.to);
    const int64_t corner = static_cast<int64_t>(vertexCount) + 4 * static_cast<int64_t>(k);
    WriteCornersScalar(vertices + corner, positions[edge.from], positions[edge.to], otherEnds + corner);
  }
}

}  // namespace

void EmitEdgeMeshVertices(NativeArray* positions, NativeArray* edges, NativeArray* otherEnds,
                          NativeArray* vertices) {
  const int32_t vertexCount = positions->length;
  const int32_t edgeCount = edges->length;
  const int64_t meshVertexCount = EdgeMeshVertexCount(vertexCount, edgeCount);
  if (meshVertexCount == 0) return;

  const Vec3* points = ElementsOf<Vec3>(*positions);
  const OutlineEdge* edgeList = ElementsOf<OutlineEdge>(*edges);
  const Vec2* ends = ElementsOf<Vec2>(*otherEnds);
  EdgeMeshVertex* out = ElementsOf<EdgeMeshVertex>(*vertices);

  RequireEndpointsInPositions(*positions, edgeList, edgeCount);
  RequireLength(*otherEnds, meshVertexCount);
  RequireLength(*vertices, meshVertexCount);
  // From here on every endpoint names a position, so vertexCount is not
  // negative whenever there is an edge.

  const ByteRange written = BytesOf(out, meshVertexCount, sizeof(EdgeMeshVertex));
  if (Overlap(written, BytesOf(points, NotNegative(vertexCount), sizeof(Vec3))) ||
      Overlap(written, BytesOf(edgeList, NotNegative(edgeCount), sizeof(OutlineEdge))) ||
      Overlap(written, BytesOf(ends, meshVertexCount, sizeof(Vec2)))) {
    EmitOverlapping(*positions, points, vertexCount, edgeList, edgeCount, ends, out);
    return;
  }

  int32_t i = 0;
  for (; i + 8 <= vertexCount; i += 8) {
    float* group = &out[i].position.x;
    WriteOutlineQuartet(group, points + i, ends + i);
    WriteOutlineQuartet(group + 28, points + i + 4, ends + i + 4);
  }
  for (; i < vertexCount; ++i) out[i] = MakeVertex(points[i], kOutlineRole, ends[i]);

  EdgeMeshVertex* corners = out + NotNegative(vertexCount);
  const Vec2* cornerEnds = ends + NotNegative(vertexCount);
  for (int32_t k = 0; k < edgeCount; ++k) {
    const OutlineEdge edge = edgeList[k];
    WriteCornersVector(&corners[4 * static_cast<int64_t>(k)].position.x, points[edge.from], points[edge.to],
                       cornerEnds + 4 * static_cast<int64_t>(k));
  }
}

}  // namespace outlinemesh
