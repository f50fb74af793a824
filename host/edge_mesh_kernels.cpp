/*
 * Runs the edge mesh kernels on ordinary vectors by wrapping each one in an array record and
 * sizing the output before the call. The other-end entries are made first, because the vertex step
 * takes them as input; the triangle step needs only the outline and its shape starts. No state is
 * kept between calls.
 */
#include "host/edge_mesh_kernels.h"

#include "host/host_arrays.h"

namespace outlinemesh::host {

// With 3 positions and 2 edges this gives 3 + 4 * 2 = 11.
size_t EdgeMeshVertexCount(const std::vector<Vec3>& positions, const std::vector<OutlineEdge>& edges) {
  return positions.size() + 4 * edges.size();
}

std::vector<Vec2> EmitEdgeMeshOtherEnds(const Library& library, const std::vector<Vec3>& positions,
                                        const std::vector<OutlineEdge>& edges, Vec2 initial) {
  BorrowedArray<Vec3> points(positions);
  BorrowedArray<OutlineEdge> edgeList(edges);
  HostArray<int32_t> unusedThird, unusedFourth;
  // Filled before the call because the kernel leaves some outline entries unwritten.
  HostArray<Vec2> otherEnds(std::vector<Vec2>(EdgeMeshVertexCount(positions, edges), initial));
  library.Call<Kernel::kEmitEdgeMeshOtherEnds>(points.record(), edgeList.record(), unusedThird.record(),
               unusedFourth.record(), otherEnds.record());
  return std::move(otherEnds.values());
}

void EmitEdgeMeshVerticesInto(const Library& library, const std::vector<Vec3>& positions,
                              const std::vector<OutlineEdge>& edges, const std::vector<Vec2>& otherEnds,
                              EdgeMeshVertex* vertices) {
  BorrowedArray<Vec3> points(positions);
  BorrowedArray<OutlineEdge> edgeList(edges);
  BorrowedArray<Vec2> ends(otherEnds);
  // The length comes from the inputs alone, so nothing here can notice a caller's buffer that is
  // too small.
  BorrowedArray<EdgeMeshVertex> out(vertices, EdgeMeshVertexCount(positions, edges));
  library.Call<Kernel::kEmitEdgeMeshVertices>(points.record(), edgeList.record(), ends.record(), out.record());
}

std::vector<EdgeMeshVertex> EmitEdgeMeshVertices(const Library& library, const std::vector<Vec3>& positions,
                                                 const std::vector<OutlineEdge>& edges,
                                                 const std::vector<Vec2>& otherEnds) {
  std::vector<EdgeMeshVertex> vertices(EdgeMeshVertexCount(positions, edges));
  EmitEdgeMeshVerticesInto(library, positions, edges, otherEnds, vertices.data());
  return vertices;
}

// For starts {0, 3, -1} and 5 edges, the first shape covers 0 to 2 and the second 3 to 4, giving
// 5. Starts that step backwards can count an edge twice, so the total may exceed edgeCount.
int64_t CoveredEdgeCount(const std::vector<int32_t>& shapeStarts, int32_t edgeCount) {
  int64_t covered = 0;
  for (size_t s = 0; s < shapeStarts.size() && shapeStarts[s] >= 0; ++s) {
    const int32_t start = shapeStarts[s];
    const int32_t end = s + 1 < shapeStarts.size() && shapeStarts[s + 1] >= 0 ? shapeStarts[s + 1] : edgeCount;
    // An empty or reversed range adds nothing rather than a negative count.
    if (start < end) covered += end - start;
  }
  return covered;
}

std::vector<int32_t> EmitEdgeMeshTriangles(const Library& library, const std::vector<Vec3>& positions,
                                           const std::vector<OutlineEdge>& edges,
                                           const std::vector<int32_t>& shapeStarts) {
  BorrowedArray<Vec3> points(positions);
  BorrowedArray<OutlineEdge> edgeList(edges);
  BorrowedArray<int32_t> starts(shapeStarts);
  HostArray<uint8_t> unused;
  const int64_t covered = CoveredEdgeCount(shapeStarts, static_cast<int32_t>(edges.size()));
  // Sized by covered edges, not all edges: 5 covered edges need 45 indices.
  HostArray<int32_t> indices(std::vector<int32_t>(static_cast<size_t>(9 * covered)));
  library.Call<Kernel::kEmitEdgeMeshTriangles>(points.record(), edgeList.record(), starts.record(),
               unused.record(), indices.record());
  return std::move(indices.values());
}

}  // namespace outlinemesh::host
