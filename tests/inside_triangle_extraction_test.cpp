// The extraction stage on hand-made fans: the sorted triangle list, the
// links across sides, the even-odd labels, the output and its host calls;
// and the fill's large scratch arrays staying untouched at 7000 points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>

#include "host/test_controls.h"
#include "tests/triangulation_stage_fixture.h"
#include "triangulation/inside_triangle_extraction.h"
#include "triangulation/stages.h"
#include "triangulation/vertex_fans.h"

namespace outlinemesh {
namespace {

using unit::Outcome;
using unit::RunInFrame;
using unit::Tri;

class InsideTriangleExtractionTest : public unit::TriangulationStageTest {
 protected:
  // The fans of the given triangles, unflipped, then the extraction.
  Outcome Extract(std::vector<Tri>* inside, int32_t* insideCount, NativeArray* output) {
    const Outcome fans = RunInFrame([&] { BuildVertexFans(&state_, Edges(), state_.edgeCount); });
    EXPECT_FALSE(fans.report.has_value());
    const Outcome outcome = RunInFrame([&] { ExtractInsideTriangles(&state_, output, insideCount); });
    if (!outcome.report.has_value()) {
      const Triangle* records = ElementsOf<Triangle>(*output);
      for (int32_t i = 0; i < output->length; ++i) inside->push_back({records[i].a, records[i].b, records[i].c});
    }
    return outcome;
  }
};

std::vector<OutlineEdge> Loop(int32_t first, int32_t count) {
  std::vector<OutlineEdge> edges;
  for (int32_t i = 0; i < count; ++i) edges.push_back({first + i, first + (i + 1) % count});
  return edges;
}

std::vector<OutlineEdge> Joined(std::vector<OutlineEdge> a, const std::vector<OutlineEdge>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct ExtractionCase {
  const char* name;
  std::vector<Vec2> points;
  std::vector<Tri> triangles;
  std::vector<OutlineEdge> edges;
  std::vector<int32_t> labels;  // per sorted triangle
  std::vector<Tri> inside;      // the first insideCount output records
};

TEST_F(InsideTriangleExtractionTest, EvenOddLabelsAndSortedOutput) {
  const std::vector<Vec2> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const std::vector<Vec2> squareWithHole = {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {1, 1}, {2, 1}, {2, 2}, {1, 2}};
  const std::vector<Tri> ring = {{0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5}, {2, 3, 7},
                                 {2, 7, 6}, {3, 0, 4}, {3, 4, 7}, {4, 5, 6}, {4, 6, 7}};
  const std::vector<Vec2> lShape = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
  const ExtractionCase cases[] = {
      // Every hull side is constrained: the first layer is empty, the second
      // labels both triangles inside.
      {"unit square", square, {{3, 0, 1}, {3, 1, 2}}, Loop(0, 4), {-1, -1}, {{0, 1, 3}, {1, 2, 3}}},
      {"no constraint edges", square, {{3, 0, 1}, {3, 1, 2}}, {}, {1, 1}, {}},
      // The ring comes out; the hole is the third layer, outside again.
      {"square with a square hole",
       squareWithHole,
       ring,
       Joined(Loop(0, 4), Loop(4, 4)),
       {-1, -1, -1, -1, -1, -1, -1, -1, 1, 1},
       {{0, 1, 5}, {0, 4, 3}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 4, 7}}},
      // The notch (2, 4, 3) is reached from its unconstrained hull side.
      {"L shape",
       lShape,
       {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {2, 4, 3}},
       Loop(0, 6),
       {-1, -1, -1, -1, 1},
       {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}}},
      // (0, 1, 3) has only a constrained hull side and is queued for the
      // second layer, but the first layer reaches it across 1-3 and labels it
      // outside; the second layer then drops it.
      {"queued triangle reached first from outside",
       {{0, 0}, {4, 0}, {2, 4}, {2, 1}},
       {{0, 1, 3}, {1, 2, 3}, {2, 0, 3}},
       {{0, 1}},
       {1, 1, 1},
       {}},
      // Records start at their smallest vertex and come out sorted,
      // whatever order the fans list them in.
      {"sorted, fan order (0,3,2) first",
       square,
       {{3, 2, 0}, {2, 0, 1}},
       {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 0}},
       {-1, -1},
       {{0, 1, 2}, {0, 3, 2}}},
      {"sorted, fan order (0,1,2) first",
       square,
       {{2, 0, 1}, {3, 2, 0}},
       {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 0}},
       {-1, -1},
       {{0, 1, 2}, {0, 3, 2}}},
  };
  for (const ExtractionCase& c : cases) {
    SCOPED_TRACE(c.name);
    MakeState(c.points, c.triangles, c.edges);
    std::vector<Tri> output;
    int32_t insideCount = -1;
    NativeArray outputArray = {};
    const Outcome outcome = Extract(&output, &insideCount, &outputArray);
    ASSERT_FALSE(outcome.report.has_value()) << unit::ReportTexts(outcome).second;
    EXPECT_EQ(Int32s(state_.triangleLabels), c.labels);
    ASSERT_EQ(output.size(), c.triangles.size());
    EXPECT_EQ(insideCount, static_cast<int32_t>(c.inside.size()));
    EXPECT_EQ(std::vector<Tri>(output.begin(), output.begin() + insideCount), c.inside);
    for (size_t i = c.inside.size(); i < output.size(); ++i) EXPECT_EQ(output[i], (Tri{0, 0, 0}));
    RunInFrame([&] { DisposeNativeArray(&outputArray); });
    TearDown();
    state_ = {};
  }
}

