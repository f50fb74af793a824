// The bounding box of an outline's points, for the reader tests.
#pragma once

#include <algorithm>
#include <limits>

#include "outline_input/outline.h"

// Starts inverted, minima at +infinity and maxima at -infinity, so the first point merged replaces
// all four values. An outline without points leaves the box inverted; minX must stay declared
// before minY, which copies it.
struct Box {
  double minX = std::numeric_limits<double>::infinity(), minY = minX;
  double maxX = -std::numeric_limits<double>::infinity(), maxY = maxX;
};

inline Box Bounds(const outline_input::Outline& outline) {
  Box b;
  for (const outline_input::Contour& c : outline.contours)
    for (outline_input::Point p : c.points) {
      b.minX = std::min(b.minX, p.x);
      b.minY = std::min(b.minY, p.y);
      b.maxX = std::max(b.maxX, p.x);
      b.maxY = std::max(b.maxY, p.y);
    }
  return b;
}
