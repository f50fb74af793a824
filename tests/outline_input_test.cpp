// Tests of the outline readers (SVG, GeoJSON, text format, fonts) and of the
// conversion to the kernels' flat arrays. Expected points are worked out by
// hand from the input; the font figures come from the font's own tables
// (glyf, hmtx, kern) read with an independent tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "outline_input/flat_outline.h"
#include "outline_input/font_reader.h"
#include "outline_input/geojson_reader.h"
#include "outline_input/read_outline_file.h"
#include "outline_input/svg_reader.h"
#include "outline_input/text_format.h"
#include "outline_bounds.h"

namespace oi = outline_input;
using oi::Contour;
using oi::Outline;
using oi::Point;

namespace {

// Ends in a slash so that tests can append a bare file name; the font directory below has none, so
// kDejaVuSans adds its own.
const std::string kData = std::string(OUTLINEMESH_TEST_DATA) + "/outline_input/";
const std::string kFontDir = OUTLINE_INPUT_FONT_DIR;
// Built from kFontDir during static initialisation, which runs in order of definition within one
// source file, so it has to stay below it.
const std::string kDejaVuSans = kFontDir + "/DejaVuSans.ttf";

// Fixes the number of chords per curve, which puts the flattened points at known parameter values
// (t = 1/2 for two chords) and lets the tables below list them exactly.
oi::CurveFlattening Segments(int n) {
  oi::CurveFlattening f;
  f.segmentsPerCurve = n;
  return f;
}

// Asks for flattening by largest deviation instead. The chord count keeps its default, so this
// helper works only while that default leaves the choice to the tolerance.
oi::CurveFlattening Tolerance(double t) {
  oi::CurveFlattening f;
  f.tolerance = t;
  return f;
}

// Compares index by index, so the start point and the direction of travel matter as well as the
// set of points.
void ExpectPoints(const std::vector<Point>& actual, const std::vector<Point>& expected,
                  double eps = 1e-9) {
  // A fatal assertion in a helper leaves just the helper: it keeps the loop from indexing past the
  // shorter list, while the calling test carries on with its next check.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i].x, expected[i].x, eps) << "point " << i;
    EXPECT_NEAR(actual[i].y, expected[i].y, eps) << "point " << i;
  }
}

// Projects p onto the line through a and b and clamps the parameter to the segment. For p = (3,
// 4), a = (0, 0), b = (2, 0), t is 6 / 4 = 1.5, clamped to 1, so the distance is measured to b:
// hypot(1, 4).
double DistanceToSegment(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  // A segment of zero length would give 0 / 0; t = 0 turns the result into the distance to a.
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The smallest distance over the consecutive pairs of points; the last point is not joined back to
// the first. A line with fewer than two points has no segment and gives infinity, which fails the
// upper limits it is compared with.
double DistanceToPolyline(Point p, const std::vector<Point>& line) {
  double best = std::numeric_limits<double>::infinity();
  // Written as i + 1 < size because size() - 1 would wrap round to a huge unsigned number for an
  // empty line.
  for (std::size_t i = 0; i + 1 < line.size(); ++i)
    best = std::min(best, DistanceToSegment(p, line[i], line[i + 1]));
  return best;
}

// ---------------------------------------------------------------- SVG path

struct PathCase {
  const char* name;
  const char* data;
  int segments;  // chords per curve
  // Contours in drawing order, each a list of points followed by its closed flag. A closed contour
  // does not repeat its first point at the end.
  std::vector<Contour> expected;
};

// Curves are cut into two chords, so each curve contributes its point at
// t = 1/2 (for arcs, the middle angle) and its end point.
const std::vector<PathCase> kPathCases = {
    {"absolute lineto", "M10 20 L30 40", 2, {{{{10, 20}, {30, 40}}, false}}},
    {"relative implicit repeats", "m10 20 l5 5 10 0", 2, {{{{10, 20}, {15, 25}, {25, 25}}, false}}},
    {"horizontal and vertical", "M0 0 H10 V5 h-5 v5 Z", 2,
     {{{{0, 0}, {10, 0}, {10, 5}, {5, 5}, {5, 10}}, true}}},
    {"exponents and packed numbers", "M1e1,2E1 L-.5.5", 2, {{{{10, 20}, {-0.5, 0.5}}, false}}},
    {"signs without separators", "M.5-.5L+1-1e0", 2, {{{{0.5, -0.5}, {1, -1}}, false}}},
    {"moveto repeats are linetos", "M0 0 10 0 10 10z", 2, {{{{0, 0}, {10, 0}, {10, 10}}, true}}},
    {"closing repeat stored once", "M0 0 L10 0 L5 5 L0 0 Z", 2, {{{{0, 0}, {10, 0}, {5, 5}}, true}}},
    {"drawing after Z starts at the subpath start", "M5 5 L10 5 L10 10 Z l1 1", 2,
     {{{{5, 5}, {10, 5}, {10, 10}}, true}, {{{5, 5}, {6, 6}}, false}}},
    {"several subpaths", "M0 0 L1 0 M5 5 L6 5", 2,
     {{{{0, 0}, {1, 0}}, false}, {{{5, 5}, {6, 5}}, false}}},
    {"lone moveto dropped", "M0 0 M1 1 L2 2", 2, {{{{1, 1}, {2, 2}}, false}}},
    {"relative moveto from current point", "m1 1 2 2m3 3 4 4", 2,
     {{{{1, 1}, {3, 3}}, false}, {{{6, 6}, {10, 10}}, false}}},
    {"quadratic", "M0 0 Q10 10 20 0", 2, {{{{0, 0}, {10, 5}, {20, 0}}, false}}},
    {"relative quadratic", "M10 10 q10 10 20 0", 2, {{{{10, 10}, {20, 15}, {30, 10}}, false}}},
    {"smooth quadratic reflects", "M0 0 Q10 10 20 0 T40 0", 2,
     {{{{0, 0}, {10, 5}, {20, 0}, {30, -5}, {40, 0}}, false}}},
    // The control point is the current point: B(1/2) = (0 + 2*0 + 10) / 4.
    {"smooth quadratic after a line", "M0 0 T10 0", 2, {{{{0, 0}, {2.5, 0}, {10, 0}}, false}}},
    {"relative smooth quadratic", "M0 0 q10 10 20 0 t20 0", 2,
     {{{{0, 0}, {10, 5}, {20, 0}, {30, -5}, {40, 0}}, false}}},
    {"cubic", "M0 0 C0 10 10 10 10 0", 2, {{{{0, 0}, {5, 7.5}, {10, 0}}, false}}},
    {"relative cubic", "M1 1 c0 10 10 10 10 0", 2, {{{{1, 1}, {6, 8.5}, {11, 1}}, false}}},
    {"smooth cubic reflects", "M0 0 C0 10 10 10 10 0 S20 -10 20 0", 2,
     {{{{0, 0}, {5, 7.5}, {10, 0}, {15, -7.5}, {20, 0}}, false}}},
    {"relative smooth cubic", "M0 0 c0 10 10 10 10 0 s10 -10 10 0", 2,
     {{{{0, 0}, {5, 7.5}, {10, 0}, {15, -7.5}, {20, 0}}, false}}},
    {"smooth cubic after a line", "M0 0 L10 0 S20 10 20 0", 2,
     {{{{0, 0}, {10, 0}, {15, 3.75}, {20, 0}}, false}}},
    {"cubic in four chords", "M0 0 C0 8 8 8 8 0", 4,
     // Bernstein weights at t = 1/4: 27, 27, 9, 1 over 64.
     {{{{0, 0}, {1.25, 4.5}, {4, 6}, {6.75, 4.5}, {8, 0}}, false}}},
    {"arc sweep 1", "M0 0 A5 5 0 0 1 10 0", 2, {{{{0, 0}, {5, -5}, {10, 0}}, false}}},
    {"arc sweep 0", "M0 0 A5 5 0 0 0 10 0", 2, {{{{0, 0}, {5, 5}, {10, 0}}, false}}},
    {"relative arc", "M10 0 a5 5 0 0 1 10 0", 2, {{{{10, 0}, {15, -5}, {20, 0}}, false}}},
    {"arc radius too small is scaled up", "M0 0 A1 1 0 0 1 10 0", 2,
     {{{{0, 0}, {5, -5}, {10, 0}}, false}}},
    {"large arc", "M0 0 A10 10 0 1 1 10 0", 2,
     {{{{0, 0}, {5, -10 - 5 * std::numbers::sqrt3}, {10, 0}}, false}}},
    {"small arc of the same circle", "M0 0 A10 10 0 0 1 10 0", 2,
     {{{{0, 0}, {5, 5 * std::numbers::sqrt3 - 10}, {10, 0}}, false}}},
    {"rotated ellipse arc", "M0 0 A10 5 90 0 1 0 20", 2, {{{{0, 0}, {5, 10}, {0, 20}}, false}}},
    {"arc with a zero radius is a line", "M0 0 A0 5 0 0 1 10 0", 2, {{{{0, 0}, {10, 0}}, false}}},
    {"arc to the current point draws nothing", "M0 0 A5 5 0 0 1 0 0 L1 1", 2,
     {{{{0, 0}, {1, 1}}, false}}},
    {"packed arc flags", "M0 0a5 5 0 0110 0", 2, {{{{0, 0}, {5, -5}, {10, 0}}, false}}},
    {"empty data", "  ", 2, {}},
};

// Runs the table through the path parser alone, without the file reader and its y flip, so the
// expected points are in the y-down coordinates of the path text. In the four-chord cubic, for
// example, the point at t = 1/4 is x = (9 * 8 + 1 * 8) / 64 = 1.25 and y = (27 * 8 + 9 * 8) / 64 =
// 4.5.
TEST(SvgPathData, CommandsGiveHandComputedPoints) {
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(c.name);
    // A default Affine is the identity, so the expected points can be compared with the numbers in
    // the path text directly.
    const std::vector<Contour> got = oi::ParseSvgPathData(c.data, oi::Affine{}, Segments(c.segments));
    // Fatal because the loop below indexes both lists with the same k.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      SCOPED_TRACE("contour " + std::to_string(k));
      EXPECT_EQ(got[k].closed, c.expected[k].closed);
      ExpectPoints(got[k].points, c.expected[k].points);
    }
  }
}

