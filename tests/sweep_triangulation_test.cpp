// The sweep stage on its own, through the unit archive: the event order, the
// bands and the triangles the sweep emits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "frame/array_operations.h"
#include "host/host_arrays.h"
#include "host/test_controls.h"
#include "tests/unit_frame.h"
#include "triangulation/geometric_tests.h"
#include "triangulation/stages.h"
#include "triangulation/sweep_triangulation.h"

namespace outlinemesh {
namespace {

using host::HostArray;
using unit::RunInFrame;

class SweepTest : public unit::UnitFrameTest {};

const std::vector<Vec2> kSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
const std::vector<OutlineEdge> kSquareEdges = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};

struct EventRow {
  int32_t kind;
  int32_t index;
  Vec2 location;
};

std::vector<EventRow> SortedEvents(const std::vector<Vec2>& points, const std::vector<OutlineEdge>& edges) {
  HostArray<Vec2> pointArray(points);
  HostArray<OutlineEdge> edgeArray(edges);
  std::vector<EventRow> rows;
  unit::Outcome outcome = RunInFrame([&] {
    TriangulationState state = ClearedTriangulationState(kAllocatorPersistent);
    state.pointCount = static_cast<int32_t>(points.size());
    state.edgeCount = static_cast<int32_t>(edges.size());
    NativeArray events = AllocateNativeArray(state.pointCount + 2 * state.edgeCount, kAllocatorPersistent,
                                             sizeof(SweepEvent), 4, Fill::kZero);
    const int32_t count = BuildSweepEvents(*pointArray.record(), *edgeArray.record(), &state, events);
    SortSweepEvents(ElementsOf<SweepEvent>(events), 0, count - 1);
    for (int32_t i = 0; i < count; ++i) {
      const SweepEvent& event = ElementsOf<SweepEvent>(events)[i];
      rows.push_back({event.kind, event.index, event.location});
    }
    DisposeNativeArray(&events);
  });
  EXPECT_FALSE(outcome.report) << unit::ReportTexts(outcome).second;
  return rows;
}

void ExpectEvents(const std::vector<EventRow>& actual, const std::vector<EventRow>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    EXPECT_EQ(actual[i].kind, expected[i].kind);
    EXPECT_EQ(actual[i].index, expected[i].index);
    EXPECT_EQ(actual[i].location.x, expected[i].location.x);
    EXPECT_EQ(actual[i].location.y, expected[i].location.y);
  }
}

TEST_F(SweepTest, SquareEventsLeaveOutVerticalEdgesAndSortLeftToRight) {
  // Edges 1 and 3 are vertical and get no events.
  ExpectEvents(SortedEvents(kSquare, kSquareEdges), {
                                                        {kSweepPoint, 0, {0, 0}},
                                                        {kSweepEdgeStart, 0, {0, 0}},
                                                        {kSweepPoint, 3, {0, 1}},
                                                        {kSweepEdgeStart, 2, {0, 1}},
                                                        {kSweepPoint, 1, {1, 0}},
                                                        {kSweepEdgeEnd, 0, {1, 0}},
                                                        {kSweepPoint, 2, {1, 1}},
                                                        {kSweepEdgeEnd, 2, {1, 1}},
                                                    });
}

TEST_F(SweepTest, PointsWithoutEdgesSortByXThenYThenIndex) {
  ExpectEvents(SortedEvents({{1, 0}, {0, 2}, {0, -1}, {1, 0}, {0, 2}}, {}),
               {{kSweepPoint, 2, {0, -1}},
                {kSweepPoint, 1, {0, 2}},
                {kSweepPoint, 4, {0, 2}},
                {kSweepPoint, 0, {1, 0}},
                {kSweepPoint, 3, {1, 0}}});
}

