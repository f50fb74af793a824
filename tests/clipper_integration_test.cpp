// The two clipping kernels with the host's real clipper and offsetter: the
// library's path sets and the host's answers fit together, and nothing is
// left behind in either the host allocator or the clipper.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "host/clipping_kernels.h"
#include "host/engine_clipper.h"
#include "host/library.h"
#include "host/test_controls.h"

using namespace outlinemesh::host::test_controls;

namespace outlinemesh::host {
namespace {

using XY = std::pair<float, float>;

// One shape of a result: its vertex range.
struct ShapeRange {
  int32_t first;
  int32_t end;
};

std::vector<ShapeRange> ShapesOf(const Outlines& out) {
  std::vector<ShapeRange> shapes;
  for (size_t k = 0; k < out.shapeStarts.size(); ++k) {
    const int32_t end = k + 1 < out.shapeStarts.size() ? out.shapeStarts[k + 1]
                                                        : static_cast<int32_t>(out.positions.size());
    shapes.push_back({out.shapeStarts[k], end});
  }
  return shapes;
}

// Every shape of a result is a closed loop in one numbering with its edges:
// edge i ends at vertex i and starts at the vertex before it in the loop.
void ExpectClosedLoop(const Outlines& out, ShapeRange shape, bool firstEdgeClosesTheLoop) {
  ASSERT_EQ(out.edges.size(), out.positions.size());
  for (int32_t i = shape.first; i < shape.end; ++i) {
    const int32_t previous = i == shape.first ? shape.end - 1 : i - 1;
    const int32_t next = i == shape.end - 1 ? shape.first : i + 1;
    if (firstEdgeClosesTheLoop) {
      EXPECT_EQ(out.edges[i].from, previous);
      EXPECT_EQ(out.edges[i].to, i);
    } else {
      EXPECT_EQ(out.edges[i].from, i);
      EXPECT_EQ(out.edges[i].to, next);
    }
    EXPECT_EQ(out.positions[i].z, 0.0f);
  }
}

double Area(const Outlines& out, ShapeRange shape) {
  double twice = 0.0;
  for (int32_t i = shape.first; i < shape.end; ++i) {
    const Vec3 a = out.positions[i];
    const Vec3 b = out.positions[i + 1 == shape.end ? shape.first : i + 1];
    twice += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
  }
  return std::fabs(twice) / 2.0;
}

std::vector<XY> SortedPoints(const Outlines& out, ShapeRange shape) {
  std::vector<XY> points;
  for (int32_t i = shape.first; i < shape.end; ++i) points.emplace_back(out.positions[i].x, out.positions[i].y);
  std::sort(points.begin(), points.end());
  return points;
}

std::vector<XY> SquareCorners(float low, float high) { return {{low, low}, {low, high}, {high, low}, {high, high}}; }

// A closed square as the library's outline arrays: four edges, first vertex at `base`.
void AddSquare(std::vector<Vec3>& positions, std::vector<OutlineEdge>& edges, std::vector<int32_t>& starts,
               std::vector<uint8_t>& closed, float x, float y, float side) {
  const int32_t base = static_cast<int32_t>(positions.size());
  positions.insert(positions.end(), {{x, y, 0}, {x + side, y, 0}, {x + side, y + side, 0}, {x, y + side, 0}});
  starts.push_back(static_cast<int32_t>(edges.size()));
  for (int32_t i = 0; i < 4; ++i) edges.push_back({base + i, base + (i + 1) % 4});
  closed.push_back(1);
}

class ClipperIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    UseDefaultClipper();
    ResetAllocationErrors();
    liveBlocks_ = Allocations().liveBlocks;
    ASSERT_EQ(LiveClipperResults(), 0);
  }
  void TearDown() override {
    const AllocatorStats stats = Allocations();
    EXPECT_EQ(stats.liveBlocks, liveBlocks_);
    EXPECT_TRUE(stats.errors.empty());
    EXPECT_EQ(LiveClipperResults(), 0);
  }

  Library& library_ = SharedLibrary();
  int64_t liveBlocks_ = 0;
};

TEST_F(ClipperIntegration, SquareCutIntoTrianglesComesBackAsOneFourPointOutline) {
  const std::vector<Vec3> positions = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {1, 1, 0}};
  const std::vector<std::vector<int32_t>> triangulations = {
      {0, 1, 2, 0, 2, 3},                    // two triangles along a diagonal
      {0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4},  // a fan around the centre
      {0, 1, 2, 2, 3, 0, 4},                 // a trailing index that is not a triangle
  };
  for (const auto& indices : triangulations) {
    SCOPED_TRACE(indices.size());
    const Outlines out = BuildOutlinesFromTriangles(library_, positions, indices);
    ASSERT_EQ(out.shapeStarts, (std::vector<int32_t>{0}));
    EXPECT_EQ(out.shapeClosed, (std::vector<uint8_t>{1}));
    ASSERT_EQ(out.positions.size(), 4u);
    ExpectClosedLoop(out, {0, 4}, true);
    EXPECT_EQ(SortedPoints(out, {0, 4}), SquareCorners(0, 2));
    EXPECT_DOUBLE_EQ(Area(out, {0, 4}), 4.0);
  }
}