TEST(SvgPathData, ArcPointsLieOnTheCorrectedCircle) {
  // Radius 1 cannot span a chord of 10: the radius becomes 5 around (5, 0).
  // By tolerance, every point must lie on that circle on the sweep's side.
  const auto got = oi::ParseSvgPathData("M0 0 A1 1 0 0 1 10 0", oi::Affine{}, Tolerance(0.01));
  ASSERT_EQ(got.size(), 1u);
  // Shows that the tolerance was used. A chord spanning the angle a strays from the circle by 5 *
  // (1 - cos(a / 2)), so 0.01 allows about 0.126 radians, and half a circle needs about 25 chords.
  ASSERT_GT(got[0].points.size(), 10u);
  for (Point p : got[0].points) {
    EXPECT_NEAR(std::hypot(p.x - 5, p.y), 5.0, 1e-9);
    // With sweep 1 the arc passes through negative y, as in the "arc sweep 1" case. The small
    // slack is for rounding at the two ends, where y is 0.
    EXPECT_LE(p.y, 1e-12);
  }
  // Compared exactly: the arc has to end on the coordinates written in the path, whereas a point
  // recomputed from centre and angle could miss them by a rounding error.
  EXPECT_EQ(got[0].points.back().x, 10.0);
  EXPECT_EQ(got[0].points.back().y, 0.0);
}

struct PathErrorCase {
  const char* data;
  // Zero-based index into data. A number that is absent at the end is reported one past the last
  // character: "M 1" has length 3 and gives offset 3. In the arc case, 14 is the position of the 2
  // that stands where the first flag belongs.
  std::size_t offset;
  const char* message;
};

