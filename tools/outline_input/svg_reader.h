// Reads an SVG file into an Outline of what a renderer would paint: each
// painted element's fill, and its stroke as an outline of its own.
//
// Shapes: path (every command, with implicit repeats), polygon, polyline,
// line, rect (with rx/ry rounding), circle and ellipse. Containers: svg, g, a
// and switch (only its first child that is not title, desc or metadata and
// asks for no extension). Every `transform` on the way is applied. A nested
// svg maps its viewBox into its x, y, width and height (preserveAspectRatio
// honoured); neither it nor anything else clips.
//
// Elements: every shape that paints becomes one Element per paint, named for
// messages as `path "id" (line 12)` (the id only when it has one; through a
// <use>, `... via use (line 30)` follows): first its fill, by its fill-rule
// (nonzero unless evenodd is asked for), every subpath closed, as SVG fills
// unclosed subpaths; then its stroke, a NonZero element whose contours are
// the stroke's outline (stroke.h). A line has no fill; a subpath of fewer
// than three points fills nothing.
//
// Style: the properties fill, fill-rule, fill-opacity, stroke, stroke-width,
// stroke-linecap, stroke-linejoin (miter-clip and arcs draw as miter),
// stroke-miterlimit, stroke-dasharray, stroke-dashoffset, opacity, display
// and visibility, as presentation attributes, as rules of <style> sheets
// and as declarations of the `style` attribute, each winning over those
// before it (rules by specificity, then in order; !important is not told
// apart). Sheet rules take type, class, id and universal selectors joined
// by descendant and child combinators, matched in the document as written;
// rules with other selectors and at-rules are left out. All properties but
// display, opacity and baseline-shift are inherited from the parent; `inherit` takes the
// parent's value; a value the property does not take is ignored, as CSS
// ignores it. Colours are not read: any paint but `none` and `transparent`
// paints; `url(#id)` paints when the document has that id, or else as its
// fallback says. Nothing is drawn for display="none" (with its
// children), visibility hidden or collapse (children may be visible again),
// and an opacity of 0 (the element with its children); fill-opacity and
// stroke-opacity of 0 leave that paint out. Any other opacity paints fully:
// the outline is what is covered, not how strongly.
//
// Text: a <text> and its <tspan>s and <a>s (nested) draw their character
// data in document order. Spaces follow xml:space: by default line feeds are
// removed, tabs become spaces, runs of spaces one, and the spaces at the
// start (end) of a piece of character data with no element before (after)
// it in its parent are stripped; preserve makes line feeds and tabs spaces.
// Each element's x, y, dx, dy and rotate lists go to its addressable
// characters (the code points its spaces handling keeps, over its nested
// tspans) one value each, where no element within it gives one (the
// nearest element wins); rotate's last angle holds for the rest of its
// characters. An x or y puts its character's glyph there and starts a
// chunk, which text-anchor (start, middle, end; of the piece that starts
// it) aligns by its advance, and which no ligature or kerning crosses; dx
// and dy move the pen from the character on; rotate turns the glyph about
// its origin. textLength is fitted as the letters lie before the chunks
// move to their x, with no dx before a letter with an x (a letter with its
// own x still lands there): it spreads
// an element's characters by even gaps (the first stays, a single one does
// not move, the text after starts one gap past the length's end), or with
// lengthAdjust="spacingAndGlyphs" scales glyphs and gaps along the
// baseline (the text after starts at its end). baseline-shift of a
// tspan (sub 0.2 em down, super 0.4 em up, a length, a percentage of the
// em) adds to its parent's. The properties font-family (a list, generic
// families included), font-size (lengths, em, ex, percentages, the
// keywords; 12 by default), font-weight (normal, bold, bolder, lighter, 1
// to 1000), font-style, letter-spacing (between characters),
// word-spacing (after each space) and text-anchor are
// inherited like the others; the font shorthand sets style, weight, size
// and family in a style sheet or the style attribute. Fonts are
// chosen by fontconfig (SvgOptions::fonts), with the synthetic slant and
// bold it asks for, a character the best font lacks is drawn with the next
// one that has it, and each piece is shaped by
// HarfBuzz (font_reader.h). Every glyph fills as its own NonZero element,
// named `text "id" (line 12) glyph 'K' U+004B (character 1)`; a piece's
// stroke outlines its glyphs together, as `tspan (line 13) stroke`. A piece
// no font can draw is left out with a warning. textPath, text-decoration,
// tref, the baseline alignment properties and vertical text are not read;
// in right-to-left runs the per-character positions are not placed one by
// one.
//
// Strokes are outlined in the element's own user space and then mapped
// through its transform, as renderers draw them, so a non-uniform scale or a
// skew widens the pen unevenly, exactly. Lengths of stroke-width and dashes
// take percentages of the root viewBox's normalized diagonal (sqrt((w*w +
// h*h) / 2)) when it has a viewBox, or width and height. Markers are not
// drawn; clip-path, mask and vector-effect are not applied.
//
// <use> (href or xlink:href to "#id" in the same file; x, y and its
// transform) draws the element it names, inheriting style from the <use>;
// a <symbol> is drawn through its viewBox into the <use>'s width and height.
// defs, symbol and anything else that draws nothing by itself (clipPath,
// mask, marker, pattern, image, ...) are skipped with their children
// where they stand. A reference that names no element draws nothing; one
// that leads back to itself, use nesting deeper than SvgLimits::useDepth, or
// more than SvgLimits::useElements elements drawn through uses is an error
// naming the <use> and its line. More than SvgLimits::points output points
// in all, or a stroke past SvgLimits::stroke (dashes, outline points), is an
// error naming the element that goes past.
//
// Coordinates are the root element's user units: the root's viewBox, width
// and height only serve percentages. Lengths may carry an absolute unit (px,
// in, cm, mm, pt, pc), converted at 96 px per inch; in geometry attributes
// percentages and font-relative units are errors (except a <use>'s or nested
// svg's x, y, width and height, which take percentages of the viewport, and
// a text's or tspan's x, y, dx, dy and textLength, which take those and em
// and ex of its font size).
//
// SVG's y axis points down. With flipY (the default) every output point is
// (x, -y), so the outline keeps the orientation it has on screen: a path
// drawn counter-clockwise as seen comes out counter-clockwise in a y-up frame.
// Note that rect, circle and ellipse are drawn clockwise as seen.
//
// Malformed input is an error, not a partial drawing: the InputError names
// the element's line and, for attribute data, the character in the attribute.
// Path data alone may be drawn up to its fault instead, as renderers do,
// when the caller takes warnings (SvgOptions::warnings).
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "outline_input/affine.h"
#include "outline_input/flatten.h"
#include "outline_input/font_reader.h"
#include "outline_input/input_error.h"
#include "outline_input/outline.h"
#include "outline_input/stroke.h"

