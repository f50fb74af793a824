// Tests of the SVG reader as a renderer reads a file (style cascade, what
// paints, fill rules, <use>, limits) and of the stroke outlines. Areas are
// worked out by hand for simple shapes and measured in double; real icons
// are compared with the coverage of a real SVG renderer (rsvg-convert).
#include <gtest/gtest.h>
#include <png.h>
#include <polyclipping/clipper.hpp>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "outline_input/font_reader.h"
#include "outline_input/input_error.h"
#include "outline_input/stroke.h"
#include "outline_input/svg_reader.h"
#include "outline_bounds.h"

namespace oi = outline_input;
using oi::Contour;
using oi::LineCap;
using oi::LineJoin;
using oi::Outline;
using oi::Point;

namespace {

constexpr double kPi = std::numbers::pi;

namespace cl = ClipperLib;
constexpr double kGrid = 1 << 20;  // clipper units per user unit

// The region closed contours cover by a rule, united by the clipper on a
// fine grid.
cl::Paths United(const std::vector<const std::vector<Point>*>& contours, cl::PolyFillType rule) {
  cl::Paths paths;
  for (const std::vector<Point>* points : contours) {
    cl::Path& path = paths.emplace_back();
    for (Point p : *points) path.push_back({std::llround(p.x * kGrid), std::llround(p.y * kGrid)});
  }
  cl::Clipper clipper;
  clipper.AddPaths(paths, cl::ptSubject, true);
  cl::Paths united;
  clipper.Execute(cl::ctUnion, united, rule, rule);
  return united;
}

double AreaOf(const cl::Paths& paths) {
  double area = 0.0;
  for (const cl::Path& path : paths) area += cl::Area(path);
  return std::fabs(area) / (kGrid * kGrid);
}

// What a stroke outline covers: its contours by the nonzero rule.
double AreaOf(const std::vector<std::vector<Point>>& contours) {
  std::vector<const std::vector<Point>*> all;
  for (const std::vector<Point>& c : contours) all.push_back(&c);
  return AreaOf(United(all, cl::pftNonZero));
}

// What one element covers, by its rule.
cl::Paths ElementRegion(const Outline& outline, std::size_t element) {
  std::vector<const std::vector<Point>*> contours;
  for (const Contour& c : outline.contours)
    if (c.element == static_cast<int32_t>(element) && c.closed) contours.push_back(&c.points);
  const bool evenOdd = outline.elements[element].fillRule == oi::FillRule::EvenOdd;
  return United(contours, evenOdd ? cl::pftEvenOdd : cl::pftNonZero);
}

double ElementArea(const Outline& outline, int element) {
  return AreaOf(ElementRegion(outline, static_cast<std::size_t>(element)));
}

// What the whole outline covers: each element by its own rule, then all of
// them together.
double CoveredArea(const Outline& outline) {
  cl::Paths all;
  for (std::size_t e = 0; e < outline.elements.size(); ++e) {
    const cl::Paths region = ElementRegion(outline, e);
    all.insert(all.end(), region.begin(), region.end());
  }
  cl::Clipper together;
  together.AddPaths(all, cl::ptSubject, true);
  cl::Paths united;
  together.Execute(cl::ctUnion, united, cl::pftNonZero);
  return AreaOf(united);
}

oi::SvgOptions FineOptions() {
  oi::SvgOptions options;
  options.flipY = false;
  options.flattening.tolerance = 1e-4;
  return options;
}

Outline Read(const std::string& body, const oi::SvgOptions& options = FineOptions()) {
  return oi::ReadSvgString("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>\n" +
                               body + "\n</svg>",
                           options, "test.svg");
}

std::vector<std::string> Names(const Outline& outline) {
  std::vector<std::string> names;
  for (const oi::Element& e : outline.elements) names.push_back(e.name);
  return names;
}

// ------------------------------------------------------------ stroke unit

Contour Line(std::vector<Point> points, bool closed = false) {
  Contour c;
  c.points = std::move(points);
  c.closed = closed;
  return c;
}

oi::StrokeStyle Pen(double width, LineCap cap = LineCap::Butt, LineJoin join = LineJoin::Miter,
                    std::vector<double> dashes = {}, double dashOffset = 0.0, double miterLimit = 4.0) {
  oi::StrokeStyle style;
  style.width = width;
  style.cap = cap;
  style.join = join;
  style.dashes = std::move(dashes);
  style.dashOffset = dashOffset;
  style.miterLimit = miterLimit;
  return style;
}

struct StrokeCase {
  const char* name;
  std::vector<Contour> lines;
  oi::StrokeStyle style;
  double area;
  std::size_t contours;
};

const Contour kBar = Line({{0, 0}, {10, 0}});
const Contour kElbow = Line({{0, 0}, {10, 0}, {10, 10}});
const Contour kSquare = Line({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);

TEST(StrokeOutline, AreasOfCapsJoinsAndDashesAreExact) {
  // Width 2 throughout. The elbow's two 10 x 2 bars overlap in a unit
  // square; the outer corner adds a unit square (miter), half of it
  // (bevel) or a quarter disc (round). The square ring is 12 x 12 less
  // 8 x 8, less half a unit square per bevelled corner, or with a quarter
  // disc in place of each unit corner square when round.
  const std::vector<StrokeCase> cases = {
      {"butt cap", {kBar}, Pen(2), 20, 1},
      {"square cap", {kBar}, Pen(2, LineCap::Square), 24, 1},
      {"round cap", {kBar}, Pen(2, LineCap::Round), 20 + kPi, 1},
      {"miter join", {kElbow}, Pen(2), 40, 1},
      {"bevel join", {kElbow}, Pen(2, LineCap::Butt, LineJoin::Bevel), 39.5, 1},
      {"round join", {kElbow}, Pen(2, LineCap::Butt, LineJoin::Round), 39 + kPi / 4, 1},
      {"closed miter", {kSquare}, Pen(2), 80, 2},
      {"closed bevel", {kSquare}, Pen(2, LineCap::Round, LineJoin::Bevel), 78, 2},
      {"closed round", {kSquare}, Pen(2, LineCap::Butt, LineJoin::Round), 76 + kPi, 2},
      // A right angle's miter is sqrt(2) widths long.
      {"miter over the limit bevels", {kSquare}, Pen(2, LineCap::Butt, LineJoin::Miter, {}, 0, 1.41), 78, 2},
      {"miter within the limit", {kSquare}, Pen(2, LineCap::Butt, LineJoin::Miter, {}, 0, 1.42), 80, 2},
      // Dashes on 0..10: "3 1" is on over [0,3] [4,7] [8,10].
      {"dashes", {kBar}, Pen(2, LineCap::Butt, LineJoin::Miter, {3, 1}), 16, 3},
      // Offset 2: [0,1] [2,5] [6,9]; offset -1 starts 3 into the pattern:
      // [1,4] [5,8] [9,10].
      {"dash offset", {kBar}, Pen(2, LineCap::Butt, LineJoin::Miter, {3, 1}, 2), 14, 3},
      {"negative dash offset", {kBar}, Pen(2, LineCap::Butt, LineJoin::Miter, {3, 1}, -1), 14, 3},
      // "2 3": [0,2] and [5,7], each a unit longer at both ends.
      {"square capped dashes", {kBar}, Pen(2, LineCap::Square, LineJoin::Miter, {2, 3}), 16, 2},
      // Dashes of no length with round caps: discs at 0, 4 and 8.
      {"dots", {kBar}, Pen(2, LineCap::Round, LineJoin::Miter, {0, 4}), 3 * kPi, 3},
      // Around the ring (length 40) "2 3" from 1 into the pattern is on over
      // [0,1], [4,6], [9,11], ... [39,40]. Four dashes turn a corner (two
      // unit bars, less their overlap, plus the miter: 4); the one over the
      // start is one dash with its join, not two butt ends (which would
      // cover 3). Four straight ones cover 4 each.
      {"dash over a closed start", {kSquare}, Pen(2, LineCap::Butt, LineJoin::Miter, {2, 3}, 1), 32, 8},
      // A zero-length subpath: a square or a disc of the width, or nothing.
      {"square dot", {Line({{5, 5}, {5, 5}})}, Pen(2, LineCap::Square), 4, 1},
      {"round dot", {Line({{5, 5}})}, Pen(2, LineCap::Round), kPi, 1},
      {"butt dot", {Line({{5, 5}, {5, 5}})}, Pen(2), 0, 0},
      // There and back: the turn needs no bevel, a round join adds a half disc.
      {"reversal", {Line({{0, 0}, {10, 0}, {0, 0}})}, Pen(2), 20, 1},
      {"round reversal", {Line({{0, 0}, {10, 0}, {0, 0}})}, Pen(2, LineCap::Butt, LineJoin::Round), 20 + kPi / 2, 1},
      // Lines are outlined one by one; where they overlap, so do their
      // contours.
      {"crossing bars", {kBar, Line({{5, -5}, {5, 5}})}, Pen(2), 20 + 20 - 4, 2},
      {"no width", {kBar}, Pen(0, LineCap::Round), 0, 0},
  };
  for (const StrokeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outline = oi::StrokeOutline(c.lines, c.style, 1e-4);
    EXPECT_EQ(outline.size(), c.contours);
    // Polygonal outlines are exact up to the clipper's grid; round parts
    // are chords within the tolerance, a little inside the arcs.
    EXPECT_NEAR(AreaOf(outline), c.area, 2e-3);
    EXPECT_LE(AreaOf(outline), c.area + 1e-9);
  }
}

TEST(StrokeOutline, RoundPartsKeepWithinTheTolerance) {
  for (double tolerance : {0.1, 0.01, 0.001}) {
    SCOPED_TRACE(tolerance);
    const auto outline = oi::StrokeOutline({Line({{0, 0}})}, Pen(20, LineCap::Round), tolerance);
    ASSERT_EQ(outline.size(), 1u);
    double nearest = 10, farthest = 0;
    for (Point p : outline[0]) {
      nearest = std::min(nearest, std::hypot(p.x, p.y));
      farthest = std::max(farthest, std::hypot(p.x, p.y));
    }
    EXPECT_NEAR(farthest, 10, 1e-9);
    // The chords' middles are the farthest from the circle.
    const double chord = 2 * kPi / static_cast<double>(outline[0].size());
    EXPECT_LE(10 * (1 - std::cos(chord / 2)), tolerance);
    EXPECT_GT(10 * (1 - std::cos(chord / 2)), tolerance / 4);
    EXPECT_GE(nearest, 10 - 1e-9);
  }
}

TEST(StrokeOutline, BadStylesAndLimits) {
  EXPECT_THROW(oi::StrokeOutline({kBar}, Pen(1, LineCap::Butt, LineJoin::Miter, {}, 0, 0.5), 0.01),
               std::invalid_argument);
  EXPECT_THROW(oi::StrokeOutline({kBar}, Pen(1, LineCap::Butt, LineJoin::Miter, {0, 0}), 0.01), std::invalid_argument);
  EXPECT_THROW(oi::StrokeOutline({kBar}, Pen(1, LineCap::Butt, LineJoin::Miter, {1, -1}), 0.01), std::invalid_argument);
  oi::StrokeLimits limits;
  limits.maxDashes = 1000;
  // 10 / 0.002 = 5000 dashes.
  EXPECT_THROW(oi::StrokeOutline({kBar}, Pen(1, LineCap::Butt, LineJoin::Miter, {0.001, 0.001}), 0.01, limits),
               oi::StrokeError);
  EXPECT_EQ(oi::StrokeOutline({kBar}, Pen(1, LineCap::Butt, LineJoin::Miter, {0.01, 0.01}), 0.01, limits).size(),
            500u);
}

// ------------------------------------------------------- what paints

struct PaintCase {
  const char* name;
  const char* body;
  std::vector<std::string> elements;
};

TEST(SvgReader, StyleCascadeDecidesWhatPaints) {
  const std::vector<PaintCase> cases = {
      {"fill by default, no stroke", "<rect width='4' height='4'/>", {"rect (line 2)"}},
      {"fill none inherited", "<g fill='none'><rect width='4' height='4'/></g>", {}},
      {"child paints again", "<g fill='none'><rect id='a' width='4' height='4' fill='#f00'/></g>",
       {"rect \"a\" (line 2)"}},
      {"style wins over the attribute", "<rect fill='red' style='fill:none' width='4' height='4'/>", {}},
      {"style paints over fill=none", "<rect fill='none' style='stroke: red; FILL:blue' width='4' height='4'/>",
       {"rect (line 2)", "rect (line 2) stroke"}},
      {"inherit takes the parent's value",
       "<g fill='red'><g fill='none'><rect style='fill:inherit' width='4' height='4'/></g></g>", {}},
      {"inherit through a group",
       "<g fill='none'><g fill='red'><rect fill='inherit' width='4' height='4'/></g></g>", {"rect (line 2)"}},
      {"a value the property does not take is ignored",
       "<g fill='none'><rect style='fill:;stroke:#000;stroke-width:-3' width='4' height='4'/></g>",
       {"rect (line 2) stroke"}},
      {"url paint of an element of the file",
       "<linearGradient id='g'/><rect fill='url(#g)' width='4' height='4'/>", {"rect (line 2)"}},
      {"url paint of nothing", "<rect fill='url(#none)' width='4' height='4'/>", {}},
      {"url paint falls back", "<rect fill=\"url('#none') #fff\" width='4' height='4'/>", {"rect (line 2)"}},
      {"display none hides the children",
       "<g display='none'><rect display='inline' width='4' height='4'/></g><rect style='display:none' width='4' "
       "height='4'/>",
       {}},
      {"display is not inherited", "<g style='display:inline'><rect display='inherit' width='4' height='4'/></g>",
       {"rect (line 2)"}},
      {"visibility hidden, a child visible again",
       "<g visibility='hidden'><rect width='4' height='4'/><rect id='b' style='visibility:visible' width='4' "
       "height='4'/></g>",
       {"rect \"b\" (line 2)"}},
      {"visibility collapse", "<rect visibility='collapse' stroke='#000' width='4' height='4'/>", {}},
      {"opacity 0 hides the children", "<g opacity='0'><rect visibility='visible' width='4' height='4'/></g>", {}},
      {"opacity is not inherited", "<g opacity='0.2'><rect opacity='50%' width='4' height='4'/></g>",
       {"rect (line 2)"}},
      {"fill-opacity 0 is inherited, stroke-opacity 0 too",
       "<g fill-opacity='0' stroke='#000'><rect id='s' width='4' height='4'/><rect stroke-opacity='0' width='4' "
       "height='4'/></g>",
       {"rect \"s\" (line 2) stroke"}},
      {"stroke on a line, which has no fill", "<line x2='10' stroke='black'/>", {"line (line 2) stroke"}},
      {"transparent paints nothing", "<rect fill='transparent' width='4' height='4'/>", {}},
      {"elements that draw nothing by themselves",
       "<defs><rect width='4' height='4'/></defs><symbol><rect width='4' height='4'/></symbol>"
       "<clipPath><rect width='4' height='4'/></clipPath><image width='4' height='4'/>",
       {}},
      {"switch draws its first child it can",
       "<switch><desc>d</desc><rect requiredExtensions='http://example.org/x' width='4' height='4'/>"
       "<circle id='c' r='2'/><rect width='4' height='4'/></switch>",
       {"circle \"c\" (line 2)"}},
  };
  for (const PaintCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Names(Read(c.body)), c.elements);
  }
}

TEST(SvgReader, StyleSheetRulesCascadeBetweenAttributesAndStyle) {
  const std::vector<PaintCase> cases = {
      {"class and type rules", "<style>.a{fill:none} rect{stroke:#000}</style><rect class='a' width='4' height='4'/>",
       {"rect (line 2) stroke"}},
      {"an id wins over a later class", "<style>#r{fill:none} .a{fill:red}</style>"
       "<rect id='r' class='a' width='4' height='4'/>", {}},
      {"the later of equals wins", "<style>.a{fill:none} .b{fill:red}</style><rect class='b a' width='4' height='4'/>",
       {"rect (line 2)"}},
      {"over presentation attributes", "<style>rect{fill:none}</style><rect fill='red' width='4' height='4'/>", {}},
      {"under the style attribute", "<style>rect{fill:none}</style><rect style='fill:red' width='4' height='4'/>",
       {"rect (line 2)"}},
      {"descendant", "<style>g rect{fill:none}</style><g><g><rect width='4' height='4'/></g></g>"
       "<rect id='out' width='4' height='4'/>", {"rect \"out\" (line 2)"}},
      {"child", "<style>svg > rect{fill:none}</style><rect width='4' height='4'/>"
       "<g><rect id='in' width='4' height='4'/></g>", {"rect \"in\" (line 2)"}},
      {"inherited through a group", "<style>.hide{fill:none}</style><g class='hide'><rect width='4' height='4'/></g>",
       {}},
      {"rules it cannot match, at-rules and comments are left out",
       "<style><![CDATA[/* rect{fill:none} */ rect:hover, rect[x]{fill:none} @media print{rect{fill:none}}]]></style>"
       "<rect width='4' height='4'/>", {"rect (line 2)"}},
  };
  for (const PaintCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Names(Read(c.body)), c.elements);
  }
}