// Checks both parts of the error: the offset exactly, the message by a characteristic piece of its
// text, so the wording around that piece may change.
TEST(SvgPathData, MalformedDataNamesTheCharacter) {
  const PathErrorCase cases[] = {
      {"L 1 1", 0, "must begin with a moveto"},
      {"M 1", 3, "expected a number"},
      {"M 0 0 X 1", 6, "unknown path command 'X'"},
      {"M 0 0 A 1 1 0 2 1 5 5", 14, "expected a flag"},
      {"M 0 0 Z 5", 8, "closepath takes no numbers"},
      {"M 0 0 L 1e999 0", 8, "out of range"},
      {"M 0 0 C 1 1 2 2", 15, "expected a number"},
  };
  for (const PathErrorCase& c : cases) {
    SCOPED_TRACE(c.data);
    try {
      oi::ParseSvgPathData(c.data, oi::Affine{}, Segments(2));
      // Reached when the parser accepts the text. The failure is not fatal, so the remaining cases
      // still run; an exception of another type is not caught here and ends the test as failed.
      ADD_FAILURE() << "no error";
    } catch (const oi::SvgDataError& e) {
      EXPECT_EQ(e.offset, c.offset);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// ---------------------------------------------------------------- transforms

TEST(SvgTransform, ListsMapAPointAsWorkedOut) {
  struct Case {
    const char* text;
    Point expected;  // image of (1, 2)
  };
  // A list applies from right to left, as nested coordinate systems do: "translate(10,0) scale(2)"
  // takes (1, 2) to (2, 4) and then to (12, 4), while the opposite order gives (11, 2) and then
  // (22, 4). The matrix numbers run column by column: x = 1 * 1 + 3 * 2 + 5 = 12, y = 2 * 1 + 4 *
  // 2 + 6 = 16.
  const Case cases[] = {
      {"translate(10)", {11, 2}},
      {"translate(10,20)", {11, 22}},
      {"scale(2)", {2, 4}},
      {"scale(2 3)", {2, 6}},
      {"rotate(90)", {-2, 1}},
      {"rotate(90 1 1)", {0, 1}},
      {"skewX(45)", {3, 2}},
      {"skewY(45)", {1, 3}},
      {"matrix(1 2 3 4 5 6)", {12, 16}},
      {"translate(10,0) scale(2)", {12, 4}},
      {"scale(2),translate(10,0)", {22, 4}},
      {"  rotate( 180 ) translate(-1 -2)", {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Point p = oi::Apply(oi::ParseSvgTransform(c.text), {1, 2});
    // Rotations and skews go through trigonometric functions of angles in radians, and the cosine
    // of 90 degrees does not come out as exactly 0, so equality would be too strict.
    EXPECT_NEAR(p.x, c.expected.x, 1e-12);
    EXPECT_NEAR(p.y, c.expected.y, 1e-12);
  }
}

// Covers wrong argument counts, an unknown function name and absent parentheses. rotate takes one
// number or three, because a centre needs both of its coordinates, so two numbers are an error.
TEST(SvgTransform, MalformedListsAreErrors) {
  const char* cases[] = {"rotate(1 2)", "foo(1)", "translate(1", "scale()", "matrix(1 2 3 4 5)",
                         "translate 1"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(oi::ParseSvgTransform(text), oi::SvgDataError);
  }
}

// ---------------------------------------------------------------- SVG files

TEST(SvgReader, ShapesFileGivesEachElementsContour) {
  oi::SvgOptions options;
  // Keeps the y-down coordinates of the file, so the expected points can be read off its
  // attributes.
  options.flipY = false;
  options.flattening = Segments(2);
  const Outline out = oi::ReadSvgFile(kData + "shapes.svg", options);
  // The line and the two-point path paint nothing: they have no area to
  // fill and no stroke. The polyline fills, closed.
  ASSERT_EQ(out.contours.size(), 9u);
  // The index into c follows the order of the elements in the file, so adding a shape to the
  // middle of the fixture shifts the checks after it.
  const auto& c = out.contours;

  EXPECT_TRUE(c[0].closed);
  ExpectPoints(c[0].points, {{0, 0}, {10, 0}, {10, 10}});
  EXPECT_TRUE(c[1].closed);
  ExpectPoints(c[1].points, {{0, 0}, {5, 5}, {10, 0}});
  EXPECT_TRUE(c[2].closed);
  ExpectPoints(c[2].points, {{20, 0}, {30, 0}, {30, 6}, {20, 6}});

  // Rounded corners of radius 2, each corner cut in two chords.
  const double d = 2 - std::numbers::sqrt2;  // inset of a corner's middle point
  // The top right corner has its centre at (8, 22). Its middle point lies at 45 degrees, (8 + sqrt
  // 2, 22 - sqrt 2), or about (9.41, 20.59), which is (10 - d, 20 + d). The other corners mirror
  // it.
  ExpectPoints(c[3].points, {{2, 20}, {8, 20}, {10 - d, 20 + d}, {10, 22}, {10, 24}, {10 - d, 26 - d},
                             {8, 26}, {2, 26}, {d, 26 - d}, {0, 24}, {0, 22}, {d, 20 + d}});

  // rx = 8 is clamped to half the width (5) and stands for ry, clamped to 3:
  // the rect becomes an ellipse around (45, 3) with no straight parts.
  ASSERT_EQ(c[4].points.size(), 8u);
  // Four corners of two chords make eight points, because the sides between them have shrunk to
  // nothing and add none. Testing the ellipse equation leaves open which point comes first.
  for (Point p : c[4].points)
    EXPECT_NEAR(std::pow((p.x - 45) / 5, 2) + std::pow((p.y - 3) / 3, 2), 1.0, 1e-12);

  // Full ellipses keep at least four chords.
  ExpectPoints(c[5].points, {{7, 5}, {5, 7}, {3, 5}, {5, 3}});
  // The two chords asked for would run out and back along one diameter and enclose no area, hence
  // the minimum of four.
  ExpectPoints(c[6].points, {{4, 0}, {0, 2}, {-4, 0}, {0, -2}});

  // Absolute units at 96 px per inch.
  ExpectPoints(c[7].points, {{0, 0}, {24, 0}, {24, 96 / 2.54}, {0, 96 / 2.54}});

  // Nested groups compose: translate(100 0) then scale(2).
  ExpectPoints(c[8].points, {{102, 2}, {106, 2}, {106, 8}, {102, 8}});
}

TEST(SvgReader, FlipKeepsTheOrientationSeenOnScreen) {
  // Down, right, up in a y-down picture: counter-clockwise as seen.
  const char* svg = R"(<svg xmlns="http://www.w3.org/2000/svg">
    <path d="M0 0 L0 10 L10 10 L10 0 Z"/><rect width="4" height="4"/></svg>)";
  // Uses the default options, so this half of the test also pins flipY as being on by default.
  oi::SvgOptions flip;
  const Outline flipped = oi::ReadSvgString(svg, flip);
  ASSERT_EQ(flipped.contours.size(), 2u);
  // The flip negates y about the line y = 0 and does not depend on the height of the picture: y =
  // 10 becomes -10. The order of the points stays as it was.
  ExpectPoints(flipped.contours[0].points, {{0, 0}, {0, -10}, {10, -10}, {10, 0}});
  // Summing x1 * y2 - x2 * y1 round these points gives 100 + 100 = 200, positive for
  // counter-clockwise with y up. The same path without the flip, further down, sums to -200, which
  // is why its sign check is reversed.
  EXPECT_GT(oi::SignedDoubleArea(flipped.contours[0]), 0);
  EXPECT_LT(oi::SignedDoubleArea(flipped.contours[1]), 0);  // rects run clockwise as seen

  oi::SvgOptions raw;
  raw.flipY = false;
  const Outline unflipped = oi::ReadSvgString(svg, raw);
  EXPECT_LT(oi::SignedDoubleArea(unflipped.contours[0]), 0);
}

// Each case goes through the file reader or the string reader, and both have to report the same
// parts: file name, line of the offending element and a message naming the problem.
TEST(SvgReader, ErrorsNameFileLineAndAttribute) {
  struct Case {
    std::string file;  // fixture name, or empty for inline text
    std::string text;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"bad_path.svg", "", 3, "<path> attribute d, character 16: expected a number"},
      {"bad_xml.svg", "", 3, "malformed XML: parsing attribute at <path>"},
      // tinyxml2 names the element left open, not the stray end tag.
      {"", "<svg>\n<g>\n<path d='M0 0'/>\n</svg>", 2, "malformed XML: mismatched element at <g>"},
      {"", "<html/>", 1, "the root element is not <svg>"},
      {"", "<svg>\n<rect width='-1' height='2'/></svg>", 2, "negative width"},
      {"", "<svg>\n\n<circle r='50%'/></svg>", 3, "unsupported unit \"%\""},
      {"", "<svg><g transform='rotate(1 2)'/></svg>", 1, "attribute transform"},
      {"", "<svg>\n<polygon points='1 2 3'/></svg>", 2, "odd number of coordinates"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.empty() ? c.text : c.file);
    try {
      // The third argument is the name that errors give to inline text, in the place where a path
      // would stand for a file.
      if (c.file.empty()) oi::ReadSvgString(c.text, {}, "inline.svg");
      else oi::ReadSvgFile(kData + c.file);
      ADD_FAILURE() << "no error";
    } catch (const oi::InputError& e) {
      const std::string file = c.file.empty() ? "inline.svg" : kData + c.file;
      EXPECT_EQ(e.file(), file);
      EXPECT_EQ(e.where().line, c.line);
      EXPECT_NE(e.message().find(c.message), std::string::npos) << e.what();
      // rfind with position 0 can match only at the start, so this tests that the full text begins
      // with "file:line: ", the form that editors and build tools recognise.
      EXPECT_EQ(std::string(e.what()).rfind(file + ":" + std::to_string(c.line) + ": ", 0), 0u)
          << e.what();
    }
  }
}

// ---------------------------------------------------------------- tolerance

// Dense samples of each exact curve against the polyline the reader made:
// no sample may lie farther than the tolerance, and every polyline point
// must lie on the curve.
struct ToleranceCase {
  const char* name;
  const char* data;
  const char* transform;
  // The exact curve written out as a formula, so that the reader's points are checked against
  // something other than its own arithmetic.
  std::function<Point(double)> curve;  // t in [0, 1], after the transform
};

// Flattens each curve at three tolerances and compares both ways: samples of the curve against the
// polyline for the deviation, and the polyline's points against the samples to show that they lie
// on the curve. It also bounds the deviation from below, so that needless extra points are
// noticed.
TEST(SvgFlattening, ToleranceIsHonoured) {
  const double k = 0.5;  // cos/sin of 60 degrees folded into the matrix below
  const std::vector<ToleranceCase> cases = {
      {"cubic", "M0 0 C0 100 100 100 100 0", "",
       [](double t) {
         // Bernstein form with the zero control coordinates left out: x keeps the terms of the
         // third and fourth control points, y those of the second and third.
         const double u = 1 - t;
         return Point{3 * u * t * t * 100 + t * t * t * 100, 3 * u * u * t * 100 + 3 * u * t * t * 100};
       }},
      {"quadratic", "M0 0 Q50 200 100 0", "",
       [](double t) { return Point{100 * t, 2 * (1 - t) * t * 200}; }},
      {"S-shaped cubic", "M0 0 C100 0 0 100 100 100", "",
       [](double t) {
         const double u = 1 - t;
         return Point{3 * u * u * t * 100 + t * t * t * 100, 3 * u * t * t * 100 + t * t * t * 100};
       }},
      {"half circle", "M0 0 A50 50 0 0 0 100 0", "",
       [](double t) {
         // The angle runs from pi down to 0, so the curve starts at (0, 0), passes (50, 50) and
         // ends at (100, 0). That is the side of positive y, which sweep 0 takes.
         const double a = std::numbers::pi * (1 - t);
         return Point{50 + 50 * std::cos(a), 50 * std::sin(a)};
       }},
      {"stretched arc", "M0 0 A50 50 0 0 0 100 0", "matrix(3 0 0 0.5 0 0)",
       [](double t) {
         // The tolerance is measured after the transform, so the reader has to allow for the
         // stretch: a deviation of 0.1 along x in path units becomes 0.3 here.
         const double a = std::numbers::pi * (1 - t);
         return Point{3 * (50 + 50 * std::cos(a)), 0.5 * 50 * std::sin(a)};
       }},
      {"sheared cubic", "M0 0 C0 100 100 100 100 0", "matrix(1 0 0.5 1 0 0)",
       [k](double t) {
         const double u = 1 - t;
         const double x = 3 * u * t * t * 100 + t * t * t * 100;
         const double y = 3 * u * u * t * 100 + 3 * u * t * t * 100;
         // matrix(1 0 0.5 1 0 0) maps (x, y) to (x + 0.5 * y, y), so k has to equal the third
         // number of the matrix.
         return Point{x + k * y, y};
       }},
  };
  for (const ToleranceCase& c : cases) {
    // Starts again for each curve. The tolerances below run from coarse to fine, and the check at
    // the end of the loop needs that order, because each finer one must produce more points than
    // the one before.
    std::size_t previousCount = 0;
    for (double tolerance : {1.0, 0.1, 0.01}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(tolerance));
      const oi::Affine m = oi::ParseSvgTransform(c.transform);
      const auto got = oi::ParseSvgPathData(c.data, m, Tolerance(tolerance));
      ASSERT_EQ(got.size(), 1u);
      const std::vector<Point>& line = got[0].points;
      double deviation = 0;
      constexpr int kSamples = 4000;
      std::vector<Point> samples;
      for (int i = 0; i <= kSamples; ++i) samples.push_back(c.curve(static_cast<double>(i) / kSamples));
      // The largest of the samples' distances to the polyline, which is the figure that the
      // tolerance limits.
      for (Point s : samples) deviation = std::max(deviation, DistanceToPolyline(s, line));
      EXPECT_LE(deviation, tolerance);
      // Stores the share of the tolerance used and the number of points in the test report. The
      // key holds both the curve and the tolerance because a repeated key would overwrite the
      // earlier value.
      RecordProperty(std::string(c.name) + "_" + std::to_string(tolerance),
                     std::to_string(deviation / tolerance) + " of tolerance, " +
                         std::to_string(line.size()) + " points");
      // Not wildly finer than asked either.
      EXPECT_GT(deviation, tolerance / 10);
      // Here the joined samples stand in for the exact curve. On the half circle, steps of pi /
      // 4000 stray from it by about 50 * (pi / 4000)^2 / 8 = 0.000004, far below the tightest
      // limit, 0.01 / 50 = 0.0002.
      for (Point p : line) EXPECT_LT(DistanceToPolyline(p, samples), tolerance / 50);
      EXPECT_GT(line.size(), previousCount);
      previousCount = line.size();
    }
  }
}

// ---------------------------------------------------------------- GeoJSON

TEST(GeoJson, FeatureCollectionGivesEveryRing) {
  // Each feature that draws something is an element; its polygons' rings
  // come first (already valid here, so as in the file), then its lines.
  const Outline out = oi::ReadGeoJsonFile(kData + "map.geojson");
  ASSERT_EQ(out.contours.size(), 6u);
  // The expected rings list their first point once; the closed flag checked below stands for the
  // edge back to it.
  ExpectPoints(out.contours[0].points, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  ExpectPoints(out.contours[1].points, {{2, 2}, {2, 8}, {8, 8}, {8, 2}});
  ExpectPoints(out.contours[2].points, {{20, 0}, {30, 0}, {25, 5}});
  ExpectPoints(out.contours[3].points, {{40, 0}, {50, 0}, {45, 5}});  // unclosed in the file
  ExpectPoints(out.contours[4].points, {{60, 0}, {61.5, 0}, {61.5, 1.25}});
  ExpectPoints(out.contours[5].points, {{0, -1}, {10, -1}});
  EXPECT_FALSE(out.contours[5].closed);
  for (std::size_t k : {0u, 1u, 2u, 3u, 4u}) EXPECT_TRUE(out.contours[k].closed) << k;
  ASSERT_EQ(out.elements.size(), 3u);
  // An element's name keeps the feature's index in the file, while its place in the list counts
  // just the features that draw something: feature 3 is element 1, since features 1 and 2 produced
  // no contour.
  EXPECT_EQ(out.elements[0].name, "feature 0 \"square with hole\"");
  EXPECT_EQ(out.elements[1].name, "feature 3");
  EXPECT_EQ(out.elements[2].name, "feature 4");
  // The owning element of each contour, in order. Contours 4 and 5, a ring and an open line, share
  // element 2 because they come from the same feature.
  const std::vector<int32_t> elements = {0, 0, 1, 1, 2, 2};
  for (std::size_t k = 0; k < elements.size(); ++k) EXPECT_EQ(out.contours[k].element, elements[k]) << k;
  // Under the even-odd rule a point inside the hole lies within two rings and counts as outside,
  // whichever way the rings run.
  for (const oi::Element& e : out.elements) EXPECT_EQ(e.fillRule, oi::FillRule::EvenOdd);
}

// These texts are well-formed JSON with the wrong content, so the error gives a path to the value
// at fault instead of a line.
TEST(GeoJson, ErrorsNameTheJsonPath) {
  struct Case {
    const char* text;
    // "$" is the root and indices count from 0: $.coordinates[0][1][1] is the first ring, second
    // position, second number. A position that is too short is itself reported, not one of its
    // numbers.
    const char* path;
    const char* message;
  };
  const Case cases[] = {
      {R"({"type":"Polygon","coordinates":[[[0,0],[1,"a"],[1,1]]]})", "$.coordinates[0][1][1]",
       "not a number"},
      {R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1]],[[0,0],[1,0],[true,1]]]})", "$.coordinates[1][2][0]",
       "not a number"},
      {R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":null},
          {"type":"Feature","geometry":{"type":"Polygon","coordinates":[[[0,0],[1]]]}}]})",
       "$.features[1].geometry.coordinates[0][1]", "expected a position"},
      {R"({"type":"Polygonn","coordinates":[]})", "$.type", "unknown geometry type"},
      {R"({"coordinates":[]})", "$", "missing member \"type\""},
      {R"({"type":"MultiPolygon","coordinates":[[[[0,0],[1,0],[1,1]]],5]})", "$.coordinates[1]",
       "expected an array"},
      {R"([1,2])", "$", "expected a GeoJSON object"},
      {R"({"type":"FeatureCollection","features":[{"type":"Polygon","coordinates":[]}]})",
       "$.features[0]", "expected a Feature"},
      {R"({"type":"GeometryCollection","geometries":[{"type":"Feature","geometry":null}]})",
       "$.geometries[0]", "cannot stand where a geometry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      oi::ReadGeoJsonString(c.text, "in.json");
      ADD_FAILURE() << "no error";
    } catch (const oi::InputError& e) {
      EXPECT_EQ(e.where().jsonPath, c.path);
      EXPECT_NE(e.message().find(c.message), std::string::npos) << e.what();
      // Compares the whole text, which pins the layout "file: at path: message" and shows that
      // message() carries no prefix of its own.
      EXPECT_EQ(std::string(e.what()), "in.json: at " + std::string(c.path) + ": " + e.message());
    }
  }
}

