// BuildInteriorMesh through its export and the substitute host: the worked
// examples, the point-count limits, the reports, the host calls of one small
// call, and that nothing but the two outputs stays allocated.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <map>
#include <string>
#include <vector>

#include "host/interior_mesh_kernel.h"
#include "host/library.h"
#include "host/test_controls.h"

using namespace outlinemesh::host::test_controls;

namespace outlinemesh::host {
namespace {

struct Shape {
  std::vector<Vec2> points;
  std::vector<int32_t> loops;  // vertices per closed loop, numbered in order
};

// Twice the signed area of the triangle (a, b, c), in double.
double TwiceArea(Vec2 a, Vec2 b, Vec2 c) {
  return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
}

// What a call must show whatever the shape: the input copied in front, one
// new vertex per used point, every fill index addressing the new vertices,
// every written triangle clockwise (the stages' counter-clockwise triangle
// reversed), and nothing left allocated but the two outputs, which the
// wrapper has disposed.
struct FillSummary {
  int32_t triangleCount = 0;
  double area = 0;
};

FillSummary CheckFill(const std::vector<EdgeMeshVertex>& inputVertices, const std::vector<int32_t>& inputIndices,
                      const InteriorMesh& mesh) {
  FillSummary summary;
  const int32_t v = static_cast<int32_t>(inputVertices.size());
  const int32_t l = static_cast<int32_t>(inputIndices.size());
  EXPECT_EQ(mesh.interiorIndexStart, l);
  EXPECT_EQ(mesh.indices.size(), inputIndices.size() + mesh.interiorIndexCount);
  EXPECT_EQ(mesh.interiorIndexCount % 3, 0);
  for (int32_t i = 0; i < v && i < static_cast<int32_t>(mesh.vertices.size()); ++i) {
    EXPECT_EQ(0, std::memcmp(&mesh.vertices[i], &inputVertices[i], sizeof(EdgeMeshVertex))) << "vertex " << i;
  }
  for (int32_t i = 0; i < l && i < static_cast<int32_t>(mesh.indices.size()); ++i) {
    EXPECT_EQ(mesh.indices[i], inputIndices[i]);
  }
  for (size_t k = inputVertices.size(); k < mesh.vertices.size(); ++k) {
    const EdgeMeshVertex& fill = mesh.vertices[k];
    const EdgeMeshVertex& source = inputVertices[k - inputVertices.size()];
    EXPECT_EQ(fill.position.x, source.position.x);
    EXPECT_EQ(fill.position.y, source.position.y);
    EXPECT_EQ(fill.position.z, 0.0f);
    EXPECT_EQ(fill.role, -1.0f);
    EXPECT_EQ(fill.reserved, 0.0f);
    EXPECT_EQ(fill.otherEnd.x, 0.0f);
    EXPECT_EQ(fill.otherEnd.y, 0.0f);
  }
  for (int32_t k = 0; k + 2 < mesh.interiorIndexCount; k += 3) {
    Vec2 corner[3];
    for (int j = 0; j < 3; ++j) {
      const int32_t index = mesh.indices[l + k + j];
      EXPECT_GE(index, v);
      EXPECT_LT(index, static_cast<int32_t>(mesh.vertices.size()));
      if (index < v || index >= static_cast<int32_t>(mesh.vertices.size())) return summary;
      corner[j] = {mesh.vertices[index].position.x, mesh.vertices[index].position.y};
    }
    const double twice = TwiceArea(corner[0], corner[1], corner[2]);
    EXPECT_LT(twice, 0.0) << "triangle " << k / 3 << " is not clockwise";
    summary.area += -twice / 2;
    summary.triangleCount++;
  }
  return summary;
}

class InteriorMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAllocationErrors();
    blocksBefore_ = Allocations().liveBlocks;
  }
  void TearDown() override {
    EXPECT_EQ(Allocations().liveBlocks, blocksBefore_) << "host memory leaked";
    EXPECT_TRUE(Allocations().errors.empty());
  }
  int64_t blocksBefore_ = 0;
};

