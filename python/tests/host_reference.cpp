// The ten kernels run on one set of closed outlines through the substitute
// host's typed wrappers, for the Python tests to compare with the package's
// results on the same input.
//
// Input on stdin: "N E S", then N lines "x y z", E lines "from to", S lines
// "start" (one per shape, all closed). Output on stdout: one line per result,
// "name hex", the hex being the result's bytes as the host holds them.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "host/clipping_kernels.h"
#include "host/edge_mesh_kernels.h"
#include "host/interior_mesh_kernel.h"
#include "host/library.h"
#include "host/topology_kernels.h"

namespace {

using namespace outlinemesh;

template <typename T>
void Print(const char* name, const std::vector<T>& values) {
  std::printf("%s ", name);
  const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
  for (size_t k = 0; k < values.size() * sizeof(T); ++k) std::printf("%02x", bytes[k]);
  std::printf("\n");
}

}  // namespace

int main() {
  size_t n = 0, e = 0, s = 0;
  std::cin >> n >> e >> s;
  std::vector<Vec3> positions(n);
  std::vector<OutlineEdge> edges(e);
  std::vector<int32_t> starts(s);
  for (Vec3& p : positions) std::cin >> p.x >> p.y >> p.z;
  for (OutlineEdge& edge : edges) std::cin >> edge.from >> edge.to;
  for (int32_t& start : starts) std::cin >> start;
  if (!std::cin) {
    std::fprintf(stderr, "host_reference: malformed input\n");
    return 2;
  }
  const host::Library& library = host::SharedLibrary();

  Print("bounds", std::vector<LocalBounds>{host::MeasureLocalBounds(library, positions)});
  const host::VertexReferences references =
      host::CountVertexReferences(library, edges, static_cast<int32_t>(positions.size()));
  Print("remap", references.remap);
  Print("flipped", host::FlipShapeWinding(library, starts, edges));
  std::vector<int32_t> lineIndices;
  for (const OutlineEdge& edge : edges) lineIndices.insert(lineIndices.end(), {edge.from, edge.to});
  const host::EdgeOutlines fromLines = host::BuildEdgesFromLineIndices(library, lineIndices);
  Print("line_edges", fromLines.edges);
  Print("line_starts", fromLines.shapeStarts);

  const std::vector<Vec2> otherEnds = host::EmitEdgeMeshOtherEnds(library, positions, edges);
  Print("other_ends", otherEnds);
  Print("edge_vertices", host::EmitEdgeMeshVertices(library, positions, edges, otherEnds));
  Print("edge_indices", host::EmitEdgeMeshTriangles(library, positions, edges, starts));

  std::vector<Vec2> points;
  for (const Vec3& p : positions) points.push_back(Vec2{p.x, p.y});
  const host::InteriorMesh fill = host::BuildInteriorMesh(library, host::OutlineVertices(points), {}, edges);
  Print("fill_vertices", fill.vertices);
  Print("fill_indices", fill.indices);

  std::vector<Vec3> fillPositions;
  for (const EdgeMeshVertex& v : fill.vertices) fillPositions.push_back(v.position);
  const host::Outlines fromTriangles = host::BuildOutlinesFromTriangles(library, fillPositions, fill.indices);
  Print("triangle_outline_positions", fromTriangles.positions);
  Print("triangle_outline_edges", fromTriangles.edges);

  const host::Outlines offset = host::ClipAndOffsetOutlines(library, positions, edges, starts,
                                                            std::vector<uint8_t>(starts.size(), 1), -0.05f);
  Print("offset_positions", offset.positions);
  Print("offset_edges", offset.edges);
  Print("offset_starts", offset.shapeStarts);
  return 0;
}