TEST(SweepEventOrder, Precedes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto point = [](float x, float y, int32_t index) { return SweepEvent{{x, y}, {0, 0}, index, kSweepPoint}; };
  auto edge = [](int32_t kind, Vec2 at, Vec2 far, int32_t index) { return SweepEvent{at, far, index, kind}; };
  struct Case {
    const char* name;
    SweepEvent x;
    SweepEvent y;
    bool xFirst;
    bool yFirst;
  };
  const Case cases[] = {
      {"smaller x first", point(0, 5, 9), point(1, 0, 0), true, false},
      {"same x, smaller y first", point(1, 0, 9), point(1, 2, 0), true, false},
      {"same place, lower index first", point(1, 1, 2), point(1, 1, 3), true, false},
      {"point before edge end before edge start", point(1, 1, 5),
       edge(kSweepEdgeEnd, {1, 1}, {0, 0}, 0), true, false},
      {"edge end before edge start", edge(kSweepEdgeEnd, {1, 1}, {0, 0}, 5),
       edge(kSweepEdgeStart, {1, 1}, {2, 2}, 0), true, false},
      {"starts: falling edge before rising edge", edge(kSweepEdgeStart, {0, 0}, {1, -1}, 7),
       edge(kSweepEdgeStart, {0, 0}, {1, 1}, 3), true, false},
      {"ends: upper edge before lower edge", edge(kSweepEdgeEnd, {1, 0}, {0, 1}, 7),
       edge(kSweepEdgeEnd, {1, 0}, {0, -1}, 3), true, false},
      {"collinear starts: by edge index", edge(kSweepEdgeStart, {0, 0}, {1, 1}, 3),
       edge(kSweepEdgeStart, {0, 0}, {2, 2}, 4), true, false},
      // A NaN difference is "not zero" and "not greater than zero": each
      // precedes the other.
      {"NaN x", point(nan, 0, 0), point(1, 0, 1), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SweepEventPrecedes(c.x, c.y), c.xFirst);
    EXPECT_EQ(SweepEventPrecedes(c.y, c.x), c.yFirst);
  }
}

// The fast event sort on lists long enough for its radix path, with a
// buffer as large as the sweep's band list gives it (the events gathered in
// the buffer), one just large enough for the radix keys (the events moved
// along the permutation's cycles) and one just too short for them (the
// merge path): each gives the insertion sort's order byte for byte. The events sit on a small grid, so that x, y,
// kinds and far-end directions tie often, and both zeros of x occur.
TEST(SweepEventOrder, FastSortOfLongListsIsTheInsertionOrder) {
  std::mt19937 random(23);
  auto coordinate = [&] {
    const int step = static_cast<int>(random() % 9) - 4;
    return step == 0 && random() % 2 == 0 ? -0.0f : static_cast<float>(step) * 0.25f;
  };
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int32_t count = 256 + static_cast<int32_t>(random() % 3000);
    std::vector<SweepEvent> events;
    for (int32_t i = 0; i < count; ++i) {
      const Vec2 at{coordinate(), coordinate()};
      const int32_t kind = static_cast<int32_t>(random() % 3);
      SweepEvent event{at, Vec2{0, 0}, static_cast<int32_t>(random() % 50), kind};
      if (kind != kSweepPoint) {
        const float dx = 0.25f + static_cast<float>(random() % 3);
        event.farEnd = {kind == kSweepEdgeStart ? at.x + dx : at.x - dx, at.y + coordinate()};
      }
      events.push_back(event);
    }
    std::vector<SweepEvent> plain = events;
    SortSweepEvents(plain.data(), 0, count - 1);
    // 16 bytes per event and the digit counts are what the radix path needs.
    const int64_t radixBytes = 3 * 2048 * 4 + 16 * static_cast<int64_t>(count);
    for (const int64_t bufferBytes : {static_cast<int64_t>(120) * 8 * count, radixBytes, radixBytes - 1}) {
      SCOPED_TRACE("buffer bytes " + std::to_string(bufferBytes));
      std::vector<uint64_t> buffer(static_cast<size_t>(bufferBytes / 8 + 1));
      std::vector<SweepEvent> fast = events;
      SortSweepEventsWithBuffer(fast.data(), count, buffer.data(), bufferBytes);
      ASSERT_EQ(0, std::memcmp(plain.data(), fast.data(), count * sizeof(SweepEvent)));
    }
  }
}

// Runs the sweep stage on a cleared state; the state is released afterwards.
struct SweepRun {
  bool answer = false;
  std::vector<Triangle> triangles;
  unit::Outcome outcome;
  bool madeTriangles = false, madeLowerPool = false, madeUpperPool = false, madeOthers = false;
  int32_t poolLength = -1;
};

