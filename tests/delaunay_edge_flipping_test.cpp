// The flip stage on hand-made sweep results: which edges it flips, the
// in-circle decision, the stack and its limits, the host calls it makes.
// Built twice: against the normal unit archive, and against one in which the
// float32 in-circle test decides alone (OUTLINEMESH_TEST_LITERAL_PREDICATES).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "host/test_controls.h"
#include "tests/triangulation_stage_fixture.h"
#include "triangulation/adjacency_flips.h"
#include "triangulation/delaunay_edge_flipping.h"
#include "triangulation/robust_predicates.h"
#include "triangulation/stages.h"
#include "triangulation/vertex_fans.h"

namespace outlinemesh {
namespace {

using unit::Outcome;
using unit::Pair;
using unit::RunInFrame;
using unit::Tri;

#if defined(OUTLINEMESH_TEST_LITERAL_PREDICATES) && OUTLINEMESH_TEST_LITERAL_PREDICATES
constexpr bool kLiteralBuild = true;
#else
constexpr bool kLiteralBuild = false;
#endif

// The four-point example: 0-1 is the shared edge of (0, 3, 1) and (0, 1, 2).
const std::vector<Vec2> kKite = {{0, 0}, {4, 0}, {2, 1}, {2, -1}};
const std::vector<Vec2> kUnitSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
// Integer points whose float32 test says illegal for both diagonals. The
// first four lie exactly on one circle (centre (1944.5, 3056.5)); of the
// second four, only the diagonal 2-3 is truly illegal.
const std::vector<Vec2> kCocircularFar = {{1944, 3049}, {1944, 3064}, {1937, 3057}, {1952, 3057}};
const std::vector<Vec2> kNearlyCocircularFar = {{556, 2557}, {486, 2564}, {513, 2527}, {531, 2595}};

class DelaunayEdgeFlippingTest : public unit::TriangulationStageTest {
 protected:
  Outcome Legalize(bool* result) {
    return RunInFrame([&] { *result = LegalizeTriangulation(&state_, Points(), Edges()); });
  }
};

struct FlipCase {
  const char* name;
  std::vector<Vec2> points;
  std::vector<Tri> triangles;
  std::vector<OutlineEdge> edges;
  std::vector<Tri> expected;  // each from its smallest vertex, sorted
};

TEST_F(DelaunayEdgeFlippingTest, FlipsExactlyTheIllegalEdges) {
  const std::vector<FlipCase> cases = {
      {"four points, no constraint", kKite, {{0, 3, 1}, {0, 1, 2}}, {}, {{0, 3, 2}, {1, 2, 3}}},
      {"four points, the shared edge given", kKite, {{0, 3, 1}, {0, 1, 2}}, {{1, 0}}, {{0, 1, 2}, {0, 3, 1}}},
      {"four points, already Delaunay", kKite, {{0, 3, 2}, {1, 2, 3}}, {}, {{0, 3, 2}, {1, 2, 3}}},
      {"cocircular square split along 0-2", kUnitSquare, {{0, 1, 2}, {0, 2, 3}}, {}, {{0, 1, 2}, {0, 2, 3}}},
      {"cocircular square split along 1-3", kUnitSquare, {{0, 1, 3}, {1, 2, 3}}, {}, {{0, 1, 3}, {1, 2, 3}}},
      // Three collinear points as A, B, C: the centre is not finite, so the
      // edge 0-1 is legal however far X lies inside.
      {"collinear backward triangle", {{0, 0}, {2, 0}, {1, 0.5f}, {1, 0}}, {{0, 3, 1}, {0, 1, 2}}, {},
       {{0, 1, 2}, {0, 3, 1}}},
  };
  for (const FlipCase& c : cases) {
    SCOPED_TRACE(c.name);
    MakeState(c.points, c.triangles, c.edges);
    bool result = false;
    const Outcome outcome = Legalize(&result);
    ASSERT_FALSE(outcome.report.has_value()) << unit::ReportTexts(outcome).second;
    EXPECT_TRUE(result);
    EXPECT_EQ(FanTriangles(), c.expected);
    TearDown();
    state_ = {};
  }
}

TEST_F(DelaunayEdgeFlippingTest, TheConstraintIsKeptAndTheEdgesRewritten) {
  MakeState(kKite, {{0, 3, 1}, {0, 1, 2}}, {{1, 0}, {2, 1}});
  bool result = false;
  ASSERT_FALSE(Legalize(&result).report.has_value());
  EXPECT_TRUE(result);
  EXPECT_EQ(ConstraintEdges(), (std::vector<unit::Pair>{{0, 1}, {1, 2}}));
  EXPECT_EQ(EdgeValues()[0].from, 0);
  EXPECT_EQ(EdgeValues()[0].to, 1);
  EXPECT_EQ(EdgeValues()[1].from, 1);
  EXPECT_EQ(EdgeValues()[1].to, 2);
}

TEST_F(DelaunayEdgeFlippingTest, AllocatesTheStackFirstAndFreesItLast) {
  MakeState(kKite, {{0, 3, 1}, {0, 1, 2}}, {});
  bool result = false;
  const Outcome outcome = Legalize(&result);
  ASSERT_FALSE(outcome.report.has_value());
  EXPECT_TRUE(result);
  // flipStack 4 x 5 int32, vertexFans 6 x 48, fanMatrix 6 x 6 int32, the
  // scratch edge list of 6 pairs, constraintEdges of none.
  EXPECT_EQ(unit::AllocationsOf(outcome),
            (std::vector<std::pair<int64_t, int64_t>>{{80, 4}, {288, 8}, {144, 4}, {48, 4}, {0, 4}}));
  std::vector<std::string> allocatorCalls;
  for (const host::test_controls::HostCall& call : outcome.calls) {
    if (call.name == "UnsafeUtility::MallocTracked" || call.name == "UnsafeUtility::FreeTracked") {
      allocatorCalls.push_back(call.name.substr(15));
    }
  }
  EXPECT_EQ(allocatorCalls, (std::vector<std::string>{"MallocTracked", "MallocTracked", "MallocTracked",
                                                      "MallocTracked", "MallocTracked", "FreeTracked",
                                                      "FreeTracked"}));
  EXPECT_EQ(outcome.calls.back().name, "UnsafeUtility::FreeTracked");
  // The fans and constraintEdges stay in the state for the extraction.
  EXPECT_NE(state_.vertexFans.data, nullptr);
  EXPECT_NE(state_.fanMatrix.data, nullptr);
  EXPECT_NE(state_.constraintEdges.data, nullptr);
}

TEST_F(DelaunayEdgeFlippingTest, NoTriangleAnswersFalseWithoutAllocating) {
  MakeState(kKite, {}, {{0, 1}});
  bool result = true;
  const Outcome outcome = Legalize(&result);
  ASSERT_FALSE(outcome.report.has_value());
  EXPECT_FALSE(result);
  EXPECT_TRUE(outcome.calls.empty());
  EXPECT_EQ(state_.vertexFans.data, nullptr);
  EXPECT_EQ(state_.constraintEdges.data, nullptr);
}

TEST_F(DelaunayEdgeFlippingTest, AFullStackAnswersFalse) {
  // With pointCount 1 the stack has two slots, and a push needs top + 2 to
  // stay below the length: the first illegal edge already fails.
  MakeState(kKite, {{0, 3, 1}, {0, 1, 2}}, {});
  state_.pointCount = 1;
  bool result = true;
  const Outcome outcome = Legalize(&result);
  ASSERT_FALSE(outcome.report.has_value());
  EXPECT_FALSE(result);
  EXPECT_EQ(unit::AllocationsOf(outcome).front(), (std::pair<int64_t, int64_t>{8, 4}));
  EXPECT_EQ(unit::CountCalls(outcome, "UnsafeUtility::FreeTracked"), 2);  // scratch list, stack
  EXPECT_EQ(FanTriangles(), (std::vector<Tri>{{0, 1, 2}, {0, 3, 1}}));
}

TEST_F(DelaunayEdgeFlippingTest, TooManyPointsFailTheStackLength) {
  // From pointCount 46341 the 32-bit N x (N + 1) is negative.
  MakeState(kKite, {{0, 3, 1}, {0, 1, 2}}, {});
  state_.pointCount = 46341;
  bool result = true;
  const Outcome outcome = Legalize(&result);
  EXPECT_EQ(unit::ReportTexts(outcome),
            std::make_pair(std::string("System.ArgumentOutOfRangeException"), std::string("lengthLength must be >= 0")));
  EXPECT_TRUE(unit::AllocationsOf(outcome).empty());
}

TEST_F(DelaunayEdgeFlippingTest, AVertexWithoutAPointIsAnIndexReport) {
  // Vertex 3 of the backward triangle has no entry in a three-point array.
  MakeState({{0, 0}, {4, 0}, {2, 1}}, {{0, 3, 1}, {0, 1, 2}}, {});
  state_.pointCount = 3;
  bool result = true;
  const Outcome outcome = Legalize(&result);
  EXPECT_EQ(unit::ReportTexts(outcome), std::make_pair(std::string("System.IndexOutOfRangeException"),
                                                       std::string("Index 3 is out of range of '3' Length.")));
}

struct InCircleCase {
  const char* name;
  Vec2 a, b, c, x;
  bool literal;  // the float32 test alone
  bool exact;    // X strictly inside the circle through A, B, C
};

TEST(InCircleTest, IllegalOnlyWhenTheLiteralTestAndTheExactPredicateAgree) {
  const InCircleCase cases[] = {
      {"four points: r 2.5, d 0.5", {0, 0}, {4, 0}, {2, -1}, {2, 1}, true, true},
      {"X outside", {0, 0}, {4, 0}, {2, -1}, {2, 5}, false, false},
      {"X barely inside by more than the margin", {0, 0}, {4, 0}, {2, -1}, {2, 3.999f}, true, true},
      {"X inside by less than the margin", {0, 0}, {4, 0}, {2, -1}, {2, 3.9999995f}, false, true},
      {"collinear A, B, C", {0, 0}, {1, 0}, {2, 0}, {1, 1}, false, false},
      {"cocircular unit square", {0, 0}, {1, 1}, {1, 0}, {0, 1}, false, false},
      {"far cocircular, one diagonal", kCocircularFar[0], kCocircularFar[1], kCocircularFar[3], kCocircularFar[2],
       true, false},
      {"far cocircular, the other diagonal", kCocircularFar[2], kCocircularFar[3], kCocircularFar[0],
       kCocircularFar[1], true, false},
      {"far nearly cocircular, legal diagonal", kNearlyCocircularFar[0], kNearlyCocircularFar[1],
       kNearlyCocircularFar[3], kNearlyCocircularFar[2], true, false},
      {"far nearly cocircular, illegal diagonal", kNearlyCocircularFar[2], kNearlyCocircularFar[3],
       kNearlyCocircularFar[0], kNearlyCocircularFar[1], true, true},
      {"NaN", {0, 0}, {4, 0}, {2, -1}, {NAN, 1}, false, false},
  };
  for (const InCircleCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LiteralInCircleTest(c.a, c.b, c.c, c.x), c.literal);
#if defined(__SSE2__)
    EXPECT_EQ(LiteralInCircleTestInLanes(c.a, c.b, c.c, c.x), c.literal);
#endif
    EXPECT_EQ(StrictlyInsideCircumcircle(c.a.x, c.a.y, c.b.x, c.b.y, c.c.x, c.c.y, c.x.x, c.x.y), c.exact);
    EXPECT_EQ(InCircleTest(c.a, c.b, c.c, c.x), kLiteralBuild ? c.literal : c.literal && c.exact);
  }
}

#if defined(__SSE2__)
// The float32 test with its like operations side by side gives the scalar
// test's verdict: on random points of several sizes, on points whose X lies
// within a few margins of the circle (where r - d meets 1e-5 and a rounding
// difference would show), on nearly collinear A, B, C (a huge or NaN
// centre) and with a non-finite coordinate.
TEST(InCircleTest, TheFloatTestInLanesIsTheScalarOne) {
  std::mt19937_64 random(2027);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_real_distribution<double> angle(0.0, 2 * std::numbers::pi);
  const auto onCircle = [&](double cx, double cy, double radius) {
    const double t = angle(random);
    return Vec2{float(cx + radius * std::cos(t)), float(cy + radius * std::sin(t))};
  };
  struct Question {
    Vec2 a, b, c, x;
  };
  std::vector<Question> random_;
  std::vector<Question> nearMargin;
  for (const double size : {1.0, 100.0, 4000.0}) {
    for (int trial = 0; trial < 2000; ++trial) {
      const auto point = [&] { return Vec2{float(size * unit(random)), float(size * unit(random))}; };
      random_.push_back({point(), point(), point(), point()});
    }
  }
  for (const double centre : {0.0, 50.0, 1500.0}) {
    for (const double radius : {0.5, 20.0, 300.0}) {
      for (int trial = 0; trial < 1000; ++trial) {
        // X within three margins inside or outside the circle.
        const double t = angle(random);
        const double towards = radius - 3e-5 * unit(random);
        nearMargin.push_back({onCircle(centre, centre, radius), onCircle(centre, centre, radius),
                              onCircle(centre, centre, radius),
                              Vec2{float(centre + towards * std::cos(t)), float(centre + towards * std::sin(t))}});
      }
    }
  }
  std::vector<Question> degenerate;
  for (int trial = 0; trial < 2000; ++trial) {
    const Vec2 a{float(1000 * unit(random)), float(1000 * unit(random))};
    const Vec2 b{float(1000 * unit(random)), float(1000 * unit(random))};
    const float s = float(unit(random));
    const Vec2 onLine{std::nextafter(a.x + s * (b.x - a.x), trial % 2 == 0 ? 1e9f : -1e9f), a.y + s * (b.y - a.y)};
    degenerate.push_back({a, b, onLine, Vec2{float(1000 * unit(random)), float(1000 * unit(random))}});
  }
  for (size_t i = 0; i < random_.size(); i += 25) {
    Question q = random_[i];
    float* values = &q.a.x;
    values[i % 8] = (i / 25) % 3 == 0 ? NAN : (i / 25) % 3 == 1 ? INFINITY : -INFINITY;
    degenerate.push_back(q);
  }
  for (const std::vector<Question>* pool : {&random_, &nearMargin, &degenerate}) {
    int illegal = 0;
    for (size_t i = 0; i < pool->size(); ++i) {
      const Question& q = (*pool)[i];
      const bool scalar = LiteralInCircleTest(q.a, q.b, q.c, q.x);
      ASSERT_EQ(LiteralInCircleTestInLanes(q.a, q.b, q.c, q.x), scalar) << "question " << i;
      illegal += scalar;
    }
    // Both verdicts occur in every pool.
    EXPECT_GT(illegal, 50);
    EXPECT_LT(illegal, int(pool->size()) - 50);
  }
}
#endif

TEST_F(DelaunayEdgeFlippingTest, TheExactPredicateVetoesFlipsThatTheFloatTestWantsBothWays) {
  struct VetoCase {
    const char* name;
    std::vector<Vec2> points;
    std::vector<Tri> triangles;
    std::vector<Tri> expected;         // with the exact veto
    std::vector<Tri> expectedLiteral;  // the float32 test alone flips once
  };
  const std::vector<Tri> along01 = {{0, 1, 2}, {0, 3, 1}};
  const std::vector<Tri> along23 = {{0, 3, 2}, {1, 2, 3}};
  const VetoCase cases[] = {
      {"cocircular, from 0-1", kCocircularFar, {{0, 3, 1}, {0, 1, 2}}, along01, along23},
      {"cocircular, from 2-3", kCocircularFar, {{0, 3, 2}, {1, 2, 3}}, along23, along01},
      {"nearly cocircular, from 0-1", kNearlyCocircularFar, {{0, 3, 1}, {0, 1, 2}}, along01, along23},
      {"nearly cocircular, from 2-3", kNearlyCocircularFar, {{0, 3, 2}, {1, 2, 3}}, along01, along01},
  };
  for (const VetoCase& c : cases) {
    SCOPED_TRACE(c.name);
    MakeState(c.points, c.triangles, {});
    bool result = false;
    ASSERT_FALSE(Legalize(&result).report.has_value());
    EXPECT_TRUE(result);
    EXPECT_EQ(FanTriangles(), kLiteralBuild ? c.expectedLiteral : c.expected);
    TearDown();
    state_ = {};
  }
}

// Points of a convex polygon on a circle far from the origin (every four are
// nearly cocircular) or on an ellipse, in counter-clockwise order.
std::vector<Vec2> ConvexPolygon(std::mt19937& random, int count, bool circle) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> angles(count);
  for (double& angle : angles) angle = 2 * std::numbers::pi * unit(random);
  std::sort(angles.begin(), angles.end());
  const double cx = 1000 + 3000 * unit(random), cy = 1000 + 3000 * unit(random);
  const double rx = 20 + 500 * unit(random), ry = circle ? rx : rx * (0.2 + unit(random));
  std::vector<Vec2> points;
  for (double angle : angles) {
    const Vec2 p = {static_cast<float>(cx + rx * std::cos(angle)), static_cast<float>(cy + ry * std::sin(angle))};
    if (!points.empty() && p.x == points.back().x && p.y == points.back().y) continue;
    points.push_back(p);
  }
  return points;
}

