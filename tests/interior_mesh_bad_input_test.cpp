// BuildInteriorMesh on input it is not made for: coordinates that are not
// numbers or are infinite, points repeated at one place, self-intersecting
// and open outlines, edges whose `to` lies outside the points. Each either
// ends in the report its stage makes or returns an empty fill; none may crash
// or hang, and a call that returns must release everything but its outputs.
// The same path is fuzzed by tests/fuzz/interior_mesh_fuzzer.cpp; an input it
// finds that crashes belongs in a table here once it is fixed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/interior_mesh_kernel.h"
#include "host/library.h"
#include "host/test_controls.h"

using namespace outlinemesh::host::test_controls;

namespace outlinemesh::host {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// How a call must end.
struct Outcome {
  const char* reportType;     // null: the call returns
  const char* reportMessage;  // the report's text
  int32_t fillIndices;        // for a call that returns: interiorIndexCount
};
constexpr Outcome Returns(int32_t fillIndices) { return Outcome{nullptr, nullptr, fillIndices}; }
constexpr Outcome IndexReport(const char* message) {
  return Outcome{"System.IndexOutOfRangeException", message, 0};
}

struct BadInput {
  const char* name;
  std::vector<Vec2> points;
  std::vector<OutlineEdge> edges;
  Outcome outcome;
};

void ExpectOutcome(const BadInput& input) {
  SCOPED_TRACE(input.name);
  const std::vector<EdgeMeshVertex> vertices = OutlineVertices(input.points);
  ResetAllocationErrors();
  const int64_t blocksBefore = Allocations().liveBlocks;
  try {
    const InteriorMesh mesh = BuildInteriorMesh(SharedLibrary(), vertices, {1, 2, 3}, input.edges);
    EXPECT_EQ(input.outcome.reportType, nullptr) << "the call returned without the expected report";
    EXPECT_EQ(mesh.interiorIndexCount, input.outcome.fillIndices);
    EXPECT_EQ(mesh.interiorIndexStart, 3);
    ASSERT_GE(mesh.vertices.size(), vertices.size());
    ASSERT_EQ(mesh.indices.size(), 3u + mesh.interiorIndexCount);
    for (int32_t k = 3; k < 3 + mesh.interiorIndexCount; ++k) {
      EXPECT_GE(mesh.indices[k], static_cast<int32_t>(vertices.size()));
      EXPECT_LT(mesh.indices[k], static_cast<int32_t>(mesh.vertices.size()));
    }
    // Nothing is left but the two outputs, which the wrapper disposed.
    EXPECT_EQ(Allocations().liveBlocks, blocksBefore) << "host memory leaked";
    EXPECT_TRUE(Allocations().errors.empty());
  } catch (const KernelReport& report) {
    ASSERT_NE(input.outcome.reportType, nullptr) << "unexpected report " << report.typeName << ": " << report.message;
    EXPECT_FALSE(report.fromHostCheck);
    EXPECT_EQ(report.typeName, input.outcome.reportType);
    EXPECT_EQ(report.message, input.outcome.reportMessage);
  }
}

std::vector<OutlineEdge> Loop(int32_t first, int32_t count) {
  std::vector<OutlineEdge> edges;
  for (int32_t i = 0; i < count; ++i) edges.push_back({first + i, first + (i + 1) % count});
  return edges;
}

std::vector<OutlineEdge> Loops(std::initializer_list<int32_t> sizes) {
  std::vector<OutlineEdge> edges;
  int32_t first = 0;
  for (int32_t size : sizes) {
    const std::vector<OutlineEdge> loop = Loop(first, size);
    edges.insert(edges.end(), loop.begin(), loop.end());
    first += size;
  }
  return edges;
}

TEST(InteriorMeshBadInput, NonFiniteCoordinates) {
  const BadInput inputs[] = {
      // A point that is not a number is never strictly above the first
      // band's edge: the sweep answers false and the fill is empty.
      {"NaN x", {{0, 0}, {1, 0}, {kNaN, 1}, {0, 1}}, Loops({4}), Returns(0)},
      {"NaN y", {{0, 0}, {1, 0}, {1, kNaN}, {0, 1}}, Loops({4}), Returns(0)},
      {"NaN everywhere", {{kNaN, kNaN}, {kNaN, kNaN}, {kNaN, kNaN}}, Loops({3}), Returns(0)},
      // A leftmost x of minus infinity puts the first band's edge at x NaN,
      // so no point is above it; other infinities make side tests that are
      // not numbers where the sweep needs a sign, and it answers false too.
      {"minus infinity x", {{-kInfinity, 0}, {1, 0}, {1, 1}, {0, 1}}, Loops({4}), Returns(0)},
      {"plus infinity x", {{0, 0}, {kInfinity, 0}, {1, 1}, {0, 1}}, Loops({4}), Returns(0)},
      {"plus infinity y", {{0, 0}, {1, 0}, {1, kInfinity}, {0, 1}}, Loops({4}), Returns(0)},
      {"minus infinity y", {{0, 0}, {1, -kInfinity}, {1, 1}, {0, 1}}, Loops({4}), Returns(0)},
  };
  for (const BadInput& input : inputs) ExpectOutcome(input);
}

TEST(InteriorMeshBadInput, RepeatedPoints) {
  const BadInput inputs[] = {
      // A point repeated right after itself: the sweep cannot join later
      // points across the zero-length chain segment, leaves a point out of
      // every triangle, and the fans have no record for it.
      {"a point twice in a row", {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}, Loops({5}),
       IndexReport("Index 3 is out of range of '3' Length.")},
      // The same at the end of a collinear run: every point is in a
      // triangle, but the even-odd fill leaks out through the gap.
      {"a corner twice", {{0, 0}, {1, 0}, {2, 0}, {2, 0}, {2, 1}, {0, 1}}, Loops({6}), Returns(0)},
      // Two contours that share points, each with its own copies.
      {"squares sharing a side", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {1, 0}, {2, 0}, {2, 1}, {1, 1}}, Loops({4, 4}),
       IndexReport("Index 6 is out of range of '6' Length.")},
      {"hole touching the outline at a vertex",
       {{0, 0}, {2, 0}, {4, 0}, {4, 4}, {0, 4}, {2, 0}, {3, 2}, {1, 2}},
       Loops({5, 3}),
       Returns(0)},
      // No triangle at all: the flip stage answers false.
      {"every point at one place", {{3, 3}, {3, 3}, {3, 3}, {3, 3}}, Loops({4}), Returns(0)},
  };
  for (const BadInput& input : inputs) ExpectOutcome(input);
}