TEST(GeoJson, MalformedJsonNamesLineAndColumn) {
  struct Case {
    const char* text;
    // Both count from 1. For the number out of range the column is that of its last character: in
    // "[1e400, 0]" the digits end at column 6. Empty input is reported at 1, 1.
    int line, column;
    const char* message;
  };
  const Case cases[] = {
      // Column of the ']' after the trailing comma.
      {"{\"type\": \"Polygon\",\n  \"coordinates\": [[[0, 0],]]}", 2, 27, "unexpected ']'"},
      // A number beyond the range of a double: the only way to write an
      // infinite coordinate in JSON.
      {"{\"type\": \"Polygon\",\n\"coordinates\": [[[0, 0],\n[1e400, 0]]]}", 3, 6, "number overflow"},
      {"", 1, 1, "unexpected end of input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      oi::ReadGeoJsonString(c.text, "in.json");
      ADD_FAILURE() << "no error";
    } catch (const oi::InputError& e) {
      EXPECT_EQ(e.where().line, c.line);
      EXPECT_EQ(e.where().column, c.column);
      EXPECT_NE(e.message().find("malformed JSON"), std::string::npos) << e.what();
      EXPECT_NE(e.message().find(c.message), std::string::npos) << e.what();
      // The JSON library's own exception prefix must be stripped from the message before it
      // reaches the user.
      EXPECT_EQ(std::string(e.what()).find("json.exception"), std::string::npos) << e.what();
    }
  }
}

