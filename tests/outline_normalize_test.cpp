// The normalization stage on small outlines: unions by fill rule, fill
// groups, the float32-exact grid, touching vertices, the cut into pieces and
// the pipeline that fills what it makes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <polyclipping/clipper.hpp>

#include "host/host_runtime.h"
#include "host/interior_mesh_kernel.h"
#include "host/library.h"
#include "host/platform.h"
#include "normalize/cut_pieces.h"
#include "normalize/normalize.h"
#include "outline_input/svg_reader.h"
#include "tools/outlinemesh/mesh_pipeline.h"

namespace {

using outline_input::Contour;
using outline_input::FillRule;
using outline_input::Outline;
using outline_input::Point;
using outline_normalize::GridPoint;
using outline_normalize::GridRing;

Contour Square(double x, double y, double side, bool counterClockwise = true) {
  Contour c;
  c.points = {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
  if (!counterClockwise) std::reverse(c.points.begin(), c.points.end());
  return c;
}

Outline OneElement(std::vector<Contour> contours, FillRule rule) {
  Outline outline;
  outline.elements.push_back({"shape", rule});
  outline.contours = std::move(contours);
  return outline;
}

double TotalArea(const outline_normalize::NormalizedOutline& clean) {
  double area = 0;
  for (const auto& group : clean.groups) area += group.area;
  return area;
}

// Every point of a group once, the outer ring counter-clockwise, and every
// point within the float32-exact range.
void ExpectClean(const outline_normalize::CleanGroup& group) {
  std::set<std::pair<int32_t, int32_t>> seen;
  for (size_t r = 0; r < group.rings.size(); ++r) {
    const double area = outline_normalize::DoubleArea(group.rings[r]);
    if (r == 0) EXPECT_GT(area, 0) << group.name;
    for (GridPoint p : group.rings[r]) {
      EXPECT_TRUE(seen.insert({p.x, p.y}).second) << group.name << " point " << p.x << ", " << p.y << " twice";
      EXPECT_LT(std::max(std::abs(p.x), std::abs(p.y)), 1 << 24);
    }
  }
}

struct RuleCase {
  const char* name;
  std::vector<Contour> contours;
  FillRule rule;
  size_t groups;
  double area;
};

TEST(Normalize, FillRulesOverlapsAndSelfCrossings) {
  Contour bowTie;  // crosses itself at (5, 5): two triangles of area 25
  bowTie.points = {{0, 0}, {10, 10}, {10, 0}, {0, 10}};
  const std::vector<RuleCase> cases = {
      {"duplicate copies, even-odd", {Square(0, 0, 10), Square(0, 0, 10)}, FillRule::EvenOdd, 0, 0},
      {"duplicate copies, nonzero", {Square(0, 0, 10), Square(0, 0, 10)}, FillRule::NonZero, 1, 100},
      {"opposite inner, nonzero", {Square(0, 0, 10), Square(2, 2, 6, false)}, FillRule::NonZero, 1, 64},
      {"same-way inner, nonzero", {Square(0, 0, 10), Square(2, 2, 6)}, FillRule::NonZero, 1, 100},
      {"same-way inner, even-odd", {Square(0, 0, 10), Square(2, 2, 6)}, FillRule::EvenOdd, 1, 64},
      {"island in a hole", {Square(0, 0, 10), Square(2, 2, 6), Square(4, 4, 2)}, FillRule::EvenOdd, 2, 68},
      {"overlapping squares", {Square(0, 0, 10), Square(5, 5, 10)}, FillRule::NonZero, 1, 175},
      {"sharing a side", {Square(0, 0, 10), Square(10, 0, 10)}, FillRule::NonZero, 1, 200},
      {"self-crossing ring", {bowTie}, FillRule::NonZero, 2, 50},
      {"two apart", {Square(0, 0, 1), Square(5, 0, 1)}, FillRule::EvenOdd, 2, 2},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto clean = outline_normalize::Normalize(OneElement(c.contours, c.rule));
    ASSERT_EQ(clean.groups.size(), c.groups);
    EXPECT_NEAR(TotalArea(clean), c.area, 1e-9);
    EXPECT_EQ(clean.emptyElements.size(), c.groups == 0 ? 1u : 0u);
    for (const auto& group : clean.groups) ExpectClean(group);
  }
}

TEST(Normalize, ElementsAreCleanedApartAndNamed) {
  Outline outline;
  outline.elements = {{"path \"a\"", FillRule::NonZero}, {"path \"b\"", FillRule::EvenOdd}};
  outline.contours = {Square(0, 0, 10), Square(5, 0, 10), Square(20, 0, 1), Square(30, 0, 1)};
  outline.contours[1].element = 1;
  outline.contours[2].element = 1;
  outline.contours[3].element = 1;
  Contour line;
  line.points = {{0, 0}, {3, 4}};
  line.closed = false;
  outline.contours.push_back(line);
  const auto clean = outline_normalize::Normalize(outline);
  ASSERT_EQ(clean.groups.size(), 4u);  // the two overlapping elements are not merged
  EXPECT_EQ(clean.groups[0].name, "path \"a\"");
  EXPECT_EQ(clean.groups[1].name, "path \"b\" part 1 of 3");
  EXPECT_NEAR(clean.groups[0].area + clean.groups[1].area, 200, 1e-9);
  ASSERT_EQ(clean.lines.size(), 1u);
  EXPECT_EQ(clean.lines[0].points.size(), 2u);

  Outline bad = OneElement({Square(0, 0, 1)}, FillRule::NonZero);
  bad.contours[0].points[2].x = NAN;
  EXPECT_THROW(outline_normalize::Normalize(bad), std::invalid_argument);
}

void ExpectSameNormalization(const outline_normalize::NormalizedOutline& a,
                             const outline_normalize::NormalizedOutline& b) {
  ASSERT_EQ(a.groups.size(), b.groups.size());
  for (size_t g = 0; g < a.groups.size(); ++g) {
    const auto &x = a.groups[g], &y = b.groups[g];
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.element, y.element);
    EXPECT_EQ(x.originX, y.originX);
    EXPECT_EQ(x.originY, y.originY);
    EXPECT_EQ(x.step, y.step);
    EXPECT_EQ(x.area, y.area);
    EXPECT_EQ(x.rings, y.rings) << x.name;
  }
  EXPECT_EQ(a.emptyElements, b.emptyElements);
  ASSERT_EQ(a.lines.size(), b.lines.size());
}

// The unions (one per cluster of overlapping contours of an element) may run
// in any order and on several threads: the groups, their names and the empty
// elements come out as from one union after the other.
TEST(Normalize, UnionsInAnyOrderGiveTheSameResult) {
  Outline outline;
  outline.elements = {{"a", FillRule::NonZero}, {"cancelled", FillRule::EvenOdd}, {"c", FillRule::EvenOdd}};
  outline.contours = {Square(0, 0, 10), Square(5, 5, 10), Square(40, 0, 3), Square(0, 0, 4), Square(0, 0, 4),
                      Square(0, 0, 10), Square(2, 2, 6), Square(4, 4, 2), Square(30, 30, 5), Square(-20, 0, 1)};
  const int32_t elementOf[] = {0, 0, 0, 1, 1, 2, 2, 2, 2, 2};
  for (size_t c = 0; c < outline.contours.size(); ++c) outline.contours[c].element = elementOf[c];
  const auto serial = outline_normalize::Normalize(outline);
  ASSERT_EQ(serial.groups.size(), 6u);
  EXPECT_EQ(serial.emptyElements, std::vector<int32_t>{1});

  // Every batch of work items run through forEach: among them the unions.
  std::vector<size_t> batches;
  const auto reversed = outline_normalize::Normalize(outline, [&](size_t count, const std::function<void(size_t)>& work) {
    batches.push_back(count);
    for (size_t i = count; i-- > 0;) work(i);
  });
  EXPECT_NE(std::find(batches.begin(), batches.end(), 6u), batches.end());  // a: 2 clusters, cancelled: 1, c: 3
  ExpectSameNormalization(serial, reversed);
  const auto threaded = outline_normalize::Normalize(outline, [](size_t count, const std::function<void(size_t)>& work) {
    outlinemesh::cli::ParallelFor(count, 4, work);
  });
  ExpectSameNormalization(serial, threaded);
}

// A point that is not a finite number stops the normalization, naming the
// first such point in contour order however the contours are searched: open
// contours count too, and a later contour's fault never hides an earlier one,
// whether the contours share an element or each has its own (searched apart).
TEST(Normalize, NamesTheFirstPointThatIsNotFinite) {
  const double nan = std::nan(""), inf = INFINITY;
  struct Case {
    size_t contour, point;
    double x, y;
    const char* message;
  };
  const Case cases[] = {
      {0, 0, nan, 0, "contour 0 point 0 is not a finite number"},
      {2, 3, 0, -inf, "contour 2 point 3 is not a finite number"},
      {1, 1, inf, nan, "contour 1 point 1 is not a finite number"},
  };
  auto reversed = [](size_t count, const std::function<void(size_t)>& work) {
    for (size_t i = count; i-- > 0;) work(i);
  };
  for (const bool ownElements : {false, true}) {
    for (const Case& fault : cases) {
      Outline outline = OneElement({Square(0, 0, 1), Square(5, 0, 1), Square(9, 0, 1)}, FillRule::NonZero);
      if (ownElements) {
        outline.elements = {{"a", FillRule::NonZero}, {"b", FillRule::NonZero}, {"c", FillRule::NonZero}};
        for (int32_t c = 0; c < 3; ++c) outline.contours[c].element = c;
      }
      outline.contours[1].closed = false;
      outline.contours[fault.contour].points[fault.point] = Point{fault.x, fault.y};
      // A later fault of the last contour, found first by a reversed search.
      outline.contours[2].points[3].y = nan;
      for (const bool inReverse : {false, true}) {
        try {
          inReverse ? outline_normalize::Normalize(outline, reversed) : outline_normalize::Normalize(outline);
          ADD_FAILURE() << fault.message << ": no error";
        } catch (const std::invalid_argument& error) {
          EXPECT_STREQ(error.what(), fault.message)
              << (inReverse ? "reversed" : "in order") << (ownElements ? ", own elements" : "");
        }
      }
    }
  }
}

// Far from the origin float32 has steps of 1.5e-5 near x = 130; the grid
// around each group's own origin keeps points 1e-6 apart distinct.
TEST(Normalize, GroupsKeepPrecisionFarFromTheOrigin) {
  const double x = 130.78, y = 47.1;
  Contour sliver;
  sliver.points = {{x, y}, {x + 1e-5, y}, {x + 1e-5, y + 0.01}, {x, y + 0.01}};
  const auto clean = outline_normalize::Normalize(OneElement({sliver}, FillRule::NonZero));
  ASSERT_EQ(clean.groups.size(), 1u);
  EXPECT_NEAR(clean.groups[0].area, 1e-7, 1e-10);  // the grid step is 1.2e-9
  const auto local = outline_normalize::LocalRing(clean.groups[0], clean.groups[0].rings[0]);
  std::set<std::pair<float, float>> distinct;
  for (auto p : local) distinct.insert({p.x, p.y});
  EXPECT_EQ(distinct.size(), 4u);
  for (auto p : local) {
    // Moved back in double, each point lands within a grid step of its input.
    const double wx = clean.groups[0].originX + p.x, wy = clean.groups[0].originY + p.y;
    const bool near = std::any_of(sliver.points.begin(), sliver.points.end(), [&](Point q) {
      return std::abs(q.x - wx) <= clean.groups[0].step && std::abs(q.y - wy) <= clean.groups[0].step;
    });
    EXPECT_TRUE(near) << wx << ", " << wy;
  }
}

TEST(Normalize, TouchingVerticesAreResolved) {
  Contour onEdge;  // a hole whose corner touches the outer ring's bottom side
  onEdge.points = {{5, 0}, {6, 5}, {4, 5}};
  Contour onCorner;  // a hole whose corner is the outer ring's corner
  onCorner.points = {{0, 0}, {6, 5}, {4, 5}};
  Contour pinched;  // one ring through (5, 5) twice
  pinched.points = {{0, 0}, {5, 5}, {10, 0}, {10, 10}, {5, 5}, {0, 10}};
  for (const Contour& hole : {onEdge, onCorner}) {
    const auto clean = outline_normalize::Normalize(OneElement({Square(0, 0, 10), hole}, FillRule::EvenOdd));
    ASSERT_EQ(clean.groups.size(), 1u);
    ExpectClean(clean.groups[0]);
    EXPECT_NEAR(clean.groups[0].area, 95, 1e-4);
  }
  const auto clean = outline_normalize::Normalize(OneElement({pinched}, FillRule::EvenOdd));
  for (const auto& group : clean.groups) ExpectClean(group);
  EXPECT_NEAR(TotalArea(clean), 50, 1e-4);
}

// Whether two edges of `rings` cross or overlap anywhere but at an end they share.
bool AnyEdgesMeet(const std::vector<GridRing>& rings) {
  std::vector<std::pair<GridPoint, GridPoint>> edges;
  for (const GridRing& ring : rings) {
    for (size_t i = 0; i < ring.size(); ++i) edges.push_back({ring[i], ring[(i + 1) % ring.size()]});
  }
  auto cross = [](GridPoint a, GridPoint b, GridPoint c) {
    return (int64_t{b.x} - a.x) * (int64_t{c.y} - a.y) - (int64_t{b.y} - a.y) * (int64_t{c.x} - a.x);
  };
  for (size_t i = 0; i < edges.size(); ++i) {
    for (size_t j = i + 1; j < edges.size(); ++j) {
      const auto [a, b] = edges[i];
      const auto [c, d] = edges[j];
      const int64_t s1 = cross(a, b, c), s2 = cross(a, b, d), s3 = cross(c, d, a), s4 = cross(c, d, b);
      if (s1 == 0 && s2 == 0) {  // on one line: meeting where they overlap
        auto along = [&](GridPoint p) { return a.x != b.x ? p.x : p.y; };
        const auto [lo1, hi1] = std::minmax({along(a), along(b)});  // by value: along() makes temporaries
        const auto [lo2, hi2] = std::minmax({along(c), along(d)});
        if (std::min(hi1, hi2) > std::max(lo1, lo2)) return true;
        continue;
      }
      if (((s1 > 0 && s2 < 0) || (s1 < 0 && s2 > 0)) && ((s3 > 0 && s4 < 0) || (s3 < 0 && s4 > 0))) return true;
    }
  }
  return false;
}

// A hole that shares a whole side with its outer ring, the two edges running
// opposite ways (as the union leaves them on degenerate input): the two
// edges go, the hole becomes a dent of the outer ring, and every point
// occurs once with the covered area unchanged.
TEST(Normalize, RingsSharingASideBecomeOne) {
  std::vector<GridRing> rings{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{0, 0}, {0, 10}, {5, 5}}};
  outline_normalize::ResolveTouchingVertices(rings);
  outline_normalize::ChordTouchingPoints(rings, 64);
  outline_normalize::CleanGroup group;
  group.rings = rings;
  ExpectClean(group);
  EXPECT_FALSE(AnyEdgesMeet(rings));
  double doubleArea = 0;
  for (const GridRing& ring : rings) doubleArea += outline_normalize::DoubleArea(ring);
  EXPECT_EQ(doubleArea, 2 * (100 - 25));
}

