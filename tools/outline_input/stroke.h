// Strokes as outlines: the region a pen of a given width covers when drawn
// along polylines, with the caps, joins and dashes of SVG's stroke
// properties, as closed contours that fill by the nonzero rule.
//
// The geometry is that of the SVG painting rules:
// - each segment covers the rectangle of half the width on either side;
// - a join covers, on the outer side of the turn, the miter (the two offset
//   edges extended to where they meet) while the miter length divided by the
//   width stays within the miter limit, and the bevel triangle past it or
//   for bevel joins; a round join covers the disc of half the width;
// - an open polyline's ends get a cap: butt (none), square (the rectangle
//   extended by half the width) or round (a half disc); a closed one joins
//   its last segment to its first and has no caps;
// - a polyline of one point (a zero-length subpath, or a zero-length dash)
//   draws a disc with round caps, a square of the width with square caps
//   (turned to the path's direction there, the x axis when it has none) and
//   nothing with butt caps;
// - dashes are cut along the polyline's length, starting `dashOffset` into
//   the pattern; on a closed polyline a dash that runs over the start joins
//   the one that ends there.
// Runs between joins that need no bevel are offset by the clipper's
// ClipperOffset (miter or round joins, butt ends); bevels, caps and dots are
// polygons added to them, and the clipper's nonzero union of a subpath's (or
// a dash's) parts is its outline: outer contours and holes of opposite
// orientation, none crossing. Different subpaths and dashes are not united
// with each other: where they overlap their contours do, and the nonzero
// rule covers their union.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "outline_input/outline.h"

namespace outline_input {

enum class LineCap : uint8_t { Butt, Round, Square };
enum class LineJoin : uint8_t { Miter, Round, Bevel };

struct StrokeStyle {
  double width = 1.0;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  double miterLimit = 4.0;     // at least 1
  // Dash and gap lengths in turn, starting with a dash; empty for a solid
  // line. Every length is at least 0 and the lengths add up to more than 0.
  std::vector<double> dashes;
  double dashOffset = 0.0;     // how far into the pattern the line starts
};

struct StrokeLimits {
  // Dashes one StrokeOutline call may cut, so that a tiny pattern on a long
  // path is an error rather than an exhausted memory.
  std::size_t maxDashes = 200000;
  // Points the outline may have before it is united, as counted from the
  // runs, joins and caps.
  std::size_t maxPoints = 20000000;
};

// A stroke that cannot be drawn within the limits.
class StrokeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The outline of `style`'s pen along `lines` (each open or closed; the
// contours' element index plays no part), to be filled by the nonzero rule. Round caps and joins keep within
// `tolerance` of their arcs (with at most 1024 chords per full circle). A
// width that is not positive draws nothing. Throws std::invalid_argument for
// a style outside its stated ranges and StrokeError past the limits.
std::vector<std::vector<Point>> StrokeOutline(const std::vector<Contour>& lines, const StrokeStyle& style,
                                              double tolerance, const StrokeLimits& limits = {});

}  // namespace outline_input