// ---------------------------------------------------------------- text format

TEST(TextFormat, FixtureReadsContoursAndComments) {
  const Outline out = oi::ReadTextOutlineFile(kData + "square_with_hole.txt");
  ASSERT_EQ(out.contours.size(), 3u);
  EXPECT_TRUE(out.contours[0].closed);
  ExpectPoints(out.contours[0].points, {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  EXPECT_TRUE(out.contours[1].closed);
  ExpectPoints(out.contours[1].points, {{2, 2}, {2, 8}, {8, 8}, {8, 2}});
  EXPECT_FALSE(out.contours[2].closed);
  ExpectPoints(out.contours[2].points, {{-1.5, -2}, {11, -2}});
}

// The carriage return has to count as blank space, or the last field of a line would read as "2\r"
// and fail as a number. The second point also mixes a tab with repeated spaces.
TEST(TextFormat, CrlfAndTrailingCommentsAreAccepted) {
  const Outline out = oi::ReadTextOutlineString("contour open # c\r\n1 2\r\n\t3   4 # tail\r\n");
  ASSERT_EQ(out.contours.size(), 1u);
  EXPECT_FALSE(out.contours[0].closed);
  ExpectPoints(out.contours[0].points, {{1, 2}, {3, 4}});
}

TEST(TextFormat, ErrorsNameLineAndColumn) {
  struct Case {
    const char* text;
    int line, column;
    const char* message;
  };
  const Case cases[] = {
      {"0 0\n", 1, 1, "point before the first"},
      {"contour\n0 0\n1 x\n", 3, 3, "not a number: \"x\""},
      {"contour\n0 0 0\n", 2, 5, "exactly two numbers"},
      {"contour\n0\n", 2, 2, "exactly two numbers"},
      {"contour sideways\n", 1, 9, "expected \"open\" or \"closed\""},
      {"contour open extra\n", 1, 14, "unexpected text"},
      {"# c\ncontour\n\ncontour\n1 1\n1 2\n2 2\n", 2, 1, "contour has no points"},
      {"contour\n0 nan\n", 2, 3, "not finite"},
      {"contour\n1e999 0\n", 2, 1, "out of range"},
      {"contour\n1,5 2\n", 2, 1, "not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      oi::ReadTextOutlineString(c.text, "in.txt");
      ADD_FAILURE() << "no error";
    } catch (const oi::InputError& e) {
      EXPECT_EQ(e.where().line, c.line);
      EXPECT_EQ(e.where().column, c.column);
      EXPECT_NE(e.message().find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("in.txt:" + std::to_string(c.line) + ":", 0), 0u);
    }
  }
}

// Writes an outline and reads it back without loss. Values such as 0.1 and 1/3 have no finite
// binary form, so the writer must print enough digits to recover the same double, and exponents
// must survive too.
TEST(TextFormat, WrittenTextReadsBackExactly) {
  Outline in;
  in.contours.push_back({{{0.1, -2.5e-7}, {1.0 / 3.0, 1e10}, {-0.0, 7}}, true});
  in.contours.push_back({{{5, 5}, {6, 6}}, false});
  const Outline back = oi::ReadTextOutlineString(oi::WriteTextOutline(in));
  ASSERT_EQ(back.contours.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(back.contours[k].closed, in.contours[k].closed);
    ASSERT_EQ(back.contours[k].points.size(), in.contours[k].points.size());
    for (std::size_t i = 0; i < in.contours[k].points.size(); ++i) {
      // Exact on purpose: a tolerance would hide a writer that rounds to fewer digits.
      EXPECT_EQ(back.contours[k].points[i].x, in.contours[k].points[i].x);
      EXPECT_EQ(back.contours[k].points[i].y, in.contours[k].points[i].y);
    }
  }
}

// ---------------------------------------------------------------- by extension

TEST(ReadOutlineFile, ChoosesTheReaderByExtension) {
  // The counts match those in the tests of the single readers, although the options here are the
  // defaults: neither the flip nor the flattening changes how many contours there are.
  EXPECT_EQ(oi::ReadOutlineFile(kData + "shapes.svg").contours.size(), 9u);
  EXPECT_EQ(oi::ReadOutlineFile(kData + "map.geojson").contours.size(), 6u);
  EXPECT_EQ(oi::ReadOutlineFile(kData + "square_with_hole.txt").contours.size(), 3u);
  // A font is refused here because reading one also takes a character or a text, which this call
  // does not give. Just the reported file name is compared, as the causes differ from name to
  // name.
  for (const std::string name : {"missing.svg", "shapes.png", "DejaVuSans.ttf"}) {
    SCOPED_TRACE(name);
    try {
      oi::ReadOutlineFile(kData + name);
      ADD_FAILURE() << "no error";
    } catch (const oi::InputError& e) {
      EXPECT_EQ(e.file(), kData + name);
    }
  }
}

// ---------------------------------------------------------------- fonts

oi::FontOptions FontUnits(int segments) {
  oi::FontOptions options;
  // In font units the stored coordinates are whole numbers, which lets the font tests compare
  // boxes, origins and advances with plain equality.
  options.units = oi::GlyphUnits::FontUnits;
  options.flattening = Segments(segments);
  return options;
}

// The signs of the two areas show the orientation, and their sizes show which contour is the outer
// one. Both settings of outerCounterClockwise are tried on the same glyph.
TEST(FontReader, LetterOHasTwoContoursOfOppositeOrientation) {
  // DejaVu Sans 'O': two contours of 8 quadratic segments each, bounding
  // box (115, -29) to (1497, 1520) in font units.
  // The font lists the counter first.
  const Outline o = oi::ReadGlyph(kDejaVuSans, 'O', FontUnits(4));
  ASSERT_EQ(o.contours.size(), 2u);
  const double inner = oi::SignedDoubleArea(o.contours[0]);
  const double outer = oi::SignedDoubleArea(o.contours[1]);
  EXPECT_GT(std::fabs(outer), std::fabs(inner));
  EXPECT_GT(outer, 0);  // outer counter-clockwise by default
  EXPECT_LT(inner, 0);
  const Box box = Bounds(o);
  // Equality holds because the extremes of the letter are end points of its curves, and flattening
  // keeps those unchanged.
  EXPECT_EQ(box.minX, 115);
  EXPECT_EQ(box.minY, -29);
  EXPECT_EQ(box.maxX, 1497);
  EXPECT_EQ(box.maxY, 1520);

  oi::FontOptions asStored = FontUnits(4);
  // Leaves the contours as the font stores them. Their order is the same as above, but both signs
  // are reversed.
  asStored.outerCounterClockwise = false;
  const Outline raw = oi::ReadGlyph(kDejaVuSans, 'O', asStored);
  EXPECT_GT(oi::SignedDoubleArea(raw.contours[0]), 0);
  EXPECT_LT(oi::SignedDoubleArea(raw.contours[1]), 0);  // TrueType draws outers clockwise
}

TEST(FontReader, LetterIHasTwoStraightContours) {
  // Both contours consist of straight segments, so asking for eight chords per curve must not add
  // points: four remain in each.
  const Outline i = oi::ReadGlyph(kDejaVuSans, 'i', FontUnits(8));
  ASSERT_EQ(i.contours.size(), 2u);
  EXPECT_EQ(i.contours[0].points.size(), 4u);
  EXPECT_EQ(i.contours[1].points.size(), 4u);
  const Box box = Bounds(i);
  EXPECT_EQ(box.minX, 193);
  EXPECT_EQ(box.minY, 0);
  EXPECT_EQ(box.maxX, 377);
  EXPECT_EQ(box.maxY, 1556);
}

TEST(FontReader, FixedSegmentsPerCurveGiveExactCounts) {
  // Per glyph: contours, straight segments and quadratic segments, counted
  // from the font's glyf table. A closed contour then has
  // lines + n * curves points.
  struct GlyphCounts {
    char code;
    int contours, lines, curves;
  };
  const GlyphCounts counts[] = {
      {'!', 2, 10, 0}, {'"', 2, 8, 0},  {'#', 2, 32, 0},  {'$', 3, 12, 24}, {'%', 5, 4, 32},
      {'&', 2, 7, 28}, {'\'', 1, 4, 0}, {'(', 1, 2, 8},   {')', 1, 2, 8},   {'*', 1, 18, 0},
      {'+', 1, 12, 0}, {',', 1, 6, 0},  {'-', 1, 4, 0},   {'.', 1, 4, 0},   {'/', 1, 4, 0},
      {'0', 2, 0, 16}, {'1', 1, 11, 0}, {'2', 1, 5, 16},  {'3', 1, 5, 24},  {'4', 2, 14, 0},
      {'5', 1, 6, 16}, {'6', 2, 1, 24}, {'7', 1, 7, 0},   {'8', 3, 0, 32},  {'9', 2, 1, 24},
      {':', 2, 8, 0},  {';', 2, 10, 0}, {'<', 1, 7, 0},   {'=', 2, 8, 0},   {'>', 1, 7, 0},
      {'?', 2, 10, 18}, {'@', 2, 5, 48}, {'A', 2, 11, 0}, {'B', 3, 9, 16},  {'C', 1, 2, 16},
      {'D', 2, 6, 8},  {'E', 1, 12, 0}, {'F', 1, 10, 0},  {'G', 1, 6, 16},  {'H', 1, 12, 0},
      {'I', 1, 4, 0},  {'J', 1, 6, 4},  {'K', 1, 11, 0},  {'L', 1, 6, 0},   {'M', 1, 13, 0},
      {'N', 1, 10, 0}, {'O', 2, 0, 16}, {'P', 2, 8, 8},   {'Q', 2, 3, 18},  {'R', 2, 11, 12},
      {'S', 1, 4, 24}, {'T', 1, 8, 0},  {'U', 1, 6, 8},   {'V', 1, 7, 0},   {'W', 1, 13, 0},
      {'X', 1, 12, 0}, {'Y', 1, 9, 0},  {'Z', 1, 10, 0},  {'[', 1, 8, 0},   {'\\', 1, 4, 0},
      {']', 1, 8, 0},  {'^', 1, 7, 0},  {'_', 1, 4, 0},   {'`', 1, 4, 0},   {'a', 2, 8, 20},
      {'b', 2, 5, 16}, {'c', 1, 2, 16}, {'d', 2, 5, 16},  {'e', 2, 4, 16},  {'f', 1, 14, 4},
      {'g', 2, 5, 24}, {'h', 1, 8, 8},  {'i', 2, 8, 0},   {'j', 2, 10, 4},  {'k', 1, 11, 0},
      {'l', 1, 4, 0},  {'m', 1, 11, 16}, {'n', 1, 8, 8},  {'o', 2, 0, 16},  {'p', 2, 5, 16},
      {'q', 2, 5, 16}, {'r', 1, 6, 8},  {'s', 1, 4, 24},  {'t', 1, 14, 4},  {'u', 2, 9, 8},
      {'v', 1, 7, 0},  {'w', 1, 13, 0}, {'x', 1, 12, 0},  {'y', 1, 10, 4},  {'z', 1, 10, 0},
      {'{', 1, 13, 16}, {'|', 1, 4, 0}, {'}', 1, 13, 16}, {'~', 1, 2, 16},
  };
  // One row for each printable ASCII character from '!' (0x21) to '~' (0x7E), without the space:
  // 0x7E - 0x21 + 1 = 94.
  static_assert(std::size(counts) == 94);
  // Several values of n keep lines and curves apart. Four lines too many and one curve too few
  // would cancel out at n = 4, but not at n = 8.
  for (int n : {4, 8, 16}) {
    const std::vector<Outline> glyphs = oi::PrintableGlyphs(kDejaVuSans, n, oi::GlyphUnits::FontUnits);
    ASSERT_EQ(glyphs.size(), 94u);
    for (std::size_t g = 0; g < 94; ++g) {
      SCOPED_TRACE(std::string("glyph '") + counts[g].code + "' at " + std::to_string(n));
      // Guards the order of the table, since rows are matched to glyphs by index alone. It is
      // fatal because one misplaced row would make the comparisons after it meaningless.
      ASSERT_EQ(counts[g].code, static_cast<char>(0x21 + g));
      EXPECT_EQ(static_cast<int>(glyphs[g].contours.size()), counts[g].contours);
      std::size_t points = 0;
      for (const Contour& c : glyphs[g].contours) {
        EXPECT_TRUE(c.closed);
        points += c.points.size();
      }
      // Each piece contributes just its end points, since its start belongs to the piece before:
      // one point for a line, n for a curve. 'J' with 6 lines and 4 curves has 6 + 4 * 4 = 22
      // points at n = 4.
      EXPECT_EQ(static_cast<int>(points), counts[g].lines + n * counts[g].curves);
    }
  }
}

TEST(FontReader, ToleranceModeCoarseAndFine) {
  // A tolerance far beyond the glyph's size leaves one chord per curve; a
  // fine one needs many, and stays on the same bounding box.
  oi::FontOptions coarse = FontUnits(0);
  // Replaces the flattening that FontUnits(0) set up; of that helper's settings, just the units
  // remain in effect.
  coarse.flattening = Tolerance(1e6);
  const Outline o1 = oi::ReadGlyph(kDejaVuSans, 'O', coarse);
  ASSERT_EQ(o1.contours.size(), 2u);
  // Eight curves with one chord each leave eight points.
  EXPECT_EQ(o1.contours[0].points.size(), 8u);
  EXPECT_EQ(o1.contours[1].points.size(), 8u);

  oi::FontOptions fine;
  fine.units = oi::GlyphUnits::Em;
  fine.flattening = Tolerance(1e-4);
  const Outline o2 = oi::ReadGlyph(kDejaVuSans, 'O', fine);
  ASSERT_EQ(o2.contours.size(), 2u);
  // More than 64 points over eight curves means more than eight chords per curve on average.
  EXPECT_GT(o2.contours[0].points.size(), 8u * 8u);
  EXPECT_NEAR(Bounds(o2).maxY, 1520.0 / 2048.0, 1e-12);
}

TEST(FontReader, EmUnitsAreFontUnitsOverUnitsPerEm) {
  const oi::Font font(kDejaVuSans);
  EXPECT_EQ(font.UnitsPerEm(), 2048);
  oi::FontOptions em;
  em.units = oi::GlyphUnits::Em;
  em.flattening = Segments(4);
  // Both outlines use four chords per curve, so their points correspond by index and differ just
  // in scale.
  const Outline a = font.Glyph('g', FontUnits(4));
  const Outline b = font.Glyph('g', em);
  ASSERT_EQ(a.contours.size(), b.contours.size());
  for (std::size_t k = 0; k < a.contours.size(); ++k) {
    ASSERT_EQ(a.contours[k].points.size(), b.contours[k].points.size());
    for (std::size_t i = 0; i < a.contours[k].points.size(); ++i) {
      EXPECT_NEAR(b.contours[k].points[i].x * 2048, a.contours[k].points[i].x, 1e-9);
      EXPECT_NEAR(b.contours[k].points[i].y * 2048, a.contours[k].points[i].y, 1e-9);
    }
  }
}

// Each origin is the previous one plus the previous glyph's advance and the kerning of the pair.
// In "AV" the V starts at 1401 - 131 = 1270, and the line ends at 1270 + 1401 = 2671.
TEST(FontReader, TextLineUsesAdvancesAndKerning) {
  // Advance widths from the font's hmtx table, kerning from its kern table
  // (which its GPOS kerning repeats).
  struct Case {
    const char* text;
    std::vector<double> origins;
    // Includes the last glyph's own advance, so it is the place where a following glyph would
    // start before kerning: for "Hello", 3938 + 1253 = 5191.
    double advance;
  };
  const Case cases[] = {
      {"Hello", {0, 1540, 2800, 3369, 3938}, 5191},
      {"AV", {0, 1401 - 131}, 1401 - 131 + 1401},
      {"To", {0, 1251 - 348}, 1251 - 348 + 1253},
      {"i i", {0, 569, 569 + 651}, 569 + 651 + 569},
  };
  const oi::Font font(kDejaVuSans);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const oi::TextLine line = font.Text(c.text, FontUnits(4));
    ASSERT_EQ(line.glyphs.size(), c.origins.size());
    for (std::size_t g = 0; g < c.origins.size(); ++g) EXPECT_EQ(line.glyphs[g].originX, c.origins[g]) << g;
    EXPECT_EQ(line.advance, c.advance);
  }

  // Each glyph of the line is the single glyph moved to its origin; the
  // space keeps its advance but adds no contour.
  const oi::TextLine hello = font.Text("Hello", FontUnits(4));
  std::size_t contours = 0;
  for (const oi::PlacedGlyph& g : hello.glyphs) {
    const Outline alone = font.Glyph(g.code, FontUnits(4));
    ASSERT_EQ(g.contourCount, alone.contours.size());
    // The running sum shows that the glyphs' contour ranges follow each other in the line's
    // outline without gaps or overlaps.
    EXPECT_EQ(g.firstContour, contours);
    for (std::size_t k = 0; k < alone.contours.size(); ++k) {
      const Contour& placed = hello.outline.contours[g.firstContour + k];
      ASSERT_EQ(placed.points.size(), alone.contours[k].points.size());
      for (std::size_t i = 0; i < placed.points.size(); ++i) {
        // Placing a glyph shifts x alone; y stays relative to the baseline that the whole line
        // shares.
        EXPECT_EQ(placed.points[i].x, alone.contours[k].points[i].x + g.originX);
        EXPECT_EQ(placed.points[i].y, alone.contours[k].points[i].y);
      }
    }
    contours += g.contourCount;
  }
  // Together with the running sum above, this shows that the outline holds no contour that belongs
  // to no glyph.
  EXPECT_EQ(hello.outline.contours.size(), contours);
  EXPECT_EQ(font.Text("i i", FontUnits(4)).glyphs[1].contourCount, 0u);

  // The units are left unset, so the expected 5191 / 2048 also pins Em as the default.
  oi::FontOptions em;
  em.flattening = Segments(4);
  EXPECT_DOUBLE_EQ(font.Text("Hello", em).advance, 5191.0 / 2048.0);
}

// Unusable fonts, characters and texts give an InputError that names the file, whereas a bad
// argument from the caller gives a standard exception.
TEST(FontReader, ErrorsNameTheFont) {
  try {
    oi::ReadGlyph(kDejaVuSans, U'\u4E00');
    ADD_FAILURE() << "no error";
  } catch (const oi::InputError& e) {
    EXPECT_EQ(e.file(), kDejaVuSans);
    EXPECT_NE(e.message().find("no glyph for U+4E00"), std::string::npos) << e.what();
  }
  EXPECT_THROW(oi::Font(kData + "no_such_font.ttf"), oi::InputError);
  // This file exists but is no font, so it gets past opening and has to fail when its content is
  // read.
  EXPECT_THROW(oi::Font(kData + "shapes.svg"), oi::InputError);
  // The byte 0xC3 announces a two-byte UTF-8 sequence, and the text ends before the second byte.
  EXPECT_THROW(oi::ReadTextLine(kDejaVuSans, "a\xC3"), oi::InputError);  // cut UTF-8
  // Zero chords per curve is a mistake in the call and not in a file, hence std::invalid_argument
  // and not InputError.
  EXPECT_THROW(oi::PrintableGlyphs(kDejaVuSans, 0), std::invalid_argument);
}

// ---------------------------------------------------------------- flat arrays

TEST(FlatOutline, ClosedContoursNumberEdgesByTheirStartVertex) {
  Outline in;
  in.contours.push_back({{{0, 0}, {1, 0}, {1, 1}}, true});
  in.contours.push_back({{{5, 5}, {6, 5}, {6, 6}, {5, 6}}, true});
  const oi::FlatOutline flat = oi::ToFlatOutline(in);
  // Three floats per vertex, with z set to 0 for the flat outline.
  EXPECT_EQ(flat.positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 5, 5, 0, 6, 5, 0, 6, 6, 0, 5, 6, 0}));
  // Pairs of vertex indices into the shared list. Each closed contour returns to its own first
  // vertex, not to vertex 0: the triangle ends with 2, 0 and the square with 6, 3.
  EXPECT_EQ(flat.edges, (std::vector<int32_t>{0, 1, 1, 2, 2, 0, 3, 4, 4, 5, 5, 6, 6, 3}));
  // One start per contour and no closing total at the end, so the last contour's extent has to
  // come from the edge or vertex count.
  EXPECT_EQ(flat.shapeStarts, (std::vector<int32_t>{0, 3}));
  EXPECT_EQ(flat.shapeClosed, (std::vector<uint8_t>{1, 1}));
  EXPECT_EQ(flat.sourceContour, (std::vector<int32_t>{0, 1}));
  // Edge i starts at vertex i. This holds while the contours are closed, with as many edges as
  // vertices; an open contour has one edge fewer and shifts the edges after it.
  for (std::size_t i = 0; i < flat.EdgeCount(); ++i) EXPECT_EQ(flat.edges[2 * i], static_cast<int32_t>(i));
}