// An outer ring whose top side has `dents` notches, each tip touching the top
// side of a hole at a vertex the two rings share: a row of points the corner
// cuts left, each to be taken by a chord.
std::vector<GridRing> DentsOnAHole(int dents) {
  constexpr int32_t kPitch = 100, kHalfWidth = 10, kTop = 200, kTip = 100;
  const int32_t width = kPitch * (dents + 1);
  GridRing outer{{0, 0}, {width, 0}, {width, kTop}};
  for (int i = dents; i >= 1; --i) {
    const int32_t x = kPitch * i;
    outer.insert(outer.end(), {{x + kHalfWidth, kTop}, {x, kTip}, {x - kHalfWidth, kTop}});
  }
  outer.push_back({0, kTop});
  GridRing hole{{kPitch / 2, kTip}};  // clockwise: along the top to the right, then back along the bottom
  for (int i = 1; i <= dents; ++i) hole.push_back({kPitch * i, kTip});
  hole.insert(hole.end(), {{width - kPitch / 2, kTip}, {width - kPitch / 2, kTip / 2}, {kPitch / 2, kTip / 2}});
  return {outer, hole};
}

// Every touching point of a row of them gets its chord in one go, however
// long the row: none is left shared, the rings cross nowhere, and the area
// moves by no more than a chord's bound at each point.
TEST(Normalize, EveryDentTouchingAHoleGetsAChord) {
  for (int dents : {1, 3, 10000}) {
    std::vector<GridRing> rings = DentsOnAHole(dents);
    double before = 0, after = 0;
    for (const GridRing& ring : rings) before += outline_normalize::DoubleArea(ring);
    EXPECT_EQ(outline_normalize::ChordTouchingPoints(rings, 64), size_t(dents)) << dents << " dents";
    EXPECT_FALSE(outline_normalize::HasSharedPoint(rings)) << dents << " dents";
    if (dents < 100) EXPECT_FALSE(AnyEdgesMeet(rings)) << dents << " dents";  // pairwise: small rows only
    for (const GridRing& ring : rings) after += outline_normalize::DoubleArea(ring);
    EXPECT_GT(after, 0) << dents << " dents";
    EXPECT_LE(std::abs(after - before), 64.0 * dents) << dents << " dents";
  }
}