TEST(SvgReader, FillRulesAndUnclosedSubpaths) {
  // Two squares wound the same way, one in the other.
  const std::string nested = "d='M0 0 H10 V10 H0 Z M2 2 H8 V8 H2 Z'";
  struct Case {
    const char* name;
    std::string body;
    oi::FillRule rule;
    double area;
  };
  const std::vector<Case> cases = {
      {"nonzero by default", "<path " + nested + "/>", oi::FillRule::NonZero, 100},
      {"evenodd", "<path fill-rule='evenodd' " + nested + "/>", oi::FillRule::EvenOdd, 64},
      {"inherited", "<g style='fill-rule:evenodd'><path " + nested + "/></g>", oi::FillRule::EvenOdd, 64},
      // Unclosed subpaths fill as if closed: a right triangle and a square.
      {"unclosed subpaths", "<path d='M0 0 H10 V10 M20 0 h4 v4 h-4'/>", oi::FillRule::NonZero, 50 + 16},
      {"polyline fills", "<polyline points='0 0 10 0 10 10'/>", oi::FillRule::NonZero, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outline out = Read(c.body);
    ASSERT_EQ(out.elements.size(), 1u);
    EXPECT_EQ(out.elements[0].fillRule, c.rule);
    for (const Contour& contour : out.contours) EXPECT_TRUE(contour.closed);
    EXPECT_NEAR(CoveredArea(out), c.area, 1e-9);
  }
  // Subpaths with nothing to enclose fill nothing.
  EXPECT_TRUE(Read("<path d='M0 0 L10 0 M3 3 L4 4 Z'/>").contours.empty());
}

// How far the chords of a contour stray inside a circle of radius r about
// the origin: r less the distance of the nearest chord midpoint.
double ChordDepth(const Contour& contour, double r) {
  double depth = 0;
  for (std::size_t i = 0; i < contour.points.size(); ++i) {
    const Point a = contour.points[i], b = contour.points[(i + 1) % contour.points.size()];
    depth = std::max(depth, r - std::hypot((a.x + b.x) / 2, (a.y + b.y) / 2));
  }
  return depth;
}

// The tolerance shrinks to a share of the root's size when that is less: a
// circle of radius 1 on a 16-unit icon is cut finely, the same circle on a
// 1000-unit page by the tolerance alone, and a root of no known size keeps
// the tolerance. Strokes are outlined within the same bound.
TEST(SvgReader, SizeToleranceBoundsTheCurvesOfSmallDrawings) {
  struct Case {
    const char* name;
    const char* root;
    const char* body;
    double radius;  // of the contour measured
    double bound;
  };
  const std::vector<Case> cases = {
      {"16-unit viewBox", "viewBox='-8 -8 16 16'", "<circle r='1'/>", 1, 16.0 / 4096},
      {"16-pixel size, no viewBox", "width='16' height='12px'", "<circle r='1'/>", 1, 16.0 / 4096},
      {"1000-unit viewBox", "viewBox='0 0 1000 500'", "<circle r='1'/>", 1, 0.05},
      {"no size", "", "<circle r='1'/>", 1, 0.05},
      {"stroke on a 16-unit icon", "viewBox='-8 -8 16 16'",
       "<circle r='1' fill='none' stroke='black' stroke-width='0.5'/>", 1.25, 16.0 / 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    oi::SvgOptions options;
    options.flattening.tolerance = 0.05;
    options.sizeTolerance = 1.0 / 4096;
    const Outline out = oi::ReadSvgString(
        std::string("<svg xmlns='http://www.w3.org/2000/svg' ") + c.root + ">" + c.body + "</svg>", options);
    ASSERT_FALSE(out.contours.empty());
    // The outer contour: the one reaching furthest out.
    const Contour* outer = &out.contours[0];
    for (const Contour& contour : out.contours) {
      if (std::abs(contour.points[0].x) + std::abs(contour.points[0].y) >
          std::abs(outer->points[0].x) + std::abs(outer->points[0].y))
        outer = &contour;
    }
    const double depth = ChordDepth(*outer, c.radius);
    EXPECT_LE(depth, c.bound);
    EXPECT_GT(depth, c.bound / 8);  // cut by this bound, not a finer one
  }
}

TEST(SvgReader, PathDataFaultsDrawUpToThemWhenWarningsAreTaken) {
  // The second subpath's lineto lacks its numbers: the triangle before it
  // and the moveto+lineto that are complete are drawn, as renderers do.
  const std::string body = "<path d='M0 0 H10 V10 Z M20 0 h4 v4 l' stroke='#000'/>";
  std::vector<std::string> warnings;
  oi::SvgOptions options = FineOptions();
  options.warnings = &warnings;
  const Outline out = Read(body, options);
  EXPECT_EQ(Names(out), (std::vector<std::string>{"path (line 2)", "path (line 2) stroke"}));
  // The fill: the triangle and the square's first three corners.
  EXPECT_NEAR(ElementArea(out, 0), 50 + 8, 1e-9);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "test.svg:2: <path> attribute d, character 29: expected a number for lineto; the path is "
                         "drawn up to there");
  EXPECT_THROW(Read(body), oi::InputError);
}

// -------------------------------------------------------------- <use>

struct UseCase {
  const char* name;
  const char* body;
  std::vector<std::string> elements;
  double area;
  Point low;  // bounds of everything drawn
  Point high;
};

TEST(SvgReader, UseSymbolAndDefsAreExpanded) {
  const std::vector<UseCase> cases = {
      {"href with x and y", "<defs><rect id='r' width='2' height='3'/></defs>\n<use href='#r' x='5' y='1'/>",
       {"rect \"r\" (line 2) via use (line 3)"}, 6, {5, 1}, {7, 4}},
      {"xlink:href, transform before x", "<defs><rect id='r' width='2' height='3'/></defs>\n"
       "<use xlink:href='#r' transform='scale(2)' x='1'/>",
       {"rect \"r\" (line 2) via use (line 3)"}, 24, {2, 0}, {6, 6}},
      {"style inherited from the use", "<defs><rect id='r' width='2' height='2'/></defs>\n"
       "<use href='#r' fill='none' stroke='#000' stroke-width='2' stroke-linejoin='bevel'/>",
       {"rect \"r\" (line 2) via use (line 3) stroke"}, 16 - 2, {-1, -1}, {3, 3}},
      {"an element of the drawing used again", "<rect id='c' width='2' height='2'/>\n<use href='#c' x='10'/>",
       {"rect \"c\" (line 2)", "rect \"c\" (line 2) via use (line 3)"}, 8, {0, 0}, {12, 2}},
      // The 10 x 10 viewBox meets a 20 x 40 viewport: scale 2, centred.
      {"symbol through its viewBox", "<symbol id='s' viewBox='0 0 10 10'><rect width='10' height='10'/></symbol>\n"
       "<use href='#s' width='20' height='40'/>",
       {"rect (line 2) via use (line 3)"}, 400, {0, 10}, {20, 30}},
      {"symbol stretched", "<symbol id='s' viewBox='0 0 10 10' preserveAspectRatio='none'>"
       "<rect width='10' height='10'/></symbol>\n<use href='#s' width='20' height='40'/>",
       {"rect (line 2) via use (line 3)"}, 800, {0, 0}, {20, 40}},
      {"use in use", "<defs><rect id='r' width='1' height='1'/><g id='two'><use href='#r'/><use href='#r' x='2'/></g>"
       "</defs>\n<use href='#two' y='5'/>",
       {"rect \"r\" (line 2) via use (line 2) via use (line 3)", "rect \"r\" (line 2) via use (line 2) via use (line 3)"},
       2, {0, 5}, {3, 6}},
      // A nested svg maps its viewBox into its x, y, width and height.
      {"nested svg", "<svg x='10' width='20' height='20' viewBox='0 0 10 10'><rect width='10' height='10'/></svg>",
       {"rect (line 2)"}, 400, {10, 0}, {30, 20}},
      {"a reference to nothing", "<use href='#missing'/><use href='other.svg#r'/>", {}, 0, {0, 0}, {0, 0}},
  };
  for (const UseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outline out = Read(c.body);
    EXPECT_EQ(Names(out), c.elements);
    EXPECT_NEAR(CoveredArea(out), c.area, 1e-3);
    if (out.contours.empty()) continue;
    Point low{HUGE_VAL, HUGE_VAL}, high{-HUGE_VAL, -HUGE_VAL};
    for (const Contour& contour : out.contours)
      for (Point p : contour.points) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y)};
      }
    EXPECT_NEAR(low.x, c.low.x, 1e-9);
    EXPECT_NEAR(low.y, c.low.y, 1e-9);
    EXPECT_NEAR(high.x, c.high.x, 1e-9);
    EXPECT_NEAR(high.y, c.high.y, 1e-9);
  }
}

