// Properties of the interior fill on outlines nobody tuned the code to:
// seeded random simple polygons (star-shaped ones and random point sets
// untangled by 2-opt), polygons with holes, combs and spirals, and
// near-degenerate input (points repeated at one place, collinear runs,
// contours that nearly touch), from 3 to several thousand vertices. Every
// fill must pass the checks of tests/interior_fill_checks.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "host/test_controls.h"
#include "tests/interior_fill_checks.h"
#include "tests/interior_fill_inputs.h"

namespace outlinemesh {
namespace {

using fill_checks::FillCheck;
using fill_checks::FillInput;
using namespace fill_inputs;

// A comb: a straight back along y = 0 and `teeth` teeth of width 1 with gaps
// of width 1, tooth tips at random heights. Every point has integer
// coordinates, so the back and the gaps' floors are exactly collinear runs.
std::vector<Vec2> Comb(std::mt19937& random, int teeth) {
  std::uniform_int_distribution<int> height(3, 12);
  std::vector<Vec2> points = {At(0, 0), At(2.0 * teeth - 1, 0)};
  for (int t = teeth - 1; t >= 0; --t) {
    const double right = 2.0 * t + 1;
    const double tip = height(random);
    points.push_back(At(right, tip));
    points.push_back(At(right - 1, tip));
    if (t > 0) {
      points.push_back(At(right - 1, 1));
      points.push_back(At(right - 2, 1));
    }
  }
  return points;
}

// A band wound `turns` times around the origin: the outer side goes out
// along r = 1 + a * angle, the inner side comes back at a fixed width.
std::vector<Vec2> Spiral(int pointsPerTurn, double turns, double scale) {
  const int n = static_cast<int>(pointsPerTurn * turns);
  std::vector<Vec2> points;
  for (int i = 0; i <= n; ++i) {
    const double angle = 2 * M_PI * i / pointsPerTurn;
    const double r = 1 + angle;
    points.push_back(At(scale * r * std::cos(angle), scale * r * std::sin(angle)));
  }
  for (int i = n; i >= 0; --i) {
    const double angle = 2 * M_PI * i / pointsPerTurn;
    const double r = 1 + angle + 3.5;
    points.push_back(At(scale * r * std::cos(angle), scale * r * std::sin(angle)));
  }
  return points;
}

// Points evenly spaced along the segment from a to b, a included, b not.
void AppendRun(std::vector<Vec2>* points, Vec2 a, Vec2 b, int count) {
  for (int i = 0; i < count; ++i) {
    const double t = double(i) / count;
    points->push_back(At(a.x + (double(b.x) - a.x) * t, a.y + (double(b.y) - a.y) * t));
  }
}

struct NamedInput {
  std::string name;
  FillInput input;
};

void ExpectFills(const std::vector<NamedInput>& inputs) {
  for (const NamedInput& named : inputs) {
    SCOPED_TRACE(named.name + " (" + std::to_string(named.input.points.size()) + " points)");
    const FillCheck check = fill_checks::CheckFill(host::SharedLibrary(), named.input);
    EXPECT_TRUE(check.passed) << check.failure;
    EXPECT_GT(check.triangles, 0);
  }
}

class InteriorMeshProperties : public ::testing::Test {
 protected:
  void SetUp() override {
    host::test_controls::ResetAllocationErrors();
    blocksBefore_ = host::Allocations().liveBlocks;
  }
  void TearDown() override {
    EXPECT_EQ(host::Allocations().liveBlocks, blocksBefore_) << "host memory leaked";
    EXPECT_TRUE(host::Allocations().errors.empty());
  }
  int64_t blocksBefore_ = 0;
};

TEST_F(InteriorMeshProperties, RandomStarPolygons) {
  std::mt19937 random(7001);
  std::vector<NamedInput> inputs;
  for (int n : {3, 4, 5, 7, 10, 16, 31, 64, 100, 250, 600, 1500, 4000}) {
    for (int round = 0; round < (n < 100 ? 12 : (n < 1000 ? 3 : 1)); ++round) {
      // Radii from a thin ring to a spiky star, centres off the origin.
      const double rMin = round % 3 == 0 ? 90 : (round % 3 == 1 ? 40 : 5);
      inputs.push_back({"star " + std::to_string(n) + "/" + std::to_string(round),
                        fill_checks::FromLoops(StarPolygon(random, n, 300 * round, -17, rMin, 100), {n})});
    }
  }
  ExpectFills(inputs);
}

TEST_F(InteriorMeshProperties, RandomTwoOptPolygons) {
  // On a fine grid the points are in general position; on a coarse one
  // many triples are exactly collinear and many quadruples cocircular, at
  // several scales and far from the origin.
  std::mt19937 random(7002);
  std::vector<NamedInput> inputs;
  for (int n : {3, 4, 6, 9, 15, 25, 40, 80, 150}) {
    for (int round = 0; round < (n < 50 ? 10 : 3); ++round) {
      std::vector<Vec2> points = TwoOptPolygon(random, n, 1 << 22, 1.0 / 4096, n < 40 ? -10 : -500);
      ASSERT_FALSE(points.empty()) << "2-opt did not untangle " << n << " points";
      inputs.push_back({"2-opt " + std::to_string(n) + "/" + std::to_string(round),
                        fill_checks::FromLoops(std::move(points), {n})});
    }
  }
  for (int round = 0; round < 600; ++round) {
    const int cells = 4 + static_cast<int>(random() % 20);
    const int n = std::min(4 + static_cast<int>(random() % 40), cells * cells / 2);
    const double step = round % 3 == 0 ? 1 : (round % 3 == 1 ? 0.1 : 1.0 / 1024);
    const double offset = round % 7 == 0 ? 1000 : 0;
    std::vector<Vec2> points = TwoOptPolygon(random, n, cells, step, offset);
    if (points.empty()) continue;  // rare: 2-opt went round in circles
    inputs.push_back({"grid 2-opt " + std::to_string(n) + " on " + std::to_string(cells) + "/" +
                          std::to_string(round),
                      fill_checks::FromLoops(std::move(points), {n})});
  }
  // The same on grids of a few float steps far from the origin (1e6 in
  // steps of 1/16 or of 1/32 and 1.6e7 in steps of 1, every step one or two
  // float spacings): untangled on the integer grid, then moved; an input
  // that the move made ill-formed is skipped.
  const double placements[][2] = {{1e6, 0.0625}, {-3e5, 0.03125}, {1.6e7, 1}};
  int farInputs = 0;
  for (int round = 0; round < 600; ++round) {
    const int cells = 4 + static_cast<int>(random() % 16);
    const int n = std::min(4 + static_cast<int>(random() % 40), cells * cells / 2);
    const std::vector<Vec2> grid = TwoOptPolygon(random, n, cells, 1, 0);
    if (grid.empty()) continue;
    const double offset = placements[round % 3][0], step = placements[round % 3][1];
    std::vector<Vec2> points;
    for (const Vec2& v : grid) points.push_back(At(offset + v.x * step, offset + v.y * step));
    FillInput input = fill_checks::FromLoops(std::move(points), {n});
    if (!fill_checks::WellFormed(input)) continue;
    ++farInputs;
    inputs.push_back({"far grid 2-opt " + std::to_string(n) + "/" + std::to_string(round), std::move(input)});
  }
  EXPECT_GE(farInputs, 400);
  EXPECT_GE(inputs.size(), 900u);
  ExpectFills(inputs);
}

TEST_F(InteriorMeshProperties, ExtremeScales) {
  // So small that every float32 side value lies below 2^-53 (or underflows)
  // and so large that the products overflow: the exact signs decide.
  std::mt19937 random(7007);
  std::vector<NamedInput> inputs;
  for (double scale : {1e-38, 1e-30, 1e-12, 1e15, 1e20, 1e36}) {
    for (int n : {5, 60, 300}) {
      inputs.push_back({"star " + std::to_string(n) + " at scale " + std::to_string(scale),
                        fill_checks::FromLoops(StarPolygon(random, n, 0.3 * scale, 0.1 * scale, 0.2 * scale, scale),
                                               {n})});
    }
  }
  ExpectFills(inputs);
}

TEST_F(InteriorMeshProperties, PolygonsWithHoles) {
  std::mt19937 random(7003);
  std::vector<NamedInput> inputs;
  for (int round = 0; round < 12; ++round) {
    const int outer = 20 + 40 * round;
    std::vector<Vec2> points = StarPolygon(random, outer, 0, 0, 85, 100);
    std::vector<int32_t> loops = {outer};
    // Holes on a grid of cells inside the outline's inner radius (60 across),
    // each a small star inside its own cell; every other one clockwise.
    const int cells = 1 + round % 4;
    const double cell = 110.0 / cells;
    for (int i = 0; i < cells; ++i) {
      for (int j = 0; j < cells; ++j) {
        const int n = 3 + static_cast<int>(random() % 30);
        std::vector<Vec2> hole =
            StarPolygon(random, n, -55 + cell * (i + 0.5), -55 + cell * (j + 0.5), 0.1 * cell, 0.45 * cell);
        if ((i + j) % 2 == 1) std::reverse(hole.begin(), hole.end());
        points.insert(points.end(), hole.begin(), hole.end());
        loops.push_back(n);
      }
    }
    // An island inside the first hole when there is room: filled again.
    if (cells == 1) {
      const std::vector<Vec2> island = StarPolygon(random, 9, -55 + cell * 0.5, -55 + cell * 0.5, 1, 0.09 * cell);
      points.insert(points.end(), island.begin(), island.end());
      loops.push_back(9);
    }
    inputs.push_back({"holes " + std::to_string(round), fill_checks::FromLoops(std::move(points), loops)});
  }
  ExpectFills(inputs);
}

TEST_F(InteriorMeshProperties, CombsRectilinearOutlinesAndSpirals) {
  std::mt19937 random(7004);
  std::vector<NamedInput> inputs;
  for (int teeth : {1, 2, 5, 20, 100, 500}) {
    std::vector<Vec2> comb = Comb(random, teeth);
    const int n = static_cast<int>(comb.size());
    inputs.push_back({"comb " + std::to_string(teeth), fill_checks::FromLoops(std::move(comb), {n})});
  }
  for (int round = 0; round < 300; ++round) {
    std::vector<int32_t> loops;
    std::vector<Vec2> points = RectilinearOutline(random, 2 + round % 30, &loops);
    const float scale = round % 3 == 0 ? 1.0f : (round % 3 == 1 ? 0.001f : 37.0f);
    for (Vec2& point : points) point = Vec2{point.x * scale, point.y * scale};
    inputs.push_back({"rectilinear " + std::to_string(round), fill_checks::FromLoops(std::move(points), loops)});
  }
  for (const auto& [perTurn, turns, scale] :
       std::vector<std::tuple<int, double, double>>{{12, 1.5, 1}, {40, 3, 10}, {100, 5, 0.01}, {300, 8, 1000}}) {
    std::vector<Vec2> spiral = Spiral(perTurn, turns, scale);
    const int n = static_cast<int>(spiral.size());
    inputs.push_back({"spiral " + std::to_string(n), fill_checks::FromLoops(std::move(spiral), {n})});
  }
  ExpectFills(inputs);
}

TEST_F(InteriorMeshProperties, CollinearRuns) {
  std::vector<NamedInput> inputs;
  // Squares and a triangle whose sides carry many exactly or nearly
  // collinear points, at several scales and far from the origin.
  for (const auto& [runLength, scale, offset] : std::vector<std::tuple<int, double, double>>{
           {2, 1, 0}, {10, 1, 0}, {50, 0.001, 0}, {200, 1000, 0}, {30, 1, 10000}, {25, 3.3, -777.7}}) {
    std::vector<Vec2> points;
    const Vec2 corners[4] = {At(offset, offset), At(offset + scale, offset), At(offset + scale, offset + scale),
                             At(offset, offset + scale)};
    for (int k = 0; k < 4; ++k) AppendRun(&points, corners[k], corners[(k + 1) % 4], runLength);
    const int n = static_cast<int>(points.size());
    inputs.push_back({"square run " + std::to_string(runLength) + " scale " + std::to_string(scale) + " at " +
                          std::to_string(offset),
                      fill_checks::FromLoops(std::move(points), {n})});
  }
  {
    // A slanted side: its points lie on the line only up to float rounding.
    std::vector<Vec2> points;
    AppendRun(&points, At(0, 0), At(7.3, 1.9), 300);
    AppendRun(&points, At(7.3, 1.9), At(2.1, 5.7), 300);
    AppendRun(&points, At(2.1, 5.7), At(0, 0), 300);
    inputs.push_back({"slanted runs", fill_checks::FromLoops(std::move(points), {900})});
  }
  {
    // An L shape with collinear runs on every side, its notch included.
    std::vector<Vec2> points;
    const Vec2 l[6] = {At(0, 0), At(4, 0), At(4, 1), At(1, 1), At(1, 4), At(0, 4)};
    for (int k = 0; k < 6; ++k) AppendRun(&points, l[k], l[(k + 1) % 6], 17);
    inputs.push_back({"L runs", fill_checks::FromLoops(std::move(points), {102})});
  }
  ExpectFills(inputs);
}

// Exactly repeated points are outside what the fill is made for (the sweep
// cannot join a point to a zero-length chain segment); they are among the
// bad inputs of interior_mesh_bad_input_test. Here contours come as close as
// a float step without sharing a point.
TEST_F(InteriorMeshProperties, NearlyTouchingContours) {
  std::vector<NamedInput> inputs;
  const float up = std::nextafter(0.0f, 1.0f);  // the smallest float above 0
  // A hole whose lowest vertex lies a float step above the outline's bottom
  // side, once above a vertex of that side and once above its middle.
  for (float lift : {up, std::nextafter(2.0f, 3.0f) - 2.0f, 1e-7f}) {
    inputs.push_back({"hole " + std::to_string(lift) + " above an outline vertex",
                      fill_checks::FromLoops({At(0, 0), At(2, 0), At(4, 0), At(4, 4), At(0, 4), Vec2{2.0f, lift},
                                              At(3, 2), At(1, 2)},
                                             {5, 3})});
    inputs.push_back({"hole " + std::to_string(lift) + " above an outline side",
                      fill_checks::FromLoops({At(0, 0), At(4, 0), At(4, 4), At(0, 4), Vec2{2.0f, lift}, At(3, 2),
                                              At(1, 2)},
                                             {4, 3})});
  }
  // Two squares side by side whose facing corners are a float step apart.
  {
    const float right = std::nextafter(1.0f, 2.0f);
    inputs.push_back({"squares a float step apart",
                      fill_checks::FromLoops({At(0, 0), At(1, 0), At(1, 1), At(0, 1), Vec2{right, 0}, At(2, 0),
                                              At(2, 1), Vec2{right, 1}},
                                             {4, 4})});
  }
  // Contours a small gap apart: a square and one just to its right, and a
  // hole whose side nearly touches the outline, gaps down to a few ulps.
  for (double gap : {1e-2, 1e-4, 1e-6}) {
    inputs.push_back({"squares " + std::to_string(gap) + " apart",
                      fill_checks::FromLoops({At(0, 0), At(1, 0), At(1, 1), At(0, 1), At(1 + gap, 0.2),
                                              At(2, 0.2), At(2, 0.8), At(1 + gap, 0.8)},
                                             {4, 4})});
    inputs.push_back({"hole " + std::to_string(gap) + " from the outline",
                      fill_checks::FromLoops({At(0, 0), At(3, 0), At(3, 3), At(0, 3), At(1, gap), At(1, 2),
                                              At(2, 2), At(2, gap)},
                                             {4, 4})});
  }
  // Nested squares, each a float step inside the last (alternating fill).
  {
    std::vector<Vec2> points;
    std::vector<int32_t> loops;
    for (int k = 0; k < 6; ++k) {
      const float d = std::nextafter(static_cast<float>(k) * 0.125f, 1.0f);
      const float e = 4.0f - d;
      points.insert(points.end(), {Vec2{d, d}, Vec2{e, d}, Vec2{e, e}, Vec2{d, e}});
      loops.push_back(4);
    }
    inputs.push_back({"nested squares", fill_checks::FromLoops(std::move(points), loops)});
  }
  // A star-shaped hole in a square.
  {
    std::mt19937 random(7005);
    std::vector<Vec2> star = StarPolygon(random, 40, 0, 0, 20, 30);
    std::vector<Vec2> points = {At(-50, -50), At(50, -50), At(50, 50), At(-50, 50)};
    points.insert(points.end(), star.begin(), star.end());
    inputs.push_back({"star hole", fill_checks::FromLoops(points, {4, 40})});
  }
  ExpectFills(inputs);
}

TEST_F(InteriorMeshProperties, SizesUpToSeveralThousandVertices) {
  std::mt19937 random(7006);
  std::vector<NamedInput> inputs;
  for (int n : {2000, 5000, 7600}) {
    inputs.push_back({"star " + std::to_string(n), fill_checks::FromLoops(StarPolygon(random, n, 0, 0, 50, 100), {n})});
  }
  {
    // A large outline with 60 holes of 50 points each.
    std::vector<Vec2> points = StarPolygon(random, 2000, 0, 0, 950, 1000);
    std::vector<int32_t> loops = {2000};
    for (int i = 0; i < 10; ++i) {
      for (int j = 0; j < 6; ++j) {
        const std::vector<Vec2> hole = StarPolygon(random, 50, -600 + 130 * i, -400 + 130 * j, 20, 60);
        points.insert(points.end(), hole.begin(), hole.end());
        loops.push_back(50);
      }
    }
    inputs.push_back({"star with 60 holes", fill_checks::FromLoops(std::move(points), loops)});
  }
  ExpectFills(inputs);
}

}  // namespace
}  // namespace outlinemesh
