// The outline data model shared by every reader: plain contours of points in
// double precision, before any cleaning or conversion to the kernels' flat
// arrays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace outline_input {

struct Point {
  double x = 0.0;
  double y = 0.0;
};

inline bool operator==(Point a, Point b) { return a.x == b.x && a.y == b.y; }

// Which points a set of closed contours covers, as renderers define it: a
// point is inside when the winding number of the contours around it is odd
// (EvenOdd) or not zero (NonZero).
enum class FillRule : uint8_t { EvenOdd, NonZero };

// One painted thing of the input: an SVG element's fill or its stroke, a
// GeoJSON feature, a font glyph. Its closed contours together cover what its
// fill rule selects; elements are cleaned and filled one by one, so two
// elements that overlap are each meshed whole. `name` is how messages name
// it, e.g. `path "logo" (line 12)`, `feature 3 "Sudan"`, `glyph 'g' U+0067`.
struct Element {
  std::string name;
  FillRule fillRule = FillRule::EvenOdd;
};

// Every point is stored once. A closed contour's closing edge, from the last
// point back to the first, is implied and its end point is not repeated. An
// open contour is a line: it gets edges but encloses nothing.
struct Contour {
  std::vector<Point> points;
  bool closed = true;
  int32_t element = 0;  // index into Outline::elements
};

// When `elements` is empty, every contour belongs to one unnamed even-odd
// element (the element index of each contour is then 0).
struct Outline {
  std::vector<Contour> contours;
  std::vector<Element> elements;
};

// The element a contour belongs to, or the default unnamed even-odd one.
const Element& ElementOf(const Outline& outline, const Contour& contour);

// Twice the signed area of a closed contour (shoelace): positive when the
// points run counter-clockwise in a y-up frame.
double SignedDoubleArea(const Contour& contour);

// The points without consecutive repeats; for a closed line also without the
// end points that repeat its start, since its closing edge is implied.
std::vector<Point> WithoutRepeatedPoints(const std::vector<Point>& points, bool closed);

}  // namespace outline_input
