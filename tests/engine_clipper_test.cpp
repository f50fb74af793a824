// The substitute host's clipper and offsetter, called directly the way the
// library calls them.
#include "host/engine_clipper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

namespace outlinemesh::host {
namespace {

// Handed to each clipper call as its scale; the offsetter gets the same number as a double.
constexpr float kScale = 65536.0f;
// The first number selects the operation and the second the fill rule of the subject paths; the
// table in SettingsSelectOperationAndFillRule shows what the values do.
constexpr ClipperSettings kUnionNonZero{{0, 1, 0, 0, 0}};
// For the clipper the first number is the role, 0 for subject and 1 for clip, and the second says
// that the path is closed.
constexpr ClipperPathParams kClosedSubject{0, 1};
constexpr ClipperPathParams kClosedClip{1, 1};
// The offsetter reads the same struct differently: the first number is the join and the second the
// kind of path end, so 0 in second place is a closed path here.
constexpr ClipperPathParams kMiterClosed{0, 0};

// Input in the form both calls take: all points back to back, with one size and one parameter
// entry per path. A path starts at the sum of the sizes before it. Some tests change `points` or
// `sizes` afterwards to break that agreement on purpose.
struct PathSet {
  std::vector<Vec2f> points;
  std::vector<int32_t> sizes;
  std::vector<ClipperPathParams> params;