double Cross(Vec2 a, Vec2 b, Vec2 c) {
  return (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
         (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
}

TEST_F(DelaunayEdgeFlippingTest, FanTriangulationsOfConvexPolygonsEndLegal) {
  std::mt19937 random(20261218);
  int runs = 0, failed = 0;
  for (int round = 0; round < 300; ++round) {
    const bool circle = round % 2 == 0;
    const std::vector<Vec2> points = ConvexPolygon(random, 4 + round % 40, circle);
    const int n = static_cast<int>(points.size());
    // Skip polygons whose rounded corners are not strictly convex.
    bool convex = n >= 4;
    for (int i = 0; i < n && convex; ++i) convex = Cross(points[i], points[(i + 1) % n], points[(i + 2) % n]) > 0;
    if (!convex) continue;
    std::vector<Tri> fan;
    for (int i = 1; i + 1 < n; ++i) fan.push_back({0, i, i + 1});
    std::vector<OutlineEdge> hull;
    for (int i = 0; i < n; ++i) hull.push_back({i, (i + 1) % n});
    MakeState(points, fan, hull);
    bool result = false;
    ASSERT_FALSE(Legalize(&result).report.has_value());
    ++runs;
    if (!result) {
      // A loop that runs out of stack or budget: the fans' loop (the points'
      // checks routed to the host leave the form alone) stops after the same
      // flips and decisions.
      ++failed;
      const std::pair<int64_t, int64_t> work = {state_.flipsMade, state_.inCircleDecisions};
      TearDown();
      MakeState(points, fan, hull);
      host::test_controls::SetHandlePolicy(points_->record()->safety, {true, false});
      bool routedResult = true;
      ASSERT_FALSE(Legalize(&routedResult).report.has_value());
      EXPECT_FALSE(routedResult) << "round " << round;
      EXPECT_EQ(work, std::make_pair(state_.flipsMade, state_.inCircleDecisions)) << "round " << round;
      TearDown();
      state_ = {};
      continue;
    }
    SCOPED_TRACE(::testing::Message() << "round " << round << ", " << n << " points");
    const std::vector<Tri> triangles = FanTriangles();
    ASSERT_EQ(static_cast<int>(triangles.size()), n - 2);
    double area = 0;
    for (const Tri& t : triangles) {
      const double twice = Cross(points[t[0]], points[t[1]], points[t[2]]);
      EXPECT_GT(twice, 0) << "triangle " << t[0] << "," << t[1] << "," << t[2];
      area += twice;
    }
    double polygonArea = 0;
    for (int i = 1; i + 1 < n; ++i) polygonArea += Cross(points[0], points[i], points[i + 1]);
    EXPECT_NEAR(area, polygonArea, 1e-9 * polygonArea);
    // No edge between two triangles fails the stage's own test. The float32
    // test alone cannot promise that: it never looks at the new diagonal of
    // a flip, and may call both diagonals of a quad illegal.
    for (const Tri& t : kLiteralBuild ? std::vector<Tri>{} : triangles) {
      for (int k = 0; k < 3; ++k) {
        const int32_t lo = std::min(t[k], t[(k + 1) % 3]), hi = std::max(t[k], t[(k + 1) % 3]);
        int32_t forward = -1, backward = -1;
        RunInFrame([&] {
          forward = FindApex(&state_, lo, hi);
          backward = FindApex(&state_, hi, lo);
        });
        if (forward < 0 || backward < 0) continue;
        EXPECT_FALSE(InCircleTest(points[lo], points[hi], points[backward], points[forward]))
            << "edge " << lo << "-" << hi;
      }
    }
    TearDown();
    state_ = {};
  }
  EXPECT_GT(runs, 200);
  // Every flip the sound test allows truly improves the triangulation, so
  // the loop always ends within its budget. The float32 test alone flips
  // nearly cocircular quads back and forth until the stack or the budget
  // runs out, and the fill would then be empty.
  if (kLiteralBuild) {
    EXPECT_GT(failed, 0);
  } else {
    EXPECT_EQ(failed, 0);
  }
  std::printf("%d fan triangulations legalized, %d answered false\n", runs, failed);
}

// A sweep result for the adjacency form's loop: pieces that share no vertex, then a
// strip of unit squares split along one diagonal (cocircular, so never
// flipped) whose triangles give the fan matrix room for the form.
struct TablePieces {
  std::vector<Vec2> points;
  std::vector<Tri> triangles;
};

void AddPiece(TablePieces* pieces, const std::vector<Vec2>& points, const std::vector<Tri>& triangles) {
  const int32_t first = static_cast<int32_t>(pieces->points.size());
  pieces->points.insert(pieces->points.end(), points.begin(), points.end());
  for (const Tri& t : triangles) pieces->triangles.push_back({first + t[0], first + t[1], first + t[2]});
}

void AddStrip(TablePieces* pieces, int squares) {
  const int32_t first = static_cast<int32_t>(pieces->points.size());
  for (int i = 0; i <= squares; ++i) {
    pieces->points.push_back({1000.0f + static_cast<float>(i), 0});
    pieces->points.push_back({1000.0f + static_cast<float>(i), 1});
  }
  for (int32_t i = 0; i < squares; ++i) {
    const int32_t a = first + 2 * i;  // (x, 0); a + 1 is (x, 1)
    pieces->triangles.push_back({a, a + 2, a + 3});
    pieces->triangles.push_back({a, a + 3, a + 1});
  }
}

// The flip loop on the triangle adjacency form against the loop on the
// fans, on one sweep result: run as it is (the form is taken where every
// vertex's triangles make one fan; checked first), and with the points'
// read checks routed to the host, which leaves the fans' loop alone. Both
// answer the same and leave the same triangles. When a flip would add an
// edge that another triangle already holds (in the second case the kite
// 0 ... 3 of which 3-2 is also an edge of (3, 2, 4), closed around vertex 4
// so that each vertex has one fan), the form hands the loop back after the
// flips it made (the kite at 5 ... 8 is popped first), and the fans,
// replayed, must then be the fans' loop's own pair for pair. In the third,
// (3, 2, 4) touches the kite at two vertices only: those have two fans
// each, and the fans' loop runs from the start.
TEST_F(DelaunayEdgeFlippingTest, TheAdjacencyLoopLeavesTheFansLoopsTriangulation) {
  const std::vector<Tri> kiteTriangles = {{0, 3, 1}, {0, 1, 2}};
  struct TableCase {
    const char* name;
    TablePieces pieces;
    bool handsBack;
    bool takesForm = true;
  };
  std::vector<TableCase> cases(3);
  cases[0].name = "two kites";
  AddPiece(&cases[0].pieces, kKite, kiteTriangles);
  AddPiece(&cases[0].pieces, {{0, 10}, {4, 10}, {2, 11}, {2, 9}}, kiteTriangles);
  AddStrip(&cases[0].pieces, 12);
  cases[1].name = "a kite whose flip meets an edge that is there already";
  cases[1].handsBack = true;
  AddPiece(&cases[1].pieces, {{0, 0}, {4, 0}, {2, 1}, {2, -1}, {10, 0}},
           {{0, 3, 1}, {0, 1, 2}, {2, 1, 4}, {1, 3, 4}, {3, 2, 4}});
  AddPiece(&cases[1].pieces, {{100, 0}, {104, 0}, {102, 1}, {102, -1}}, kiteTriangles);
  AddStrip(&cases[1].pieces, 12);
  cases[2].name = "a triangle that touches a kite at two vertices";
  cases[2].handsBack = true;
  cases[2].takesForm = false;
  AddPiece(&cases[2].pieces, {{0, 0}, {4, 0}, {2, 1}, {2, -1}, {10, 0}}, {{0, 3, 1}, {0, 1, 2}, {3, 2, 4}});
  AddPiece(&cases[2].pieces, {{100, 0}, {104, 0}, {102, 1}, {102, -1}}, kiteTriangles);
  AddStrip(&cases[2].pieces, 12);

  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t n = static_cast<int32_t>(c.pieces.points.size());
    // Whether the form's loop is taken for this sweep result.
    MakeState(c.pieces.points, c.pieces.triangles, {});
    bool prepared = false;
    ASSERT_FALSE(RunInFrame([&] {
                   BuildVertexFans(&state_, Edges(), 0);
                   NativeArray stack = AllocateNativeArray(n * (n + 1), kAllocatorPersistent, 4, 4, Fill::kZero);
                   AdjacencyFlips flips;
                   prepared = PrepareAdjacencyFlips(&state_, Points(), stack, 0, &flips);
                   DisposeNativeArray(&stack);
                 }).report.has_value());
    EXPECT_EQ(prepared, c.takesForm);
    TearDown();

    bool results[2] = {false, false};
    std::vector<Tri> triangles[2];
    std::vector<std::vector<Pair>> fans[2];
    // The flips made and the in-circle decisions taken, which each loop counts its own way.
    std::pair<int64_t, int64_t> work[2];
    for (int routed = 0; routed < 2; ++routed) {
      MakeState(c.pieces.points, c.pieces.triangles, {});
      if (routed == 1) host::test_controls::SetHandlePolicy(points_->record()->safety, {true, false});
      const Outcome outcome = Legalize(&results[routed]);
      ASSERT_FALSE(outcome.report.has_value()) << unit::ReportTexts(outcome).second;
      EXPECT_EQ(unit::CountCalls(outcome, "AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut_Injected") > 0, routed == 1);
      if (!c.handsBack) triangles[routed] = FanTriangles();
      for (int32_t v = 0; v < n; ++v) fans[routed].push_back(FanPairs(v));
      work[routed] = {state_.flipsMade, state_.inCircleDecisions};
      TearDown();
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_GT(work[0].first, 0);
    EXPECT_EQ(work[0], work[1]);
    if (c.handsBack) {
      EXPECT_EQ(fans[0], fans[1]);
    } else {
      EXPECT_EQ(triangles[0], triangles[1]);
    }
  }
}

}  // namespace
}  // namespace outlinemesh
