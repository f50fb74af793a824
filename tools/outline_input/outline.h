// The outline data model shared by every reader: plain contours of points in
// double precision, before any conversion to the kernels' flat arrays.
#pragma once

#include <vector>

namespace outline_input {

struct Point {
  double x = 0.0;
  double y = 0.0;
};

inline bool operator==(Point a, Point b) { return a.x == b.x && a.y == b.y; }

// Every point is stored once. A closed contour's closing edge, from the last
// point back to the first, is implied and its end point is not repeated.
struct Contour {
  std::vector<Point> points;
  bool closed = true;
};

struct Outline {
  std::vector<Contour> contours;
};

// Twice the signed area of a closed contour (shoelace): positive when the
// points run counter-clockwise in a y-up frame.
double SignedDoubleArea(const Contour& contour);

}  // namespace outline_input