  // Returns the set itself so that calls can be chained.
  PathSet& Add(const std::vector<Vec2f>& path, ClipperPathParams p) {
    points.insert(points.end(), path.begin(), path.end());
    sizes.push_back(static_cast<int32_t>(path.size()));
    params.push_back(p);
    return *this;
  }
};

// What came back, copied out of the host arrays before their cleanup.
struct Result {
  std::vector<std::vector<Vec2f>> paths;
  // Filled by Clip alone; a result from Offset has zeros here.
  float record[4];
};

// Starts at the lower left corner and runs counter-clockwise, so its signed area is positive.
std::vector<Vec2f> Square(float x, float y, float side) {
  return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

std::vector<Vec2f> Reversed(std::vector<Vec2f> path) {
  std::reverse(path.begin(), path.end());
  return path;
}

// The library's closed loops: v edges as v + 1 points, the first repeated.
std::vector<Vec2f> Looped(std::vector<Vec2f> path) {
  // The path must not be empty, since its first point is read.
  path.push_back(path.front());
  return path;
}

// An exact comparison without tolerance, under which a NaN equals nothing, itself included.
bool Same(Vec2f a, Vec2f b) { return a.x == b.x && a.y == b.y; }

// The shoelace sum, taken in double so that products of float coordinates lose no digits. For
// Square(0, 0, 2) the four terms are 0, 4, 4 and 0, and half of 8 is 4.
double SignedArea(const std::vector<Vec2f>& path) {
  double twice = 0.0;
  for (size_t i = 0; i < path.size(); ++i) {
    const Vec2f a = path[i];
    // The remainder joins the last point back to the first, as the paths do not repeat their
    // start.
    const Vec2f b = path[(i + 1) % path.size()];
    twice += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
  }
  return twice / 2.0;
}

// Outer boundaries count positive and holes negative, so this is the area covered.
double TotalArea(const Result& result) {
  // For a 4 x 4 square with a 2 x 2 hole the sum is 16 - 4 = 12.
  double area = 0.0;
  for (const auto& path : result.paths) area += SignedArea(path);
  return area;
}

// Checks what the library relies on for every answer, copies the answer out
// and releases it.
Result TakeAnswer(void* points, int32_t pointCount, void* sizes, int32_t pathCount, bool offsetter) {
  Result result{};
  EXPECT_GE(pointCount, 0);
  EXPECT_GE(pathCount, 0);
  // An empty answer must have null pointers and no paths, so the caller has nothing to release.
  if (pointCount == 0) {
    EXPECT_EQ(points, nullptr);
    EXPECT_EQ(sizes, nullptr);
    EXPECT_EQ(pathCount, 0);
  } else {
    EXPECT_NE(points, nullptr);
    EXPECT_NE(sizes, nullptr);
    const auto* p = static_cast<const Vec2f*>(points);
    const auto* s = static_cast<const int32_t*>(sizes);
    // Kept in 64 bits so that adding up wrong sizes cannot overflow before they are compared with
    // the point count.
    int64_t sum = 0;
    for (int32_t k = 0; k < pathCount; ++k) {
      EXPECT_GE(s[k], 3) << "path " << k;
      // The expectations above do not stop the function, so the loop has to end here before it
      // reads beyond the points.
      if (s[k] < 0 || sum + s[k] > pointCount) {
        ADD_FAILURE() << "path sizes run past the point count";
        break;
      }
      std::vector<Vec2f> path(p + sum, p + sum + s[k]);
      // Written as i + 1 < size because size - 1 would wrap around for an empty path.
      for (size_t i = 0; i + 1 < path.size(); ++i) EXPECT_FALSE(Same(path[i], path[i + 1])) << "path " << k;
      // In a path of one point the front is the back, which would be reported as a repeated start.
      if (path.size() > 1) {
        EXPECT_FALSE(Same(path.front(), path.back())) << "path " << k << " repeats its start";
      }
      sum += s[k];
      result.paths.push_back(std::move(path));
    }
    // Catches points that belong to no path in the answer.
    EXPECT_EQ(sum, pointCount);
  }
  if (offsetter) {
    // Called for empty answers too, with two null pointers, so that the offsetter's cleanup is
    // exercised on them. Each kind of answer goes back to its own cleanup function.
    ClipperOffsetCleanup(points, sizes);
  } else if (pointCount > 0) {
    ClipperCleanup(points, sizes);
  }
  return result;
}

// `pointCount` replaces the true number of points when given, which lets a test state a count that
// disagrees with the sizes.
Result Clip(const PathSet& set, bool flag = false, ClipperSettings settings = kUnionNonZero,
            std::optional<int32_t> pointCount = std::nullopt) {
  // The outputs start with values no correct answer has: pointer 1 and count -1. A call that
  // returned without setting them would fail the checks in TakeAnswer.
  void* points = reinterpret_cast<void*>(0x1);
  void* sizes = reinterpret_cast<void*>(0x1);
  int32_t outPointCount = -1;
  int32_t outPathCount = -1;
  float record[4];
  // All bits set is a NaN in each float, so a record the clipper did not write cannot match an
  // expected one.
  std::memset(record, 0xff, sizeof(record));
  ClipperExecute(&points, &outPointCount, &sizes, &outPathCount, set.points.data(),
                 pointCount.value_or(static_cast<int32_t>(set.points.size())), set.sizes.data(),
                 set.params.data(), static_cast<int32_t>(set.sizes.size()), &settings, kScale, flag, record);
  // TakeAnswer releases the arrays, so the result holds copies and can outlive the call. The
  // record lies on this stack frame and is copied separately.
  Result result = TakeAnswer(points, outPointCount, sizes, outPathCount, false);
  std::memcpy(result.record, record, sizeof(record));
  return result;
}

// Only the distance varies between tests; the other numeric arguments are fixed. The last argument
// of TakeAnswer selects the offsetter's cleanup.
Result Offset(const PathSet& set, double distance) {
  void* points = reinterpret_cast<void*>(0x1);
  void* sizes = reinterpret_cast<void*>(0x1);
  int32_t outPointCount = -1;
  int32_t outPathCount = -1;
  ClipperOffsetExecute(&points, &outPointCount, &sizes, &outPathCount, set.points.data(),
                       static_cast<int32_t>(set.points.size()), set.sizes.data(),
                       set.params.data(), static_cast<int32_t>(set.sizes.size()), distance, 2.0, 0.25, 0.0,
                       65536.0, false);
  return TakeAnswer(points, outPointCount, sizes, outPathCount, true);
}

struct Box {
  float minX, minY, maxX, maxY;
};

Box BoundsOf(const Result& result) {
  // Starts inside out, so the first point sets all four sides. lowest() is needed because min() is
  // the smallest positive float. With no paths the box stays inside out.
  Box box{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
          std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()};
  for (const auto& path : result.paths) {
    for (const Vec2f& p : path) {
      box = {std::min(box.minX, p.x), std::min(box.minY, p.y), std::max(box.maxX, p.x), std::max(box.maxY, p.y)};
    }
  }
  return box;
}

bool Contains(const std::vector<Vec2f>& path, Vec2f point) {
  return std::any_of(path.begin(), path.end(), [&](Vec2f p) { return Same(p, point); });
}

// Every test leaves the live result count where it found it.
class EngineClipperTest : public ::testing::Test {
 protected:
  // The count is compared with its value at the start of the test and not with zero, so a leak in
  // one test is not blamed on the next. TearDown also runs after a failed ASSERT.
  void SetUp() override { liveAtStart_ = LiveClipperResults(); }
  void TearDown() override { EXPECT_EQ(LiveClipperResults(), liveAtStart_); }

 private:
  int64_t liveAtStart_ = 0;
};

TEST_F(EngineClipperTest, TwoTrianglesOfASquareUniteIntoOneSquare) {
  PathSet set;
  // Both triangles run counter-clockwise and share the diagonal, which must vanish from the
  // outline.
  set.Add({{0, 0}, {2, 0}, {2, 2}}, kClosedSubject).Add({{0, 0}, {2, 2}, {0, 2}}, kClosedSubject);
  const Result result = Clip(set);
  ASSERT_EQ(result.paths.size(), 1u);
  const auto& square = result.paths[0];
  ASSERT_EQ(square.size(), 4u);
  for (Vec2f corner : Square(0, 0, 2)) EXPECT_TRUE(Contains(square, corner)) << corner.x << "," << corner.y;
  EXPECT_DOUBLE_EQ(SignedArea(square), 4.0);  // outer boundary: positive area
  // Compared as bytes, so a negative zero in the record would fail.
  const float expectedRecord[4] = {0, 0, 2, 2};
  EXPECT_EQ(std::memcmp(result.record, expectedRecord, sizeof(expectedRecord)), 0);
}

TEST_F(EngineClipperTest, OverlappingSquaresUniteIntoOneOutline) {
  PathSet set;
  set.Add(Square(0, 0, 1), kClosedSubject).Add(Square(0.5f, 0.5f, 1), kClosedSubject);
  // No vertex of this outline is touched twice, so the flag must make no difference.
  for (bool flag : {false, true}) {
    const Result result = Clip(set, flag);
    ASSERT_EQ(result.paths.size(), 1u) << "flag " << flag;
    // Three corners of each square survive, and the two crossings of their sides make eight.
    EXPECT_EQ(result.paths[0].size(), 8u);
    EXPECT_DOUBLE_EQ(TotalArea(result), 1.75);
  }
}

TEST_F(EngineClipperTest, SettingsSelectOperationAndFillRule) {
  struct Case {
    ClipperSettings settings;
    // Puts the second square in the clip role; otherwise both squares are subjects and the fill
    // rule decides the overlap.
    bool secondIsClip;
    bool secondReversed;
    double area;
  };
  // Unit square and a copy moved by (0.5, 0.5): union 1.75, overlap 0.25.
  const Case cases[] = {
      {{{0, 1, 1, 0, 0}}, true, false, 1.75},  // union of subject and clip
      {{{1, 1, 1, 0, 0}}, true, false, 0.25},  // intersection
      {{{2, 1, 1, 0, 0}}, true, false, 0.75},  // difference
      {{{3, 1, 1, 0, 0}}, true, false, 1.50},  // xor
      {{{0, 0, 0, 0, 0}}, false, false, 1.50},  // even-odd drops the doubly covered part
      {{{0, 1, 0, 0, 0}}, false, false, 1.75},  // non-zero keeps it
      {{{0, 1, 0, 0, 0}}, false, true, 1.50},   // opposite windings cancel where they overlap
      {{{0, 2, 0, 0, 0}}, false, false, 1.75},  // positive: both squares counter-clockwise
      {{{0, 3, 0, 0, 0}}, false, false, 0.00},  // negative: no clockwise cover at all
      {{{0, 3, 0, 0, 0}}, false, true, 0.75},   // the clockwise square less the overlap
  };
  for (const Case& c : cases) {
    PathSet set;
    std::vector<Vec2f> second = Square(0.5f, 0.5f, 1);
    if (c.secondReversed) second = Reversed(second);
    set.Add(Square(0, 0, 1), kClosedSubject).Add(second, c.secondIsClip ? kClosedClip : kClosedSubject);
    const Result result = Clip(set, false, c.settings);
    // The absolute value leaves the direction of the answer's paths open for these settings. An
    // empty answer has area 0, which the negative fill rule expects for two counter-clockwise
    // squares.
    EXPECT_NEAR(std::fabs(TotalArea(result)), c.area, 1e-9)
        << "settings " << c.settings.v[0] << "," << c.settings.v[1] << "," << c.settings.v[2];
  }
}

// Compares every pair, repeats that are not neighbours included; TakeAnswer looks only at
// neighbours and at the two ends.
bool VisitsAPointTwice(const std::vector<Vec2f>& path) {
  for (size_t i = 0; i < path.size(); ++i) {
    for (size_t j = i + 1; j < path.size(); ++j) {
      if (Same(path[i], path[j])) return true;
    }
  }
  return false;
}

TEST_F(EngineClipperTest, StrictlySimpleFlagSplitsAPolygonThatTouchesItself) {
  // Seven cells of a 3 x 3 grid, without the centre and the corner (2, 2):
  // the hole meets the outside at the point (2, 2).
  PathSet set;
  // Cells are named by their lower left corner, so the two left out, (1, 1) and (2, 2), meet at
  // the point (2, 2).
  for (Vec2f cell : std::vector<Vec2f>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}}) {
    set.Add(Square(cell.x, cell.y, 1), kClosedSubject);
  }
  // Without the flag the hole is traced as part of the one outline, which passes through the
  // touching point twice.
  const Result plain = Clip(set, false);
  ASSERT_EQ(plain.paths.size(), 1u);
  EXPECT_TRUE(VisitsAPointTwice(plain.paths[0]));
  EXPECT_DOUBLE_EQ(TotalArea(plain), 7.0);

