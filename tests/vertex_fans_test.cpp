// The vertex fans and the constraint edge set, built from hand-made sweep
// results, and the small operations the flip and extraction stages use on
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/triangulation_stage_fixture.h"
#include "triangulation/vertex_fans.h"

namespace outlinemesh {
namespace {

using unit::Outcome;
using unit::Pair;
using unit::ReportTexts;
using unit::RunInFrame;
using unit::Tri;

constexpr const char* kIndexType = "System.IndexOutOfRangeException";

// Tests call MakeState before Build, because Edges() dereferences edges_, which is null until
// then. Build hands back the whole Outcome, so a test can check the report as well as the
// allocations made along the way.
class VertexFansTest : public unit::TriangulationStageTest {
 protected:
  Outcome Build() {
    return RunInFrame([&] { BuildVertexFans(&state_, Edges(), state_.edgeCount); });
  }
};

// A triangle (a, b, c) is stored three times, rotated so that each vertex comes first: the fan of
// a gets (b, c), the fan of b gets (c, a) and the fan of c gets (a, b). The vertex itself is never
// written in its own pair, since the fan it sits in already names it.
TEST_F(VertexFansTest, OneTriangleGivesThreeFansAndItsApexes) {
  MakeState({{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}, {});
  const Outcome outcome = Build();
  ASSERT_FALSE(outcome.report.has_value());
  // The capacity is three per triangle, so 1 triangle gives 3 and the 2 triangles of the next test
  // give 6. The same number sizes the fan records, each row and the scratch edge list.
  EXPECT_EQ(state_.fanCapacity, 3);
  EXPECT_EQ(FanPairs(0), (std::vector<Pair>{{1, 2}}));
  EXPECT_EQ(FanPairs(1), (std::vector<Pair>{{2, 0}}));
  EXPECT_EQ(FanPairs(2), (std::vector<Pair>{{0, 1}}));

  struct ApexCase {
    int32_t a, b, apex;
  };
  // The lookup is directed. Triangle (0, 1, 2) runs 0 to 1, 1 to 2 and 2 to 0, so these have an
  // apex, while the reversed edges belong to no triangle and give -1.
  const ApexCase cases[] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {1, 0, -1}, {2, 1, -1}, {0, 2, -1}};
  for (const ApexCase& c : cases) {
    int32_t apex = 0;
    ASSERT_FALSE(RunInFrame([&] { apex = FindApex(&state_, c.a, c.b); }).report.has_value());
    EXPECT_EQ(apex, c.apex) << "FindApex(" << c.a << ", " << c.b << ")";
  }
}

TEST_F(VertexFansTest, AllocatesInOrderAndRowsViewTheMatrix) {
  MakeState({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{3, 0, 1}, {3, 1, 2}}, {{0, 1}, {1, 2}, {2, 3}, {3, 0}});
  const Outcome outcome = Build();
  ASSERT_FALSE(outcome.report.has_value());
  // vertexFans (6 x 48, align 8), fanMatrix (6 x 6 int32), the scratch list
  // (6 pairs), constraintEdges (4 pairs); only the scratch list is freed.
  EXPECT_EQ(unit::AllocationsOf(outcome),
            (std::vector<std::pair<int64_t, int64_t>>{{288, 8}, {144, 4}, {48, 4}, {32, 4}}));
  // The other three arrays stay in the state and are released in TearDown.
  EXPECT_EQ(unit::CountCalls(outcome, "UnsafeUtility::FreeTracked"), 1);
  EXPECT_EQ(state_.vertexFans.length, 6);
  EXPECT_EQ(state_.fanMatrix.length, 36);
  for (int32_t r = 0; r < 6; ++r) {
    const VertexFan fan = ElementsOf<VertexFan>(state_.vertexFans)[r];
    // Rows own no memory: row r starts 6 * r int32 slots into the matrix, so row 2 starts at slot
    // 12. Releasing the matrix therefore ends the life of every row.
    EXPECT_EQ(fan.row.data, ElementsOf<int32_t>(state_.fanMatrix) + 6 * r);
    EXPECT_EQ(fan.row.length, 6);
    EXPECT_EQ(fan.row.firstIndex, 0);
    EXPECT_EQ(fan.row.lastIndex, 5);
    EXPECT_EQ(fan.row.stride, 4);
  }
  // Vertex 3 and vertex 1 each carry both triangles, in triangle order.
  EXPECT_EQ(FanPairs(3), (std::vector<Pair>{{0, 1}, {1, 2}}));
  // Seen from vertex 1, triangle (3, 0, 1) reads (1, 3, 0) and gives (3, 0), and triangle (3, 1,
  // 2) reads (1, 2, 3) and gives (2, 3).
  EXPECT_EQ(FanPairs(1), (std::vector<Pair>{{3, 0}, {2, 3}}));
  EXPECT_EQ(FanPairs(0), (std::vector<Pair>{{1, 3}}));
  EXPECT_EQ(FanPairs(2), (std::vector<Pair>{{3, 1}}));
  // Fan records number fanCapacity, not pointCount, so with 4 points there are still records 4 and
  // 5, and they stay empty.
  EXPECT_TRUE(FanPairs(4).empty());
  EXPECT_TRUE(FanPairs(5).empty());
}

// The expected constraintEdges are sorted by lower end, then by upper end, without duplicates. The
// expected rewrittenEdges keep the input's order and its duplicates, and only have the smaller end
// moved to the front.
struct ConstraintCase {
  const char* name;
  std::vector<OutlineEdge> edges;
  std::vector<Pair> constraintEdges;
  std::vector<Pair> rewrittenEdges;
};

TEST_F(VertexFansTest, ConstraintEdgesAreDistinctSortedAndTheEdgesRewritten) {
  // One triangle leaves room for three distinct edges, so a new case must not list more than that.
  // Ends such as 9 may exceed the three points, because the set only compares the numbers.
  const ConstraintCase cases[] = {
      {"both directions", {{3, 7}, {7, 3}}, {{3, 7}}, {{3, 7}, {3, 7}}},
      {"any input order", {{5, 1}, {0, 9}, {1, 2}}, {{0, 9}, {1, 2}, {1, 5}}, {{1, 5}, {0, 9}, {1, 2}}},
      {"equal lower ends", {{2, 9}, {2, 4}, {9, 2}}, {{2, 4}, {2, 9}}, {{2, 9}, {2, 4}, {2, 9}}},
      {"a loop edge", {{4, 4}, {1, 0}}, {{0, 1}, {4, 4}}, {{4, 4}, {0, 1}}},
      {"no edges", {}, {}, {}},
  };
  for (const ConstraintCase& c : cases) {
    SCOPED_TRACE(c.name);
    MakeState({{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}, c.edges);
    const Outcome outcome = Build();
    ASSERT_FALSE(outcome.report.has_value());
    EXPECT_EQ(ConstraintEdges(), c.constraintEdges);
    std::vector<Pair> rewritten;
    // The build swaps ends in the caller's own edge array, so the result is read back from the
    // host array and not from the state.
    for (const OutlineEdge& e : EdgeValues()) rewritten.emplace_back(e.from, e.to);
    EXPECT_EQ(rewritten, c.rewrittenEdges);

    // Every entry is found at its place; keys that are not there give -1.
    for (size_t i = 0; i < c.constraintEdges.size(); ++i) {
      // Starting at -2 keeps a lookup that ended in a report, and so never assigned, apart from
      // one that answered -1.
      int32_t found = -2;
      RunInFrame([&] { found = FindConstraintEdge(&state_, c.constraintEdges[i].first, c.constraintEdges[i].second); });
      EXPECT_EQ(found, static_cast<int32_t>(i));
    }
    // These keys are absent from every case but lie close to real entries: (1, 3) falls between
    // (1, 2) and (1, 5), and (3, 8) shares its lower end with (3, 7). A search that compared only
    // the lower end would wrongly find them.
    for (const Pair& key : std::vector<Pair>{{0, 0}, {1, 3}, {3, 8}, {9, 9}, {0, 10}}) {
      int32_t found = -2;
      RunInFrame([&] { found = FindConstraintEdge(&state_, key.first, key.second); });
      EXPECT_EQ(found, -1) << key.first << "-" << key.second;
    }
    // MakeState overwrites state_, so each case has to release its arrays first or they would be
    // lost. Clearing the state afterwards leaves the fixture's own TearDown, which still runs once
    // after the loop, with none of these arrays to release.
    TearDown();
    state_ = {};
  }
}

TEST_F(VertexFansTest, AppendUniqueEdgeSkipsAnEqualEntryOnly) {
  MakeState({}, {}, {});
  NativeArray list = {};
  int32_t count = 0;
  const Outcome outcome = RunInFrame([&] {
    list = AllocateNativeArray(4, kAllocatorPersistent, sizeof(ConstraintEdge), 4, Fill::kZero);
    AppendUniqueEdge(list, {1, 2}, &count);
    // The ends are compared in the order given, so (2, 1) is a new entry beside (1, 2). A caller
    // that wants undirected edges has to order the ends first.
    AppendUniqueEdge(list, {2, 1}, &count);
    AppendUniqueEdge(list, {1, 2}, &count);
    // The zero-filled list already holds (0, 0) in its unused slots. That this edge is still
    // appended, bringing the count to 3, shows that only the first count entries are searched.
    AppendUniqueEdge(list, {0, 0}, &count);
  });
  ASSERT_FALSE(outcome.report.has_value());
  EXPECT_EQ(count, 3);
  const ConstraintEdge* entries = ElementsOf<ConstraintEdge>(list);
  EXPECT_EQ((std::vector<Pair>{{entries[0].lower, entries[0].upper},
                               {entries[1].lower, entries[1].upper},
                               {entries[2].lower, entries[2].upper}}),
            (std::vector<Pair>{{1, 2}, {2, 1}, {0, 0}}));
  // This list belongs to the test and not to state_, so TearDown would not release it.
  RunInFrame([&] { DisposeNativeArray(&list); });
}

// Removal does not keep the order of a fan: taking (1, 2) out of (1, 2), (2, 3), (3, 4) leaves (3,
// 4), (2, 3). Code that holds a slot index into a fan cannot rely on it after a removal.
TEST_F(VertexFansTest, RemoveFanPairMovesTheLastPairIntoTheGap) {
  struct RemoveCase {
    const char* name;
    int32_t v, b, c;
    std::vector<Pair> fanAfter;
  };
  // The fan of 0 in a fan of three triangles around it: (1,2), (2,3), (3,4).
  const RemoveCase cases[] = {
      {"absent pair", 0, 2, 1, {{1, 2}, {2, 3}, {3, 4}}},
      {"absent first element", 0, 5, 2, {{1, 2}, {2, 3}, {3, 4}}},
      {"first pair", 0, 1, 2, {{3, 4}, {2, 3}}},
      {"middle pair", 0, 2, 3, {{1, 2}, {3, 4}}},
      {"last pair", 0, 3, 4, {{1, 2}, {2, 3}}},
      {"the only pair of a fan", 4, 0, 3, {}},
      {"a fan that is empty", 5, 0, 1, {}},
  };
  for (const RemoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    MakeState({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}}, {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}, {});
    ASSERT_FALSE(Build().report.has_value());
    const std::vector<Pair> before = FanPairs(c.v);
    const Outcome outcome = RunInFrame([&] { RemoveFanPair(&state_, c.v, c.b, c.c); });
    ASSERT_FALSE(outcome.report.has_value());
    EXPECT_EQ(FanPairs(c.v), c.fanAfter);
    // Removal works inside the existing row and makes no host call, so it neither allocates nor
    // frees.
    EXPECT_TRUE(outcome.calls.empty());
    // FanPairs ignores an odd trailing slot, so a wrong used of 7 would still read as three pairs.
    // Where nothing was removed, the slot count is therefore checked itself: three pairs mean 6.
    if (c.fanAfter == before) {
      EXPECT_EQ(ElementsOf<VertexFan>(state_.vertexFans)[c.v].used, static_cast<int32_t>(2 * before.size()));
    }
    TearDown();
    state_ = {};
  }
}

TEST_F(VertexFansTest, AddFanTriangleRecordsTheTriangleInAllThreeFans) {
  // The unit square split along 0-2, re-split by hand along 1-3.
  MakeState({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 2}, {0, 2, 3}}, {});
  ASSERT_FALSE(Build().report.has_value());
  const Outcome outcome = RunInFrame([&] {
    // Each old triangle has to leave all three of its fans, in the rotation stored there. For (0,
    // 1, 2) that is (1, 2) at 0, (2, 0) at 1 and (0, 1) at 2. A pair left behind would still
    // answer FindApex for a triangle that is gone.
    RemoveFanPair(&state_, 0, 1, 2);
    RemoveFanPair(&state_, 1, 2, 0);
    RemoveFanPair(&state_, 2, 0, 1);
    RemoveFanPair(&state_, 0, 2, 3);
    RemoveFanPair(&state_, 2, 3, 0);
    RemoveFanPair(&state_, 3, 0, 2);
    AddFanTriangle(&state_, 0, 1, 3);
    AddFanTriangle(&state_, 1, 2, 3);
  });
  ASSERT_FALSE(outcome.report.has_value());
  EXPECT_EQ(FanTriangles(), (std::vector<Tri>{{0, 1, 3}, {1, 2, 3}}));
  EXPECT_EQ(FanPairs(1), (std::vector<Pair>{{3, 0}, {2, 3}}));
  EXPECT_EQ(FanPairs(3), (std::vector<Pair>{{0, 1}, {1, 2}}));
  struct ApexCase {
    int32_t a, b, apex;
  };
  // The new diagonal has a triangle on each side, so 1 to 3 finds 0 and 3 to 1 finds 2. The old
  // diagonal 0-2 finds nothing in either direction.
  for (const ApexCase& c : {ApexCase{1, 3, 0}, ApexCase{3, 1, 2}, ApexCase{0, 2, -1}, ApexCase{2, 0, -1}}) {
    int32_t apex = 0;
    RunInFrame([&] { apex = FindApex(&state_, c.a, c.b); });
    EXPECT_EQ(apex, c.apex) << "FindApex(" << c.a << ", " << c.b << ")";
  }
}

TEST_F(VertexFansTest, IndexReports) {
  struct ReportCase {
    const char* name;
    std::vector<Tri> triangles;
    std::vector<OutlineEdge> edges;
    bool addAgain;  // record the first triangle a second time after building
    std::string message;
  };
  const ReportCase cases[] = {
      // fanCapacity is 3: vertex 5 has no fan record.
      {"vertex beyond fanCapacity", {{0, 1, 5}}, {}, false, "Index 5 is out of range of '3' Length."},
      {"negative vertex", {{0, -1, 2}}, {}, false, "Index -1 is out of range of '3' Length."},
      // The scratch list holds fanCapacity distinct edges.
      {"more distinct edges than fanCapacity", {{0, 1, 2}}, {{0, 1}, {1, 2}, {2, 0}, {0, 3}}, false,
       "Index 3 is out of range of '3' Length."},
      // A row holds fanCapacity = 3 slots; the second triangle needs a fourth.
      {"fan row overflow", {{0, 1, 2}}, {}, true, "Index 3 is out of range of '3' Length."},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    MakeState({{0, 0}, {1, 0}, {0, 1}}, c.triangles, c.edges);
    Outcome outcome = Build();
    if (c.addAgain) {
      ASSERT_FALSE(outcome.report.has_value());
      outcome = RunInFrame([&] { AddFanTriangle(&state_, 0, 1, 2); });
    }
    EXPECT_EQ(ReportTexts(outcome), std::make_pair(std::string(kIndexType), c.message));
    // A build that ended in a report leaves the state partly made, and TearDown also checks that
    // releasing such a state raises no report of its own.
    TearDown();
    state_ = {};
  }
}

// 15447 triangles give fanCapacity 46341, whose square 2147488281 exceeds the int32 maximum
// 2147483647 and wraps to -2147479015. One triangle fewer gives 46338, whose square still fits, so
// this is the smallest count that fails.
TEST_F(VertexFansTest, TooManyTrianglesFailTheMatrixLength) {
  // From fanCapacity 46341 the 32-bit square is negative.
  MakeState({{0, 0}, {1, 0}, {0, 1}}, std::vector<Tri>(15447, Tri{0, 1, 2}), {});
  const Outcome outcome = Build();
  EXPECT_EQ(ReportTexts(outcome),
            std::make_pair(std::string("System.ArgumentOutOfRangeException"), std::string("lengthLength must be >= 0")));
  // The fan records are allocated before the matrix length is rejected, so they are the one
  // allocation seen.
  EXPECT_EQ(unit::AllocationsOf(outcome), (std::vector<std::pair<int64_t, int64_t>>{{46341 * 48, 8}}));
}

// What a build leaves: its report, its host calls, every fan's pairs, the
// constraint edges and the rewritten input edges.
struct BuildRun {
  bool reported = false;
  std::pair<std::string, std::string> report;
  std::vector<std::string> callNames;
  std::vector<std::pair<int64_t, int64_t>> allocations;
  std::vector<std::vector<Pair>> fans;
  std::vector<Pair> constraintEdges;
  std::vector<Pair> rewrittenEdges;
};

class FanBuildFormsTest : public VertexFansTest {
 protected:
  BuildRun Run(void (*build)(TriangulationState*, NativeArray, int32_t), const std::vector<Tri>& triangles,
               const std::vector<OutlineEdge>& edges, bool routed) {
    host::test_controls::SetNewHandleFlags(routed ? 3 : 0);
    MakeState({{0, 0}, {1, 0}, {0, 1}}, triangles, edges);
    const Outcome outcome = RunInFrame([&] { build(&state_, Edges(), state_.edgeCount); });
    host::test_controls::SetNewHandleFlags(0);
    BuildRun run;
    run.reported = outcome.report.has_value();
    run.report = ReportTexts(outcome);
    run.callNames = outcome.CallNames();
    run.allocations = unit::AllocationsOf(outcome);
    if (!outcome.report.has_value()) {
      for (int32_t v = 0; v < state_.vertexFans.length; ++v) run.fans.push_back(FanPairs(v));
      run.constraintEdges = ConstraintEdges();
    }
    for (const OutlineEdge& e : EdgeValues()) run.rewrittenEdges.emplace_back(e.from, e.to);
    TearDown();
    state_ = {};
    return run;
  }
};

// The fast build (an edge set and compact fan slots in unused matrix rows,
// appends on the records where they lie) against the plain one, with every
// check passing without the host and with every check routed to it: the
// same reports, host calls, fans and edges.
TEST_F(FanBuildFormsTest, TheFastBuildLeavesWhatThePlainBuildLeaves) {
  // 40 triangles around vertex 0: its fan outgrows a compact slot.
  std::vector<Tri> wheel;
  std::vector<OutlineEdge> rim;
  for (int32_t i = 1; i <= 40; ++i) {
    wheel.push_back({0, i, i % 40 + 1});
    rim.push_back({i % 40 + 1, i});
    if (i % 3 == 0) rim.push_back({i, i % 40 + 1});  // the same edge again, reversed
  }
  const struct {
    const char* name;
    std::vector<Tri> triangles;
    std::vector<OutlineEdge> edges;
    bool reports;
  } cases[] = {
      {"a wheel of 40 triangles", wheel, rim, false},
      {"repeated and loop edges", {{0, 1, 2}, {2, 1, 3}}, {{3, 1}, {1, 3}, {2, 2}, {0, 1}, {1, 0}}, false},
      {"a triangle with a repeated vertex", {{0, 0, 1}, {0, 1, 2}}, {{1, 0}}, false},
      {"vertex beyond fanCapacity", {{0, 1, 5}}, {{0, 1}}, true},
      {"more distinct edges than fanCapacity", {{0, 1, 2}}, {{0, 1}, {1, 2}, {2, 0}, {0, 3}}, true},
  };
  for (const auto& c : cases) {
    for (const bool routed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (routed ? ", checks routed" : ""));
      const BuildRun plain = Run(BuildVertexFansPlain, c.triangles, c.edges, routed);
      const BuildRun fast = Run(BuildVertexFansFast, c.triangles, c.edges, routed);
      EXPECT_EQ(plain.reported, c.reports) << plain.report.second;
      EXPECT_EQ(std::count(plain.callNames.begin(), plain.callNames.end(),
                           "AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut_Injected") > 0,
                routed);
      EXPECT_EQ(fast.report, plain.report);
      EXPECT_EQ(fast.callNames, plain.callNames);
      EXPECT_EQ(fast.allocations, plain.allocations);
      EXPECT_EQ(fast.fans, plain.fans);
      EXPECT_EQ(fast.constraintEdges, plain.constraintEdges);
      EXPECT_EQ(fast.rewrittenEdges, plain.rewrittenEdges);
    }
  }
}

