// Cleaning of real outlines before they reach the kernels: each element's
// closed contours unioned by its own fill rule, split into fill groups (an
// outer boundary with its holes), each group on a grid that float32 holds
// exactly around a local origin, with no point used twice.
//
// The grid. Every element is snapped to a grid of step 2^k chosen so that
// the element spans at most 2^23 steps, and the union runs on those
// integers. On degenerate input (edges that nearly coincide) the union's
// crossing points, rounded to the grid, leave edges that cross again within
// a step; such a group's edges are snap rounded and the group unioned once
// more (ResolveCrossingEdges). Where rings touch at a point,
// a corner is cut a few grid steps away (ResolveTouchingVertices), or, where
// no corner can be, a chord joins two of the edges there
// (ChordTouchingPoints), on a finer grid for that group if need be. The
// union is not asked for strictly simple output: the clipper's pass for it
// compares every pair of points of a ring (a 100,000-point ring took 98 s),
// where ResolveTouchingVertices works from one sort of the points.
//
// Each group then gets an origin on the grid near its middle; its points,
// as whole steps from that origin, are below 2^24 in size and therefore
// exact in float32. Points that differ on the grid differ in float, so the
// cleanliness survives the conversion unchanged: no point becomes equal to
// another, no edge shrinks to nothing. The price is a snap of at most half
// a step, about 6e-8 of the element's size (for every group of the element,
// small ones too).
//
// Elements are cleaned one by one: two elements that overlap (a fill and the
// stroke over it, two overlapping map features) are each meshed whole, and
// their meshes overlap as the painted areas do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame/types.h"
#include "outline_input/outline.h"

namespace outline_normalize {

struct GridPoint {
  int32_t x = 0;
  int32_t y = 0;
};
inline bool operator==(GridPoint a, GridPoint b) { return a.x == b.x && a.y == b.y; }

// A closed ring, its closing edge implied, in whole grid steps from its
// group's origin.
using GridRing = std::vector<GridPoint>;

// One outer boundary and the holes directly inside it: what one fill covers.
// An island inside a hole is a group of its own.
struct CleanGroup {
  int32_t element = 0;  // index into the outline's elements (0 for the default one)
  std::string name;     // for messages: the element's name, with "part i of n" when it has several groups
  double originX = 0.0, originY = 0.0;  // the grid point the ring points count from
  double step = 1.0;                    // grid step, a power of two: the element's, or a finer one (see ChordTouchingPoints)
  // The outer ring first (counter-clockwise), then its holes (clockwise);
  // an outer ring pinched at a point is split there into loops, each
  // counter-clockwise. No two rings cross or share a point.
  std::vector<GridRing> rings;
  double area = 0.0;                    // covered area in the input's units: outer minus holes
};

// An open contour: a line that gets edges and encloses nothing, as read.
struct CleanLine {
  int32_t element = 0;
  std::vector<outline_input::Point> points;
};

struct NormalizedOutline {
  std::vector<CleanGroup> groups;  // in element order
  std::vector<CleanLine> lines;
  // Elements whose closed contours cover no area (all collapsed or cancelled).
  std::vector<int32_t> emptyElements;
};

// Runs work(i) for every i in 0 .. count-1, in any order, on any threads,
// and returns when all are done; `work` does not throw.
using ForEach = std::function<void(size_t count, const std::function<void(size_t)>& work)>;

// Throws std::invalid_argument when a point is not finite. The elements'
// grids and clusters, then the unions (one per cluster of overlapping
// contours of an element), are independent and run through `forEach` when it
// is given, one after another otherwise; the result is the same either way.
NormalizedOutline Normalize(const outline_input::Outline& outline, const ForEach& forEach = {});

// The ring in the group's local float frame: exact, since each coordinate is
// below 2^24 steps of a power-of-two step.
std::vector<outlinemesh::Vec2> LocalRing(const CleanGroup& group, const GridRing& ring);

// Makes every point of `rings` occur once. The union's rings never cross,
// but they may touch: a ring pinched at a point, a hole touching its outer
// ring at a vertex or in the middle of an edge. The fill cannot take that.
// A ring through one point twice is split there into two loops; a vertex in
// the middle of an edge is put into that edge. Then, of the corners meeting
// at one point, all but the widest are cut: the point is replaced by two
// grid points about two steps from it along its edges. A cut is made only
// when its new edges meet no other edge and the cut-off region holds no
// point, so no ring crosses another and the covered area changes by a few
// grid cells. A ring of a cell or two that still touches another then (a loop
// pinched off where a path closes a step short of its start) is dropped;
// any other corner that cannot be cut so stays (the fill then names the
// group when its area comes out wrong). Returns the corners cut and rings
// dropped.
size_t ResolveTouchingVertices(std::vector<GridRing>& rings);

// Whether a point occurs more than once in `rings`.
bool HasSharedPoint(const std::vector<GridRing>& rings);

// Whether two edges of `rings` meet anywhere but at an end they share: a
// crossing, a vertex in the middle of another edge, or two edges along one
// line that overlap. A sweep over the edges' boxes, near linear along a
// ring's outline.
bool HasCrossingEdges(const std::vector<GridRing>& rings);

// Makes a point that several ring visits still share occur once, where
// ResolveTouchingVertices's corner cuts could not: around the
// point the visits' edges cut the plane into sectors, covered and not in
// turn, and a chord a few steps out across a sector narrower than a half
// turn joins the two edges that bound it without the point. Of m visits,
// m - 1 chords across sectors that share no edge do it, of the least area
// among those whose edges meet no other edge and whose region holds no
// point; the chord may join two rings (a hole and its outer ring) into one.
// Two edges that run both ways along one segment from the point are removed
// first. A chord's triangle at the point may have twice the area of at most
// `maxDoubleArea` grid cells. A group whose points are still shared then is
// doubled onto a finer grid and tried again, while its points stay below
// 2^24 steps, and on the finest grid with chords of any size. What stays
// shared (edges along one line) is left to the fill, whose area check names
// the group.
// Returns the points resolved.
size_t ChordTouchingPoints(std::vector<GridRing>& rings, double maxDoubleArea);

// Twice the signed area of a ring in grid steps squared (shoelace, in double).
double DoubleArea(const GridRing& ring);

}  // namespace outline_normalize