TEST_F(InsideTriangleExtractionTest, SidesLinkToTheirNeighboursAndConstraints) {
  MakeState({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{3, 0, 1}, {3, 1, 2}}, Loop(0, 4));
  std::vector<Tri> output;
  int32_t insideCount = 0;
  NativeArray outputArray = {};
  const Outcome outcome = Extract(&output, &insideCount, &outputArray);
  ASSERT_FALSE(outcome.report.has_value());
  // Sorted list (0, 1, 3), (1, 2, 3): their sides 1-3 and 3-1 meet.
  EXPECT_EQ(Int32s(state_.sideNeighbors), (std::vector<int32_t>{-1, 1, -1, -1, -1, 0}));
  EXPECT_EQ(Int32s(state_.sideConstrained), (std::vector<int32_t>{1, 0, 1, 1, 1, 0}));
  // The triangle list (4 x 5 records), the three per-triangle arrays, the
  // two stacks, which are freed; then the output, and the list is freed.
  std::vector<std::string> allocatorCalls;
  for (const host::test_controls::HostCall& call : outcome.calls) {
    if (call.name == "UnsafeUtility::MallocTracked") {
      allocatorCalls.push_back("M" + std::to_string(call.ints[0]) + "/" + std::to_string(call.ints[1]));
    } else if (call.name == "UnsafeUtility::FreeTracked") {
      allocatorCalls.push_back("F");
    }
  }
  EXPECT_EQ(allocatorCalls, (std::vector<std::string>{"M240/4", "M8/4", "M24/4", "M24/4", "M24/4", "M24/4", "F",
                                                      "F", "M24/4", "F"}));
  RunInFrame([&] { DisposeNativeArray(&outputArray); });
}

// A wheel: vertex 0 in the middle of `ring` vertices 1 ... ring on the unit
// circle, and the triangles (0, i, i + 1) around it, counter-clockwise.
struct Wheel {
  std::vector<Vec2> points;
  std::vector<Tri> triangles;
};

Wheel MakeWheel(int32_t ring) {
  Wheel wheel;
  wheel.points.push_back({0, 0});
  for (int32_t i = 0; i < ring; ++i) {
    const double angle = 2 * M_PI * i / ring;
    wheel.points.push_back({static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))});
    wheel.triangles.push_back({0, 1 + i, 1 + (i + 1) % ring});
  }
  return wheel;
}

// A wheel of 40, the triangles rotated away from 0 and handed over
// shuffled, so the list holds one long unsorted run starting with 0. The
// sorted output, and every side's neighbour found from the triangle set.
TEST_F(InsideTriangleExtractionTest, AVertexWithManyTrianglesSortsAndLinksThem) {
  constexpr int32_t kRing = 40;
  const Wheel wheel = MakeWheel(kRing);
  const std::vector<Vec2>& points = wheel.points;
  std::vector<Tri> triangles;
  for (const Tri& t : wheel.triangles) triangles.push_back({t[2], t[0], t[1]});
  std::shuffle(triangles.begin(), triangles.end(), std::mt19937(40));
  MakeState(points, triangles, Loop(1, kRing));
  std::vector<Tri> output;
  int32_t insideCount = 0;
  NativeArray outputArray = {};
  const Outcome outcome = Extract(&output, &insideCount, &outputArray);
  ASSERT_FALSE(outcome.report.has_value()) << unit::ReportTexts(outcome).second;
  std::vector<Tri> expected;
  for (const Tri& t : triangles) expected.push_back(unit::RotatedToSmallest(t));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(insideCount, kRing);
  EXPECT_EQ(output, expected);
  EXPECT_EQ(Int32s(state_.triangleLabels), std::vector<int32_t>(kRing, -1));
  // The triangle across side k of s holds that side reversed.
  std::map<std::pair<int32_t, int32_t>, int32_t> holder;
  for (int32_t s = 0; s < kRing; ++s) {
    for (int32_t k = 0; k < 3; ++k) holder[{output[s][k], output[s][(k + 1) % 3]}] = s;
  }
  std::vector<int32_t> neighbors;
  std::vector<int32_t> constrained;
  for (int32_t s = 0; s < kRing; ++s) {
    for (int32_t k = 0; k < 3; ++k) {
      const auto found = holder.find({output[s][(k + 1) % 3], output[s][k]});
      neighbors.push_back(found == holder.end() ? -1 : found->second);
      constrained.push_back(output[s][k] != 0 && output[s][(k + 1) % 3] != 0 ? 1 : 0);
    }
  }
  EXPECT_EQ(Int32s(state_.sideNeighbors), neighbors);
  EXPECT_EQ(Int32s(state_.sideConstrained), constrained);
  RunInFrame([&] { DisposeNativeArray(&outputArray); });
}