SweepRun RunSweep(const std::vector<Vec2>& points, const std::vector<OutlineEdge>& edges) {
  HostArray<Vec2> pointArray(points);
  HostArray<OutlineEdge> edgeArray(edges);
  SweepRun run;
  TriangulationState state = ClearedTriangulationState(kAllocatorPersistent);
  run.outcome = RunInFrame([&] {
    run.answer = SweepTriangulate(&state, *pointArray.record(), static_cast<int32_t>(points.size()),
                                  *edgeArray.record(), static_cast<int32_t>(edges.size()));
  });
  for (int32_t t = 0; t < state.triangleCount && t < kTriangleCapacity; ++t) {
    run.triangles.push_back(ElementsOf<Triangle>(state.triangles)[t]);
  }
  run.madeTriangles = state.triangles.data != nullptr;
  run.madeLowerPool = state.lowerChainPool.data != nullptr;
  run.madeUpperPool = state.upperChainPool.data != nullptr;
  run.poolLength = state.lowerChainPool.length;
  run.madeOthers = state.constraintEdges.data || state.vertexFans.data || state.fanMatrix.data ||
                   state.triangleLabels.data || state.sideNeighbors.data || state.sideConstrained.data;
  if (!run.outcome.report) RunInFrame([&] { ReleaseTriangulationState(&state); });
  return run;
}

bool operator==(const Triangle& a, const Triangle& b) { return a.a == b.a && a.b == b.b && a.c == b.c; }

// What one form of the stage did, with the addresses in its host calls and
// the handles' cells, versions and tags named by first appearance.
struct FormRun {
  bool answer = false;
  std::vector<Triangle> triangles;
  std::vector<std::string> calls;
  std::pair<std::string, std::string> report;
};

FormRun RunSweepForm(SweepForm form, const std::vector<Vec2>& points, const std::vector<OutlineEdge>& edges,
                     bool routed) {
  host::test_controls::SetNewHandleFlags(routed ? 3 : 0);
  HostArray<Vec2> pointArray(points);
  HostArray<OutlineEdge> edgeArray(edges);
  FormRun run;
  TriangulationState state = ClearedTriangulationState(kAllocatorPersistent);
  const unit::Outcome outcome = RunInFrame([&] {
    run.answer = SweepTriangulateWith(form, &state, *pointArray.record(), static_cast<int32_t>(points.size()),
                                      *edgeArray.record(), static_cast<int32_t>(edges.size()));
  });
  host::test_controls::SetNewHandleFlags(0);
  for (int32_t t = 0; t < state.triangleCount && t < kTriangleCapacity; ++t) {
    run.triangles.push_back(ElementsOf<Triangle>(state.triangles)[t]);
  }
  std::map<int64_t, size_t> seen;
  for (const host::test_controls::HostCall& call : outcome.calls) {
    std::string text = call.name;
    const bool handleCall = call.name.rfind("AtomicSafetyHandle::", 0) == 0;
    for (const int64_t value : call.ints) {
      const bool named = handleCall || value >= 65536 || value <= -65536;
      text += named ? " @" + std::to_string(seen.try_emplace(value, seen.size()).first->second)
                    : " " + std::to_string(value);
    }
    run.calls.push_back(text);
  }
  run.report = unit::ReportTexts(outcome);
  if (!outcome.report) RunInFrame([&] { ReleaseTriangulationState(&state); });
  return run;
}

struct SweepInput {
  std::string name;
  std::vector<Vec2> points;
  std::vector<OutlineEdge> edges;
};

// Edges at random among few points: edges cross, many bands meet at a
// point, and up to ten edges per point fill the ordered band list and make
// it leave its form. Points on a small grid, so that events and band edges
// tie.
SweepInput RandomEdgesAmongGridPoints(std::mt19937& random) {
  const int32_t n = 3 + static_cast<int32_t>(random() % 40);
  const int32_t e = static_cast<int32_t>(random() % (10 * n + 1));
  const int grid = 2 + static_cast<int>(random() % 6);
  SweepInput input{std::to_string(n) + " points, " + std::to_string(e) + " random edges", {}, {}};
  for (int32_t i = 0; i < n; ++i) {
    input.points.push_back({static_cast<float>(random() % grid), static_cast<float>(random() % grid) * 0.5f});
  }
  for (int32_t i = 0; i < e; ++i) {
    input.edges.push_back({static_cast<int32_t>(random() % n), static_cast<int32_t>(random() % n)});
  }
  return input;
}