// A use chain where every level draws the one below ten times: 10^levels
// rectangles.
std::string Laughs(int levels) {
  std::string body = "<defs><rect id='l0' width='1' height='1'/>\n";
  for (int level = 1; level <= levels; ++level) {
    body += "<g id='l" + std::to_string(level) + "'>";
    for (int i = 0; i < 10; ++i) body += "<use href='#l" + std::to_string(level - 1) + "'/>";
    body += "</g>\n";
  }
  return body + "</defs>\n<use href='#l" + std::to_string(levels) + "'/>";
}

TEST(SvgReader, CyclesAndRunawayUsesAreErrorsNamingTheUse) {
  struct Case {
    const char* name;
    std::string body;
    oi::SvgLimits limits;
    int line;
    const char* message;
  };
  oi::SvgLimits shallow;
  shallow.useDepth = 3;
  oi::SvgLimits fewPoints;
  fewPoints.points = 100;
  const std::vector<Case> cases = {
      {"itself", "<use id='u' href='#u'/>", {}, 2, "<use> refers to \"#u\", which contains this <use>"},
      {"its own group", "<g id='g'>\n<use href='#g'/></g>", {}, 3, "<use> refers to \"#g\""},
      {"each other", "<defs><g id='a'><use href='#b'/></g>\n<g id='b'><use href='#a'/></g></defs><use href='#a'/>",
       {}, 3, "<use> refers to \"#a\""},
      {"billion laughs", Laughs(9), {}, 13, "draws more than 100000 elements through uses"},
      {"deep nesting", Laughs(5), shallow, 5, "<use> nests uses deeper than 3"},
      {"too many points", Laughs(3), fewPoints, 2, "the drawing has more than 100 points"},
      {"transforms past the range of numbers", "<g transform='scale(1e300)'>\n<rect transform='scale(1e300)' "
       "width='1' height='1'/></g>", {}, 3, "<rect> its transforms take it beyond the range of numbers"},
      {"a stroke of too many dashes", "<line x2='1000' stroke='#000' stroke-dasharray='0.001'/>", {}, 2,
       "<line> stroke: the dash pattern cuts more than 200000 dashes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    oi::SvgOptions options;
    options.limits = c.limits;
    try {
      Read(c.body, options);
      ADD_FAILURE() << "no error";
    } catch (const oi::InputError& e) {
      EXPECT_EQ(e.file(), "test.svg");
      EXPECT_EQ(e.where().line, c.line) << e.what();
      EXPECT_NE(e.message().find(c.message), std::string::npos) << e.what();
    }
  }
  // Within the limits the chain is drawn whole: 1000 rectangles.
  EXPECT_EQ(Read(Laughs(3)).elements.size(), 1000u);
}

// ------------------------------------------------------------- strokes

TEST(SvgReader, StrokePropertiesGiveExactAreas) {
  struct Case {
    const char* name;
    const char* body;
    double area;
  };
  const std::vector<Case> cases = {
      {"width and square cap", "<line x2='10' stroke='#000' stroke-width='2' stroke-linecap='square'/>", 24},
      {"round cap from a group", "<g stroke-linecap='round' stroke-width='2'><line x2='10' stroke='#000'/></g>",
       20 + kPi},
      {"default width 1 and miter join",
       "<polyline points='0 0 10 0 10 10' fill='none' stroke='#000'/>", 20},
      {"rect with bevel joins", "<rect width='10' height='10' fill='none' stroke='#000' stroke-width='2' "
       "stroke-linejoin='bevel'/>", 78},
      {"miter limit from the style", "<rect width='10' height='10' fill='none' stroke='#000' "
       "style='stroke-width:2;stroke-miterlimit:1.2'/>", 78},
      {"miter-clip draws as miter", "<rect width='10' height='10' fill='none' stroke='#000' stroke-width='2' "
       "stroke-linejoin='miter-clip'/>", 80},
      {"round join", "<path d='M0 0 H10 V10 H0 Z' fill='none' stroke='#000' stroke-width='2' "
       "stroke-linejoin='round'/>", 76 + kPi},
      // An odd dash list repeats: "3" is "3 3", on over [0,3] and [6,9].
      {"odd dash list", "<line x2='10' stroke='#000' stroke-width='2' stroke-dasharray='3'/>", 12},
      {"dash offset", "<line x2='10' stroke='#000' stroke-width='2' stroke-dasharray='3 1' "
       "stroke-dashoffset='2'/>", 14},
      {"negative dash makes the list invalid", "<line x2='10' stroke='#000' stroke-width='2' "
       "stroke-dasharray='3 -1'/>", 20},
      {"dashes none", "<g stroke-dasharray='1'><line x2='10' stroke='#000' stroke-width='2' "
       "stroke-dasharray='none'/></g>", 20},
      {"zero width draws nothing", "<line x2='10' stroke='#000' stroke-width='0'/>", 0},
      // The pen is drawn in the line's own units: a stretch along the line
      // lengthens it, one across widens it, both scale the area by the
      // transform's determinant.
      {"stretched along", "<g transform='scale(3 1)'><line x2='10' stroke='#000' stroke-width='2'/></g>", 60},
      {"stretched across", "<g transform='scale(3 1)'><line y2='10' stroke='#000' stroke-width='2'/></g>", 60},
      {"skewed", "<line x2='10' transform='skewX(30)' stroke='#000' stroke-width='2'/>", 20},
      {"units", "<line x2='10' stroke='#000' stroke-width='0.25in'/>", 240},
      // Dots of round caps on a closed path: a zero-length subpath.
      {"zero-length subpath", "<path d='M5 5 Z' stroke='#000' stroke-width='2' stroke-linecap='square'/>", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outline out = Read(c.body);
    double area = 0;
    for (std::size_t e = 0; e < out.elements.size(); ++e) {
      ASSERT_NE(out.elements[e].name.find("stroke"), std::string::npos);
      EXPECT_EQ(out.elements[e].fillRule, oi::FillRule::NonZero);
      area += ElementArea(out, static_cast<int>(e));
    }
    EXPECT_NEAR(area, c.area, 2e-3);
  }
  // Percentages of the root viewBox's normalized diagonal: 10% of 20.
  const Outline percent = oi::ReadSvgString(
      "<svg viewBox='0 0 20 20'><line x2='10' stroke='#000' stroke-width='10%'/></svg>", FineOptions());
  EXPECT_NEAR(ElementArea(percent, 0), 20, 1e-9);
  // The stroke follows the fill of the same element, and both flip with y.
  const Outline flipped =
      oi::ReadSvgString("<svg><rect width='10' height='10' stroke='#000' stroke-width='2'/></svg>");
  ASSERT_EQ(Names(flipped), (std::vector<std::string>{"rect (line 1)", "rect (line 1) stroke"}));
  for (const Contour& c : flipped.contours)
    for (Point p : c.points) EXPECT_LE(p.y, 1 + 1e-9);
  EXPECT_NEAR(ElementArea(flipped, 1), 80, 1e-9);
}

// --------------------------------------------------------------- text

const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The bounds of each element's points.
std::vector<Box> ElementBounds(const Outline& outline) {
  std::vector<Box> boxes(outline.elements.size());
  for (const Contour& c : outline.contours) {
    Outline one;
    one.contours.push_back(c);
    const Box b = Bounds(one);
    Box& box = boxes[static_cast<std::size_t>(c.element)];
    box = {std::min(box.minX, b.minX), std::min(box.minY, b.minY), std::max(box.maxX, b.maxX), std::max(box.maxY, b.maxY)};
  }
  return boxes;
}

// The advance of a text in DejaVu Sans at a size, from the font reader
// directly.
double Advance(const std::string& text, double size) { return oi::ReadTextLine(kDejaVuSans, text).advance * size; }

TEST(SvgText, AnchorsShiftEachChunkByItsAdvance) {
  // The glyphs land where the font puts them: 'H' (DejaVu Sans: left
  // bearing 201 of 2048 units, cap height 1493) drawn from x = 10.
  const Outline start = Read("<text x='10' y='50' font-family='DejaVu Sans' font-size='20'>HI</text>");
  ASSERT_EQ(Names(start), (std::vector<std::string>{"text (line 2) glyph 'H' U+0048 (character 1)",
                                                    "text (line 2) glyph 'I' U+0049 (character 2)"}));
  const Box box = Bounds(start);
  EXPECT_NEAR(box.minX, 10 + 20 * 201.0 / 2048, 1e-9);
  EXPECT_NEAR(box.minY, 50 - 20 * 1493.0 / 2048, 1e-9);
  EXPECT_NEAR(box.maxY, 50, 1e-9);
  const double width = Advance("HI", 20);
  struct Case {
    std::string anchor;
    double shift;
  };
  for (const Case& c : {Case{"middle", -width / 2}, Case{"end", -width}}) {
    SCOPED_TRACE(c.anchor);
    const Outline anchored = Read("<text x='10' y='50' font-family='DejaVu Sans' font-size='20' text-anchor='" +
                                  c.anchor + "'>HI</text>");
    EXPECT_NEAR(Bounds(anchored).minX - box.minX, c.shift, 1e-9);
  }
  // A tspan with its own x starts a chunk anchored by its own text-anchor;
  // dx and dy move the pen within the chunk.
  const Outline chunks = Read(
      "<text x='10' y='50' font-family='DejaVu Sans' font-size='20' text-anchor='end'>H<tspan x='100' "
      "text-anchor='start'>H</tspan><tspan dx='5' dy='-7'>H</tspan></text>");
  ASSERT_EQ(chunks.elements.size(), 3u);
  const std::vector<Box> glyphs = ElementBounds(chunks);
  const double h = Advance("H", 20);
  EXPECT_NEAR(glyphs[0].minX, box.minX - h, 1e-9);
  EXPECT_NEAR(glyphs[1].minX, box.minX + 90, 1e-9);
  EXPECT_NEAR(glyphs[2].minX, box.minX + 90 + h + 5, 1e-9);
  EXPECT_NEAR(glyphs[2].maxY, 50 - 7, 1e-9);
}

TEST(SvgText, SpacesAreHandledAsXmlSpaceSays) {
  // Each case is laid out as the plain text beside it.
  struct Case {
    std::string content;
    std::string attributes;
    std::string same;
  };
  const Case cases[] = {
      {"  a \t  b  ", "", "a b"},
      {"a\nb", "", "ab"},  // line feeds are removed, not made spaces
      {"a\n    b", "", "a b"},
      {"a<tspan> b</tspan>", "", "ab"},  // the spaces at a tspan's start go
      {"a <tspan>b </tspan> c", "", "a b c"},
      // White space alone between elements is a space too.
      {"<tspan>a</tspan> <tspan>b</tspan>", "", "a b"},
      {"\n  <tspan>a</tspan>\n  <tspan>b</tspan>\n", "", "a b"},
      {"<tspan>a</tspan><!-- c --> <tspan>b</tspan>", "", "a b"},
      // A link lays out as a tspan; a title draws nothing.
      {"a<a href='#x'> b</a><title>t</title> c", "", "ab c"},
      {"  a  b", "xml:space='preserve'", "\u00A0\u00A0a\u00A0\u00A0b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const Outline text = Read("<text font-family='DejaVu Sans' " + c.attributes + ">" + c.content + "</text>");
    const Outline same = Read("<text font-family='DejaVu Sans'>" + c.same + "</text>");
    const std::vector<Box> glyphs = ElementBounds(text), expected = ElementBounds(same);
    ASSERT_EQ(glyphs.size(), expected.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) EXPECT_NEAR(glyphs[i].minX, expected[i].minX, 1e-9) << i;
  }
  // Keeping those spaces leaves the lines of later messages as they were.
  try {
    Read("<text><tspan>a</tspan>\n <tspan>b</tspan></text>\n<rect width='x'/>");
    ADD_FAILURE() << "no error";
  } catch (const oi::InputError& e) {
    EXPECT_EQ(e.where().line, 4);
  }
}

TEST(SvgText, StyleOfTextAndTspansIsInherited) {
  // The tspan's em is of the text's size, bold picks DejaVu's bold face,
  // fill none leaves its glyph's fill out, and a stroke outlines the
  // piece's glyphs as one element.
  const Outline out = Read(
      "<g font-family='DejaVu Sans' font-size='10' stroke='black' stroke-width='0.5'>"
      "<text x='0' y='20'>I<tspan font-size='2em' font-weight='bold' fill='none' id='t'>I</tspan></text></g>");
  EXPECT_EQ(Names(out), (std::vector<std::string>{"text (line 2) glyph 'I' U+0049 (character 1)", "text (line 2) stroke",
                                                  "tspan \"t\" (line 2) stroke"}));
  // DejaVu's 'I' is a rectangle; the stroke of the bold one (twice the
  // size) is a ring from 0.25 outside its outline to 0.25 inside, with
  // mitred corners.
  const auto size = [](const oi::Outline& glyph, double scale) {
    const Box box = Bounds(glyph);
    return std::make_pair((box.maxX - box.minX) * scale, (box.maxY - box.minY) * scale);
  };
  const auto [w, h] = size(oi::ReadGlyph(kDejaVuSans, 'I'), 10);
  EXPECT_NEAR(ElementArea(out, 0), w * h, 1e-9);
  const auto [stem, height] = size(oi::ReadGlyph("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 'I'), 20);
  EXPECT_NEAR(ElementArea(out, 2), (stem + 0.5) * (height + 0.5) - (stem - 0.5) * (height - 0.5), 1e-9)
      << "a ring around the stem";
}

TEST(SvgText, FontShorthandAndLetterSpacing) {
  // The shorthand sets what the longhands set; one that does not parse, or
  // given as an attribute, changes nothing.
  const auto points = [](const Outline& outline) {
    std::vector<Point> all;
    for (const Contour& c : outline.contours) all.insert(all.end(), c.points.begin(), c.points.end());
    return all;
  };
  const std::vector<Point> longhand = points(Read(
      "<text font-style='italic' font-weight='bold' font-size='20' font-family='DejaVu Serif'>Wa</text>"));
  struct Case {
    std::string text;
    bool same;
  };
  const Case cases[] = {
      {"<text style=\"font: italic bold 20px/30px 'DejaVu Serif', serif\">Wa</text>", true},
      {"<g font-size='16'><text style='font: bold italic 1.25em / 2 DejaVu Serif'>Wa</text></g>", true},
      {"<text font-style='italic' font-weight='bold' font-size='20' font-family='DejaVu Serif' "
       "style='font: bold'>Wa</text>",
       true},
      {"<text font='italic bold 20px DejaVu Serif'>Wa</text>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<Point> shorthand = points(Read(c.text));
    EXPECT_EQ(shorthand.size() == longhand.size() &&
                  std::equal(shorthand.begin(), shorthand.end(), longhand.begin(),
                             [](Point a, Point b) { return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) < 1e-9; }),
              c.same);
  }
  // letter-spacing goes between characters, and anchors count it.
  const std::string font = "font-family='DejaVu Sans' font-size='20'";
  const std::vector<Box> plain = ElementBounds(Read("<text " + font + ">HHH</text>"));
  const std::vector<Box> spaced = ElementBounds(Read("<text " + font + " letter-spacing='0.25em'>HHH</text>"));
  const std::vector<Box> ended =
      ElementBounds(Read("<text " + font + " letter-spacing='5' text-anchor='end' x='100'>HHH</text>"));
  ASSERT_EQ(spaced.size(), 3u);
  ASSERT_EQ(ended.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(spaced[i].minX - plain[i].minX, 5.0 * static_cast<double>(i), 1e-9) << i;
    EXPECT_NEAR(ended[i].minX - spaced[i].minX, 100 - (Advance("HHH", 20) + 10), 1e-9) << i;
  }
}

TEST(SvgText, LettersArePlacedByTheirOwnPositions) {
  // Every glyph is an 'H' of DejaVu Sans at 20 (left bearing 201 of 2048
  // units, standing on the baseline): each case lists where the glyphs'
  // origins land, as a renderer places them.
  const double h = Advance("H", 20), space = Advance(" ", 20);
  const double bearing = 20 * 201.0 / 2048;
  struct Case {
    std::string text;
    std::vector<Point> origins;
  };
  const Case cases[] = {
      // A value per letter; past the end of the y list the pen keeps its y.
      {"<text x='10 30 50' y='40 44'>HHHH</text>", {{10, 40}, {30, 44}, {50, 44}, {50 + h, 44}}},
      // dx and dy move the pen from the letter on, and add up.
      {"<text x='10' y='40' dx='0 5 5' dy='0 -3 3'>HHHH</text>",
       {{10, 40}, {10 + h + 5, 37}, {10 + 2 * h + 10, 40}, {10 + 3 * h + 10, 40}}},
      // A tspan's letters take the text's values where it gives none of its
      // own, by their place in the whole text.
      {"<text x='10 60 110' y='40'>H<tspan x='160'>HH</tspan></text>", {{10, 40}, {160, 40}, {110, 40}}},
      {"<text x='10 30' y='40'>H<tspan>HH<tspan x='100'>H</tspan></tspan>H</text>",
       {{10, 40}, {30, 40}, {30 + h, 40}, {100, 40}, {100 + h, 40}}},
      // An x and a dx of one letter, from different elements, both count.
      {"<text x='10' y='40' dx='50 50 50'>H<tspan x='200'>HH</tspan></text>",
       {{60, 40}, {250, 40}, {250 + h + 50, 40}}},
      {"<text x='10' y='40' dy='5 5'>H<tspan y='80'>H</tspan></text>", {{10, 45}, {10 + h, 85}}},
      // Lengths may be in em and ex of the element's font size.
      {"<text x='10' y='40' dx='0.5ex' dy='0 1em'>HH</text>", {{15, 40}, {15 + h, 60}}},
      // Each letter with an x starts a chunk that its anchor aligns; a dx
      // moves the chunk, it does not widen it.
      {"<text x='50 50' y='40 60' text-anchor='middle'>HH</text>", {{50 - h / 2, 40}, {50 - h / 2, 60}}},
      {"<text x='100' y='40' dx='20' text-anchor='end'>H</text>", {{120 - h, 40}}},
      // Spaces past collapsing are letters too; word-spacing widens them.
      {"<text x='10 50 90' y='40'>H  H H</text>", {{10, 40}, {90, 40}, {90 + h + space, 40}}},
      {"<text x='10' y='40' word-spacing='7' letter-spacing='1'>H H</text>", {{10, 40}, {10 + h + space + 9, 40}}},
      {"<text x='10' y='40' word-spacing='0.5em' xml:space='preserve'>H H</text>",
       {{10, 40}, {10 + h + Advance("\u00A0", 20) + 10, 40}}},
      // textLength spreads the letters evenly over it, the first staying,
      // from the leftmost glyph; what follows starts one gap past the
      // length's end, and the anchor aligns the length.
      {"<text x='10' y='40' textLength='100'>HHH</text>", {{10, 40}, {10 + h + (100 - 3 * h) / 2, 40}, {110 - h, 40}}},
      {"<text x='10' y='40'><tspan textLength='100'>HH</tspan>H</text>",
       {{10, 40}, {110 - h, 40}, {110 + 100 - 2 * h, 40}}},
      {"<text x='100' y='40' textLength='50' text-anchor='end'>HH</text>", {{50, 40}, {100 - h, 40}}},
      {"<text x='10' y='40' textLength='100' dx='0 -20'>HHH</text>", {{10, 40}, {40, 40}, {90, 40}}},
      // A single letter is not spread, and what follows it does not move.
      {"<text x='10' y='40'><tspan textLength='100'>H</tspan>H</text>", {{10, 40}, {10 + h, 40}}},
      // The gaps are found as if no x moved the pen; a letter with its own
      // x still lands there, the letters after it keep the gaps.
      {"<text x='10' y='40' textLength='100'>H<tspan x='60'>H</tspan>HH</text>",
       {{10, 40}, {60, 40}, {60 + h + (100 - 4 * h) / 3, 40}, {60 + 2 * h + 2 * (100 - 4 * h) / 3, 40}}},
      // A dx before a letter with an x does not move the letters from it
      // on: here the length is measured from 5 to 10 + 3h.
      {"<text x='10' y='40' textLength='100' dx='-5'>H<tspan x='100'>HH</tspan></text>",
       {{5, 40}, {100, 40}, {100 + h + (95 - 3 * h) / 2, 40}}},
      {"<text x='100' y='40' textLength='100' text-anchor='middle'>H<tspan x='200'>HH</tspan></text>",
       {{100 - h / 2, 40}, {200 - h - (100 - 3 * h) / 4, 40}, {200 + (100 - 3 * h) / 4, 40}}},
      // An inner length is fitted first and adds one gap to the outer, after
      // its first letter: H H|H H fitted to 50 inside, 150 in all.
      {"<text x='10' y='40' textLength='150'>H<tspan textLength='50'>HH</tspan>H</text>",
       {{10, 40}, {35 + h, 40}, {110, 40}, {160 - h, 40}}},
      // Baseline shifts: super and sub by 0.4 and 0.2 of the font size,
      // lengths up, percentages of the font size; they add up and end with
      // their tspan.
      {"<text x='10' y='40'>H<tspan baseline-shift='super'>H</tspan><tspan baseline-shift='sub'>H<tspan "
       "baseline-shift='-50%'>H</tspan></tspan><tspan baseline-shift='3'>H</tspan>H</text>",
       {{10, 40}, {10 + h, 32}, {10 + 2 * h, 44}, {10 + 3 * h, 54}, {10 + 4 * h, 37}, {10 + 5 * h, 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Outline out = Read("<g font-family='DejaVu Sans' font-size='20'>" + c.text + "</g>");
    const std::vector<Box> glyphs = ElementBounds(out);
    ASSERT_EQ(glyphs.size(), c.origins.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      EXPECT_NEAR(glyphs[i].minX, c.origins[i].x + bearing, 1e-9) << i;
      EXPECT_NEAR(glyphs[i].maxY, c.origins[i].y, 1e-9) << i;
    }
  }
  // DejaVu Sans joins "fi" into one glyph; a letter with its own x starts a
  // chunk, and letters are not joined across it. A dx keeps the ligature
  // and moves what follows it.
  const std::string font = "font-family='DejaVu Sans' font-size='20' y='40'";
  EXPECT_EQ(Read("<text x='10' " + font + ">fi</text>").elements.size(), 1u);
  EXPECT_EQ(Read("<text x='10' dx='0 30' " + font + ">fi</text>").elements.size(), 1u);
  const std::vector<Box> apart = ElementBounds(Read("<text x='10 60' " + font + ">fi</text>"));
  ASSERT_EQ(apart.size(), 2u);
  EXPECT_NEAR(apart[1].minX, 60 + Bounds(oi::ReadGlyph(kDejaVuSans, 'i')).minX * 20, 1e-9);
  // textLength puts a gap after the ligature, not after each of its
  // letters: "fi" and "H" are spread by one gap, and the H after the tspan
  // starts one more gap on.
  const double gap = 100 - Advance("fiH", 20);
  const std::vector<Box> spread =
      ElementBounds(Read("<text x='10' " + font + "><tspan textLength='100'>fiH</tspan>H</text>"));
  ASSERT_EQ(spread.size(), 3u);
  EXPECT_NEAR(spread[2].minX, 110 + gap + bearing, 1e-9);
}

TEST(SvgText, TextLengthCanScaleTheGlyphs) {
  // spacingAndGlyphs scales glyphs and gaps along the baseline from the
  // first glyph's origin; the height stays.
  const Box natural = Bounds(Read("<text x='10' y='40' font-family='DejaVu Sans' font-size='20'>HH</text>"));
  const Box scaled = Bounds(Read(
      "<text x='10' y='40' font-family='DejaVu Sans' font-size='20' textLength='100' "
      "lengthAdjust='spacingAndGlyphs'>HH</text>"));
  const double factor = 100 / Advance("HH", 20);
  EXPECT_NEAR(scaled.minX, 10 + (natural.minX - 10) * factor, 1e-9);
  EXPECT_NEAR(scaled.maxX, 10 + (natural.maxX - 10) * factor, 1e-9);
  EXPECT_NEAR(scaled.minY, natural.minY, 1e-9);
  EXPECT_NEAR(scaled.maxY, natural.maxY, 1e-9);
  // A letter with its own x lands there, scaled like the others, and the
  // text after the length starts at its end.
  const double bearing = 20 * 201.0 / 2048;
  const std::vector<Box> placed = ElementBounds(Read(
      "<text x='10' y='40' font-family='DejaVu Sans' font-size='20'><tspan textLength='100' "
      "lengthAdjust='spacingAndGlyphs'>H<tspan x='60'>H</tspan></tspan>H</text>"));
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_NEAR(placed[0].minX, 10 + bearing * factor, 1e-9);
  EXPECT_NEAR(placed[1].minX, 60 + bearing * factor, 1e-9);
  EXPECT_NEAR(placed[2].minX, 60 + 50 + bearing, 1e-9);
  // A length that is not one, or negative, is an error naming the attribute.
  for (const std::string value : {"-5", "wide"}) {
    SCOPED_TRACE(value);
    try {
      Read("<text textLength='" + value + "'>HH</text>");
      ADD_FAILURE() << "no error";
    } catch (const oi::InputError& e) {
      EXPECT_NE(std::string(e.what()).find("textLength"), std::string::npos) << e.what();
    }
  }
}

TEST(SvgText, RotateTurnsEachLetterAboutItsOrigin) {
  // DejaVu Sans's 'I' is a rectangle from its left bearing to its stem's
  // width and from the baseline up to the cap height. rotate's last value
  // holds for the rest of its element's letters, and a tspan's own list
  // wins over its text's for its letters.
  const Box upright = Bounds(oi::ReadGlyph(kDejaVuSans, 'I'));
  const double left = upright.minX * 20, right = upright.maxX * 20, cap = upright.maxY * 20;
  const double advance = Advance("I", 20);
  const Outline out = Read(
      "<text x='10' y='40' font-family='DejaVu Sans' font-size='20' rotate='0 90'>II<tspan rotate='180'>I</tspan>I"
      "<tspan rotate='-90 0'>II</tspan></text>");
  const std::vector<Box> glyphs = ElementBounds(out);
  ASSERT_EQ(glyphs.size(), 6u);
  // Turned by 90 degrees clockwise as seen (y down), a point (x, y) of the
  // glyph goes to (-y, x); by 180 to (-x, -y); by -90 to (y, -x).
  struct Expected {
    double minX, minY, maxX, maxY;
  };
  const Expected expected[] = {
      {10 + left, 40 - cap, 10 + right, 40},
      {10 + advance, 40 + left, 10 + advance + cap, 40 + right},
      {10 + 2 * advance - right, 40, 10 + 2 * advance - left, 40 + cap},
      {10 + 3 * advance, 40 + left, 10 + 3 * advance + cap, 40 + right},
      {10 + 4 * advance - cap, 40 - right, 10 + 4 * advance, 40 - left},
      {10 + 5 * advance + left, 40 - cap, 10 + 5 * advance + right, 40},
  };
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(glyphs[i].minX, expected[i].minX, 1e-9);
    EXPECT_NEAR(glyphs[i].minY, expected[i].minY, 1e-9);
    EXPECT_NEAR(glyphs[i].maxX, expected[i].maxX, 1e-9);
    EXPECT_NEAR(glyphs[i].maxY, expected[i].maxY, 1e-9);
  }
  // An angle that is not a number is an error naming the attribute.
  try {
    Read("<text rotate='10 x'>II</text>");
    ADD_FAILURE() << "no error";
  } catch (const oi::InputError& e) {
    EXPECT_NE(std::string(e.what()).find("rotate"), std::string::npos) << e.what();
  }
}

TEST(SvgText, CharactersTheFontLacksComeFromAnother) {
  // DejaVu Sans has no CJK glyphs: fontconfig's next choice that has it
  // draws the character, with no .notdef and no warning, as renderers do.
  std::vector<std::string> warnings;
  oi::SvgOptions options = FineOptions();
  options.warnings = &warnings;
  const Outline out = Read("<text font-family='DejaVu Sans' font-size='10'>a\u4E2D</text>", options);
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  ASSERT_EQ(out.elements.size(), 2u);
  EXPECT_EQ(out.elements[1].name, "text (line 2) glyph '\u4E2D' U+4E2D (character 1)");
  // The first character of the second face's span: drawn after 'a''s
  // advance, at the size asked for (the glyph is almost an em high).
  const Box han = ElementBounds(out)[1];
  EXPECT_GT(han.minX, Advance("a", 10));
  EXPECT_GT(han.maxY - han.minY, 7.0);
}

TEST(SvgText, GlyphsKeepOnlyContoursThatEnclose) {
  // DejaVu Sans's 'u' carries a contour of a single point beside its
  // outline: the fill keeps the outline alone, closed.
  const Outline out = Read("<text font-family='DejaVu Sans' font-size='10'>u</text>");
  ASSERT_EQ(out.contours.size(), 1u);
  EXPECT_TRUE(out.contours[0].closed);
  EXPECT_GE(out.contours[0].points.size(), 3u);
  EXPECT_EQ(oi::ReadGlyph(kDejaVuSans, 'u').contours.size(), 2u) << "the font no longer has the lone point";
}

TEST(SvgText, TextWithoutAFontIsLeftOutWithAWarning) {
  // A font configuration that names no fonts at all.
  const std::filesystem::path config =
      std::filesystem::temp_directory_path() / ("svg_text_fonts_" + std::to_string(::getpid()) + ".conf");
  std::ofstream(config) << "<?xml version='1.0'?>\n<!DOCTYPE fontconfig SYSTEM 'urn:fontconfig:fonts.dtd'>\n"
                           "<fontconfig></fontconfig>\n";
  const oi::FontFinder none(config.string());
  std::filesystem::remove(config);
  std::vector<std::string> warnings;
  oi::SvgOptions options = FineOptions();
  options.fonts = &none;
  options.warnings = &warnings;
  const std::string body = "<rect width='4' height='5'/>\n<text x='1' y='2'>Hi <tspan>there</tspan></text>";
  const Outline out = Read(body, options);
  EXPECT_EQ(Names(out), (std::vector<std::string>{"rect (line 2)"}));
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "test.svg:3: <text> no font to draw \"Hi \" with: the text is left out",
                          "test.svg:3: <tspan> no font to draw \"there\" with: the text is left out"}));
  // Without a list to add warnings to, it is an error.
  options.warnings = nullptr;
  EXPECT_THROW(Read(body, options), oi::InputError);
}

// ------------------------------------------------- real icons, a renderer

// A pixel grid over user units: pixel (i, j) covers x0 + [i, i+1) * pixel.
struct Grid {
  int width = 0, height = 0;
  double pixel = 1.0;
  std::vector<double> coverage;
};

// Covers the grid with the outline, each element by its own rule, sampled
// 4 x 4 in each pixel.
void Rasterize(const Outline& outline, Grid& g) {
  constexpr int kSub = 4;
  g.coverage.assign(static_cast<std::size_t>(g.width) * g.height, 0.0);
  struct Crossing {
    double x;
    int winding;
  };
  std::vector<Crossing> crossings;
  std::vector<uint8_t> covered(static_cast<std::size_t>(g.width) * kSub);
  for (int row = 0; row < g.height * kSub; ++row) {
    const double y = (row + 0.5) * g.pixel / kSub;
    std::fill(covered.begin(), covered.end(), 0);
    for (std::size_t e = 0; e < outline.elements.size(); ++e) {
      crossings.clear();
      for (const Contour& c : outline.contours) {
        if (!c.closed || c.element != static_cast<int32_t>(e)) continue;
        for (std::size_t i = 0; i < c.points.size(); ++i) {
          const Point a = c.points[i], b = c.points[(i + 1) % c.points.size()];
          if ((a.y <= y) == (b.y <= y)) continue;
          crossings.push_back({a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y), b.y > a.y ? 1 : -1});
        }
      }
      std::sort(crossings.begin(), crossings.end(), [](const Crossing& p, const Crossing& q) { return p.x < q.x; });
      const bool evenOdd = outline.elements[e].fillRule == oi::FillRule::EvenOdd;
      int winding = 0;
      for (std::size_t k = 0; k + 1 < crossings.size(); ++k) {
        winding += crossings[k].winding;
        if (evenOdd ? k % 2 == 1 : winding == 0) continue;
        // The samples whose centres lie between the two crossings.
        const double from = crossings[k].x * kSub / g.pixel - 0.5, to = crossings[k + 1].x * kSub / g.pixel - 0.5;
        const long first = std::max(0L, static_cast<long>(std::ceil(from)));
        const long end = std::min(static_cast<long>(covered.size()), static_cast<long>(std::ceil(to)));
        for (long s = first; s < end; ++s) covered[static_cast<std::size_t>(s)] = 1;
      }
    }
    for (std::size_t s = 0; s < covered.size(); ++s)
      if (covered[s]) g.coverage[static_cast<std::size_t>(row / kSub) * g.width + s / kSub] += 1.0 / (kSub * kSub);
  }
}

// The alpha of each pixel of a PNG file, or, with `darkness`, how dark it
// is (1 for black, 0 for white).
std::vector<double> PngAlpha(const std::string& file, int& width, int& height, bool darkness = false) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  std::vector<double> alpha(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < alpha.size(); ++i)
    alpha[i] = darkness ? 1.0 - (pixels[4 * i] + pixels[4 * i + 1] + pixels[4 * i + 2]) / (3 * 255.0)
                        : pixels[4 * i + 3] / 255.0;
  return alpha;
}

// The renderer's picture shows paint, the outline shows coverage: so that
// they compare, the copy it renders paints every covered pixel fully
// (opacities other than 0 and gradient stops made opaque, blur filters
// dropped).
std::string OpaqueCopy(std::string svg) {
  svg = std::regex_replace(svg, std::regex(R"re(stop-opacity\s*:\s*[0-9.]+)re"), "stop-opacity:1");
  svg = std::regex_replace(svg, std::regex(R"re(stop-opacity="[^"]*")re"), "stop-opacity=\"1\"");
  svg = std::regex_replace(svg, std::regex(R"re(filter\s*:\s*url\([^)]*\))re"), "filter:none");
  svg = std::regex_replace(svg, std::regex(R"re(filter="url\([^)]*\)")re"), "");
  // Any other opacity that is not 0 becomes 1.
  return std::regex_replace(
      svg, std::regex(R"re(((?:^|[^-]|[^p]-)opacity\s*[=:]\s*"?)0*(\.[0-9]*[1-9][0-9]*|[1-9][0-9.]*)%?)re"), "$011");
}

// What a renderer paints of an SVG file, as coverage from 0 to 1 of each
// pixel of a square picture `pixels` wide. rsvg-convert writes the alpha of
// what it paints; Chromium, for what rsvg-convert does not lay out (lists of
// letter positions, rotated letters, word-spacing), takes a screenshot on
// white, which a drawing in black on a white page shows as it covers.
enum class Renderer { Rsvg, Chromium };

std::vector<double> Rendered(const std::string& svg, Renderer renderer, double size, int pixels) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("svg_reader_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path copy = folder / "icon.svg", png = folder / "icon.png";
  std::ofstream(copy) << OpaqueCopy(svg);
  std::string command;
  if (renderer == Renderer::Rsvg) {
    command = "rsvg-convert -w " + std::to_string(pixels) + " -h " + std::to_string(pixels) + " '" + copy.string() +
              "' -o '" + png.string() + "'";
  } else {
    // The page is `size` CSS pixels square, drawn at pixels / size
    // device pixels each.
    const std::string side = std::to_string(static_cast<int>(size));
    // A profile, settings and cache of its own keep it from the user's and
    // from other runs. Shared memory goes to /tmp: a container's /dev/shm
    // is often too small, and the browser then crashes or writes an empty
    // screenshot.
    const std::string own = "'" + (folder / "browser").string() + "'";
    command = "XDG_CONFIG_HOME=" + own + " XDG_CACHE_HOME=" + own + " chromium --headless --no-sandbox --disable-gpu " +
              "--disable-dev-shm-usage --hide-scrollbars --user-data-dir=" + own + " --force-device-scale-factor=" +
              std::to_string(pixels / size) + " --window-size=" + side + "," + side + " --screenshot='" +
              png.string() + "' 'file://" + copy.string() + "' >/dev/null 2>&1";
  }
  const int status = std::system(command.c_str());
  int width = 0, height = 0;
  std::vector<double> coverage = status == 0 ? PngAlpha(png.string(), width, height, renderer == Renderer::Chromium)
                                             : std::vector<double>{};
  std::filesystem::remove_all(folder);
  EXPECT_EQ(status, 0) << command << " (scripts/setup.sh installs librsvg2-bin and chromium)";
  EXPECT_EQ(width, pixels);
  EXPECT_EQ(height, pixels);
  return coverage;
}

TEST(SvgReader, ThemeIconsCoverWhatARendererPaints) {
  struct Icon {
    std::string file;
    double size;  // user units of the square picture
    int pixels;   // rendered this many pixels wide and high
    double minIou = 0.99;
    Renderer renderer = Renderer::Rsvg;
  };
  // Fills of several subpaths (Adwaita); strokes with round and miter joins
  // and caps, dashes, gradients and nested transforms (Tango); and a
  // fixture of the stroke rules the icons barely use, in finer pixels.
  const std::string data = std::string(OUTLINEMESH_TEST_DATA) + "/svg_reader/";
  const Icon icons[] = {
      {"/usr/share/icons/Adwaita/scalable/places/folder-symbolic.svg", 16, 256},
      {"/usr/share/icons/Adwaita/scalable/actions/selection-mode-symbolic.svg", 16, 256},
      {"/usr/share/icons/Tango/scalable/mimetypes/x-office-document-template.svg", 48, 256},
      {"/usr/share/icons/Tango/scalable/actions/edit-find.svg", 48, 256},
      {"/usr/share/icons/Tango/scalable/status/dialog-warning.svg", 48, 256},
      {data + "strokes.svg", 100, 512},
      // Text: a fixture of fonts, anchors, tspans and spaces, and an icon
      // whose letter is stroked text in a family the system lacks.
      {data + "text.svg", 200, 800, 0.98},
      {"/usr/share/icons/breeze/apps/48/kwave.svg", 128, 256},
      // Letters placed one by one, and shifted baselines.
      {data + "text_positions.svg", 200, 1600, 0.97, Renderer::Chromium},
      {data + "text_shifts.svg", 200, 800, 0.97},
  };
  for (const Icon& icon : icons) {
    SCOPED_TRACE(icon.file);
    std::ifstream in(icon.file);
    ASSERT_TRUE(in) << "missing: scripts/setup.sh installs adwaita-icon-theme and tango-icon-theme";
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<double> painted = Rendered(text.str(), icon.renderer, icon.size, icon.pixels);
    ASSERT_EQ(painted.size(), static_cast<std::size_t>(icon.pixels) * icon.pixels);

    oi::SvgOptions options;
    options.flipY = false;
    options.flattening.tolerance = 0.002;
    Grid grid;
    grid.width = grid.height = icon.pixels;
    grid.pixel = icon.size / icon.pixels;
    Rasterize(oi::ReadSvgFile(icon.file, options), grid);
    double both = 0, either = 0;
    for (std::size_t i = 0; i < painted.size(); ++i) {
      both += std::min(painted[i], grid.coverage[i]);
      either += std::max(painted[i], grid.coverage[i]);
    }
    const double iou = both / either;
    RecordProperty(std::filesystem::path(icon.file).filename().string(), std::to_string(iou));
    EXPECT_GE(iou, icon.minIou);
  }
}

}  // namespace
