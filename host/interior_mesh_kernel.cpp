/*
 * Passes ordinary vectors through one kernel call and gathers what comes back into vectors again.
 * Two helpers build that call's input from plain outlines: the points as vertices, and the edges
 * that close each loop.
 */
#include "host/interior_mesh_kernel.h"

#include "host/host_arrays.h"

namespace outlinemesh::host {

InteriorMesh BuildInteriorMesh(const Library& library, const std::vector<EdgeMeshVertex>& vertices,
                               const std::vector<int32_t>& indices, const std::vector<OutlineEdge>& edges) {
  HostArray<EdgeMeshVertex> vertexInput(vertices);
  HostArray<int32_t> indexInput(indices);
  HostArray<OutlineEdge> edgeInput(edges);
  NativeArray meshVertices = {};
  NativeArray meshIndices = {};
  InteriorMesh result;
  // The kernel fills both array records and the two index counters in place, so the records can
  // only be taken after this call.
  library.Call<Kernel::kBuildInteriorMesh>(vertexInput.record(), indexInput.record(), edgeInput.record(),
               &meshVertices, &meshIndices, &result.interiorIndexStart, &result.interiorIndexCount);
  result.vertices = TakeArray<EdgeMeshVertex>(&meshVertices);
  result.indices = TakeArray<int32_t>(&meshIndices);
  return result;
}

std::vector<EdgeMeshVertex> OutlineVertices(const std::vector<Vec2>& points) {
  std::vector<EdgeMeshVertex> vertices;
  vertices.reserve(points.size());
  for (const Vec2& point : points) vertices.push_back(EdgeMeshVertex{{point.x, point.y, 0.0f}, 0.0f, 0.0f, {}});
  return vertices;
}

std::vector<OutlineEdge> LoopEdges(const std::vector<int32_t>& loopSizes) {
  std::vector<OutlineEdge> edges;
  int32_t first = 0;
  for (int32_t size : loopSizes) {
    // The modulo closes the loop: sizes {3, 4} give 0-1, 1-2, 2-0, then 3-4, 4-5, 5-6, 6-3. A size
    // of 0 adds no edge.
    for (int32_t i = 0; i < size; ++i) edges.push_back(OutlineEdge{first + i, first + (i + 1) % size});
    first += size;
  }
  return edges;
}

}  // namespace outlinemesh::host