// A ring of points on a wavy circle, `n` points.
Contour WavyRing(int n, double cx, double cy) {
  Contour ring;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n, r = 100 + 3 * std::sin(a * 400);
    ring.points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return ring;
}

class Pipeline : public ::testing::Test {
 protected:
  outlinemesh::cli::MeshResult Mesh(const Outline& outline, outlinemesh::cli::MeshOptions options = {}) {
    return outlinemesh::cli::MeshOutline(outlinemesh::host::SharedLibrary(), outline, "test", options, times_);
  }
  int64_t FillCalls() {
    const auto entries = times_.Snapshot();
    const auto it = entries.find("BuildInteriorMesh");
    return it == entries.end() ? 0 : it->second.calls;
  }
  outlinemesh::cli::KernelTimes times_;
};

double FilledArea(const outlinemesh::cli::MeshResult& mesh) {
  const auto points = outlinemesh::cli::WorldPositions(mesh);
  double sum = 0;
  for (size_t i = 0; i + 2 < mesh.fillIndices.size(); i += 3) {
    const auto a = points[mesh.fillIndices[i]], b = points[mesh.fillIndices[i + 1]], c = points[mesh.fillIndices[i + 2]];
    sum += std::abs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
  }
  return sum;
}

// A group cut into pieces still makes one conforming mesh: every fill edge
// inside is shared by exactly two triangles, and every edge used once lies
// along an edge of the group's rings (split where a cut meets it, within a
// grid step of it where the cut's crossing point was rounded to the grid),
// together as long as the rings. A T-junction at a cut leaves an
// edge used once in the middle of the group.
TEST_F(Pipeline, GroupCutIntoPiecesIsStitchedWithoutTJunctions) {
  const Outline outline = OneElement({WavyRing(3000, 40, -20), Square(0, -40, 20, false)}, FillRule::NonZero);
  outlinemesh::cli::MeshOptions options;
  options.edges = false;
  options.limits.maxPoints = 500;
  options.threads = 4;  // the pieces filled at once, stitched in order
  const auto mesh = Mesh(outline, options);
  EXPECT_GT(FillCalls(), 6);
  EXPECT_TRUE(mesh.warnings.empty()) << mesh.warnings[0];
  EXPECT_TRUE(mesh.failedGroups.empty());
  ASSERT_EQ(mesh.blocks.size(), 1u);

  const auto clean = outline_normalize::Normalize(outline);
  ASSERT_EQ(clean.groups.size(), 1u);
  EXPECT_NEAR(FilledArea(mesh), clean.groups[0].area, 1e-6 * clean.groups[0].area);
  std::vector<std::pair<outlinemesh::Vec2, outlinemesh::Vec2>> ringEdges;
  double perimeter = 0;
  for (const GridRing& ring : clean.groups[0].rings) {
    const auto local = outline_normalize::LocalRing(clean.groups[0], ring);
    for (size_t i = 0; i < local.size(); ++i) {
      ringEdges.push_back({local[i], local[(i + 1) % local.size()]});
      perimeter += std::hypot(ringEdges.back().second.x - local[i].x, ringEdges.back().second.y - local[i].y);
    }
  }
  auto onRingEdge = [&](outlinemesh::Vec2 a, outlinemesh::Vec2 b) {
    const double step = clean.groups[0].step;
    auto on = [&](outlinemesh::Vec2 p, outlinemesh::Vec2 q, outlinemesh::Vec2 s) {
      const double dx = double(q.x) - p.x, dy = double(q.y) - p.y;
      const double t = std::clamp(((s.x - p.x) * dx + (s.y - p.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
      return std::hypot(p.x + t * dx - s.x, p.y + t * dy - s.y) <= step;
    };
    return std::any_of(ringEdges.begin(), ringEdges.end(), [&](const auto& e) {
      return on(e.first, e.second, a) && on(e.first, e.second, b);
    });
  };
  std::map<std::pair<uint32_t, uint32_t>, int> uses;
  for (size_t i = 0; i < mesh.fillIndices.size(); i += 3) {
    for (int k = 0; k < 3; ++k) {
      const uint32_t a = mesh.fillIndices[i + k], b = mesh.fillIndices[i + (k + 1) % 3];
      uses[{std::min(a, b), std::max(a, b)}] += 1;
    }
  }
  size_t wrong = 0;
  double boundaryLength = 0;
  for (const auto& [edge, count] : uses) {
    const outlinemesh::Vec2 p = mesh.localPositions[edge.first], q = mesh.localPositions[edge.second];
    if (count == 1) {
      wrong += onRingEdge(p, q) ? 0 : 1;
      boundaryLength += std::hypot(double(q.x) - p.x, double(q.y) - p.y);
    } else {
      wrong += count == 2 ? 0 : 1;
    }
  }
  EXPECT_EQ(wrong, 0u);
  EXPECT_NEAR(boundaryLength, perimeter, 1e-6 * perimeter);
}

TEST_F(Pipeline, HundredThousandPointRingFills) {
  const Contour ring = WavyRing(100000, 5000, 3000);
  const auto mesh = Mesh(OneElement({ring}, FillRule::NonZero));
  EXPECT_TRUE(mesh.warnings.empty()) << mesh.warnings[0];
  EXPECT_TRUE(mesh.failedGroups.empty());
  EXPECT_EQ(mesh.groupCount, 1u);
  EXPECT_GT(FillCalls(), 1);
  const double area = std::abs(outline_input::SignedDoubleArea(ring)) / 2;
  EXPECT_NEAR(FilledArea(mesh), area, 1e-6 * area);
  // Points the snap to the grid made collinear are dropped by the union.
  EXPECT_EQ(mesh.edgeIndices.size(), 9u * mesh.outlines.edges.size());
  EXPECT_GT(mesh.outlines.edges.size(), 99000u);
  // Positions come back near the input, not near the local origins.
  const auto points = outlinemesh::cli::WorldPositions(mesh);
  const auto [low, high] = std::minmax_element(points.begin(), points.end(), [](auto a, auto b) { return a.x < b.x; });
  EXPECT_NEAR(low->x, 5000 - 103, 1);
  EXPECT_NEAR(high->x, 5000 + 103, 1);
}

// Two near-identical copies of a ring, 1e-6 apart near x = 130: in float at
// the input's place they collapse onto each other; normalized they are one
// clean group that fills whole.
TEST_F(Pipeline, NearIdenticalCopiesFillOnce) {
  Contour copy = WavyRing(400, 130.78, 40);
  for (Point& p : copy.points) p.x += 1e-6;
  const Contour ring = WavyRing(400, 130.78, 40);
  for (FillRule rule : {FillRule::NonZero, FillRule::EvenOdd}) {
    const auto mesh = Mesh(OneElement({ring, copy}, rule));
    EXPECT_TRUE(mesh.failedGroups.empty()) << mesh.failedGroups[0];
    if (rule == FillRule::NonZero) {
      EXPECT_TRUE(mesh.warnings.empty()) << mesh.warnings[0];
      const double area = std::abs(outline_input::SignedDoubleArea(ring)) / 2;
      EXPECT_NEAR(FilledArea(mesh), area, 1e-4 * area);
    }
  }
}

// Even-odd regions meeting corner to corner like a checkerboard (a frame
// with two overlapping bars across its side, as in an icon): holes touch
// holes at points where neighbouring corners of one ring must both be cut.
TEST_F(Pipeline, RegionsMeetingAtCornersFillWhole) {
  Contour bar = Square(1.5, 2, 5), thin = Square(6, 2, 1);
  for (Contour* c : {&bar, &thin}) {
    for (Point& p : c->points) p.y = p.y == 7 || p.y == 3 ? 14 : p.y;  // stretch to y 2 .. 14
  }
  const Outline outline = OneElement({Square(0, 0, 16), Square(2, 3, 10, false), bar, thin}, FillRule::EvenOdd);
  const auto clean = outline_normalize::Normalize(outline);
  for (const auto& group : clean.groups) ExpectClean(group);
  const auto mesh = Mesh(outline);
  EXPECT_TRUE(mesh.warnings.empty()) << mesh.warnings[0];
  EXPECT_NEAR(FilledArea(mesh), TotalArea(clean), 1e-6 * TotalArea(clean));
}

// A path that closes a few grid steps short of its start (as drawing
// programs save a shape whose last curve misses the first point by 1e-5):
// its last edge crosses its first one there, and the union pinches off a
// loop of a cell or two at the crossing. That loop cannot have its corner
// cut; it goes, and the shape fills whole. Left in, it shared a point with
// the outer ring and the fill covered only the shape's holes.
TEST_F(Pipeline, PathClosingShortOfItsStartFillsWhole) {
  // 10 units across: grid step 2^-19 (1.9e-6). The start is (5, 10); the
  // first edge leaves it to the left, sloping down; the last edge arrives
  // steeply from below right at a point `gap` to the left of the start.
  struct Case {
    const char* name;
    double gap;
    bool withHole;
  };
  // At 2.6 and 3.4 steps short the loop is too small to cut; at 5 steps
  // its corner is cut as any touching corner is.
  for (const Case& c : std::vector<Case>{{"5e-6 short, with a hole", 5e-6, true},
                                         {"6.5e-6 short", 6.5e-6, false},
                                         {"1e-5 short, with a hole", 1e-5, true}}) {
    Contour shape;
    shape.points = {{5, 10}, {0, 9}, {0, 0}, {10, 0}, {10, 9}, {6, 5}, {5 - c.gap, 10}};
    std::vector<Contour> contours{shape};
    if (c.withHole) contours.push_back(Square(2, 2, 2, false));
    const Outline outline = OneElement(contours, FillRule::NonZero);
    const auto clean = outline_normalize::Normalize(outline);
    ASSERT_EQ(clean.groups.size(), 1u) << c.name;
    ExpectClean(clean.groups[0]);
    const double area = std::abs(outline_input::SignedDoubleArea(shape)) / 2 - (c.withHole ? 4 : 0);
    EXPECT_NEAR(clean.groups[0].area, area, 1e-6 * area) << c.name;
    const auto mesh = Mesh(outline);
    EXPECT_TRUE(mesh.warnings.empty()) << c.name << ": " << mesh.warnings[0];
    EXPECT_NEAR(FilledArea(mesh), area, 1e-6 * area) << c.name;
  }
}

// Merging two elements wound opposite ways covers both: each is normalized
// (outer rings counter-clockwise) before the merge adds up windings, so the
// overlap does not cancel.
TEST_F(Pipeline, MergeOfOppositeElementsCoversBoth) {
  Outline outline;
  outline.elements = {{"a", FillRule::NonZero}, {"b", FillRule::NonZero}};
  outline.contours = {Square(0, 0, 10), Square(5, 5, 10, false)};
  outline.contours[1].element = 1;
  outlinemesh::cli::MeshOptions options;
  options.clip = true;
  const auto mesh = Mesh(outline, options);
  EXPECT_TRUE(mesh.warnings.empty()) << mesh.warnings[0];
  EXPECT_EQ(mesh.groupCount, 1u);
  EXPECT_NEAR(FilledArea(mesh), 175, 1e-3);
}

// A sliver 1e-5 wide near 130.78 E, narrower than a float step there
// (1.5e-5), collapses in float at its place. Filled around its group's own
// origin it covers its area, up to the snap to a grid of 1.8e-7 (1.5 / 2^23)
// on its sides, and its vertices come back near their input points.
TEST_F(Pipeline, SliverFarFromTheOriginFills) {
  Contour sliver;
  sliver.points = {{130.78, 42.0}, {130.78 + 1e-5, 42.0}, {130.78 + 1e-5, 43.0}, {130.78, 43.5}};
  const double area = std::abs(outline_input::SignedDoubleArea(sliver)) / 2;
  const auto mesh = Mesh(OneElement({sliver}, FillRule::NonZero));
  EXPECT_TRUE(mesh.warnings.empty()) << mesh.warnings[0];
  EXPECT_NEAR(FilledArea(mesh), area, 2e-2 * area);
  const auto points = outlinemesh::cli::WorldPositions(mesh);
  for (uint32_t index : mesh.fillIndices) {
    EXPECT_TRUE(std::abs(points[index].x - 130.78) < 1e-7 || std::abs(points[index].x - 130.78001) < 1e-7)
        << points[index].x;
  }
}

// Under a memory cap that a square's fill call fits and no piece of a
// pentagon can (every call needs its fixed megabyte), the pentagon's group
// fails by name and the two squares are filled.
TEST_F(Pipeline, FailingGroupLeavesTheOthers) {
  Contour pentagon;
  for (int i = 0; i < 5; ++i) pentagon.points.push_back({2.5 + 0.5 * std::cos(1.2566 * i), 0.5 + 0.5 * std::sin(1.2566 * i)});
  const Outline outline = OneElement({Square(0, 0, 1), pentagon, Square(4, 0, 1)}, FillRule::EvenOdd);
  outlinemesh::cli::MeshOptions options;
  options.edges = false;
  options.limits.maxBytes = outlinemesh::cli::EstimateFill({{0, 0}, {1, 0}, {1, 1}, {0, 1}}).bytes;
  const auto mesh = Mesh(outline, options);
  ASSERT_EQ(mesh.failedGroups.size(), 1u);
  EXPECT_NE(mesh.failedGroups[0].find("shape part "), std::string::npos) << mesh.failedGroups[0];
  EXPECT_NE(mesh.failedGroups[0].find(" of 3: a piece of it needs about"), std::string::npos) << mesh.failedGroups[0];
  EXPECT_EQ(mesh.fillIndices.size(), 2u * 2 * 3);
  EXPECT_NEAR(FilledArea(mesh), 2.0, 1e-9);
  EXPECT_EQ(mesh.groupCount, 3u);
  ASSERT_EQ(mesh.blocks.size(), 2u);
}

Contour Ring(std::vector<Point> points) {
  Contour c;
  c.points = std::move(points);
  return c;
}

// A regular n-gon of radius r around (cx, cy) with a vertex at angle 0.
Contour Polygon(int n, double cx, double cy, double r, bool counterClockwise = true) {
  Contour c;
  for (int i = 0; i < n; ++i) c.points.push_back({cx + r * std::cos(2 * M_PI * i / n), cy + r * std::sin(2 * M_PI * i / n)});
  if (!counterClockwise) std::reverse(c.points.begin(), c.points.end());
  return c;
}

// Touching points where no corner of a ring can be cut: the cut triangle
// would hold another point, the corner is not convex, the other ring's edges
// run inside it, or its sides part by less than a step for 64 steps. Each
// group comes out with every point once, its area within a few grid cells of
// the outline's, and the fill covers exactly that area, without a warning.
TEST_F(Pipeline, TouchingPointsNoCornerCutResolvesFillWhole) {
  struct Case {
    const char* name;
    std::vector<Contour> contours;
    double area;       // of the input, by the even-odd rule
    double tolerance;  // what the snap to the grid and the chords may change
  };
  const double h = 3e6;  // a square 6e6 across: grid step 1
  const double tiny = 1.0 / 512;
  // Twice the area of a regular n-gon of radius r.
  auto polygonArea = [](int n, double r) { return n * r * r * std::sin(2 * M_PI / n) / 2; };
  const std::vector<Case> cases{
      {"hole tip on the outer side, its own dent a step from the tip",
       {Square(-h, -h, 2 * h), Ring({{0, -h}, {2, -h + 6}, {1, -h + 1}, {6, -h + 2}})},
       4 * h * h - 8, 8},
      {"the outer ring's dent touching a hole's side",
       {Ring({{0, 0}, {4, 0}, {5, 3}, {6, 0}, {10, 0}, {10, 10}, {0, 10}}), Square(2, 3, 6, false)},
       100 - 3 - 36, 1e-9},
      {"a flat loop of five cells on a nearly straight side",
       {Ring({{-h, -h}, {h, -h}, {h, 0.72 * h}, {0, h}, {4, h + 1}, {-6, h + 1}, {0, h}, {-h, 0.56 * h}})},
       2 * h * 2 * h - h * 0.28 * h / 2 - h * 0.44 * h / 2 + 5, 64},
      {"two thin spikes of one ring tip to tip",
       {Ring({{5, 5}, {10, 5 - tiny}, {10, 5 + tiny}, {5, 5}, {0, 5 + tiny}, {0, 5 - tiny}})},
       10 * tiny, 1e-9},
      {"hole tip in the outer ring's corner, its own dent a step from the tip",
       {Ring({{-h, -h}, {h, -h}, {-h, h}}), Ring({{-h, -h}, {2 - h, 6 - h}, {1 - h, 1 - h}, {6 - h, 2 - h}})},
       2 * h * h - 8, 8},
  };
  for (const Case& c : cases) {
    const Outline outline = OneElement(c.contours, FillRule::EvenOdd);
    const auto clean = outline_normalize::Normalize(outline);
    ASSERT_FALSE(clean.groups.empty()) << c.name;
    for (const auto& group : clean.groups) {
      ExpectClean(group);
      EXPECT_FALSE(AnyEdgesMeet(group.rings)) << c.name;
    }
    EXPECT_NEAR(TotalArea(clean), c.area, c.tolerance) << c.name;
    const auto mesh = Mesh(outline);
    EXPECT_TRUE(mesh.warnings.empty()) << c.name << ": " << mesh.warnings[0];
    EXPECT_NEAR(FilledArea(mesh), TotalArea(clean), 1e-6 * TotalArea(clean)) << c.name;
  }
}

// A theme icon's mark from (1, 13) back to itself.
Outline Mark(const char* controls) {
  return outline_input::ReadSvgString(std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 22 22">)") +
                                      "<path d=\"M 1 13 C " + controls + " 1 13 z\"/></svg>");
}

// The element's grid step: the power of two that keeps its box within 2^22
// steps of its middle.
double ElementStep(const Outline& outline) {
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (const Contour& c : outline.contours) {
    for (Point p : c.points) minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  int exponent = 0;
  std::frexp(std::max(maxX - minX, maxY - minY) / 2 / (1 << 22), &exponent);
  return std::ldexp(1.0, exponent);
}

// The area that the element's fill rule covers once its points are snapped
// to the element's grid: a union of the snapped contours on a grid 2^12
// times finer, so that the union's own rounding of its crossing points
// changes next to nothing.
double SnappedUnionArea(const Outline& outline) {
  const double step = ElementStep(outline), fine = 4096;
  ClipperLib::Paths paths;
  for (const Contour& c : outline.contours) {
    ClipperLib::Path path;
    for (Point p : c.points) path.emplace_back(std::llround(p.x / step) * 4096, std::llround(p.y / step) * 4096);
    paths.push_back(path);
  }
  const auto rule = outline.elements[0].fillRule == FillRule::NonZero ? ClipperLib::pftNonZero : ClipperLib::pftEvenOdd;
  ClipperLib::Clipper clipper;
  clipper.AddPaths(paths, ClipperLib::ptSubject, true);
  ClipperLib::Paths united;
  clipper.Execute(ClipperLib::ctUnion, united, rule, rule);
  double area = 0;
  for (const auto& path : united) area += ClipperLib::Area(path);
  return area / fine / fine * step * step;
}

// Outlines whose union leaves edges that cross within a grid step: the
// clipper rounds the points where nearly coincident edges cross to the
// grid, and the edges next to a rounded point then cross another edge
// again. Each group comes out with no two edges meeting and every point
// once, and the fill covers exactly its area, without a warning. Its area
// is that of the snapped contours' union up to the two roundings (the
// union's crossing points, then the snap of the edges through them), each
// of which moves an edge by at most 0.71 steps: at most 1.42 steps times
// the contours' length. On these slivers, thinner than a step for most of
// their length, that is all that can be said.
TEST_F(Pipeline, EdgesCrossingAfterTheUnionFillWhole) {
  Contour nearVertex;  // an edge 0.005 steps from a vertex
  nearVertex.points = {{-256, -256}, {-1, -1}, {13055, 0}, {128, -1}, {-1, 511}, {-21504, 199}, {0, 7680}, {7680, 0}};
  Contour spikes;  // long spikes out and back, nearly along one another
  spikes.points = {{-2, -1}, {255, -11333}, {3, 15}, {-2, -12429}, {21654, -7586}, {-2, 0}, {-1, 1025}, {2, 12562}};
  const std::vector<std::pair<const char*, Outline>> cases{
      {"a theme icon's mark whose way out and way back nearly coincide", Mark("0.33333333 19 0.66666667 16")},
      {"a curve out and back almost along a sloping line", Mark("6.3130052352 17.8741 2.035 13.9495000624")},
      {"an edge 0.005 steps from a vertex", OneElement({nearVertex}, FillRule::EvenOdd)},
      {"spikes out and back along one another, nonzero", OneElement({spikes}, FillRule::NonZero)},
  };
  for (const auto& [name, outline] : cases) {
    const auto clean = outline_normalize::Normalize(outline);
    ASSERT_FALSE(clean.groups.empty()) << name;
    for (const auto& group : clean.groups) {
      ExpectClean(group);
      EXPECT_FALSE(AnyEdgesMeet(group.rings)) << name;
      EXPECT_FALSE(outline_normalize::HasCrossingEdges(group.rings)) << name;
    }
    double length = 0;
    for (const Contour& c : outline.contours) {
      for (size_t i = 0; i < c.points.size(); ++i) {
        const Point a = c.points[i], b = c.points[(i + 1) % c.points.size()];
        length += std::hypot(b.x - a.x, b.y - a.y);
      }
    }
    EXPECT_NEAR(TotalArea(clean), SnappedUnionArea(outline), 1.42 * ElementStep(outline) * length) << name;
    const auto mesh = Mesh(outline);
    EXPECT_TRUE(mesh.warnings.empty()) << name << ": " << mesh.warnings[0];
    EXPECT_NEAR(FilledArea(mesh), TotalArea(clean), 1e-6 * TotalArea(clean)) << name;
  }
}
// A group whose fill comes out wrong is named with both areas. Here a point
// stays shared where no chord is clear even on the finest grid (a ring
// pinched between long, nearly collinear spikes), and the fill loses most
// of that group.
TEST_F(Pipeline, WrongFillAreaIsNamed) {
  Contour pinched;
  pinched.points = {{0, 3}, {127, -1}, {-9, 1}, {5298, -137}, {-25360, 100}, {-16768, -4}, {0, 1}, {-189, 32}, {0, -25809}};
  const Outline outline = OneElement({pinched}, FillRule::EvenOdd);
  const auto clean = outline_normalize::Normalize(outline);
  ASSERT_EQ(clean.groups.size(), 3u);
  const auto mesh = Mesh(outline);
  ASSERT_EQ(mesh.warnings.size(), 1u);
  const auto& group = clean.groups[1];
  EXPECT_TRUE(outline_normalize::HasSharedPoint(group.rings));
  EXPECT_EQ(mesh.warnings[0].rfind("shape part 2 of 3: the fill covers an area of ", 0), 0u) << mesh.warnings[0];
  char outlineArea[60];
  std::snprintf(outlineArea, sizeof outlineArea, ", its outline %.9g", group.area);
  EXPECT_NE(mesh.warnings[0].find(outlineArea), std::string::npos) << mesh.warnings[0];
  EXPECT_LT(FilledArea(mesh), TotalArea(clean) - 0.5 * group.area);

  // A mark whose halves lie a little apart crosses nothing and fills whole, silently.
  const Outline apart = Mark("0.3 19 0.7 16");
  const auto whole = Mesh(apart);
  EXPECT_TRUE(whole.warnings.empty()) << whole.warnings[0];
  EXPECT_NEAR(FilledArea(whole), TotalArea(outline_normalize::Normalize(apart)), 1e-6 * FilledArea(whole));
}

}  // namespace

// A sanitizer's shadow memory faults in beside every page the fill touches.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kShadowMemory = true;
#elif defined(__has_feature)
constexpr bool kShadowMemory = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kShadowMemory = false;
#endif

// The memory cap's estimate bounds what one fill call really makes
// resident, measured as the calling thread's page faults across the call
// with the host's block reuse off, so that every large scratch array is
// mapped and faulted in afresh: rings whose points all lie on the hull, wavy
// rings, and stars.
TEST(FillEstimate, BoundsTheMemoryAFillCallMakesResident) {
  namespace host = outlinemesh::host;
  if (host::platform::ThreadPageFaults() < 0) GTEST_SKIP() << "this system does not count a thread's page faults";
  if (kShadowMemory) GTEST_SKIP() << "the sanitizer's shadow memory is counted with the fill's";
  const host::BlockCacheSettings kept = host::GetBlockCacheSettings();
  host::BlockCacheSettings off = kept;
  off.maxEntries = 0;
  host::SetBlockCacheSettings(off);
  enum class Ring { kOnHull, kWavy, kStar };
  for (int n : {250, 1000, 4000, 7000}) {
    for (Ring ring : {Ring::kOnHull, Ring::kWavy, Ring::kStar}) {
      SCOPED_TRACE(std::to_string(n) + " points, ring " + std::to_string(int(ring)));
      std::vector<outlinemesh::Vec2> points;
      if (ring == Ring::kWavy) {
        for (const auto& p : WavyRing(n, 0, 0).points) points.push_back({float(p.x), float(p.y)});
      } else {
        for (int i = 0; i < n; ++i) {
          const double a = 2 * M_PI * i / n, r = ring == Ring::kStar && i % 2 ? 30 + i % 7 : 100;
          points.push_back({float(r * std::cos(a)), float(r * std::sin(a))});
        }
      }
      const auto vertices = host::OutlineVertices(points);
      const auto edges = host::LoopEdges({n});
      const int64_t before = host::platform::ThreadPageFaults();
      const auto mesh = host::BuildInteriorMesh(host::SharedLibrary(), vertices, {}, edges);
      const int64_t resident = (host::platform::ThreadPageFaults() - before) * host::platform::BytesPerPageFault();
      ASSERT_EQ(mesh.interiorIndexCount, 3 * (n - 2));
      EXPECT_LE(resident, outlinemesh::cli::EstimateFill(points).bytes);
    }
  }
  host::SetBlockCacheSettings(kept);
}