TEST(InteriorMeshBadInput, SelfIntersectingAndOpenOutlines) {
  const BadInput inputs[] = {
      // A bow tie: the crossing edges are never two sides of one triangle, so
      // the flood fill reaches both triangles the sweep makes from the hull
      // without crossing an outline edge, and nothing is inside.
      {"bow tie", {{0, 0}, {2, 2}, {2, 0}, {0, 2}}, Loops({4}), Returns(0)},
      // An open outline: one edge fewer than points, so the last edge's `to`
      // lies past the point list, whose length is the edge count.
      {"open polyline", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1}, {1, 2}, {2, 3}},
       IndexReport("Index 3 is out of range of '3' Length.")},
      // A loop of one point (its one edge ends where it starts) inside a
      // triangle: the point is joined to the corners, and all three
      // triangles are inside.
      {"one-point loop", {{0, 0}, {4, 0}, {0, 4}, {1, 1}}, {{0, 1}, {1, 2}, {2, 0}, {3, 3}}, Returns(9)},
      // An edge from a point to itself takes no part in the sweep and leaves
      // the outline open: the fill reaches the triangle from outside.
      {"edge to itself", {{0, 0}, {1, 0}, {0, 1}}, {{0, 1}, {1, 1}, {2, 0}}, Returns(0)},
  };
  for (const BadInput& input : inputs) ExpectOutcome(input);
}

TEST(InteriorMeshBadInput, EdgeEndsOutsideThePoints) {
  const BadInput inputs[] = {
      {"to past the points", {{0, 0}, {1, 0}, {0, 1}}, {{0, 1}, {1, 3}, {2, 0}},
       IndexReport("Index 3 is out of range of '3' Length.")},
      {"negative to", {{0, 0}, {1, 0}, {0, 1}}, {{0, 1}, {1, -1}, {2, 0}},
       IndexReport("Index -1 is out of range of '3' Length.")},
      {"negative from", {{0, 0}, {1, 0}, {0, 1}}, {{0, 1}, {-2, 2}, {2, 0}},
       IndexReport("Index -2 is out of range of '3' Length.")},
      {"from past the vertices", {{0, 0}, {1, 0}, {0, 1}}, {{0, 1}, {1, 2}, {5, 0}},
       IndexReport("Index 5 is out of range of '3' Length.")},
  };
  for (const BadInput& input : inputs) ExpectOutcome(input);
}

}  // namespace
}  // namespace outlinemesh::host
