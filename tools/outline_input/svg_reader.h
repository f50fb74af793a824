// Reads the geometry of an SVG file into an Outline.
//
// Elements read: path (every command, with implicit repeats), polygon,
// polyline (open), line (open), rect (with rx/ry rounding), circle, ellipse,
// and the containers svg, g, a and switch, whose children are read in
// document order. Every `transform` attribute on the way is applied. Curves
// and arcs are flattened after transforming, so the tolerance is measured in
// output units. Elements that draw nothing by themselves (defs, symbol,
// clipPath, mask, marker, pattern, use, text, image, ...) are skipped with
// their children, and so is any element with display="none". Paint, stroke
// and style play no part: only the geometry is read.
//
// Coordinates are the root element's user units: the root's viewBox, width
// and height are ignored, and a nested svg element is read like a g (its x,
// y and viewBox are ignored too). Lengths may carry an absolute unit (px,
// in, cm, mm, pt, pc), converted at 96 px per inch; percentages and
// font-relative units are errors.
//
// SVG's y axis points down. With flipY (the default) every output point is
// (x, -y), so the outline keeps the orientation it has on screen: a path
// drawn counter-clockwise as seen comes out counter-clockwise in a y-up frame.
// Note that rect, circle and ellipse are drawn clockwise as seen.
//
// Malformed input is an error, not a partial drawing: the InputError names
// the element's line and, for attribute data, the character in the attribute.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "outline_input/affine.h"
#include "outline_input/flatten.h"
#include "outline_input/input_error.h"
#include "outline_input/outline.h"

namespace outline_input {

struct SvgOptions {
  CurveFlattening flattening;
  bool flipY = true;
};

Outline ReadSvgFile(const std::string& path, const SvgOptions& options = {});
// `sourceName` is the file name the errors carry.
Outline ReadSvgString(std::string_view text, const SvgOptions& options = {},
                      const std::string& sourceName = "<svg>");

// Thrown by the attribute parsers below; `offset` is the 0-based character
// in the attribute value where the fault was found.
class SvgDataError : public std::runtime_error {
 public:
  SvgDataError(std::size_t offset, const std::string& message)
      : std::runtime_error(message), offset(offset) {}
  std::size_t offset;
};

// Path data ("d") to contours, every point mapped through `transform`.
// A subpath is closed when it ends with Z; a subpath that is only a moveto
// draws nothing and is dropped; a closed subpath whose last point equals its
// first keeps that point once.
std::vector<Contour> ParseSvgPathData(std::string_view data, const Affine& transform,
                                      const CurveFlattening& flattening);

// A transform list ("translate(10) rotate(45 5 5) ..."), composed so that the
// rightmost transform applies first, as in SVG.
Affine ParseSvgTransform(std::string_view text);

// A points attribute of polygon/polyline: an even count of numbers.
std::vector<Point> ParseSvgPoints(std::string_view text);

}  // namespace outline_input