// Six copies of each edge (j, j + 2) over 20 points on a line, and a few
// points off it: collinear bands are ordered by edge index, so each edge's
// copies go in at the top of the list and those that end come out at its
// bottom, and the ordered list travels up through its room.
SweepInput CollinearConveyor() {
  SweepInput input{"collinear conveyor", {}, {}};
  for (int j = 0; j < 20; ++j) input.points.push_back({static_cast<float>(j), 0.0f});
  for (int j = 0; j < 6; ++j) input.points.push_back({static_cast<float>(3 * j) + 0.5f, j % 2 == 0 ? 3.0f : -2.0f});
  for (int32_t j = 0; j + 2 < 20; ++j) {
    for (int copy = 0; copy < 6; ++copy) input.edges.push_back({j, j + 2});
  }
  return input;
}

// A hundred points on an arch above 40 copies of one long edge: the top
// band's upper chain takes every point, outgrowing its compact slot.
SweepInput ArchAboveCopies() {
  SweepInput input{"arch above copies", {{-1, -5}, {21, -5}}, {}};
  for (int i = 0; i < 100; ++i) {
    const float x = 0.25f + 0.2f * static_cast<float>(i);
    input.points.push_back({x, 10.0f - (x - 10.0f) * (x - 10.0f) / 9.0f});
  }
  for (int copy = 0; copy < 40; ++copy) input.edges.push_back({0, 1});
  return input;
}

// The fast form against the plain one, plain and with every check routed
// to the host (each band access then falls back to the plain layout): the
// answers, the triangles, the host calls and the reports agree.
TEST_F(SweepTest, TheFastFormTakesThePlainFormsDecisions) {
  std::mt19937 random(1517);
  std::vector<SweepInput> inputs = {CollinearConveyor(), ArchAboveCopies()};
  for (int round = 0; round < 300; ++round) inputs.push_back(RandomEdgesAmongGridPoints(random));
  for (size_t k = 0; k < inputs.size(); ++k) {
    const SweepInput& input = inputs[k];
    for (const bool routed : {false, true}) {
      if (routed && k % 5 != 0) continue;
      SCOPED_TRACE(input.name + (routed ? ", routed" : ""));
      const FormRun plain = RunSweepForm(SweepForm::kPlain, input.points, input.edges, routed);
      const FormRun fast = RunSweepForm(SweepForm::kFast, input.points, input.edges, routed);
      EXPECT_EQ(plain.answer, fast.answer);
      EXPECT_EQ(plain.report, fast.report);
      ASSERT_EQ(plain.triangles.size(), fast.triangles.size());
      for (size_t t = 0; t < plain.triangles.size(); ++t) {
        ASSERT_TRUE(plain.triangles[t] == fast.triangles[t]) << t;
      }
      ASSERT_EQ(plain.calls, fast.calls);
    }
  }
}

TEST_F(SweepTest, SquareEmitsTwoTrianglesInOrder) {
  const int64_t blocksBefore = host::Allocations().liveBlocks;
  SweepRun run = RunSweep(kSquare, kSquareEdges);
  ASSERT_FALSE(run.outcome.report) << unit::ReportTexts(run.outcome).second;
  EXPECT_TRUE(run.answer);
  ASSERT_EQ(run.triangles.size(), 2u);
  EXPECT_TRUE((run.triangles[0] == Triangle{3, 0, 1}));
  EXPECT_TRUE((run.triangles[1] == Triangle{3, 1, 2}));
  // K = 8: each pool holds 8 x 9 entries.
  EXPECT_EQ(run.poolLength, 72);
  EXPECT_FALSE(run.madeOthers);

  // The sweep's allocations in order: triangles, the two pools, the band
  // list (8 x N bands of 120 bytes, alignment 8) and the event list
  // (N + 2E events of 24 bytes); it disposes the events, then the bands.
  std::vector<std::vector<int64_t>> mallocs;
  std::vector<std::string> names;
  for (const host::test_controls::HostCall& call : run.outcome.calls) {
    if (call.name == "UnsafeUtility::MallocTracked") mallocs.push_back(call.ints);
    if (call.name == "UnsafeUtility::MallocTracked" || call.name == "UnsafeUtility::FreeTracked") {
      names.push_back(call.name);
    }
  }
  const std::vector<std::vector<int64_t>> expected = {
      {21845 * 12, 4, 4, 0, 0}, {72 * 4, 4, 4, 0, 0}, {72 * 4, 4, 4, 0, 0}, {32 * 120, 8, 4, 0, 0},
      {12 * 24, 4, 4, 0, 0}};
  EXPECT_EQ(mallocs, expected);
  const std::vector<std::string> expectedNames = {
      "UnsafeUtility::MallocTracked", "UnsafeUtility::MallocTracked", "UnsafeUtility::MallocTracked",
      "UnsafeUtility::MallocTracked", "UnsafeUtility::MallocTracked", "UnsafeUtility::FreeTracked",
      "UnsafeUtility::FreeTracked"};
  EXPECT_EQ(names, expectedNames);
  EXPECT_EQ(host::Allocations().liveBlocks, blocksBefore);
}