TEST_F(InteriorMeshTest, EmptyEdgesCopyTheInputs) {
  const std::vector<EdgeMeshVertex> vertices = OutlineVertices({{0, 0}, {1, 0}, {0, 1}});
  const std::vector<int32_t> indices = {0, 1, 2};
  const InteriorMesh mesh = BuildInteriorMesh(SharedLibrary(), vertices, indices, {});
  EXPECT_EQ(mesh.vertices.size(), 3u);
  EXPECT_EQ(mesh.interiorIndexStart, 3);
  EXPECT_EQ(mesh.interiorIndexCount, 0);
  CheckFill(vertices, indices, mesh);
}

TEST_F(InteriorMeshTest, SquareFillsWithTwoReversedTriangles) {
  // The sweep's (3, 0, 1) and (3, 1, 2) come out of the extraction sorted as
  // (0, 1, 3), (1, 2, 3) and are written as (a, c, b), offset by V = 4.
  const std::vector<EdgeMeshVertex> vertices = OutlineVertices({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  const InteriorMesh mesh = BuildInteriorMesh(SharedLibrary(), vertices, {}, LoopEdges({4}));
  EXPECT_EQ(mesh.vertices.size(), 8u);
  EXPECT_EQ(mesh.interiorIndexCount, 6);
  EXPECT_EQ(mesh.indices, (std::vector<int32_t>{4, 7, 5, 5, 7, 6}));
  const FillSummary summary = CheckFill(vertices, {}, mesh);
  EXPECT_DOUBLE_EQ(summary.area, 1.0);
}

struct FillCase {
  const char* name;
  Shape shape;
  int32_t triangles;  // triangles written
  double area;        // their summed area
};

TEST_F(InteriorMeshTest, WorkedExamples) {
  const FillCase cases[] = {
      {"triangle", {{{0, 0}, {2, 0}, {0, 2}}, {3}}, 1, 2.0},
      {"collinear points give no fill", {{{0, 0}, {1, 0}, {2, 0}}, {3}}, 0, 0.0},
      {"L shape leaves the notch out", {{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, {6}}, 4, 3.0},
      {"square with a square hole keeps the ring",
       {{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {1, 1}, {1, 3}, {3, 3}, {3, 1}}, {4, 4}},
       8,
       12.0},
      {"clockwise square fills the same", {{{0, 0}, {0, 1}, {1, 1}, {1, 0}}, {4}}, 2, 1.0},
      {"a coordinate that is not a number ends the sweep: no fill",
       {{{0, 0}, {1, 0}, {1, std::numeric_limits<float>::quiet_NaN()}, {0, 1}}, {4}},
       0,
       0.0},
      {"two separate squares", {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {3, 0}, {4, 0}, {4, 1}, {3, 1}}, {4, 4}}, 4, 2.0},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<EdgeMeshVertex> vertices = OutlineVertices(c.shape.points);
    const std::vector<int32_t> indices = {0, 1, 2};
    const InteriorMesh mesh = BuildInteriorMesh(SharedLibrary(), vertices, indices, LoopEdges(c.shape.loops));
    const FillSummary summary = CheckFill(vertices, indices, mesh);
    EXPECT_EQ(summary.triangleCount, c.triangles);
    EXPECT_NEAR(summary.area, c.area, 1e-9);
    EXPECT_EQ(mesh.interiorIndexCount, 3 * c.triangles);
  }
}

// The same call through the normal build and the build with literal side
// tests: on outlines where no side test is close to zero the two must agree
// on the outputs and on every allocation and release.
TEST_F(InteriorMeshTest, LiteralPredicateBuildAgreesOnClearOutlines) {
  static Library literal(OUTLINEMESH_LITERAL_LIBRARY);
  static bool loaded = false;
  if (!loaded) {
    literal.Load();
    loaded = true;
  }
  const Shape shapes[] = {
      {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {4}},
      {{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, {6}},
      {{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {1, 1}, {1, 3}, {3, 3}, {3, 1}}, {4, 4}},
      {{{0, 0}, {4, 0}, {4, 3}, {2, 1}, {0, 3}, {1, 1.5f}}, {6}},
  };
  auto allocations = [](const std::vector<HostCall>& calls) {
    std::vector<std::string> texts;
    for (const HostCall& call : calls) {
      if (call.name == "UnsafeUtility::MallocTracked") texts.push_back(call.ToString());
      if (call.name == "UnsafeUtility::FreeTracked") texts.push_back(call.name);
    }
    return texts;
  };
  for (const Shape& shape : shapes) {
    const std::vector<EdgeMeshVertex> vertices = OutlineVertices(shape.points);
    StartRecording();
    const InteriorMesh sound = BuildInteriorMesh(SharedLibrary(), vertices, {0}, LoopEdges(shape.loops));
    const std::vector<HostCall> soundCalls = StopRecording();
    StartRecording();
    const InteriorMesh plain = BuildInteriorMesh(literal, vertices, {0}, LoopEdges(shape.loops));
    const std::vector<HostCall> plainCalls = StopRecording();
    EXPECT_GT(sound.interiorIndexCount, 0);
    EXPECT_EQ(sound.indices, plain.indices);
    EXPECT_EQ(sound.interiorIndexCount, plain.interiorIndexCount);
    ASSERT_EQ(sound.vertices.size(), plain.vertices.size());
    EXPECT_EQ(0, std::memcmp(sound.vertices.data(), plain.vertices.data(),
                             sound.vertices.size() * sizeof(EdgeMeshVertex)));
    EXPECT_EQ(allocations(soundCalls), allocations(plainCalls));
  }
}

TEST_F(InteriorMeshTest, StarPolygonsWithAHoleFillTheirArea) {
  // Seeded star-shaped polygons (simple by construction) around a square
  // hole that lies well inside them: the fill covers exactly the ring.
  std::mt19937 random(20240607);
  for (int32_t n : {5, 40, 400, 1500}) {
    SCOPED_TRACE("vertices " + std::to_string(n));
    std::vector<Vec2> points;
    for (int32_t i = 0; i < n; ++i) {
      const double angle = 2 * M_PI * (i + std::uniform_real_distribution<double>(0, 0.8)(random)) / n;
      const double radius = std::uniform_real_distribution<double>(20, 100)(random);
      points.push_back({static_cast<float>(radius * std::cos(angle)), static_cast<float>(radius * std::sin(angle))});
    }
    const std::vector<Vec2> hole = {{-3, -3}, {-3, 3}, {3, 3}, {3, -3}};
    points.insert(points.end(), hole.begin(), hole.end());
    double area = 0;
    for (int32_t i = 0; i < n; ++i) {
      const Vec2 a = points[i], b = points[(i + 1) % n];
      area += 0.5 * (double(a.x) * b.y - double(b.x) * a.y);
    }
    area -= 36.0;
    const std::vector<EdgeMeshVertex> vertices = OutlineVertices(points);
    const InteriorMesh mesh = BuildInteriorMesh(SharedLibrary(), vertices, {}, LoopEdges({n, 4}));
    const FillSummary summary = CheckFill(vertices, {}, mesh);
    EXPECT_NEAR(summary.area, area, 1e-4 * area);
    // A triangulation of a polygon with one hole has n + 4 triangles.
    EXPECT_EQ(summary.triangleCount, n + 4);
  }
}

std::pair<std::string, std::string> ReportOf(const std::vector<EdgeMeshVertex>& vertices,
                                             const std::vector<OutlineEdge>& edges) {
  try {
    BuildInteriorMesh(SharedLibrary(), vertices, {}, edges);
  } catch (const KernelReport& report) {
    return {report.typeName, report.message};
  }
  return {"(no report)", ""};
}

TEST(InteriorMeshReports, FromAtTheEdgeCountNamesThePointList) {
  // Four vertices but three edges: vertices[3] exists, points[3] does not.
  const auto report = ReportOf(OutlineVertices({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), {{0, 1}, {1, 2}, {3, 0}});
  EXPECT_EQ(report, (std::pair<std::string, std::string>{"System.IndexOutOfRangeException",
                                                         "Index 3 is out of range of '3' Length."}));
}

TEST(InteriorMeshReports, FromOutsideTheVerticesNamesTheVertexList) {
  const auto report = ReportOf(OutlineVertices({{0, 0}, {1, 0}}), {{0, 1}, {1, 2}, {2, 0}});
  EXPECT_EQ(report, (std::pair<std::string, std::string>{"System.IndexOutOfRangeException",
                                                         "Index 2 is out of range of '2' Length."}));
}

TEST(InteriorMeshReports, ToOutsideThePointsEndsTheCallInTheSweep) {
  const auto report = ReportOf(OutlineVertices({{0, 0}, {1, 0}, {0, 1}}), {{0, 1}, {1, 7}, {2, 0}});
  EXPECT_EQ(report, (std::pair<std::string, std::string>{"System.IndexOutOfRangeException",
                                                         "Index 7 is out of range of '3' Length."}));
}

// A regular polygon of n vertices around the origin.
std::vector<Vec2> RegularPolygon(int32_t n) {
  std::vector<Vec2> points;
  for (int32_t i = 0; i < n; ++i) {
    const double angle = 2 * M_PI * i / n;
    points.push_back({static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))});
  }
  return points;
}

TEST(InteriorMeshLimits, SixtyFiveThousandFiveHundredThirtySixPointsGiveAnEmptyFill) {
  const std::vector<EdgeMeshVertex> vertices = OutlineVertices(RegularPolygon(65536));
  const int64_t blocksBefore = Allocations().liveBlocks;
  StartRecording();
  const InteriorMesh mesh = BuildInteriorMesh(SharedLibrary(), vertices, {5}, LoopEdges({65536}));
  const std::vector<HostCall> calls = StopRecording();
  EXPECT_EQ(mesh.interiorIndexCount, 0);
  EXPECT_EQ(mesh.interiorIndexStart, 1);
  EXPECT_EQ(mesh.vertices.size(), vertices.size());
  EXPECT_EQ(mesh.indices, std::vector<int32_t>{5});
  // The range check stops before the fill's scratch arrays: only the five
  // working arrays and the two outputs are made.
  int mallocs = 0;
  for (const HostCall& call : calls) mallocs += call.name == "UnsafeUtility::MallocTracked";
  EXPECT_EQ(mallocs, 7);
  EXPECT_EQ(Allocations().liveBlocks, blocksBefore);
}

TEST(InteriorMeshLimits, SixtyFiveThousandFiveHundredThirtyFivePointsPassTheRangeCheck) {
  // 65535 points are accepted, so the sweep starts; with one edge per point
  // its chain pools would need 2E x (2E + 1) entries, which do not fit in
  // int32, and the call ends with the length report after the triangle
  // store has been made.
  const std::vector<EdgeMeshVertex> vertices = OutlineVertices(RegularPolygon(65535));
  StartRecording();
  const auto report = ReportOf(vertices, LoopEdges({65535}));
  const std::vector<HostCall> calls = StopRecording();
  EXPECT_EQ(report, (std::pair<std::string, std::string>{"System.ArgumentOutOfRangeException",
                                                         "lengthLength must be >= 0"}));
  std::vector<int64_t> sizes;
  for (const HostCall& call : calls) {
    if (call.name == "UnsafeUtility::MallocTracked") sizes.push_back(call.ints[0]);
  }
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back(), 21845 * 12);
  EXPECT_EQ(sizes.size(), 8u);  // five working arrays, two scratch arrays, the triangle store
}

TEST(InteriorMeshLimits, MoreThanTheTriangleStoreHoldsReports) {
  // A comb: a bottom edge and a zigzag top whose peaks lie on a convex-up
  // curve, so that the hull has four corners and the sweep makes
  // 2N - 6 triangles, more than the store's 21845.
  const int32_t teeth = 5748;
  std::vector<Vec2> points = {{0, 0}, {2.0f * teeth, 0}};
  for (int32_t i = teeth; i >= 0; --i) {
    const double x = 2.0 * i;
    const double peak = 2 + (x - teeth) * (x - teeth) * 1e-4;
    points.push_back({static_cast<float>(x), static_cast<float>(peak)});
    if (i > 0) points.push_back({static_cast<float>(x - 1), 1.0f});
  }
  ASSERT_EQ(points.size(), 11499u);
  const auto report = ReportOf(OutlineVertices(points), LoopEdges({static_cast<int32_t>(points.size())}));
  EXPECT_EQ(report, (std::pair<std::string, std::string>{"System.IndexOutOfRangeException",
                                                         "Index 21845 is out of range of '21845' Length."}));
}

// ---- the host calls of one small call ----

// Wraps the host's allocator to learn the address of each block, so that
// each FreeTracked can be matched with the allocation it releases.
thread_local std::vector<void*>* allocatedBlocks = nullptr;
using MallocFunction = void* (*)(int64_t, int32_t, int32_t, int32_t, int64_t);
MallocFunction hostMalloc = nullptr;

void* NotingMalloc(int64_t size, int32_t alignment, int32_t allocator, int32_t zero, int64_t zero64) {
  void* block = hostMalloc(size, alignment, allocator, zero, zero64);
  if (allocatedBlocks != nullptr) allocatedBlocks->push_back(block);
  return block;
}

void* NotingResolver(const char* name) {
  if (std::string(name) == "Unity.Collections.LowLevel.Unsafe.UnsafeUtility::MallocTracked") {
    hostMalloc = reinterpret_cast<MallocFunction>(ResolveHostFunction(name));
    return reinterpret_cast<void*>(&NotingMalloc);
  }
  return ResolveHostFunction(name);
}

TEST_F(InteriorMeshTest, SquareMakesAndDisposesEveryArrayInOrder) {
  Library& library = SharedLibrary();
  library.Initialize(&NotingResolver);
  library.SetupExtra();
  std::vector<void*> blocks;
  allocatedBlocks = &blocks;
  StartRecording();
  const InteriorMesh mesh =
      BuildInteriorMesh(library, OutlineVertices({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), {}, LoopEdges({4}));
  const std::vector<HostCall> calls = StopRecording();
  allocatedBlocks = nullptr;
  library.Load();
  EXPECT_EQ(mesh.interiorIndexCount, 6);

  // "+k bytes alignment label" for the k-th allocation, "-k label" for its
  // release.
  std::vector<std::string> actual;
  std::map<int64_t, size_t> ordinalOf;
  size_t next = 0;
  for (const HostCall& call : calls) {
    if (call.name == "UnsafeUtility::MallocTracked") {
      ASSERT_LT(next, blocks.size());
      ordinalOf[reinterpret_cast<int64_t>(blocks[next])] = next;
      actual.push_back("+" + std::to_string(next) + " " + std::to_string(call.ints[0]) + " " +
                       std::to_string(call.ints[1]) + " " + std::to_string(call.ints[2]));
      ++next;
    } else if (call.name == "UnsafeUtility::FreeTracked") {
      const auto found = ordinalOf.find(call.ints[0]);
      actual.push_back("-" + (found == ordinalOf.end() ? std::string("?") : std::to_string(found->second)) + " " +
                       std::to_string(call.ints[1]));
    }
  }
  const std::vector<std::string> expected = {
      "+0 32 4 4",       // outlineEdges: 4 edges
      "+1 32 4 4",       // points
      "+2 128 4 4",      // interiorIndices: 8 x 4
      "+3 128 4 4",      // interiorVertices: 4 x 4
      "+4 128 4 4",      // interiorEdges: 4 x 4
      "+5 128 4 4",      // scratchIndices
      "+6 128 4 4",      // scratchVertices
      "+7 262140 4 4",   // triangles: 21845 x 12
      "+8 288 4 4",      // lowerChainPool: 8 x 9
      "+9 288 4 4",      // upperChainPool
      "+10 3840 8 4",    // bands: 32 x 120
      "+11 288 4 4",     // events: 12 x 24
      "-11 4", "-10 4",  // events, then bands
      "+12 80 4 4",      // flipStack: 4 x 5
      "+13 288 8 4",     // vertexFans: 6 x 48
      "+14 144 4 4",     // fanMatrix: 6 x 6
      "+15 48 4 4",      // the fans' scratch edge list: 6 pairs
      "+16 32 4 4",      // constraintEdges: 4 pairs
      "-15 4",           // the scratch edge list
      "-12 4",           // flipStack
      "+17 240 4 4",     // triangle list: 4 x 5 records
      "+18 8 4 4",       // triangleLabels
      "+19 24 4 4",      // sideNeighbors
      "+20 24 4 4",      // sideConstrained
      "+21 24 4 4",      // nextStack
      "+22 24 4 4",      // currentStack
      "-22 4", "-21 4",  // currentStack, nextStack
      "+23 24 4 4",      // the inside triangles
      "-17 4",           // triangle list
      "-23 4",           // the inside triangles, in the driver
      "-16 4", "-13 4", "-14 4", "-7 4", "-8 4", "-9 4", "-18 4", "-19 4", "-20 4",  // the state
      "-6 4", "-5 4",                                                                 // scratchVertices, scratchIndices
      "+24 224 4 4",  // meshVertices: 8 x 28
      "+25 24 4 4",   // meshIndices: 6
      "-0 4", "-1 4", "-2 4", "-3 4", "-4 4",  // the working arrays
  };
  EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace outlinemesh::host