  const Result simple = Clip(set, true);
  ASSERT_EQ(simple.paths.size(), 2u);
  for (const auto& path : simple.paths) EXPECT_FALSE(VisitsAPointTwice(path));
  // The outside covers nine cells less the corner, 8, and the hole counts -1.
  EXPECT_DOUBLE_EQ(TotalArea(simple), 7.0);
  EXPECT_LT(std::min(SignedArea(simple.paths[0]), SignedArea(simple.paths[1])), 0.0) << "the hole";
}

TEST_F(EngineClipperTest, PointsThatMeetInFloat32AreGivenOnce) {
  // Far from the origin float32 steps by 0.125, finer than the grid: the
  // triangle's edge crosses the square's top edge at x + 7.9375, which
  // becomes the square's corner again on the way back to float32.
  const float x = 1048576.0f;
  // At 2^20 neighbouring floats are 0.125 apart, so x + 7.9375 lies halfway between two of them.
  // The tie goes to the even one, x + 8, on top of the square's corner.
  const float y = 1048576.0f;
  PathSet set;
  set.Add(Square(x, y, 8), kClosedSubject)
      .Add({{x + 7.875f, y + 7.875f}, {x + 8.0f, y + 8.125f}, {x + 7.0f, y + 8.125f}}, kClosedSubject);
  const Result result = Clip(set);  // checks that no point follows itself
  ASSERT_EQ(result.paths.size(), 1u);
  const auto& outline = result.paths[0];
  // Neighbouring repeats are already caught in TakeAnswer; this also finds one elsewhere in the
  // outline, and makes sure the corner was not lost.
  EXPECT_EQ(std::count_if(outline.begin(), outline.end(), [&](Vec2f p) { return Same(p, {x + 8, y + 8}); }), 1);
}

TEST_F(EngineClipperTest, RepeatedFirstPointsAreDropped) {
  PathSet looped;
  // Four points for each triangle, the last equal to the first. The repeated point must leave
  // neither an extra vertex nor a change in the union.
  looped.Add(Looped({{0, 0}, {2, 0}, {2, 2}}), kClosedSubject).Add(Looped({{0, 0}, {2, 2}, {0, 2}}), kClosedSubject);
  const Result clipped = Clip(looped);
  ASSERT_EQ(clipped.paths.size(), 1u);
  EXPECT_EQ(clipped.paths[0].size(), 4u);
  EXPECT_DOUBLE_EQ(TotalArea(clipped), 4.0);

  PathSet loopedSquare;
  loopedSquare.Add(Looped(Square(0, 0, 1)), kMiterClosed);
  PathSet plainSquare;
  plainSquare.Add(Square(0, 0, 1), kMiterClosed);
  const Result fromLoop = Offset(loopedSquare, 0.25);
  const Result fromPlain = Offset(plainSquare, 0.25);
  ASSERT_EQ(fromLoop.paths.size(), 1u);
  ASSERT_EQ(fromPlain.paths.size(), 1u);
  ASSERT_EQ(fromLoop.paths[0].size(), fromPlain.paths[0].size());
  for (size_t i = 0; i < fromLoop.paths[0].size(); ++i) {
    // Compared by index, so the looped and the plain square must agree in starting point and
    // direction as well as in shape.
    EXPECT_TRUE(Same(fromLoop.paths[0][i], fromPlain.paths[0][i])) << i;
  }
}

TEST_F(EngineClipperTest, TrailingPointsOutsideEveryPathAreIgnored) {
  // As the library hands over a mesh whose index count is not a multiple of
  // three: the points past the sizes belong to no path.
  PathSet set;
  set.Add({{0, 0}, {1, 0}, {0, 1}}, kClosedSubject);
  // The point count becomes 4 while the one size stays 3.
  set.points.push_back({50, 50});
  const Result clipped = Clip(set);
  ASSERT_EQ(clipped.paths.size(), 1u);
  EXPECT_DOUBLE_EQ(TotalArea(clipped), 0.5);
  // The stray point at (50, 50) must not reach the record either.
  const float expectedRecord[4] = {0, 0, 1, 1};
  EXPECT_EQ(std::memcmp(clipped.record, expectedRecord, sizeof(expectedRecord)), 0);

  PathSet square;
  square.Add(Square(0, 0, 1), kMiterClosed);
  square.points.push_back({50, 50});
  square.points.push_back({-50, 7});
  const Result offset = Offset(square, 0.25);
  ASSERT_EQ(offset.paths.size(), 1u);
  EXPECT_DOUBLE_EQ(TotalArea(offset), 2.25);
}

TEST_F(EngineClipperTest, SquareOffsetGrowsAndShrinksByTheDistance) {
  struct Case {
    ClipperPathParams params;
    bool clockwise;
    double distance;
    double area;
    double tolerance;
  };
  const double d = 0.25;
  // A mitered corner reaches d * sqrt(2) from the vertex and the square join cuts it at d. The
  // piece removed is a right isosceles triangle of height d * (sqrt(2) - 1), whose area is that
  // height squared, and there are four of them.
  const double cut = 4.0 * (std::sqrt(2.0) - 1.0) * (std::sqrt(2.0) - 1.0) * d * d;
  const Case cases[] = {
      {{0, 0}, false, d, 1.5 * 1.5, 0.0},    // mitered: a square of side s + 2d
      {{0, 0}, true, d, 1.5 * 1.5, 0.0},     // the input winding does not matter
      {{0, 0}, false, -d, 0.5 * 0.5, 0.0},   // shrinks to side s - 2d
      {{0, 0}, true, -d, 0.5 * 0.5, 0.0},
      {{0, 0}, false, -0.6, 0.0, 0.0},       // shrunk past its middle: nothing left
      {{2, 0}, false, d, 2.25 - cut, 1e-5},  // square join: corners cut at d from the vertex
      {{1, 0}, false, d, 1.0 + 4.0 * d + std::numbers::pi * d * d, 1e-4},  // round join
  };
  for (const Case& c : cases) {
    PathSet set;
    set.Add(c.clockwise ? Reversed(Square(0, 0, 1)) : Square(0, 0, 1), c.params);
    const Result result = Offset(set, c.distance);
    SCOPED_TRACE(::testing::Message() << "join " << c.params.a << " distance " << c.distance);
    // An expected area of zero stands for no paths at all, so the checks on a single path are
    // skipped.
    if (c.area == 0.0) {
      EXPECT_TRUE(result.paths.empty());
      continue;
    }
    ASSERT_EQ(result.paths.size(), 1u);
    // The mitered cases have tolerance 0 and must match exactly, which they can because 0.25 and
    // the sums built from it are exact in binary.
    EXPECT_NEAR(TotalArea(result), c.area, c.tolerance);
    if (c.params.a == 0) {
      EXPECT_EQ(result.paths[0].size(), 4u);
      const Box box = BoundsOf(result);
      // For d = 0.25 the square runs from -0.25 to 1.25, and for d = -0.25 from 0.25 to 0.75.
      const float lo = static_cast<float>(-c.distance);
      const float hi = static_cast<float>(1.0 + c.distance);
      EXPECT_EQ(box.minX, lo);
      EXPECT_EQ(box.minY, lo);
      EXPECT_EQ(box.maxX, hi);
      EXPECT_EQ(box.maxY, hi);
    }
  }
}

TEST_F(EngineClipperTest, OffsetKeepsHolesAndMovesThemTheOtherWay) {
  // A frame: a 4 x 4 square with a 2 x 2 hole, as the clipper returns it.
  PathSet set;
  // The hole is given clockwise; its direction is what sets it apart from the outer boundary.
  set.Add(Square(0, 0, 4), kMiterClosed).Add(Reversed(Square(1, 1, 2)), kMiterClosed);
  const Result grown = Offset(set, 0.25);
  ASSERT_EQ(grown.paths.size(), 2u);
  // Growing widens the outside from 4 to 4.5 and narrows the hole from 2 to 1.5, so 20.25 - 2.25 =
  // 18.
  EXPECT_DOUBLE_EQ(TotalArea(grown), 4.5 * 4.5 - 1.5 * 1.5);
  const Result shrunk = Offset(set, -0.25);
  ASSERT_EQ(shrunk.paths.size(), 2u);
  // Shrinking does the reverse: 3.5 outside and 2.5 for the hole, 12.25 - 6.25 = 6.
  EXPECT_DOUBLE_EQ(TotalArea(shrunk), 3.5 * 3.5 - 2.5 * 2.5);
}

TEST_F(EngineClipperTest, EmptyInputGivesNothingToRelease) {
  const int64_t live = LiveClipperResults();
  const Result clipped = Clip(PathSet{});
  EXPECT_TRUE(clipped.paths.empty());
  const float zeros[4] = {0, 0, 0, 0};
  // Clip fills the record with set bits beforehand, so zeros show that the clipper writes it even
  // when there is nothing to clip.
  EXPECT_EQ(std::memcmp(clipped.record, zeros, sizeof(zeros)), 0);
  EXPECT_TRUE(Offset(PathSet{}, 0.25).paths.empty());

  // Null arrays with zero counts, as an empty array may be passed.
  void* points = nullptr;
  void* sizes = nullptr;
  int32_t pointCount = 0;
  int32_t pathCount = 0;
  // The record pointer is null as well, which the clipper has to accept.
  ClipperExecute(&points, &pointCount, &sizes, &pathCount, nullptr, 0, nullptr, nullptr, 0, &kUnionNonZero,
                 kScale, true, nullptr);
  EXPECT_EQ(points, nullptr);
  EXPECT_EQ(pointCount, 0);
  ClipperOffsetExecute(&points, &pointCount, &sizes, &pathCount, nullptr, 0, nullptr, nullptr, 0, -0.5, 2.0, 0.25,
                       0.0, 65536.0, false);
  EXPECT_EQ(points, nullptr);
  EXPECT_EQ(sizes, nullptr);
  // Cleaning up two null pointers must leave the live count as it is.
  ClipperOffsetCleanup(points, sizes);
  EXPECT_EQ(LiveClipperResults(), live);
}

TEST_F(EngineClipperTest, UnusableOrDegenerateInputGivesAnEmptyAnswer) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    PathSet set;
    std::optional<int32_t> pointCount;  // the number of points in the set when not given
    ClipperSettings settings;
  };
  // Builds a set with a single path, which some cases then damage.
  auto one = [](std::vector<Vec2f> path, ClipperPathParams params = kClosedSubject) {
    PathSet set;
    set.Add(path, params);
    return set;
  };
  PathSet negativeSize = one(Square(0, 0, 1));
  // Only the size entry changes; the four points remain, so the size alone has to be the reason
  // for the empty answer.
  negativeSize.sizes[0] = -4;
  PathSet oversized = one(Square(0, 0, 1));
  oversized.sizes[0] = 5;
  const Case cases[] = {
      {"negative point count", one(Square(0, 0, 1)), -2, kUnionNonZero},
      {"negative size", negativeSize, std::nullopt, kUnionNonZero},
      {"sizes past the point count", oversized, std::nullopt, kUnionNonZero},
      {"point count below the sizes", one(Square(0, 0, 1)), 3, kUnionNonZero},
      {"NaN coordinate", one({{0, 0}, {nan, 0}, {0, 1}}), std::nullopt, kUnionNonZero},
      {"coordinate off the grid", one({{0, 0}, {1e30f, 0}, {0, 1}}), std::nullopt, kUnionNonZero},
      {"unknown operation", one(Square(0, 0, 1)), std::nullopt, {{7, 1, 0, 0, 0}}},
      {"unknown fill rule", one(Square(0, 0, 1)), std::nullopt, {{0, 9, 0, 0, 0}}},
      {"unknown path role", one(Square(0, 0, 1), {5, 1}), std::nullopt, kUnionNonZero},
      {"open clip path", one(Square(0, 0, 1), {1, 0}), std::nullopt, kUnionNonZero},
      {"two points", one({{0, 0}, {1, 1}}), std::nullopt, kUnionNonZero},
      {"collinear points", one({{0, 0}, {1, 1}, {2, 2}}), std::nullopt, kUnionNonZero},
      {"one point repeated", one({{3, 3}, {3, 3}, {3, 3}, {3, 3}}), std::nullopt, kUnionNonZero},
      {"empty path", one({}), std::nullopt, kUnionNonZero},
  };
  for (const Case& c : cases) {
    // Clip also passes the answer through TakeAnswer, so each case must come back with null
    // pointers and zero counts, not merely without paths.
    EXPECT_TRUE(Clip(c.set, false, c.settings, c.pointCount).paths.empty()) << c.what;
  }

  EXPECT_TRUE(Offset(one(Square(0, 0, 1), {4, 0}), 0.25).paths.empty()) << "unknown join";
  EXPECT_TRUE(Offset(one(Square(0, 0, 1), {0, 9}), 0.25).paths.empty()) << "unknown end";
  EXPECT_TRUE(Offset(one(Square(0, 0, 1), kMiterClosed), std::numeric_limits<double>::infinity()).paths.empty());
  // The distance is finite, so a test for infinity alone would let it through.
  EXPECT_TRUE(Offset(one(Square(0, 0, 1), kMiterClosed), 1e300).paths.empty()) << "distance off the grid";
  EXPECT_TRUE(Offset(one({{0, 0}, {1, 1}, {2, 2}}, kMiterClosed), -0.25).paths.empty()) << "collinear";

  // Negative path count, and null arrays behind positive counts.
  void* points = nullptr;
  void* sizes = nullptr;
  int32_t pointCount = 0;
  int32_t pathCount = 0;
  const PathSet square = one(Square(0, 0, 1));
  // These calls bypass Clip because it takes its pointers and path count from the set and so
  // cannot pass a null array behind a positive count.
  ClipperExecute(&points, &pointCount, &sizes, &pathCount, square.points.data(), 4, square.sizes.data(),
                 square.params.data(), -1, &kUnionNonZero, kScale, false, nullptr);
  EXPECT_EQ(pointCount, 0);
  ClipperExecute(&points, &pointCount, &sizes, &pathCount, nullptr, 4, square.sizes.data(), square.params.data(), 1,
                 &kUnionNonZero, kScale, false, nullptr);
  EXPECT_EQ(pointCount, 0);
  ClipperExecute(&points, &pointCount, &sizes, &pathCount, square.points.data(), 4, square.sizes.data(),
                 square.params.data(), 1, &kUnionNonZero, 0.0f, false, nullptr);
  EXPECT_EQ(pointCount, 0) << "zero scale";
  ClipperOffsetExecute(&points, &pointCount, &sizes, &pathCount, square.points.data(), 4, square.sizes.data(),
                       nullptr, 1, 0.25, 2.0, 0.25, 0.0, 65536.0, false);
  EXPECT_EQ(pointCount, 0) << "null path parameters";
  // Nothing was handed out by any of these calls, so there is nothing to release before TearDown
  // compares the live count.
  EXPECT_EQ(points, nullptr);
}