TEST_F(SweepTest, EveryEmittedTriangleIsCounterClockwise) {
  // A concave outline with a notch: every triangle, inside or not, is
  // emitted with its third vertex left of the line from the first to the
  // second.
  const std::vector<Vec2> points = {{0, 0}, {4, 0}, {4, 3}, {2, 1}, {0, 3}, {1, 1.5f}};
  const std::vector<OutlineEdge> edges = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}};
  SweepRun run = RunSweep(points, edges);
  ASSERT_FALSE(run.outcome.report) << unit::ReportTexts(run.outcome).second;
  EXPECT_TRUE(run.answer);
  // Six points, hull of four: 2 x 6 - 4 - 2 triangles cover the hull.
  EXPECT_EQ(run.triangles.size(), 6u);
  double area = 0;
  for (const Triangle& t : run.triangles) {
    const Vec2 a = points[t.a], b = points[t.b], c = points[t.c];
    const double twice = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
    EXPECT_GT(twice, 0.0) << t.a << " " << t.b << " " << t.c;
    area += twice / 2;
  }
  EXPECT_DOUBLE_EQ(area, 12.0);  // the convex hull, the 4 x 3 rectangle
}

TEST_F(SweepTest, CollinearPointsGiveNoTriangleAndSucceed) {
  SweepRun run = RunSweep({{0, 0}, {1, 0}, {2, 0}}, {{0, 1}, {1, 2}, {2, 0}});
  ASSERT_FALSE(run.outcome.report) << unit::ReportTexts(run.outcome).second;
  EXPECT_TRUE(run.answer);
  EXPECT_TRUE(run.triangles.empty());
}

TEST_F(SweepTest, NoEdgesOverflowTheEmptyChainsAndFail) {
  const int64_t blocksBefore = host::Allocations().liveBlocks;
  SweepRun run = RunSweep({{0, 0}, {1, 0}, {0, 1}}, {});
  ASSERT_FALSE(run.outcome.report) << unit::ReportTexts(run.outcome).second;
  EXPECT_FALSE(run.answer);
  EXPECT_TRUE(run.triangles.empty());
  // The false answer leaves the triangle store and the (empty) pools in the
  // state and nothing else.
  EXPECT_TRUE(run.madeTriangles && run.madeLowerPool && run.madeUpperPool);
  EXPECT_EQ(run.poolLength, 0);
  EXPECT_FALSE(run.madeOthers);
  EXPECT_EQ(host::Allocations().liveBlocks, blocksBefore);
}

TEST_F(SweepTest, NotANumberPointFails) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  SweepRun run = RunSweep({{0, 0}, {1, nan}, {0, 1}}, {{0, 1}, {1, 2}, {2, 0}});
  ASSERT_FALSE(run.outcome.report) << unit::ReportTexts(run.outcome).second;
  EXPECT_FALSE(run.answer);
}

TEST_F(SweepTest, EdgeEndOutsideThePointsReports) {
  SweepRun run = RunSweep({{0, 0}, {1, 0}, {0, 1}}, {{0, 1}, {1, 3}, {2, 0}});
  EXPECT_EQ(unit::ReportTexts(run.outcome),
            (std::pair<std::string, std::string>{"System.IndexOutOfRangeException",
                                                 "Index 3 is out of range of '3' Length."}));
}

