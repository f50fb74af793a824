// The whole outline-to-edge-mesh pipeline as a user runs it through the
// typed wrappers: line indices -> edges, shape starts and closed flags ->
// other ends -> edge mesh vertices -> triangle indices, on a small outline
// with one closed and one open shape.
#include <gtest/gtest.h>

#include <vector>

#include "host/edge_mesh_kernels.h"
#include "host/host_runtime.h"
#include "host/library.h"
#include "host/topology_kernels.h"

namespace outlinemesh::host {
namespace {

bool SamePoint(const Vec3& v, const Vec3& p) { return v.x == p.x && v.y == p.y && v.z == 0.0f; }
bool SamePoint(const Vec2& v, const Vec3& p) { return v.x == p.x && v.y == p.y; }

TEST(EdgeMeshPipeline, ClosedTriangleAndOpenChain) {
  const Library& library = SharedLibrary();
  const int64_t liveBefore = Allocations().liveBlocks;
  // Triangle 0-1-2 closed, chain 3-4-5 open; the z values must not matter.
  const std::vector<Vec3> positions = {{0, 0, 1}, {4, 0, 2}, {0, 3, 3}, {10, 10, 4}, {12, 10, 5}, {12, 14, 6}};
  const std::vector<int32_t> lineIndices = {0, 1, 1, 2, 2, 0, 3, 4, 4, 5};

  const EdgeOutlines outlines = BuildEdgesFromLineIndices(library, lineIndices);
  ASSERT_EQ(outlines.edges.size(), 5u);
  EXPECT_EQ(outlines.shapeStarts, (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(outlines.shapeClosed, (std::vector<uint8_t>{1, 0}));

  const LocalBounds bounds = MeasureLocalBounds(library, positions);
  EXPECT_EQ(bounds.center.x, 6.0f);
  EXPECT_EQ(bounds.center.y, 7.0f);
  EXPECT_EQ(bounds.extents.x, 6.0f);
  EXPECT_EQ(bounds.extents.y, 7.0f);

  const Vec2 unset{-9.0f, -9.0f};
  const std::vector<Vec2> otherEnds = EmitEdgeMeshOtherEnds(library, positions, outlines.edges, unset);
  const std::vector<EdgeMeshVertex> vertices = EmitEdgeMeshVertices(library, positions, outlines.edges, otherEnds);
  const std::vector<int32_t> indices =
      EmitEdgeMeshTriangles(library, positions, outlines.edges, outlines.shapeStarts);

  constexpr int32_t kN = 6;
  ASSERT_EQ(vertices.size(), static_cast<size_t>(kN + 4 * 5));
  // Outline vertices: in place, role -1, other end where their edge runs;
  // vertex 5 ends the open chain and starts no edge, so it keeps its value.
  const std::vector<Vec3> follows = {positions[1], positions[2], positions[0], positions[4], positions[5]};
  for (int32_t i = 0; i < kN; ++i) {
    EXPECT_TRUE(SamePoint(vertices[i].position, positions[i])) << i;
    EXPECT_EQ(vertices[i].role, -1.0f);
    if (i < 5) EXPECT_TRUE(SamePoint(vertices[i].otherEnd, follows[i])) << i;
  }
  EXPECT_EQ(vertices[5].otherEnd.x, unset.x);
  EXPECT_EQ(vertices[5].otherEnd.y, unset.y);

  // Quad corners: where each sits, its role and the other end it sees.
  for (int32_t k = 0; k < 5; ++k) {
    const Vec3& a = positions[outlines.edges[k].from];
    const Vec3& b = positions[outlines.edges[k].to];
    const EdgeMeshVertex* corner = &vertices[kN + 4 * k];
    const Vec3 at[4] = {a, b, a, a};
    const Vec3 other[4] = {b, a, b, b};
    const float role[4] = {0.0f, 0.0f, 1.0f, 3.0f};
    for (int c = 0; c < 4; ++c) {
      EXPECT_TRUE(SamePoint(corner[c].position, at[c])) << k << "/" << c;
      EXPECT_TRUE(SamePoint(corner[c].otherEnd, other[c])) << k << "/" << c;
      EXPECT_EQ(corner[c].role, role[c]) << k << "/" << c;
      EXPECT_EQ(corner[c].reserved, 0.0f);
    }
  }

  // Triangles: per shape, the pairs of all its edges, then their third
  // triangles; every index addresses a vertex of the mesh.
  const std::vector<int32_t> expected = {
      0, 6,  7,  7,  1,  0, 1, 10, 11, 11, 2, 1, 2, 14, 15, 15, 0, 2, 0, 8, 9, 1, 12, 13, 2, 16, 17,
      3, 18, 19, 19, 4,  3, 4, 22, 23, 23, 5, 4, 3, 20, 21, 4,  24, 25};
  EXPECT_EQ(indices, expected);
  for (int32_t index : indices) {
    EXPECT_GE(index, 0);
    EXPECT_LT(index, static_cast<int32_t>(vertices.size()));
  }
  // Triangle 3 of every edge joins its `from` vertex with corners 2 and 3,
  // which sit on that vertex: roles -1, 1, 3 at one point.
  for (size_t t = 0; t < 3; ++t) {
    const int32_t first = indices[18 + 3 * t];
    EXPECT_EQ(vertices[first].role, -1.0f);
    EXPECT_EQ(vertices[indices[18 + 3 * t + 1]].role, 1.0f);
    EXPECT_EQ(vertices[indices[18 + 3 * t + 2]].role, 3.0f);
    EXPECT_TRUE(SamePoint(vertices[indices[18 + 3 * t + 2]].position, positions[first]));
  }

  // Flipping the winding and emitting again reverses the quads' direction:
  // the closed triangle now runs 0-2-1.
  const std::vector<OutlineEdge> flipped = FlipShapeWinding(library, outlines.shapeStarts, outlines.edges);
  const std::vector<int32_t> flippedIndices = EmitEdgeMeshTriangles(library, positions, flipped, outlines.shapeStarts);
  EXPECT_EQ(std::vector<int32_t>(flippedIndices.begin(), flippedIndices.begin() + 6),
            (std::vector<int32_t>{0, 6, 7, 7, 2, 0}));

  // Every array the library made was taken over and released.
  EXPECT_EQ(Allocations().liveBlocks, liveBefore);
}

}  // namespace
}  // namespace outlinemesh::host