// What one extraction leaves: the side arrays, labels and output.
struct ExtractionRun {
  std::vector<int32_t> neighbors, constrained, labels;
  std::vector<Tri> output;
  int32_t insideCount = -1;
};

class ExtractionFormsTest : public InsideTriangleExtractionTest {
 protected:
  // The fans built from `triangles`, changed by `change` (when given), then
  // the extraction, with every check of the arrays it makes routed to the
  // host or none.
  ExtractionRun Run(const std::vector<Vec2>& points, const std::vector<Tri>& triangles,
                    const std::vector<OutlineEdge>& edges, void (*change)(TriangulationState*), bool routed) {
    MakeState(points, triangles, edges);
    EXPECT_FALSE(RunInFrame([&] { BuildVertexFans(&state_, Edges(), state_.edgeCount); }).report.has_value());
    if (change != nullptr) change(&state_);
    ExtractionRun result;
    NativeArray output = {};
    host::test_controls::SetNewHandleFlags(routed ? 3 : 0);
    const Outcome outcome = RunInFrame([&] { ExtractInsideTriangles(&state_, &output, &result.insideCount); });
    host::test_controls::SetNewHandleFlags(0);
    EXPECT_FALSE(outcome.report.has_value()) << unit::ReportTexts(outcome).second;
    EXPECT_EQ(unit::CountCalls(outcome, "AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut_Injected") > 0, routed);
    result.neighbors = Int32s(state_.sideNeighbors);
    result.constrained = Int32s(state_.sideConstrained);
    result.labels = Int32s(state_.triangleLabels);
    for (int32_t i = 0; i < output.length; ++i) {
      const Triangle t = ElementsOf<Triangle>(output)[i];
      result.output.push_back({t.a, t.b, t.c});
    }
    RunInFrame([&] { DisposeNativeArray(&output); });
    TearDown();
    state_ = {};
    return result;
  }

  static void ExpectSame(const ExtractionRun& fast, const ExtractionRun& checked) {
    EXPECT_EQ(fast.neighbors, checked.neighbors);
    EXPECT_EQ(fast.constrained, checked.constrained);
    EXPECT_EQ(fast.labels, checked.labels);
    EXPECT_EQ(fast.output, checked.output);
    EXPECT_EQ(fast.insideCount, checked.insideCount);
  }
};

// Fans that disagree about a triangle: the side links, flags, labels and
// output are those of the run whose arrays route every check to the host,
// where each lookup takes the checked steps; and they differ from the
// links of the fans as built.
TEST_F(ExtractionFormsTest, FansThatDisagreeLinkAsWithEveryCheckRouted) {
  const std::vector<Vec2> points = {{0, 0}, {3, 0}, {3, 3}, {0, 3}, {1, 1}, {2, 1}, {2, 2}, {1, 2}};
  const std::vector<Tri> ring = {{0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5}, {2, 3, 7},
                                 {2, 7, 6}, {3, 0, 4}, {3, 4, 7}, {4, 5, 6}, {4, 6, 7}};
  const std::vector<OutlineEdge> edges = Joined(Loop(0, 4), Loop(4, 4));
  // (0, 1, 5) is listed from vertex 0; the fan of 5 holds it as (0, 1).
  auto dropPair = [](TriangulationState* state) { RemoveFanPair(state, 5, 0, 1); };
  auto doublePair = [](TriangulationState* state) {
    VertexFan& fan = ElementsOf<VertexFan>(state->vertexFans)[5];
    int32_t* slots = static_cast<int32_t*>(fan.row.data);
    slots[fan.used] = 0;
    slots[fan.used + 1] = 1;
    fan.used += 2;
  };
  const ExtractionRun asBuilt = Run(points, ring, edges, nullptr, false);
  // Without (0, 1) the fan of 5 has no pair ending with 1: the side 5->1 of
  // (1, 6, 5) finds no neighbour. A second (0, 1) after the first changes no
  // answer, since the first pair found answers.
  const struct {
    const char* name;
    void (*change)(TriangulationState*);
    bool linksChange;
  } changes[] = {{"a pair dropped", +dropPair, true}, {"a pair doubled", +doublePair, false}};
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    const ExtractionRun fast = Run(points, ring, edges, c.change, false);
    ExpectSame(fast, Run(points, ring, edges, c.change, true));
    EXPECT_EQ(fast.neighbors != asBuilt.neighbors, c.linksChange);
  }
}