TEST_F(SweepTest, PointOnABandEdgeJoinsBothBands) {
  // Two bands: the first band, and above it the band of edge 0 from (0, 0)
  // to (2, 0). Point 2 at (1, 0) lies on that edge, so it joins the chains
  // of both bands.
  HostArray<Vec2> points(std::vector<Vec2>{{0, 0}, {2, 0}, {1, 0}});
  TriangulationState state = ClearedTriangulationState(kAllocatorPersistent);
  state.chainCapacity = 2;
  NativeArray bands = {};
  unit::Outcome outcome = RunInFrame([&] {
    const int32_t k = state.chainCapacity;
    state.lowerChainPool = AllocateNativeArray(k * (k + 1), kAllocatorPersistent, 4, 4, Fill::kZero);
    state.upperChainPool = AllocateNativeArray(k * (k + 1), kAllocatorPersistent, 4, 4, Fill::kZero);
    state.triangles = AllocateNativeArray(kTriangleCapacity, kAllocatorPersistent, sizeof(Triangle), 4, Fill::kZero);
    bands = AllocateNativeArray(8, kAllocatorPersistent, sizeof(SweepBand), 8, Fill::kZero);
    SweepBand first = {};
    first.left = {-1, 1};
    first.right = {-1, 0};
    first.edge = -1;
    first.lower = SliceNativeArray(state.lowerChainPool, k * k, k, 4);
    first.upper = SliceNativeArray(state.upperChainPool, k * k, k, 4);
    WriteElement(first.lower, 0, 0);
    WriteElement(first.upper, 0, 0);
    first.lowerCount = first.upperCount = 1;
    SweepBand band = {};
    band.left = {0, 0};
    band.right = {2, 0};
    band.edge = 0;
    band.lower = SliceNativeArray(state.lowerChainPool, 0, k, 4);
    band.upper = SliceNativeArray(state.upperChainPool, 0, k, 4);
    WriteElement(band.lower, 0, 0);
    WriteElement(band.upper, 0, 0);
    band.lowerCount = band.upperCount = 1;
    WriteElement(bands, 0, first);
    WriteElement(bands, 1, band);
    EXPECT_TRUE(AddPointToBands(&state, bands, 2, *points.record(), Vec2{1, 0}, 2));
  });
  ASSERT_FALSE(outcome.report) << unit::ReportTexts(outcome).second;
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE("band " + std::to_string(i));
    const SweepBand band = ElementsOf<SweepBand>(bands)[i];
    ASSERT_EQ(band.lowerCount, 2);
    ASSERT_EQ(band.upperCount, 2);
    EXPECT_EQ(static_cast<const int32_t*>(band.lower.data)[1], 2);
    EXPECT_EQ(static_cast<const int32_t*>(band.upper.data)[1], 2);
  }
  EXPECT_EQ(state.triangleCount, 0);  // all three points on one line
  RunInFrame([&] {
    DisposeNativeArray(&bands);
    ReleaseTriangulationState(&state);
  });
}