TEST_F(ClipperIntegration, OverlappingSquaresMergeIntoOneOutlineOfTheUnionsArea) {
  // Squares [0, 2]² and [1, 3]²: the union covers 4 + 4 - 1 = 7.
  std::vector<Vec3> positions;
  std::vector<OutlineEdge> edges;
  std::vector<int32_t> starts;
  std::vector<uint8_t> closed;
  AddSquare(positions, edges, starts, closed, 0, 0, 2);
  AddSquare(positions, edges, starts, closed, 1, 1, 2);

  // From triangles: two per square.
  const Outlines fromTriangles =
      BuildOutlinesFromTriangles(library_, positions, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7});
  ASSERT_EQ(fromTriangles.shapeStarts.size(), 1u);
  ExpectClosedLoop(fromTriangles, ShapesOf(fromTriangles)[0], true);
  EXPECT_EQ(fromTriangles.positions.size(), 8u);
  EXPECT_DOUBLE_EQ(Area(fromTriangles, ShapesOf(fromTriangles)[0]), 7.0);

  // From outlines: merged by the clipper, then offset by nothing.
  const Outlines merged = ClipAndOffsetOutlines(library_, positions, edges, starts, closed, 0.0f);
  ASSERT_EQ(merged.shapeStarts.size(), 1u);
  ExpectClosedLoop(merged, ShapesOf(merged)[0], false);
  EXPECT_EQ(merged.positions.size(), 8u);
  EXPECT_DOUBLE_EQ(Area(merged, ShapesOf(merged)[0]), 7.0);
}

TEST_F(ClipperIntegration, SquareOffsetGrowsAndShrinksByTheDistance) {
  // The library hands the offsetter the negated distance, so a positive
  // distance moves the outline inward.
  struct Case {
    float distance;
    float low, high;
  };
  const Case cases[] = {{0.5f, 0.5f, 3.5f}, {-0.5f, -0.5f, 4.5f}, {-1.25f, -1.25f, 5.25f}, {1.5f, 1.5f, 2.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    std::vector<Vec3> positions;
    std::vector<OutlineEdge> edges;
    std::vector<int32_t> starts;
    std::vector<uint8_t> closed;
    AddSquare(positions, edges, starts, closed, 0, 0, 4);
    const Outlines out = ClipAndOffsetOutlines(library_, positions, edges, starts, closed, c.distance);
    ASSERT_EQ(out.shapeStarts, (std::vector<int32_t>{0}));
    ASSERT_EQ(out.positions.size(), 4u);
    ExpectClosedLoop(out, {0, 4}, false);
    // Mitered corners keep it a square.
    EXPECT_EQ(SortedPoints(out, {0, 4}), SquareCorners(c.low, c.high));
    EXPECT_DOUBLE_EQ(Area(out, {0, 4}), static_cast<double>(c.high - c.low) * (c.high - c.low));
  }
}

TEST_F(ClipperIntegration, ShrinkingPastTheMiddleLeavesOnlyTheOpenShapes) {
  std::vector<Vec3> positions;
  std::vector<OutlineEdge> edges;
  std::vector<int32_t> starts;
  std::vector<uint8_t> closed;
  AddSquare(positions, edges, starts, closed, 0, 0, 2);
  // An open chain of two edges after the square.
  positions.insert(positions.end(), {{5, 5, 0}, {6, 5, 0}, {6, 7, 0}});
  starts.push_back(static_cast<int32_t>(edges.size()));
  edges.insert(edges.end(), {{4, 5}, {5, 6}});
  closed.push_back(0);

  const Outlines gone = ClipAndOffsetOutlines(library_, positions, edges, starts, closed, 1.5f);
  EXPECT_EQ(gone.shapeStarts, (std::vector<int32_t>{0}));
  ASSERT_EQ(gone.positions.size(), 3u);
  EXPECT_EQ(gone.positions[2].y, 7.0f);
  ASSERT_EQ(gone.edges.size(), 3u);
  EXPECT_EQ(gone.edges[2].from, 0);
  EXPECT_EQ(gone.edges[2].to, 0);

  // Grown instead, the loop comes first and the chain follows at vertex 4.
  const Outlines grown = ClipAndOffsetOutlines(library_, positions, edges, starts, closed, -1.0f);
  EXPECT_EQ(grown.shapeStarts, (std::vector<int32_t>{0, 4}));
  ASSERT_EQ(grown.positions.size(), 7u);
  EXPECT_EQ(SortedPoints(grown, {0, 4}), SquareCorners(-1, 3));
  EXPECT_EQ(grown.positions[4].x, 5.0f);
  EXPECT_EQ(grown.edges[4].from, 4);
  EXPECT_EQ(grown.edges[4].to, 5);
  EXPECT_EQ(grown.edges[5].from, 5);
  EXPECT_EQ(grown.edges[5].to, 6);
  EXPECT_EQ(grown.edges[6].from, 0);
  EXPECT_EQ(grown.edges[6].to, 0);
}

TEST_F(ClipperIntegration, NoTrianglesAndNoShapesGiveEmptyOutputs) {
  const Outlines fromTriangles = BuildOutlinesFromTriangles(library_, {{0, 0, 0}}, {});
  EXPECT_TRUE(fromTriangles.positions.empty());
  EXPECT_TRUE(fromTriangles.shapeStarts.empty());
  const Outlines fromShapes = ClipAndOffsetOutlines(library_, {{0, 0, 0}}, {}, {}, {}, 1.0f);
  EXPECT_TRUE(fromShapes.positions.empty());
  EXPECT_TRUE(fromShapes.shapeStarts.empty());
}

}  // namespace
}  // namespace outlinemesh::host