// A wheel of 40 ring vertices around vertex 0, with constraint edges that
// give vertices many constraint neighbours above and below them: each
// side's flag and link, the labels and the output agree with the run whose
// checks are all routed (the plain lookups). Vertex 0's fan holds 40
// triangles, the whole of its run in the sorted list.
TEST_F(ExtractionFormsTest, ConstraintFlagsAndLinksAgreeWithTheCheckedRun) {
  constexpr int32_t kRing = 40;
  const Wheel wheel = MakeWheel(kRing);
  std::vector<OutlineEdge> spokes;
  for (int32_t i = 1; i <= kRing; ++i) spokes.push_back({i, 0});
  std::vector<OutlineEdge> everyThirdSpoke;
  for (int32_t i = 1; i <= kRing; i += 3) everyThirdSpoke.push_back({0, i});
  // Chords between ring vertices that are no sides, and a repeated edge.
  std::vector<OutlineEdge> chords = {{5, 1}, {1, 20}, {30, 1}, {2, 3}, {3, 2}};
  const struct {
    const char* name;
    std::vector<OutlineEdge> edges;
    int32_t inside;
  } cases[] = {
      {"ring", Loop(1, kRing), kRing},
      {"ring and every spoke", Joined(Loop(1, kRing), spokes), kRing},
      {"every third spoke, no ring", everyThirdSpoke, 0},
      {"ring, every third spoke and chords", Joined(Joined(Loop(1, kRing), everyThirdSpoke), chords), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ExtractionRun fast = Run(wheel.points, wheel.triangles, c.edges, nullptr, false);
    ExpectSame(fast, Run(wheel.points, wheel.triangles, c.edges, nullptr, true));
    int32_t flagged = 0;
    for (const int32_t flag : fast.constrained) flagged += flag;
    EXPECT_GT(flagged, 0);
    if (c.inside > 0) EXPECT_EQ(fast.insideCount, c.inside);
  }
}

TEST_F(InsideTriangleExtractionTest, CollectListsEachTriangleOnceFromItsSmallestVertex) {
  MakeState({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}}, {{2, 3, 0}, {4, 0, 3}, {1, 2, 0}}, {});
  ASSERT_FALSE(RunInFrame([&] { BuildVertexFans(&state_, Edges(), 0); }).report.has_value());
  NativeArray list = {};
  int32_t count = 0;
  ASSERT_FALSE(RunInFrame([&] { CollectFanTriangles(&state_, &list, &count); }).report.has_value());
  EXPECT_EQ(list.length, 30);
  std::vector<Tri> collected;
  for (int32_t i = 0; i < count; ++i) {
    const Triangle t = ElementsOf<Triangle>(list)[i];
    collected.push_back({t.a, t.b, t.c});
  }
  // Fan of 0 in triangle order: (2, 3), (3, 4), (1, 2).
  EXPECT_EQ(collected, (std::vector<Tri>{{0, 2, 3}, {0, 3, 4}, {0, 1, 2}}));
  RunInFrame([&] { DisposeNativeArray(&list); });
}

TEST_F(InsideTriangleExtractionTest, MoreTrianglesThanTheListHoldsIsAnIndexReport) {
  // pointCount 1 gives a list of 1 x 2 records.
  MakeState({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}}, {{2, 3, 0}, {4, 0, 3}, {1, 2, 0}}, {});
  ASSERT_FALSE(RunInFrame([&] { BuildVertexFans(&state_, Edges(), 0); }).report.has_value());
  state_.pointCount = 1;
  NativeArray output = {};
  int32_t insideCount = 0;
  const Outcome outcome = RunInFrame([&] { ExtractInsideTriangles(&state_, &output, &insideCount); });
  EXPECT_EQ(unit::ReportTexts(outcome), std::make_pair(std::string("System.IndexOutOfRangeException"),
                                                       std::string("Index 2 is out of range of '2' Length.")));
}