TEST_F(EngineClipperTest, ResultsStayLiveUntilTheirCleanup) {
  const int64_t live = LiveClipperResults();
  PathSet set;
  set.Add(Square(0, 0, 1), kClosedSubject).Add(Square(0.5f, 0.5f, 1), kClosedSubject);
  // Slot 0 is the clipper's answer and slot 1 the offsetter's, held side by side so that their
  // lifetimes can overlap.
  void* points[2] = {};
  void* sizes[2] = {};
  int32_t pointCounts[2] = {};
  int32_t pathCounts[2] = {};
  float record[4];
  ClipperExecute(&points[0], &pointCounts[0], &sizes[0], &pathCounts[0], set.points.data(), 8, set.sizes.data(),
                 set.params.data(), 2, &kUnionNonZero, kScale, true, record);
  ASSERT_GT(pointCounts[0], 0);
  // One answer counts as two live results, its points and its sizes.
  EXPECT_EQ(LiveClipperResults(), live + 2);

  // The offsetter takes the clipper's answer while it is still live.
  const std::vector<ClipperPathParams> offsetParams(pathCounts[0], kMiterClosed);
  // The clipper's own arrays serve as input without a copy, so they must not be released before
  // this call returns.
  ClipperOffsetExecute(&points[1], &pointCounts[1], &sizes[1], &pathCounts[1], static_cast<Vec2f*>(points[0]),
                       pointCounts[0], static_cast<int32_t*>(sizes[0]), offsetParams.data(), pathCounts[0], 0.25, 2.0,
                       0.25, 0.0, 65536.0, false);
  ASSERT_GT(pointCounts[1], 0);
  EXPECT_EQ(LiveClipperResults(), live + 4);

  // The offsetter's answer is read after this, so it must not point into the arrays released here.
  ClipperCleanup(points[0], sizes[0]);
  EXPECT_EQ(LiveClipperResults(), live + 2);
  const Result grown = TakeAnswer(points[1], pointCounts[1], sizes[1], pathCounts[1], true);
  EXPECT_EQ(LiveClipperResults(), live);
  // The union (area 1.75, perimeter 6, six convex and two reflex right-angled
  // corners) grown by d = 0.25 with mitered corners: A + P d + (6 - 2) d^2.
  ASSERT_EQ(grown.paths.size(), 1u);
  // That is 1.75 + 1.5 + 0.25 = 3.5.
  EXPECT_DOUBLE_EQ(TotalArea(grown), 1.75 + 6 * 0.25 + 4 * 0.0625);
}

TEST_F(EngineClipperTest, CallsFromManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kCalls = 200;
  // Sized before any thread starts, and each thread counts in its own element, so no lock is
  // needed.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kCalls; ++i) {
        // Shifts the square by whole units, different for each thread, so the coordinates stay
        // exact while the inputs vary.
        const float x = static_cast<float>(t * 10 + i % 7);
        PathSet set;
        set.Add({{x, 0}, {x + 2, 0}, {x + 2, 2}}, kClosedSubject).Add({{x, 0}, {x + 2, 2}, {x, 2}}, kClosedSubject);
        const Result square = Clip(set);
        PathSet offsetInput;
        for (const auto& path : square.paths) offsetInput.Add(path, kMiterClosed);
        const Result grown = Offset(offsetInput, 0.5);
        // Exact comparison works here: side 2 gives area 4, and growing by 0.5 on each side gives
        // side 3 and area 9.
        if (square.paths.size() != 1 || TotalArea(square) != 4.0 || TotalArea(grown) != 9.0) ++failures[t];
      }
    });
  }
  // All threads are joined before the counters are read.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace outlinemesh::host
