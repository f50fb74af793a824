/*
 * Calls the three edge mesh kernels, which write into arrays that the caller must size beforehand.
 * The other ends and the vertices share one length, so the result of EmitEdgeMeshOtherEnds fits
 * EmitEdgeMeshVertices when both get the same positions and edges. The index array is sized from
 * the shape starts instead.
 */
#include "host/edge_mesh_kernels.h"

#include "host/host_arrays.h"

namespace outlinemesh::host {

namespace {

// One vertex per position plus four per edge: 4 positions and 4 edges give 20.
size_t MeshVertexCount(const std::vector<Vec3>& positions, const std::vector<OutlineEdge>& edges) {
  return positions.size() + 4 * edges.size();
}

}  // namespace

std::vector<Vec2> EmitEdgeMeshOtherEnds(const Library& library, const std::vector<Vec3>& positions,
                                        const std::vector<OutlineEdge>& edges, Vec2 initial) {
  HostArray<Vec3> points(positions);
  HostArray<OutlineEdge> edgeList(edges);
  HostArray<int32_t> unusedThird, unusedFourth;
  // Prefilled with the initial value, so entries the kernel leaves unwritten can be recognised.
  HostArray<Vec2> otherEnds(std::vector<Vec2>(MeshVertexCount(positions, edges), initial));
  library.Call<Kernel::kEmitEdgeMeshOtherEnds>(points.record(), edgeList.record(), unusedThird.record(),
               unusedFourth.record(), otherEnds.record());
  return otherEnds.values();
}

std::vector<EdgeMeshVertex> EmitEdgeMeshVertices(const Library& library, const std::vector<Vec3>& positions,
                                                 const std::vector<OutlineEdge>& edges,
                                                 const std::vector<Vec2>& otherEnds) {
  HostArray<Vec3> points(positions);
  HostArray<OutlineEdge> edgeList(edges);
  HostArray<Vec2> ends(otherEnds);
  HostArray<EdgeMeshVertex> vertices(std::vector<EdgeMeshVertex>(MeshVertexCount(positions, edges)));
  library.Call<Kernel::kEmitEdgeMeshVertices>(points.record(), edgeList.record(), ends.record(),
               vertices.record());
  return vertices.values();
}

int64_t CoveredEdgeCount(const std::vector<int32_t>& shapeStarts, int32_t edgeCount) {
  int64_t covered = 0;
  // The first negative start ends the list, and the shape before it runs to edgeCount. Starts {2,
  // 5, -1} with 8 edges cover 3 + 3 = 6; edges 0 and 1 belong to no shape.
  for (size_t s = 0; s < shapeStarts.size() && shapeStarts[s] >= 0; ++s) {
    const int32_t start = shapeStarts[s];
    const int32_t end = s + 1 < shapeStarts.size() && shapeStarts[s + 1] >= 0 ? shapeStarts[s + 1] : edgeCount;
    // Empty or backward ranges add nothing. Starts that go down can still count edges twice: {0,
    // 4, 2} with 6 edges gives 4 + 0 + 4 = 8.
    if (start < end) covered += end - start;
  }
  return covered;
}

std::vector<int32_t> EmitEdgeMeshTriangles(const Library& library, const std::vector<Vec3>& positions,
                                           const std::vector<OutlineEdge>& edges,
                                           const std::vector<int32_t>& shapeStarts) {
  HostArray<Vec3> points(positions);
  HostArray<OutlineEdge> edgeList(edges);
  HostArray<int32_t> starts(shapeStarts);
  HostArray<uint8_t> unused;
  const int64_t covered = CoveredEdgeCount(shapeStarts, static_cast<int32_t>(edges.size()));
  // Nine indices per covered edge, so 6 covered edges need 54.
  HostArray<int32_t> indices(std::vector<int32_t>(static_cast<size_t>(9 * covered)));
  library.Call<Kernel::kEmitEdgeMeshTriangles>(points.record(), edgeList.record(), starts.record(),
               unused.record(), indices.record());
  return indices.values();
}

}  // namespace outlinemesh::host