// The vector searches over a fan's raw slots against the slot-by-slot loops
// they stand for, on random fans of every length from 0 to 40 slots (whole
// blocks of eight and every tail) whose values come from a few vertices, so
// that keys match none, one or several pairs, in either slot of a pair.
TEST(FanSlotSearches, VectorSearchesMatchTheSlotBySlotLoops) {
  // The fixed seed, with plain remainders instead of library distributions, gives the same fans on
  // every platform, so a failing round can be repeated.
  std::mt19937 random(5);
  for (int round = 0; round < 4000; ++round) {
    const int32_t used = 2 * static_cast<int32_t>(random() % 21);
    // Room past `used`, filled with a key, so that a search reading past the
    // fan would be seen.
    std::vector<int32_t> slots(static_cast<size_t>(used) + 8, 3);
    for (int32_t j = 0; j < used; ++j) slots[static_cast<size_t>(j)] = static_cast<int32_t>(random() % 6);
    const int32_t key = static_cast<int32_t>(random() % 7);  // 6: in no slot
    const int32_t other = static_cast<int32_t>(random() % 6);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(used) + " slots, key " +
                 std::to_string(key));

    // These are slot indices, not pair numbers, so they are even: the second pair is at 2. For an
    // empty fan the loop does not run and the starting values are the expected answers.
    int32_t firstStarting = -1, firstEnding = -1, firstEqual = -1;
    PairsAround around = {-1, -1, -1, 0, -1};
    for (int32_t j = 0; j < used; j += 2) {
      const int32_t p = slots[static_cast<size_t>(j)];
      const int32_t q = slots[static_cast<size_t>(j) + 1];
      if (p == key && firstStarting < 0) firstStarting = j;
      if (q == key && firstEnding < 0) firstEnding = j;
      if (p == key && q == other && firstEqual < 0) firstEqual = j;
      // The pop's scan: a later match overrides an earlier one.
      if (p == key) {
        // With key 2 and pairs (2, 4), (5, 2), (2, 1), forward ends as 1 from the last match,
        // while firstForwardPair stays 0 and forwardPairs is 2.
        around.forward = q;
        if (around.forwardPairs++ == 0) around.firstForwardPair = j;
      } else if (q == key) {
        around.backward = p;
      }
      // This test stands outside the else chain on purpose. A pair (3, 3) with key 3 counts as
      // forward and leaves backward alone, yet still sets firstBackwardPair.
      if (q == key && around.firstBackwardPair < 0) around.firstBackwardPair = j;
    }

    EXPECT_EQ(FirstPairIndexStartingWith(slots.data(), used, key), firstStarting);
    EXPECT_EQ(FirstPairIndexEndingWith(slots.data(), used, key), firstEnding);
    // Unlike its index-returning neighbour, this search answers with the vertex in the first slot
    // of the matching pair.
    EXPECT_EQ(FirstPairEndingWith(slots.data(), used, key),
              firstEnding < 0 ? -1 : slots[static_cast<size_t>(firstEnding)]);
    EXPECT_EQ(FirstPairEqualTo(slots.data(), used, key, other), firstEqual);
    const PairsAround scanned = ScanPairsAround(slots.data(), used, key);
    EXPECT_EQ(scanned.forward, around.forward);
    EXPECT_EQ(scanned.backward, around.backward);
    EXPECT_EQ(scanned.firstForwardPair, around.firstForwardPair);
    EXPECT_EQ(scanned.forwardPairs, around.forwardPairs);
    EXPECT_EQ(scanned.firstBackwardPair, around.firstBackwardPair);
  }
}

}  // namespace
}  // namespace outlinemesh