int64_t StatusKilobytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  }
  return -1;
}

double Cross(Vec2 a, Vec2 b, Vec2 c) {
  return (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
         (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
}

TEST_F(InsideTriangleExtractionTest, SevenThousandPointsLeaveTheLargeScratchArraysUntouched) {
  // A jittered 84 x 84 grid with random diagonals: 7056 points, 13778
  // triangles, so fanMatrix has 41334^2 int32 (6.8 GB), the flip stack
  // 7056 x 7057 int32 (199 MB) and the triangle list 7056 x 7057 records
  // (597 MB). Only the slots in use may be touched.
  constexpr int kSide = 84;
  std::mt19937 random(7000);
  std::uniform_real_distribution<float> jitter(-0.15f, 0.15f);
  std::vector<Vec2> points;
  for (int j = 0; j < kSide; ++j) {
    for (int i = 0; i < kSide; ++i) {
      const bool border = i == 0 || j == 0 || i == kSide - 1 || j == kSide - 1;
      points.push_back({i + (border ? 0.0f : jitter(random)), j + (border ? 0.0f : jitter(random))});
    }
  }
  auto at = [&](int i, int j) { return j * kSide + i; };
  std::vector<Tri> triangles;
  for (int j = 0; j + 1 < kSide; ++j) {
    for (int i = 0; i + 1 < kSide; ++i) {
      if (random() % 2 == 0) {
        triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
        triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
      } else {
        triangles.push_back({at(i, j), at(i + 1, j), at(i, j + 1)});
        triangles.push_back({at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
      }
    }
  }
  std::vector<OutlineEdge> border;
  for (int i = 0; i + 1 < kSide; ++i) {
    border.push_back({at(i, 0), at(i + 1, 0)});
    border.push_back({at(kSide - 1, i), at(kSide - 1, i + 1)});
    border.push_back({at(i + 1, kSide - 1), at(i, kSide - 1)});
    border.push_back({at(0, i + 1), at(0, i)});
  }
  for (const Tri& t : triangles) ASSERT_GT(Cross(points[t[0]], points[t[1]], points[t[2]]), 0);
  MakeState(points, triangles, border);

  const int64_t residentBefore = StatusKilobytes("VmRSS");
  const bool peakReset = static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5");
  bool legal = false;
  NativeArray output = {};
  int32_t insideCount = 0;
  const Outcome outcome = RunInFrame([&] {
    legal = LegalizeTriangulation(&state_, Points(), Edges());
    ExtractInsideTriangles(&state_, &output, &insideCount);
  });
  const int64_t peak = StatusKilobytes("VmHWM");
  ASSERT_FALSE(outcome.report.has_value()) << unit::ReportTexts(outcome).second;
  EXPECT_TRUE(legal);
  EXPECT_EQ(state_.fanCapacity, 41334);
  EXPECT_EQ(insideCount, 13778);
  double area = 0;
  for (int32_t k = 0; k < insideCount; ++k) {
    const Triangle t = ElementsOf<Triangle>(output)[k];
    const double twice = Cross(points[t.a], points[t.b], points[t.c]);
    EXPECT_GT(twice, 0);
    area += twice / 2;
  }
  EXPECT_NEAR(area, (kSide - 1) * (kSide - 1), 1e-6);
  // The random diagonals are far from Delaunay: many edges were flipped.
  std::set<Tri> initial;
  for (const Tri& t : triangles) initial.insert(unit::RotatedToSmallest(t));
  int flipped = 0;
  for (int32_t k = 0; k < insideCount; ++k) {
    const Triangle t = ElementsOf<Triangle>(output)[k];
    flipped += initial.count({t.a, t.b, t.c}) == 0 ? 1 : 0;
  }
  EXPECT_GT(flipped, 1000);
  if (peakReset && residentBefore > 0 && peak > 0) {
    const int64_t growthMegabytes = (peak - residentBefore) / 1024;
    std::printf("peak resident growth of the two stages at 7056 points: %lld MB\n",
                static_cast<long long>(growthMegabytes));
    EXPECT_LT(growthMegabytes, 100);
  } else {
    ADD_FAILURE() << "peak resident memory could not be measured";
  }
  RunInFrame([&] { DisposeNativeArray(&output); });
}

}  // namespace
}  // namespace outlinemesh