namespace outline_input {

// Bounds that keep a hostile file from running for ever or exhausting
// memory (a <use> chain that multiplies at every level).
struct SvgLimits {
  std::size_t useDepth = 32;         // <use> within <use>
  std::size_t useElements = 100000;  // elements drawn through uses, in all
  std::size_t points = 20000000;     // output points, in all
  StrokeLimits stroke;
};

struct SvgOptions {
  CurveFlattening flattening;
  // When positive, the flattening tolerance is at most this fraction of the
  // root viewport's larger side (its viewBox, else its width and height), so
  // that a small drawing shown large keeps its curves: 0.05 units strays by
  // almost a pixel on a 16-unit icon drawn at 256 pixels.
  double sizeTolerance = 0.0;
  bool flipY = true;
  SvgLimits limits;
  // When given, a fault in a path's data is no error: the path is drawn up
  // to the fault, as SVG renderers draw it, and a message naming the file,
  // line and character is added here. So are the text pieces left out for
  // want of a font and the characters drawn as .notdef; without a list to
  // add them to, those are errors.
  std::vector<std::string>* warnings = nullptr;
  // Where text finds its fonts; null for the system's fonts.
  const FontFinder* fonts = nullptr;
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
// first keeps that point once. A fault throws SvgDataError, unless `fault`
// is given: then it is stored there and the contours of the commands before
// it are returned, as SVG renderers draw a path up to its first error.
std::vector<Contour> ParseSvgPathData(std::string_view data, const Affine& transform,
                                      const CurveFlattening& flattening,
                                      std::optional<SvgDataError>* fault = nullptr);

// A transform list ("translate(10) rotate(45 5 5) ..."), composed so that the
// rightmost transform applies first, as in SVG.
Affine ParseSvgTransform(std::string_view text);

// A points attribute of polygon/polyline: an even count of numbers.
std::vector<Point> ParseSvgPoints(std::string_view text);

// Numbers separated by spaces and at most one comma each (a viewBox).
std::vector<double> ParseSvgNumbers(std::string_view text);

// The px per unit of an absolute unit ("" and "px" are 1), or nullopt.
std::optional<double> SvgUnitScale(std::string_view unit);

// A style property's length ("1.5", "2mm", "50%") or list of lengths
// ("4 2, 1"), in user units; a percentage is taken of `percentBase`, em of
// `em` and ex of half of it, and each is not a length when its base is not
// finite. nullopt when the text is not one.
std::optional<double> ParseSvgStyleLength(std::string_view text, double percentBase,
                                          double em = std::numeric_limits<double>::quiet_NaN());
std::optional<std::vector<double>> ParseSvgStyleLengths(std::string_view text, double percentBase,
                                                        double em = std::numeric_limits<double>::quiet_NaN());

// The white space of SVG attribute values and of CSS: space, tab, line feed,
// carriage return and form feed.
inline bool IsSvgSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

}  // namespace outline_input