TEST(SweepBands, CompareBandEdgeSigns) {
  // Band edge from (0, 0) to (4, 0), edge index 5.
  SweepBand band = {};
  band.left = {0, 0};
  band.right = {4, 0};
  band.edge = 5;
  struct Case {
    const char* name;
    BandKey key;
    int sign;  // of CompareBandEdge: < 0 key above, > 0 key below
  };
  const Case cases[] = {
      {"starts further right, above", {{1, 1}, {3, 2}, 0}, -1},
      {"starts further right, below", {{1, -1}, {3, 2}, 0}, 1},
      {"starts further left, above the band's left end", {{-1, -1}, {1, 1}, 0}, -1},
      {"starts further left, below", {{-1, 1}, {1, -1}, 0}, 1},
      {"starts on the edge, then rises", {{2, 0}, {3, 1}, 0}, -1},
      {"starts on the edge, then falls", {{2, 0}, {3, -1}, 0}, 1},
      {"the same edge", {{0, 0}, {4, 0}, 5}, 0},
      {"collinear, lower index", {{1, 0}, {2, 0}, 3}, 1},
      {"collinear, higher index", {{1, 0}, {2, 0}, 8}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float x = CompareBandEdge(band, c.key);
    EXPECT_EQ((x > 0) - (x < 0), c.sign) << x;
  }
}

// The search of an ending edge meets the band of that very edge; the
// comparison is then +0 exactly, whatever the ends (the fast form answers
// it without the arithmetic for ends below 2^62 in magnitude).
TEST(SweepBands, ABandComparedWithItsOwnEdgeIsZero) {
  const float big = 0x1.fffffep61f;
  const struct {
    const char* name;
    Vec2 left, right;
  } edges[] = {
      {"rising", {0.1f, 0.3f}, {7.7f, 9.1f}},
      {"falling", {-3.3f, 2.9f}, {1.7f, -0.7f}},
      {"horizontal", {1, 5}, {2, 5}},
      {"steep", {0, 0}, {0x1p-20f, 1e6f}},
      {"huge", {-big, big}, {big, -big}},
      {"tiny and subnormal", {1e-40f, -1e-38f}, {3e-38f, 2e-45f}},
      {"negative zeros", {-0.0f, -0.0f}, {3, 0.0f}},
  };
  for (const auto& e : edges) {
    SCOPED_TRACE(e.name);
    SweepBand band = {};
    band.left = e.left;
    band.right = e.right;
    band.edge = 12;
    const float x = CompareBandEdge(band, BandKey{e.left, e.right, 12});
    EXPECT_EQ(std::bit_cast<uint32_t>(x), 0u) << x;
  }
}

TEST_F(SweepTest, SearchesEndWhenTheComparisonIsNotANumber) {
  // The key starts on the band's edge, so the comparison falls through to
  // its far end, whose y is not a number. The searches must still end; such
  // a key counts as lying below.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  NativeArray bands = {};
  int32_t found = 0, below = 0;
  unit::Outcome outcome = RunInFrame([&] {
    bands = AllocateNativeArray(4, kAllocatorPersistent, sizeof(SweepBand), 8, Fill::kZero);
    SweepBand band = {};
    band.left = {0, 0};
    band.right = {4, 0};
    band.edge = 0;
    WriteElement(bands, 0, band);
    const BandKey key{{2, 0}, {3, nan}, 1};
    EXPECT_TRUE(std::isnan(CompareBandEdge(band, key)));
    found = FindBand(bands, 1, key);
    below = FindBandBelow(bands, 1, key);
    DisposeNativeArray(&bands);
  });
  ASSERT_FALSE(outcome.report) << unit::ReportTexts(outcome).second;
  EXPECT_EQ(found, -1);
  EXPECT_EQ(below, -1);
}

TEST(SweepGeometry, SideKeepsClearValuesAndDecidesCollinearPointsExactly) {
  // Clear cases: the value is the literal float32 expression, bit for bit.
  const Vec2 a{0.25f, -3.5f}, b{7.125f, 2.0f}, p{1.0f, 9.75f};
  const float literal = (b.y - a.y) * (p.x - b.x) - (b.x - a.x) * (p.y - b.y);
  EXPECT_EQ(Side(a, b, p), literal);
  EXPECT_LT(Side(a, b, p), 0.0f);  // p to the left of a -> b
  // Three points exactly on y = 3x for which float32 rounding of the
  // written form gives -2^-11 instead of 0.
  const Vec2 q{0x1.d626ap-2f, 0x1.609cf8p+0f}, r{0x1.c63afp+3f, 0x1.54ac34p+5f}, s{0x1.75ff88p+7f, 0x1.187fa6p+9f};
  ASSERT_EQ(q.y, 3 * q.x);
  ASSERT_EQ(r.y, 3 * r.x);
  ASSERT_EQ(s.y, 3 * s.x);
  const float rounded = (r.y - q.y) * (s.x - r.x) - (r.x - q.x) * (s.y - r.y);
  ASSERT_NE(rounded, 0.0f);
  if (kLiteralPredicates) {
    EXPECT_EQ(Side(q, r, s), rounded);
  } else {
    EXPECT_TRUE(IsNearZero(Side(q, r, s))) << Side(q, r, s);
  }
}

}  // namespace
}  // namespace outlinemesh