TEST(FlatOutline, DropsDuplicatesAndDegenerateContours) {
  Outline in;
  // Exact duplicates; the last point is tiny but still distinct in float.
  in.contours.push_back({{{0, 0}, {0, 0}, {2, 0}, {2, 0}, {2, 2}, {1e-12, 1e-13}}, true});
  in.contours.push_back({{{7, 7}, {8, 8}, {7, 7}}, true});      // two distinct points: dropped
  in.contours.push_back({{{3, 3}, {3, 3}}, false});             // one point: dropped
  // Floats near 1 are about 1e-7 apart, so 1 + 1e-12 becomes 1. The duplicate therefore shows up
  // only if points are compared after the conversion to float.
  in.contours.push_back({{{1, 9}, {1 + 1e-12, 9}, {2, 9}}, false});  // equal only in float
  const oi::FlatOutline flat = oi::ToFlatOutline(in);
  EXPECT_EQ(flat.positions,
            (std::vector<float>{0, 0, 0, 2, 0, 0, 2, 2, 0, 1e-12f, 1e-13f, 0, 1, 9, 0, 2, 9, 0}));
  // The open contour contributes the single edge 4, 5 and none back to its start.
  EXPECT_EQ(flat.edges, (std::vector<int32_t>{0, 1, 1, 2, 2, 3, 3, 0, 4, 5}));
  EXPECT_EQ(flat.shapeStarts, (std::vector<int32_t>{0, 4}));
  EXPECT_EQ(flat.shapeClosed, (std::vector<uint8_t>{1, 0}));
  // Indices into the input list, so the two dropped contours leave a gap: the second shape that
  // remains comes from contour 3.
  EXPECT_EQ(flat.sourceContour, (std::vector<int32_t>{0, 3}));

  // A closed contour whose float points wrap onto its start loses the repeat.
  Outline wrap;
  // 1e-50 lies below the smallest positive float, about 1.4e-45, and becomes 0. The last point
  // then equals the first and is removed, leaving three vertices.
  wrap.contours.push_back({{{0, 0}, {4, 0}, {4, 4}, {1e-50, 0}}, true});
  EXPECT_EQ(oi::ToFlatOutline(wrap).VertexCount(), 3u);
}

// Repeats the rule that edge i starts at vertex i on a real glyph with three contours. Equal edge
// and vertex counts show that none of them was left open.
TEST(FlatOutline, GlyphOutlineKeepsEdgeStartsAligned) {
  const oi::FlatOutline flat = oi::ToFlatOutline(oi::ReadGlyph(kDejaVuSans, 'B'));
  ASSERT_EQ(flat.shapeStarts.size(), 3u);
  ASSERT_EQ(flat.EdgeCount(), flat.VertexCount());
  for (std::size_t i = 0; i < flat.EdgeCount(); ++i) EXPECT_EQ(flat.edges[2 * i], static_cast<int32_t>(i));
}

}  // namespace
