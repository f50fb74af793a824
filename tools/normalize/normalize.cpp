#include "normalize/normalize.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <stdexcept>

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <polyclipping/clipper.hpp>

namespace outline_normalize {
namespace {

namespace cl = ClipperLib;

// The element's half size is at most this many grid steps, so a group's
// points, counted from a grid point inside the group, stay below 2^23 steps.
constexpr double kHalfSpanSteps = double(1 << 22);
// Integers up to this size are exact in float32.
constexpr int64_t kFloatExactSteps = int64_t{1} << 24;
// How far from a touching point the corner cut there runs, in grid steps.
// A narrow corner is cut further out, up to kMaxCornerSteps.
constexpr double kCornerSteps = 2.0;
constexpr double kMaxCornerSteps = 64.0;
// Twice the area, in grid cells, that a chord across a sector at a touching
// point may take or add (ChordTouchingPoints) while a finer grid is left to
// try: a triangle with legs of kMaxCornerSteps and a step between them.
constexpr double kChordDoubleArea = kMaxCornerSteps;
// Twice the area, in grid cells, up to which a ring that still touches
// another after the corner cuts is dropped (DropTinyTouchingRings): what
// the nearest corner cut itself takes off, a triangle with legs of
// kCornerSteps.
constexpr double kTinyRingDoubleArea = kCornerSteps * kCornerSteps;
// Rounds of corner cuts, for corners next to corners cut the round before.
constexpr int kCornerRounds = 8;
// Unions of a group's rings by even-odd until their signed areas add up to
// what they cover (MakeConsistent).
constexpr int kConsistencyPasses = 3;
// Snap roundings and unions of a group's rings whose edges still cross
// (ResolveCrossingEdges).
constexpr int kCrossingPasses = 4;

struct Grid {
  double originX = 0.0, originY = 0.0;  // a grid point near the element's middle
  double step = 1.0;
};

// The smallest power-of-two step that keeps the box within kHalfSpanSteps of
// its middle.
Grid GridFor(double minX, double minY, double maxX, double maxY) {
  const double half = std::max(maxX - minX, maxY - minY) / 2;
  Grid grid;
  if (half > 0) {
    int exponent = 0;
    std::frexp(half / kHalfSpanSteps, &exponent);  // half / kHalfSpanSteps < 2^exponent
    grid.step = std::ldexp(1.0, exponent);
  }
  grid.originX = std::round((minX + maxX) / 2 / grid.step) * grid.step;
  grid.originY = std::round((minY + maxY) / 2 / grid.step) * grid.step;
  return grid;
}

cl::IntPoint Snap(const Grid& grid, outline_input::Point p) {
  return cl::IntPoint(std::llround((p.x - grid.originX) / grid.step), std::llround((p.y - grid.originY) / grid.step));
}

cl::PolyFillType ClipperRule(outline_input::FillRule rule) {
  return rule == outline_input::FillRule::NonZero ? cl::pftNonZero : cl::pftEvenOdd;
}

// Runs work(i) for i in 0 .. count-1 through `forEach`, or one after another
// without it.
void Run(const ForEach& forEach, size_t count, const std::function<void(size_t)>& work) {
  if (forEach) {
    forEach(count, work);
  } else {
    for (size_t i = 0; i < count; ++i) work(i);
  }
}

constexpr size_t kAllFinite = SIZE_MAX;

// The index of the first point that is not finite, or kAllFinite.
size_t FirstNonFinite(const std::vector<outline_input::Point>& points) {
  for (size_t p = 0; p < points.size(); ++p) {
    if (!std::isfinite(points[p].x) || !std::isfinite(points[p].y)) return p;
  }
  return kAllFinite;
}

// The first point of the outline that is not finite names itself: each
// contour has been searched on its own, and the first contour with such a
// point wins, as one search in order would find it.
void ThrowFirstNonFinite(const std::vector<size_t>& firstBad) {
  for (size_t c = 0; c < firstBad.size(); ++c) {
    if (firstBad[c] != kAllFinite) {
      throw std::invalid_argument("contour " + std::to_string(c) + " point " + std::to_string(firstBad[c]) +
                                  " is not a finite number");
    }
  }
}

GridRing ToGridRing(const cl::Path& path, cl::cInt dx, cl::cInt dy) {
  GridRing ring;
  ring.reserve(path.size());
  for (const cl::IntPoint& p : path) ring.push_back(GridPoint{static_cast<int32_t>(p.X - dx), static_cast<int32_t>(p.Y - dy)});
  return ring;
}

// Rings whose signed areas add up to what they cover by the even-odd rule,
// as the fill reads them. The union's rings are; on input so degenerate
// that its rounded crossings nearly coincide, the resolution of touching
// points can leave rings that are not (a loop split off on the wrong side).
// Those are unioned again by even-odd (and their touches resolved again)
// until they are, a few times at most.
void MakeConsistent(std::vector<GridRing>& rings) {
  for (int pass = 0; pass < kConsistencyPasses; ++pass) {
    cl::Paths paths;
    double signedSum = 0.0;
    for (const GridRing& ring : rings) {
      cl::Path path;
      path.reserve(ring.size());
      for (GridPoint p : ring) path.emplace_back(p.x, p.y);
      signedSum += cl::Area(path);
      paths.push_back(std::move(path));
    }
    cl::Clipper clipper;
    clipper.AddPaths(paths, cl::ptSubject, true);
    cl::PolyTree tree;
    clipper.Execute(cl::ctUnion, tree, cl::pftEvenOdd, cl::pftEvenOdd);
    double covered = 0.0;
    for (const cl::PolyNode* node = tree.GetFirst(); node; node = node->GetNext()) covered += cl::Area(node->Contour);
    if (std::abs(covered - signedSum) <= 1e-9 * std::abs(covered)) return;
    // The outer rings first, so that the group still starts with one.
    rings.clear();
    for (const cl::PolyNode* node = tree.GetFirst(); node; node = node->GetNext()) {
      rings.push_back(ToGridRing(node->Contour, 0, 0));
    }
    std::stable_partition(rings.begin(), rings.end(), [](const GridRing& ring) { return DoubleArea(ring) > 0; });
    ResolveTouchingVertices(rings);
  }
}

// The largest size of a coordinate of `rings`, in grid steps.
int64_t LargestCoordinate(const std::vector<GridRing>& rings) {
  int64_t largest = 0;
  for (const GridRing& ring : rings) {
    for (GridPoint p : ring) largest = std::max({largest, std::abs(int64_t{p.x}), std::abs(int64_t{p.y})});
  }
  return largest;
}

// Chords at the points still shared after the corner cuts (see
// ChordTouchingPoints). A point still shared after the chords on the
// group's grid (a spike whose
// sides part by less than a step for 64 steps from its tip, two curves that
// touch tangentially) may be resolved on a finer grid: the group's points
// doubled and its step halved, which moves none of them, as long as they stay
// below 2^24 steps and therefore exact in float32.
void ResolveOnFinerGrids(CleanGroup& group) {
  if (!HasSharedPoint(group.rings)) return;
  ChordTouchingPoints(group.rings, kChordDoubleArea);
  while (HasSharedPoint(group.rings)) {
    if (2 * LargestCoordinate(group.rings) >= kFloatExactSteps) {
      // The finest grid there is: a chord of any size rather than a wrong fill.
      ChordTouchingPoints(group.rings, INFINITY);
      return;
    }
    for (GridRing& ring : group.rings) {
      for (GridPoint& p : ring) p = GridPoint{2 * p.x, 2 * p.y};
    }
    group.step /= 2;
    ChordTouchingPoints(group.rings, kChordDoubleArea);
  }
}

void SnapRoundEdges(std::vector<GridRing>& rings);

// Rings whose edges still cross after the union and the resolution of its
// touching points: where edges of the input nearly coincide, the clipper's
// crossing points, rounded to the grid, leave edges that cross again within
// a step (a curve that runs out and back almost along itself). Their edges
// are snap rounded (SnapRoundEdges), which leaves no two crossing, and the
// covered region, the points of positive winding (an outer ring counts +1
// inside, a hole -1), is unioned again from them on the same grid: the
// union meets only shared points and shared lines, so it rounds nothing.
// Its touching points are resolved as after the first union. The chords
// there may make new crossings, so this runs again, a bounded number of
// times; what still crosses is left to the fill, whose area check names
// the group.
void ResolveCrossingEdges(CleanGroup& group) {
  for (int pass = 0; pass < kCrossingPasses && HasCrossingEdges(group.rings); ++pass) {
    SnapRoundEdges(group.rings);
    cl::Clipper clipper;
    for (const GridRing& ring : group.rings) {
      cl::Path path;
      path.reserve(ring.size());
      for (GridPoint p : ring) path.emplace_back(p.x, p.y);
      clipper.AddPath(path, cl::ptSubject, true);
    }
    cl::PolyTree tree;
    clipper.Execute(cl::ctUnion, tree, cl::pftPositive, cl::pftPositive);
    group.rings.clear();
    for (const cl::PolyNode* node = tree.GetFirst(); node; node = node->GetNext()) {
      group.rings.push_back(ToGridRing(node->Contour, 0, 0));
    }
    // The outer rings first, so that the group still starts with one.
    std::stable_partition(group.rings.begin(), group.rings.end(), [](const GridRing& ring) { return DoubleArea(ring) > 0; });
    if (ResolveTouchingVertices(group.rings) > 0) MakeConsistent(group.rings);
    ResolveOnFinerGrids(group);
  }
}

// The groups of one element's union: each outer node with its hole children,
// then the outers inside those holes, depth first.
void CollectGroups(const cl::PolyNode& node, const Grid& grid, int32_t element, std::vector<CleanGroup>& groups) {
  for (const cl::PolyNode* outer : node.Childs) {
    cl::cInt minX = outer->Contour[0].X, maxX = minX, minY = outer->Contour[0].Y, maxY = minY;
    for (const cl::IntPoint& p : outer->Contour) {
      minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
      minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
    }
    const cl::cInt dx = minX + (maxX - minX) / 2, dy = minY + (maxY - minY) / 2;
    CleanGroup group;
    group.element = element;
    group.step = grid.step;
    group.originX = grid.originX + double(dx) * grid.step;
    group.originY = grid.originY + double(dy) * grid.step;
    group.rings.push_back(ToGridRing(outer->Contour, dx, dy));
    for (const cl::PolyNode* hole : outer->Childs) group.rings.push_back(ToGridRing(hole->Contour, dx, dy));
    if (ResolveTouchingVertices(group.rings) > 0) MakeConsistent(group.rings);
    ResolveOnFinerGrids(group);
    ResolveCrossingEdges(group);
    double doubleArea = 0.0;
    for (const GridRing& ring : group.rings) doubleArea += DoubleArea(ring);
    group.area = doubleArea / 2 * group.step * group.step;
    if (!group.rings.empty() && DoubleArea(group.rings[0]) > 0) groups.push_back(std::move(group));
    for (const cl::PolyNode* hole : outer->Childs) CollectGroups(*hole, grid, element, groups);
  }
}

int64_t Cross(GridPoint a, GridPoint b, GridPoint c) {
  return (int64_t{b.x} - a.x) * (int64_t{c.y} - a.y) - (int64_t{b.y} - a.y) * (int64_t{c.x} - a.x);
}

// A grid point about `steps` steps from `from` on the way to `to`, rounded
// to the grid; `to` itself when that is nearly as close.
GridPoint StepsTowards(GridPoint from, GridPoint to, double steps) {
  const double dx = double(to.x) - from.x, dy = double(to.y) - from.y;
  const double length = std::hypot(dx, dy);
  if (length <= 1.5 * steps) return to;
  return GridPoint{static_cast<int32_t>(from.x + std::llround(dx * steps / length)),
                   static_cast<int32_t>(from.y + std::llround(dy * steps / length))};
}

// A chord's end about `steps` steps from `from` on the way to `to`: a grid
// point of the edge itself where the edge passes one within twice that, so
// that the edge keeps its line, else StepsTowards's rounded point.
GridPoint ChordEnd(GridPoint from, GridPoint to, double steps) {
  const int64_t dx = int64_t{to.x} - from.x, dy = int64_t{to.y} - from.y;
  const int64_t common = std::gcd(dx, dy);  // the edge passes a grid point every 1 / common of its length
  if (common > 1) {
    const double unit = std::hypot(double(dx / common), double(dy / common));
    const auto k = static_cast<int64_t>(std::max(1.0, std::round(steps / unit)));
    if (k < common && double(k) * unit <= 2 * steps) {
      return GridPoint{static_cast<int32_t>(from.x + k * (dx / common)), static_cast<int32_t>(from.y + k * (dy / common))};
    }
  }
  return StepsTowards(from, to, steps);
}

int Sign(int64_t value) { return (value > 0) - (value < 0); }

bool OnSegment(GridPoint a, GridPoint b, GridPoint s) {
  return Cross(a, b, s) == 0 && std::min(a.x, b.x) <= s.x && s.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= s.y &&
         s.y <= std::max(a.y, b.y);
}

// Whether the closed segments a-b and c-d meet anywhere but at an end they
// share.
bool SegmentsMeet(GridPoint a, GridPoint b, GridPoint c, GridPoint d) {
  if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x) ||
      std::max(a.y, b.y) < std::min(c.y, d.y) || std::max(c.y, d.y) < std::min(a.y, b.y)) {
    return false;
  }
  const bool shared = a == c || a == d || b == c || b == d;
  if (shared) {
    // Meeting at the shared end only, unless they run along each other.
    const GridPoint x = (a == c || a == d) ? a : b;
    const GridPoint ab = x == a ? b : a, cd = (x == c) ? d : c;
    return OnSegment(a, b, cd) || OnSegment(c, d, ab);
  }
  const int s1 = Sign(Cross(a, b, c)), s2 = Sign(Cross(a, b, d));
  const int s3 = Sign(Cross(c, d, a)), s4 = Sign(Cross(c, d, b));
  if (s1 * s2 < 0 && s3 * s4 < 0) return true;
  return OnSegment(a, b, c) || OnSegment(a, b, d) || OnSegment(c, d, a) || OnSegment(c, d, b);
}

struct Occurrence {
  GridPoint point;
  uint32_t ring, index;
};

bool ByPosition(const Occurrence& a, const Occurrence& b) {
  return a.point.x < b.point.x || (a.point.x == b.point.x && a.point.y < b.point.y);
}

// Whether a point of `sorted` other than the triangle's corners lies in the
// closed triangle (p, q, r).
bool TriangleHoldsPoint(const std::vector<Occurrence>& sorted, GridPoint p, GridPoint q, GridPoint r) {
  const int32_t minX = std::min({p.x, q.x, r.x}), maxX = std::max({p.x, q.x, r.x});
  const int32_t minY = std::min({p.y, q.y, r.y}), maxY = std::max({p.y, q.y, r.y});
  const int64_t turn = Cross(p, q, r) > 0 ? 1 : -1;
  auto it = std::lower_bound(sorted.begin(), sorted.end(), Occurrence{GridPoint{minX, minY}, 0, 0}, ByPosition);
  for (; it != sorted.end() && it->point.x <= maxX; ++it) {
    const GridPoint s = it->point;
    if (s.y < minY || s.y > maxY || s == p || s == q || s == r) continue;
    if (Cross(p, q, s) * turn >= 0 && Cross(q, r, s) * turn >= 0 && Cross(r, p, s) * turn >= 0) return true;
  }
  return false;
}

using Segment = std::pair<GridPoint, GridPoint>;

// The runs [first, end) of `sorted` that visit one point twice or more.
std::vector<std::pair<size_t, size_t>> SharedRuns(const std::vector<Occurrence>& sorted) {
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t first = 0, end = 0; first < sorted.size(); first = end) {
    for (end = first + 1; end < sorted.size() && sorted[end].point == sorted[first].point;) ++end;
    if (end - first >= 2) runs.push_back({first, end});
  }
  return runs;
}

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
// Grid coordinates are integers below 2^25, exact in a double.
using IndexBox = bg::model::box<bg::model::point<double, 2, bg::cs::cartesian>>;

// The ring of a segment of PathObstacles that is a kept path's, not a ring's edge.
constexpr uint32_t kKeptPathRing = UINT32_MAX;

// What a new path at a touching point (a corner cut, a chord) must keep
// clear of: the rings' edges, as they were when the round of cuts or chords
// began, and the segments and new points of the paths kept so far. The
// segments are indexed by their boxes, so that a path's edge is tested only
// against those whose boxes meet its own, not against every edge of the
// group: a group with many touching points stays near linear.
struct PathObstacles {
  struct Edge {
    GridPoint a, b;
    uint32_t ring = kKeptPathRing, edge = 0;  // a ring's edge from rings[ring][edge]
  };
  using Tree = bgi::rtree<std::pair<IndexBox, Edge>, bgi::quadratic<16>>;
  Tree segments;
  std::set<std::pair<int32_t, int32_t>> points;
};

IndexBox BoxOf(GridPoint a, GridPoint b) {
  return IndexBox{{double(std::min(a.x, b.x)), double(std::min(a.y, b.y))},
                  {double(std::max(a.x, b.x)), double(std::max(a.y, b.y))}};
}

PathObstacles RingObstacles(const std::vector<GridRing>& rings) {
  std::vector<std::pair<IndexBox, PathObstacles::Edge>> edges;
  for (uint32_t r = 0; r < rings.size(); ++r) {
    for (uint32_t i = 0; i < rings[r].size(); ++i) {
      const GridPoint a = rings[r][i], b = rings[r][(i + 1) % rings[r].size()];
      edges.push_back({BoxOf(a, b), PathObstacles::Edge{a, b, r, i}});
    }
  }
  return PathObstacles{PathObstacles::Tree(edges.begin(), edges.end()), {}};  // the tree packed at once
}

void AddKeptPath(PathObstacles& obstacles, const std::vector<Segment>& segments, const std::vector<GridPoint>& points) {
  for (const auto& [a, b] : segments) obstacles.segments.insert({BoxOf(a, b), PathObstacles::Edge{a, b}});
  for (GridPoint q : points) obstacles.points.insert({q.x, q.y});
}

// Whether the new path (from a neighbour of p around p to another) is clear:
// its edges must meet no edge of the rings but the two it replaces, `in`
// arriving at p and `out` leaving it, nor any segment of a path kept
// before, and the region between the old and the new path must hold no
// point.
bool PathIsClear(const PathObstacles& obstacles, const std::vector<Occurrence>& sorted, GridPoint p,
                 const std::vector<GridPoint>& path, std::pair<uint32_t, uint32_t> in,
                 std::pair<uint32_t, uint32_t> out) {
  for (size_t c = 0; c + 1 < path.size(); ++c) {
    if (TriangleHoldsPoint(sorted, path[c], p, path[c + 1])) return false;
  }
  for (size_t c = 0; c + 1 < path.size(); ++c) {
    const GridPoint u = path[c], v = path[c + 1];
    for (auto it = obstacles.segments.qbegin(bgi::intersects(BoxOf(u, v))); it != obstacles.segments.qend(); ++it) {
      const PathObstacles::Edge& e = it->second;
      const std::pair edge{e.ring, e.edge};
      if (edge != in && edge != out && SegmentsMeet(u, v, e.a, e.b)) return false;
    }
  }
  return true;
}

std::vector<Occurrence> SortedPoints(const std::vector<GridRing>& rings) {
  std::vector<Occurrence> sorted;
  for (size_t r = 0; r < rings.size(); ++r) {
    for (size_t i = 0; i < rings[r].size(); ++i) {
      sorted.push_back(Occurrence{rings[r][i], static_cast<uint32_t>(r), static_cast<uint32_t>(i)});
    }
  }
  std::sort(sorted.begin(), sorted.end(), ByPosition);
  return sorted;
}

// Puts into each edge a-b of `rings` the points of `sorted` in the edge's
// box, other than a and b, that `belongs(a, b, point)` accepts, in their
// order from a to b. Returns whether any was put in.
template <typename Belongs>
bool InsertPointsIntoEdges(std::vector<GridRing>& rings, const std::vector<Occurrence>& sorted, Belongs belongs) {
  bool inserted = false;
  std::vector<GridPoint> on;
  for (GridRing& ring : rings) {
    GridRing out;
    for (size_t i = 0; i < ring.size(); ++i) {
      const GridPoint a = ring[i], b = ring[(i + 1) % ring.size()];
      out.push_back(a);
      const int32_t minX = std::min(a.x, b.x), maxX = std::max(a.x, b.x);
      const int32_t minY = std::min(a.y, b.y), maxY = std::max(a.y, b.y);
      on.clear();
      auto it = std::lower_bound(sorted.begin(), sorted.end(), Occurrence{GridPoint{minX, minY}, 0, 0}, ByPosition);
      for (; it != sorted.end() && it->point.x <= maxX; ++it) {
        const GridPoint s = it->point;
        if (s.y < minY || s.y > maxY || s == a || s == b || !belongs(a, b, s)) continue;
        if (on.empty() || !(on.back() == s)) on.push_back(s);
      }
      if (on.empty()) continue;
      const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
      auto along = [&](GridPoint p) { return (int64_t{p.x} - a.x) * dx + (int64_t{p.y} - a.y) * dy; };
      std::sort(on.begin(), on.end(), [&](GridPoint p, GridPoint q) { return along(p) < along(q); });
      on.erase(std::unique(on.begin(), on.end()), on.end());
      out.insert(out.end(), on.begin(), on.end());
      inserted = true;
    }
    ring = std::move(out);
  }
  return inserted;
}

// A vertex of one ring may touch the middle of another ring's edge (or of
// its own). Such a vertex is put into that edge too, so that every touch is
// at a point both rings have. Returns whether any was put in.
bool InsertVerticesOnEdges(std::vector<GridRing>& rings, const std::vector<Occurrence>& sorted) {
  return InsertPointsIntoEdges(rings, sorted, [](GridPoint a, GridPoint b, GridPoint s) { return Cross(a, b, s) == 0; });
}

// The new path a, p1, p2, b around the corner of ring `at.ring` at point
// p = at.point between its neighbours a and b, with p1 and p2 some steps
// from p along its edges, or nothing when no such cut is clear: its new
// edges must meet no edge of the rings (but the two they replace) and no
// new edge of an earlier cut, and the region cut off must hold no point.
// In a narrow corner the cut's ends coincide once rounded to the grid, so
// it is tried further out.
std::optional<std::vector<GridPoint>> CornerCut(const std::vector<GridRing>& rings,
                                                const std::vector<Occurrence>& sorted, const Occurrence& at,
                                                GridPoint a, GridPoint b, const PathObstacles& obstacles) {
  const GridPoint p = at.point;
  const auto n = static_cast<uint32_t>(rings[at.ring].size());
  for (double steps = kCornerSteps; steps <= kMaxCornerSteps; steps *= 2) {
    const GridPoint p1 = StepsTowards(p, a, steps), p2 = StepsTowards(p, b, steps);
    if (p1 == p2 || p1 == p || p2 == p) continue;
    std::vector<GridPoint> chain{a};
    if (!(p1 == a)) chain.push_back(p1);
    if (!(p2 == b)) chain.push_back(p2);
    chain.push_back(b);
    if (PathIsClear(obstacles, sorted, p, chain, {at.ring, (at.index + n - 1) % n}, {at.ring, at.index})) return chain;
  }
  return std::nullopt;
}

// A ring through one point twice is cut there into two loops, so that each
// visit is a corner of one loop (the loops keep the ring's direction: a
// pinched outer ring gives two outer loops, an outer ring that runs round a
// hole through a touching point gives the outer ring and the hole).
bool SplitSelfTouchingRings(std::vector<GridRing>& rings) {
  bool split = false;
  const size_t count = rings.size();
  for (size_t r = 0; r < count; ++r) {
    std::map<std::pair<int32_t, int32_t>, size_t> at;  // point -> place in `path`
    GridRing path;
    std::vector<GridRing> loops;
    for (GridPoint p : rings[r]) {
      const auto [it, added] = at.try_emplace({p.x, p.y}, path.size());
      if (added) {
        path.push_back(p);
        continue;
      }
      GridRing loop(path.begin() + static_cast<std::ptrdiff_t>(it->second), path.end());
      for (size_t k = it->second + 1; k < path.size(); ++k) at.erase({path[k].x, path[k].y});
      path.resize(it->second + 1);
      if (loop.size() >= 3) loops.push_back(std::move(loop));
    }
    if (loops.empty()) continue;
    split = true;
    rings[r] = std::move(path);
    for (GridRing& loop : loops) rings.push_back(std::move(loop));
  }
  return split;
}

// The paths split into clusters whose boxes overlap (transitively), in the
// order of their first path: paths of different clusters cannot interact,
// so each cluster is unioned alone. The clipper's sweep over one large set
// costs far more than over its clusters one by one (a map's thousands of
// separate polygons in one element).
std::vector<std::vector<int32_t>> OverlappingClusters(const cl::Paths& paths) {
  struct Box {
    cl::cInt minX, minY, maxX, maxY;
  };
  const auto count = static_cast<int32_t>(paths.size());
  std::vector<Box> boxes(count);
  for (int32_t i = 0; i < count; ++i) {
    Box box{paths[i][0].X, paths[i][0].Y, paths[i][0].X, paths[i][0].Y};
    for (const cl::IntPoint& p : paths[i]) {
      box.minX = std::min(box.minX, p.X), box.maxX = std::max(box.maxX, p.X);
      box.minY = std::min(box.minY, p.Y), box.maxY = std::max(box.maxY, p.Y);
    }
    boxes[i] = box;
  }
  std::vector<int32_t> parent(count);
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](int32_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  // A sweep over the boxes by their left side, against those still open.
  std::vector<int32_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return boxes[a].minX < boxes[b].minX; });
  std::vector<int32_t> open;
  for (int32_t i : order) {
    std::erase_if(open, [&](int32_t j) { return boxes[j].maxX < boxes[i].minX; });
    for (int32_t j : open) {
      if (boxes[j].minY <= boxes[i].maxY && boxes[i].minY <= boxes[j].maxY) {
        const int32_t a = find(i), b = find(j);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
      }
    }
    open.push_back(i);
  }
  std::vector<std::vector<int32_t>> clusters;
  std::vector<int32_t> clusterOf(count, -1);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t root = find(i);
    if (clusterOf[root] < 0) {
      clusterOf[root] = static_cast<int32_t>(clusters.size());
      clusters.emplace_back();
    }
    clusters[clusterOf[root]].push_back(i);
  }
  return clusters;
}

}  // namespace

namespace {

// One round of corner cuts at the points that several corners share (see
// ResolveTouchingVertices). Two neighbouring corners of one ring are not cut
// in one round, since each cut is checked against the edges as they were.
size_t CutTouchingCorners(std::vector<GridRing>& rings, const std::vector<Occurrence>& sorted) {
  std::vector<double> areas(rings.size(), 0.0);
  for (size_t r = 0; r < rings.size(); ++r) areas[r] = DoubleArea(rings[r]);

  // (ring, index) of each corner to cut, with the points that replace it.
  std::vector<std::pair<std::pair<uint32_t, uint32_t>, std::vector<GridPoint>>> cuts;
  std::set<std::pair<uint32_t, uint32_t>> cut;
  PathObstacles obstacles = RingObstacles(rings);
  for (const auto& [first, end] : SharedRuns(sorted)) {
    // A corner is convex on its ring's own side when it turns the way the
    // ring runs; of the corners at one point, at most one is not, and that
    // one (else the first) stays.
    auto neighbours = [&](const Occurrence& o) {
      const GridRing& ring = rings[o.ring];
      return std::pair{ring[(o.index + ring.size() - 1) % ring.size()], ring[(o.index + 1) % ring.size()]};
    };
    auto convex = [&](const Occurrence& o) {
      const auto [a, b] = neighbours(o);
      const int64_t turn = Cross(a, o.point, b);
      return turn != 0 && (turn > 0) == (areas[o.ring] > 0);
    };
    size_t keep = first;
    for (size_t k = first; k < end; ++k) {
      if (!convex(sorted[k])) {
        keep = k;
        break;
      }
    }
    for (size_t k = first; k < end; ++k) {
      if (k == keep || !convex(sorted[k])) continue;
      const Occurrence& at = sorted[k];
      const GridRing& ring = rings[at.ring];
      const auto before = static_cast<uint32_t>((at.index + ring.size() - 1) % ring.size());
      const auto after = static_cast<uint32_t>((at.index + 1) % ring.size());
      if (cut.count({at.ring, before}) || cut.count({at.ring, after})) continue;
      const auto [a, b] = neighbours(at);
      const auto chain = CornerCut(rings, sorted, at, a, b, obstacles);
      if (!chain) continue;
      std::vector<Segment> segments;
      for (size_t c = 0; c + 1 < chain->size(); ++c) segments.push_back({(*chain)[c], (*chain)[c + 1]});
      AddKeptPath(obstacles, segments, {});
      cut.insert({at.ring, at.index});
      cuts.push_back({{at.ring, at.index}, std::vector<GridPoint>(chain->begin() + 1, chain->end() - 1)});
    }
  }
  if (cuts.empty()) return 0;
  std::sort(cuts.begin(), cuts.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  size_t next = 0;
  for (uint32_t r = 0; r < rings.size(); ++r) {
    if (next == cuts.size() || cuts[next].first.first != r) continue;
    GridRing out;
    out.reserve(rings[r].size() + 2);
    for (uint32_t i = 0; i < rings[r].size(); ++i) {
      if (next < cuts.size() && cuts[next].first == std::pair{r, i}) {
        out.insert(out.end(), cuts[next].second.begin(), cuts[next].second.end());
        ++next;
      } else {
        out.push_back(rings[r][i]);
      }
    }
    rings[r] = std::move(out);
  }
  return cuts.size();
}

// A loop of a cell or two that still shares a point with another ring
// once the corners are cut (a path that closes a step or two short of its
// start, pinched off by the union): none of its corners can be cut, since a
// cut would run along its own edges, and the fill cannot take the shared
// point. Such a ring goes: the covered area changes by no more than a
// corner cut changes it.
// Returns the rings dropped.
size_t DropTinyTouchingRings(std::vector<GridRing>& rings, const std::vector<Occurrence>& sorted) {
  std::vector<bool> drop(rings.size(), false);
  std::vector<bool> tiny(rings.size());  // once per ring: a large one may share many points
  for (size_t r = 0; r < rings.size(); ++r) tiny[r] = std::abs(DoubleArea(rings[r])) <= kTinyRingDoubleArea;
  for (const auto& [first, end] : SharedRuns(sorted)) {
    for (size_t k = first; k < end; ++k) {
      if (tiny[sorted[k].ring]) drop[sorted[k].ring] = true;
    }
  }
  size_t dropped = 0;
  for (size_t r = rings.size(); r-- > 0;) {
    if (!drop[r]) continue;
    rings.erase(rings.begin() + static_cast<std::ptrdiff_t>(r));
    ++dropped;
  }
  return dropped;
}

// The edges at a point that several ring visits share, as spokes around it.
// Rings keep their covered side on the left, so around the point the spokes
// alternate between leaving it and arriving at it, and the sector from a
// leaving spoke counter-clockwise to the next arriving one is covered, the
// next one uncovered, and so on: m visits make 2m sectors.
struct Spoke {
  GridPoint to;        // the edge's other end
  bool out = false;    // the edge leaves the point (else it arrives)
  uint32_t ring = 0;   // the edge runs from rings[ring][edge] to the next point
  uint32_t edge = 0;
};

// Whether direction u comes before v counter-clockwise from the positive x axis.
bool TurnsBefore(GridPoint p, GridPoint u, GridPoint v) {
  auto half = [&](GridPoint w) { return w.y < p.y || (w.y == p.y && w.x < p.x); };
  if (half(u) != half(v)) return !half(u);
  return Cross(p, u, v) > 0;
}

// A chord across the sector between an arriving and a leaving spoke: the
// boundary that ran `in.to`, p, `out.to` runs `in.to`, the chord's points,
// `out.to` instead, so p is no longer visited there. Across a covered sector
// the chord takes a small triangle off; across an uncovered one it adds one,
// joining the two visits' boundaries.
struct Chord {
  std::vector<GridPoint> points;  // between in.to and out.to (the ends not repeated)
  double cost = 0;                // twice the area between the old and the new path
};

// The sector from spoke s counter-clockwise to spoke s + 1, by the spoke that
// arrives at the point and the one that leaves it.
struct Sector {
  const Spoke& in;
  const Spoke& out;
};

Sector SectorAt(const std::vector<Spoke>& spokes, size_t s) {
  const Spoke& u = spokes[s];
  const Spoke& v = spokes[(s + 1) % spokes.size()];
  return u.out ? Sector{v, u} : Sector{u, v};
}

// The boundary across a sector once its chord is in: in.to, the chord's
// points, out.to.
std::vector<GridPoint> ChordPath(const Sector& sector, const std::vector<GridPoint>& points) {
  std::vector<GridPoint> path{sector.in.to};
  path.insert(path.end(), points.begin(), points.end());
  path.push_back(sector.out.to);
  return path;
}

bool IsPoint(const std::vector<Occurrence>& sorted, GridPoint q) {
  return std::binary_search(sorted.begin(), sorted.end(), Occurrence{q, 0, 0}, ByPosition);
}

// Whether the chord `path` (from in.to to out.to around p) is clear: its
// points must be new, and the path clear (PathIsClear).
bool ChordIsClear(const PathObstacles& obstacles, const std::vector<Occurrence>& sorted, GridPoint p,
                  const Sector& sector, const std::vector<GridPoint>& path) {
  for (size_t c = 1; c + 1 < path.size(); ++c) {
    if (IsPoint(sorted, path[c]) || obstacles.points.count({path[c].x, path[c].y})) return false;
  }
  return PathIsClear(obstacles, sorted, p, path, {sector.in.ring, sector.in.edge},
                     {sector.out.ring, sector.out.edge});
}

// The chord of least area that is clear, its ends 2, 4, 8, ... steps from p
// along the spokes, or nothing. Its triangle at p may be at most
// `maxDoubleArea`; the area counted is all between the old and the new
// path, with the slivers along the spokes where an end is rounded off its
// edge (a long edge, bent by a fraction of a step, moves much area).
std::optional<Chord> SectorChord(const PathObstacles& obstacles, const std::vector<Occurrence>& sorted,
                                 GridPoint p, const Sector& sector, double maxDoubleArea) {
  const Spoke& in = sector.in;
  const Spoke& out = sector.out;
  std::vector<Chord> tries;
  for (double steps = kCornerSteps;; steps *= 2) {
    const GridPoint qIn = ChordEnd(p, in.to, steps), qOut = ChordEnd(p, out.to, steps);
    if (std::abs(double(Cross(qIn, p, qOut))) > maxDoubleArea) break;
    if (!(qIn == qOut || qIn == p || qOut == p)) {
      Chord chord;
      if (!(qIn == in.to)) chord.points.push_back(qIn);
      if (!(qOut == out.to)) chord.points.push_back(qOut);
      chord.cost = std::abs(double(Cross(in.to, p, qIn))) + std::abs(double(Cross(qIn, p, qOut))) +
                   std::abs(double(Cross(qOut, p, out.to)));
      tries.push_back(std::move(chord));
    }
    if (qIn == in.to && qOut == out.to) break;
  }
  std::stable_sort(tries.begin(), tries.end(), [](const Chord& x, const Chord& y) { return x.cost < y.cost; });
  for (Chord& chord : tries) {
    if (ChordIsClear(obstacles, sorted, p, sector, ChordPath(sector, chord.points))) return std::move(chord);
  }
  return std::nullopt;
}

// Of `count` sectors in a circle, `want` that are pairwise not neighbours
// (so that no spoke is cut twice) and of least total cost; `cost` is
// infinite where no chord is clear. Returns which, or nothing when no such
// choice is finite.
std::optional<std::vector<bool>> ChooseSectors(const std::vector<double>& cost, size_t want) {
  const size_t count = cost.size();
  std::optional<std::vector<bool>> best;
  double bestCost = INFINITY;
  // Sector 0 left out (the others a row from 1), or taken (a row from 2 to count - 2).
  for (int firstTaken = 0; firstTaken < 2; ++firstTaken) {
    const size_t from = firstTaken ? 2 : 1, to = firstTaken ? count - 1 : count;  // the row [from, to)
    const size_t need = want - static_cast<size_t>(firstTaken);
    if (firstTaken && !std::isfinite(cost[0])) continue;
    // least[i][k]: the least cost of k sectors among the row's first i.
    std::vector<std::vector<double>> least(to - from + 1, std::vector<double>(need + 1, INFINITY));
    for (auto& row : least) row[0] = 0;
    for (size_t i = 1; i <= to - from; ++i) {
      for (size_t k = 1; k <= need; ++k) {
        const double taking = (i >= 2 ? least[i - 2][k - 1] : (k == 1 ? 0.0 : INFINITY)) + cost[from + i - 1];
        least[i][k] = std::min(least[i - 1][k], taking);
      }
    }
    const double total = least[to - from][need] + (firstTaken ? cost[0] : 0.0);
    if (!(total < bestCost)) continue;
    bestCost = total;
    std::vector<bool> taken(count, false);
    taken[0] = firstTaken;
    for (size_t i = to - from, k = need; k > 0; --i) {
      if (least[i][k] == least[i - 1][k]) continue;
      taken[from + i - 1] = true;
      --k;
      if (i >= 2) --i;
    }
    best = std::move(taken);
  }
  return best;
}

// Where the boundary goes after arriving along an edge: the points it passes
// (the shared point itself, or a chord's points), then the edge it leaves on.
struct Link {
  std::vector<GridPoint> points;
  uint32_t ring = 0, edge = 0;
};

// The rings walked again after some edges were linked anew (`links`, keyed
// by the arriving edge); every other edge continues into the next one of its
// ring, and the `dropped` edges are left out. Each walk starts on the edge that arrives at a ring's first point
// that has not been walked, so untouched rings come out as they were.
std::vector<GridRing> Relink(const std::vector<GridRing>& rings,
                             const std::map<std::pair<uint32_t, uint32_t>, Link>& links,
                             const std::set<std::pair<uint32_t, uint32_t>>& dropped = {}) {
  std::vector<std::vector<bool>> walked(rings.size());
  for (size_t r = 0; r < rings.size(); ++r) walked[r].assign(rings[r].size(), false);
  for (const auto& [ring, edge] : dropped) walked[ring][edge] = true;
  std::vector<GridRing> out;
  for (uint32_t r = 0; r < rings.size(); ++r) {
    const auto n = static_cast<uint32_t>(rings[r].size());
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t ring = r, edge = (i + n - 1) % n;
      if (walked[ring][edge]) continue;
      GridRing loop;
      while (!walked[ring][edge]) {
        walked[ring][edge] = true;
        const auto it = links.find({ring, edge});
        if (it == links.end()) {
          edge = static_cast<uint32_t>((edge + 1) % rings[ring].size());
          loop.push_back(rings[ring][edge]);
        } else {
          loop.insert(loop.end(), it->second.points.begin(), it->second.points.end());
          ring = it->second.ring;
          edge = it->second.edge;
        }
      }
      out.push_back(std::move(loop));
    }
  }
  std::stable_partition(out.begin(), out.end(), [](const GridRing& ring) { return DoubleArea(ring) > 0; });
  return out;
}

// One round of chords at the points that several visits share: at each such
// point, m visits, the m - 1 chords across pairwise non-neighbouring sectors
// of least area that are clear, and the two spokes left joined through the
// point. An edge gets a chord at one end only in a round, and a point whose
// chords are not all clear is left for the next round. Returns the points
// resolved.
size_t ChordSharedPoints(std::vector<GridRing>& rings, const std::vector<Occurrence>& sorted, double maxDoubleArea) {
  std::map<std::pair<uint32_t, uint32_t>, Link> links;
  std::set<std::pair<uint32_t, uint32_t>> cutEdges;
  PathObstacles obstacles = RingObstacles(rings);
  size_t resolved = 0;
  for (const auto& [first, end] : SharedRuns(sorted)) {
    const GridPoint p = sorted[first].point;
    std::vector<Spoke> spokes;
    for (size_t k = first; k < end; ++k) {
      const GridRing& ring = rings[sorted[k].ring];
      const auto n = static_cast<uint32_t>(ring.size());
      const uint32_t before = (sorted[k].index + n - 1) % n, after = (sorted[k].index + 1) % n;
      spokes.push_back(Spoke{ring[before], false, sorted[k].ring, before});
      spokes.push_back(Spoke{ring[after], true, sorted[k].ring, sorted[k].index});
    }
    std::sort(spokes.begin(), spokes.end(), [&](const Spoke& u, const Spoke& v) { return TurnsBefore(p, u.to, v.to); });
    const size_t count = spokes.size();
    // Two spokes along one line would be edges that overlap; spokes that do
    // not alternate would be rings that cross. Neither is cut here.
    bool regular = true;
    for (size_t s = 0; s < count && regular; ++s) {
      const Spoke& u = spokes[s];
      const Spoke& v = spokes[(s + 1) % count];
      const bool sameWay = Cross(p, u.to, v.to) == 0 && (int64_t{u.to.x} - p.x) * (int64_t{v.to.x} - p.x) +
                                                                (int64_t{u.to.y} - p.y) * (int64_t{v.to.y} - p.y) > 0;
      regular = u.out != v.out && !sameWay;
    }
    if (!regular) continue;
    // Sector s runs from spoke s counter-clockwise to spoke s + 1; a chord
    // needs it narrower than a half turn.
    std::vector<double> cost(count, INFINITY);
    std::vector<std::optional<Chord>> chords(count);
    for (size_t s = 0; s < count; ++s) {
      const Spoke& u = spokes[s];
      const Spoke& v = spokes[(s + 1) % count];
      if (Cross(p, u.to, v.to) <= 0) continue;
      if (cutEdges.count({u.ring, u.edge}) || cutEdges.count({v.ring, v.edge})) continue;
      chords[s] = SectorChord(obstacles, sorted, p, SectorAt(spokes, s), maxDoubleArea);
      if (chords[s]) cost[s] = chords[s]->cost;
    }
    const auto chosen = ChooseSectors(cost, count / 2 - 1);
    if (!chosen) continue;
    // The chosen chords were each checked alone: check them against each
    // other before any is kept.
    std::vector<Segment> added;
    std::vector<GridPoint> addedPoints;
    bool clear = true;
    for (size_t s = 0; s < count && clear; ++s) {
      if (!(*chosen)[s]) continue;
      const std::vector<GridPoint> path = ChordPath(SectorAt(spokes, s), chords[s]->points);
      for (GridPoint q : chords[s]->points) {
        clear = clear && std::find(addedPoints.begin(), addedPoints.end(), q) == addedPoints.end();
      }
      for (size_t c = 0; clear && c + 1 < path.size(); ++c) {
        for (const auto& [e, f] : added) clear = clear && !SegmentsMeet(path[c], path[c + 1], e, f);
      }
      for (size_t c = 0; c + 1 < path.size(); ++c) added.push_back({path[c], path[c + 1]});
      addedPoints.insert(addedPoints.end(), chords[s]->points.begin(), chords[s]->points.end());
    }
    if (!clear) continue;
    AddKeptPath(obstacles, added, addedPoints);
    std::vector<bool> used(count, false);
    for (size_t s = 0; s < count; ++s) {
      if (!(*chosen)[s]) continue;
      const auto& [in, out] = SectorAt(spokes, s);
      used[s] = used[(s + 1) % count] = true;
      cutEdges.insert({in.ring, in.edge});
      cutEdges.insert({out.ring, out.edge});
      links[{in.ring, in.edge}] = Link{chords[s]->points, out.ring, out.edge};
    }
    // The two spokes no chord took, one arriving and one leaving, pass
    // through the point.
    const Spoke* in = nullptr;
    const Spoke* out = nullptr;
    for (size_t s = 0; s < count; ++s) {
      if (!used[s]) (spokes[s].out ? out : in) = &spokes[s];
    }
    links[{in->ring, in->edge}] = Link{{p}, out->ring, out->edge};
    ++resolved;
  }
  if (resolved > 0) rings = Relink(rings, links);
  return resolved;
}

bool HasSharedPoint(const std::vector<Occurrence>& sorted) {
  return std::adjacent_find(sorted.begin(), sorted.end(),
                            [](const Occurrence& a, const Occurrence& b) { return a.point == b.point; }) != sorted.end();
}

// Two edges that run both ways along one segment, from a shared point a to
// b and back (rings that share a side, as the union leaves them on
// degenerate input): together they bound nothing, so both go, and the
// boundary that arrived at b along one ring goes on along the other, the
// same at a; a ring may split in two or two rings become one, and each of a
// and b is visited once less (not at all, at the tip of a spike that ran out
// and back). An edge takes part in one such change a round. Returns the
// pairs removed.
size_t DropOppositeEdges(std::vector<GridRing>& rings, const std::vector<Occurrence>& sorted) {
  std::map<std::pair<uint32_t, uint32_t>, Link> links;
  std::set<std::pair<uint32_t, uint32_t>> dropped, used;
  auto edgeAt = [&](uint32_t ring, int64_t index) {
    const auto n = static_cast<int64_t>(rings[ring].size());
    return std::pair{ring, static_cast<uint32_t>(((index % n) + n) % n)};
  };
  size_t removed = 0;
  for (const auto& [first, end] : SharedRuns(sorted)) {
    for (size_t k = first; k < end; ++k) {
      for (size_t j = first; j < end; ++j) {
        // Visit k leaves a along a -> b; visit j arrives at a along b -> a.
        const Occurrence& out = sorted[k];
        const Occurrence& in = sorted[j];
        if (k == j || !(rings[out.ring][edgeAt(out.ring, out.index + 1).second] ==
                        rings[in.ring][edgeAt(in.ring, int64_t{in.index} - 1).second])) {
          continue;
        }
        const auto there = edgeAt(out.ring, out.index), back = edgeAt(in.ring, int64_t{in.index} - 1);
        const auto intoB = edgeAt(in.ring, int64_t{in.index} - 2), fromB = edgeAt(out.ring, out.index + 1);
        const auto intoA = edgeAt(out.ring, int64_t{out.index} - 1), fromA = edgeAt(in.ring, in.index);
        if (there == back) continue;
        bool free = true;
        for (const auto& edge : {there, back, intoB, fromB, intoA, fromA}) free = free && !used.count(edge);
        if (!free) continue;
        used.insert({there, back, intoB, fromB, intoA, fromA});
        dropped.insert({there, back});
        const GridPoint b = rings[out.ring][fromB.second];
        if (!(intoB == there)) links[intoB] = Link{{b}, fromB.first, fromB.second};
        if (!(intoA == back)) links[intoA] = Link{{out.point}, fromA.first, fromA.second};
        ++removed;
      }
    }
  }
  if (removed > 0) rings = Relink(rings, links, dropped);
  return removed;
}

}  // namespace

size_t ChordTouchingPoints(std::vector<GridRing>& rings, double maxDoubleArea) {
  size_t resolved = 0;
  for (;;) {
    const std::vector<Occurrence> sorted = SortedPoints(rings);
    const size_t dropped = DropOppositeEdges(rings, sorted);
    const size_t now = dropped > 0 ? dropped : ChordSharedPoints(rings, sorted, maxDoubleArea);
    if (now == 0) break;
    resolved += now;
    std::erase_if(rings, [](const GridRing& ring) { return ring.size() < 3 || DoubleArea(ring) == 0; });
  }
  return resolved;
}

bool HasSharedPoint(const std::vector<GridRing>& rings) { return HasSharedPoint(SortedPoints(rings)); }

namespace {

struct SweepEdge {
  GridPoint a, b;
  int32_t minX, maxX, minY, maxY;
};

// Calls meet(u, v) for the pairs of edges of `rings` that meet anywhere but
// at an end they share, until it returns false. A sweep from left to right
// over the edges' boxes: each edge is tested against the edges whose boxes
// are still open where it starts. Along a ring's outline few are open at
// once, so this stays near linear.
void ForEachMeetingPair(const std::vector<GridRing>& rings,
                        const std::function<bool(const SweepEdge&, const SweepEdge&)>& meet) {
  std::vector<SweepEdge> edges;
  for (const GridRing& ring : rings) {
    for (size_t i = 0; i < ring.size(); ++i) {
      const GridPoint a = ring[i], b = ring[(i + 1) % ring.size()];
      edges.push_back(SweepEdge{a, b, std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)});
    }
  }
  std::sort(edges.begin(), edges.end(), [](const SweepEdge& u, const SweepEdge& v) { return u.minX < v.minX; });
  std::vector<const SweepEdge*> open;
  for (const SweepEdge& edge : edges) {
    std::erase_if(open, [&](const SweepEdge* other) { return other->maxX < edge.minX; });
    for (const SweepEdge* other : open) {
      if (other->minY > edge.maxY || edge.minY > other->maxY) continue;
      if (SegmentsMeet(edge.a, edge.b, other->a, other->b) && !meet(edge, *other)) return;
    }
    open.push_back(&edge);
  }
}

// Whether the line through a and b passes through the closed square of one
// step around the grid point h (in doubled coordinates, where the square's
// corners are whole); within the segment's box, the segment does.
bool PassesThroughPixel(GridPoint a, GridPoint b, GridPoint h) {
  const GridPoint a2{2 * a.x, 2 * a.y}, b2{2 * b.x, 2 * b.y};
  int above = 0, below = 0;
  for (const auto& [dx, dy] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
    const int64_t side = Cross(a2, b2, GridPoint{2 * h.x + dx, 2 * h.y + dy});
    above += side > 0, below += side < 0;
  }
  return above < 4 && below < 4;
}

// Snap rounding of the rings' edges: every vertex and every point where two
// edges cross, rounded to the grid, is a hot pixel, the square of one step
// around its grid point, and every edge that passes through a hot pixel is
// bent through that grid point, the pixels in their order along the edge.
// Edges so bent cross nowhere but at shared points or along shared lines,
// and each moves by at most half a step's diagonal.
void SnapRoundEdges(std::vector<GridRing>& rings) {
  std::vector<Occurrence> hot = SortedPoints(rings);
  ForEachMeetingPair(rings, [&](const SweepEdge& u, const SweepEdge& v) {
    const double denominator = double(Cross(GridPoint{0, 0}, GridPoint{u.b.x - u.a.x, u.b.y - u.a.y},
                                            GridPoint{v.b.x - v.a.x, v.b.y - v.a.y}));
    if (denominator == 0) return true;  // along one line: where they overlap, they end at vertices
    const double t = double(Cross(u.a, v.a, v.b)) / denominator;
    hot.push_back(Occurrence{GridPoint{static_cast<int32_t>(std::llround(u.a.x + t * (u.b.x - u.a.x))),
                                       static_cast<int32_t>(std::llround(u.a.y + t * (u.b.y - u.a.y)))},
                             0, 0});
    return true;
  });
  std::sort(hot.begin(), hot.end(), ByPosition);
  InsertPointsIntoEdges(rings, hot, PassesThroughPixel);
}

}  // namespace

bool HasCrossingEdges(const std::vector<GridRing>& rings) {
  bool crossing = false;
  ForEachMeetingPair(rings, [&](const SweepEdge&, const SweepEdge&) {
    crossing = true;
    return false;
  });
  return crossing;
}

size_t ResolveTouchingVertices(std::vector<GridRing>& rings) {
  // What a split or a cut leaves without area goes.
  auto dropEmpty = [&] {
    std::erase_if(rings, [](const GridRing& ring) { return ring.size() < 3 || DoubleArea(ring) == 0; });
  };
  size_t changes = SplitSelfTouchingRings(rings) ? 1 : 0;
  dropEmpty();
  std::vector<Occurrence> sorted = SortedPoints(rings);
  if (InsertVerticesOnEdges(rings, sorted)) {
    changes += 1;
    SplitSelfTouchingRings(rings);
    dropEmpty();
    sorted = SortedPoints(rings);
  }
  for (int round = 0; round < kCornerRounds; ++round) {
    const size_t cuts = CutTouchingCorners(rings, sorted);
    if (cuts == 0) break;
    changes += cuts;
    dropEmpty();
    sorted = SortedPoints(rings);
  }
  changes += DropTinyTouchingRings(rings, sorted);
  return changes;
}

double DoubleArea(const GridRing& ring) {
  double sum = 0.0;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    sum += double(ring[j].x) * double(ring[i].y) - double(ring[i].x) * double(ring[j].y);
  }
  return sum;
}

std::vector<outlinemesh::Vec2> LocalRing(const CleanGroup& group, const GridRing& ring) {
  std::vector<outlinemesh::Vec2> points;
  points.reserve(ring.size());
  const auto step = static_cast<float>(group.step);
  for (GridPoint p : ring) points.push_back(outlinemesh::Vec2{static_cast<float>(p.x) * step, static_cast<float>(p.y) * step});
  return points;
}

NormalizedOutline Normalize(const outline_input::Outline& outline, const ForEach& forEach) {
  const size_t elementCount = std::max<size_t>(1, outline.elements.size());
  std::vector<std::vector<const outline_input::Contour*>> closedOf(elementCount);
  // Every contour is searched for a point that is not finite before any is
  // used: the open ones here, the closed ones by the threads that prepare
  // their elements.
  std::vector<size_t> firstBad(outline.contours.size(), kAllFinite);
  NormalizedOutline result;
  for (size_t c = 0; c < outline.contours.size(); ++c) {
    const outline_input::Contour& contour = outline.contours[c];
    const bool known = contour.element >= 0 && static_cast<size_t>(contour.element) < outline.elements.size();
    const int32_t element = known ? contour.element : 0;
    if (contour.closed) {
      closedOf[element].push_back(&contour);
      continue;
    }
    firstBad[c] = FirstNonFinite(contour.points);
    if (contour.points.size() >= 2) result.lines.push_back(CleanLine{element, contour.points});
  }

  // Every element's paths on its grid, split into clusters that are unioned
  // independently of each other: the unions are the work items.
  struct ElementPaths {
    bool empty = true;  // no closed contour with a point
    Grid grid;
    cl::Paths paths;
    std::vector<std::vector<int32_t>> clusters;  // one union each
    size_t firstUnion = 0, unionCount = 0;
  };
  struct Union {
    size_t element = 0, cluster = 0;
    std::vector<CleanGroup> groups;
    std::exception_ptr error;
  };
  // Each element's grid, paths and clusters are its own: made on any thread,
  // then numbered as unions in element order.
  std::vector<ElementPaths> elements(elementCount);
  auto prepare = [&](size_t e) {
    bool finite = true;
    for (const auto* contour : closedOf[e]) {
      const size_t bad = FirstNonFinite(contour->points);
      firstBad[static_cast<size_t>(contour - outline.contours.data())] = bad;
      finite = finite && bad == kAllFinite;
    }
    if (closedOf[e].empty() || !finite) return;
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const auto* contour : closedOf[e]) {
      for (outline_input::Point p : contour->points) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
      }
    }
    ElementPaths& element = elements[e];
    if (!(minX <= maxX)) return;
    element.empty = false;
    element.grid = GridFor(minX, minY, maxX, maxY);
    for (const auto* contour : closedOf[e]) {
      cl::Path path;
      path.reserve(contour->points.size());
      for (outline_input::Point p : contour->points) path.push_back(Snap(element.grid, p));
      if (path.size() >= 3) element.paths.push_back(std::move(path));
    }
    element.clusters = OverlappingClusters(element.paths);
  };
  Run(forEach, elementCount, prepare);
  ThrowFirstNonFinite(firstBad);
  std::vector<Union> unions;
  for (size_t e = 0; e < elementCount; ++e) {
    ElementPaths& element = elements[e];
    element.firstUnion = unions.size();
    element.unionCount = element.clusters.size();
    for (size_t k = 0; k < element.unionCount; ++k) unions.push_back(Union{e, k, {}, nullptr});
  }

  const outline_input::Element fallback;
  auto elementOf = [&](size_t e) -> const outline_input::Element& {
    return e < outline.elements.size() ? outline.elements[e] : fallback;
  };
  auto unite = [&](size_t u) {
    Union& job = unions[u];
    try {
      const ElementPaths& element = elements[job.element];
      const cl::PolyFillType rule = ClipperRule(elementOf(job.element).fillRule);
      cl::Clipper clipper;
      for (int32_t path : element.clusters[job.cluster]) clipper.AddPath(element.paths[path], cl::ptSubject, true);
      cl::PolyTree tree;
      clipper.Execute(cl::ctUnion, tree, rule, rule);
      CollectGroups(tree, element.grid, static_cast<int32_t>(job.element), job.groups);
    } catch (...) {
      job.error = std::current_exception();
    }
  };
  Run(forEach, unions.size(), unite);

  // The groups in element order, and within an element in cluster order, as
  // one element after the other would give them: each element's first
  // group is counted first (and the first failed union, in that order,
  // thrown), then the elements' groups are moved to their places and named
  // side by side. The elements' paths and clusters, many small blocks, are
  // freed there too.
  std::vector<size_t> firstGroup(elementCount + 1, 0);
  for (size_t e = 0; e < elementCount; ++e) {
    const ElementPaths& element = elements[e];
    size_t count = 0;
    for (size_t u = element.firstUnion; u < element.firstUnion + element.unionCount; ++u) {
      if (unions[u].error) std::rethrow_exception(unions[u].error);
      count += unions[u].groups.size();
    }
    if (!closedOf[e].empty() && count == 0) result.emptyElements.push_back(static_cast<int32_t>(e));
    firstGroup[e + 1] = firstGroup[e] + count;
  }
  result.groups.resize(firstGroup.back());
  Run(forEach, elementCount, [&](size_t e) {
    ElementPaths& element = elements[e];
    size_t at = firstGroup[e];
    for (size_t u = element.firstUnion; u < element.firstUnion + element.unionCount; ++u) {
      std::move(unions[u].groups.begin(), unions[u].groups.end(), result.groups.begin() + static_cast<std::ptrdiff_t>(at));
      at += unions[u].groups.size();
      unions[u] = Union();
    }
    element = ElementPaths();
    const size_t count = firstGroup[e + 1] - firstGroup[e];
    const std::string& named = elementOf(e).name;
    const std::string name = named.empty() ? std::string("outline") : named;
    for (size_t g = 0; g < count; ++g) {
      result.groups[firstGroup[e] + g].name =
          count == 1 ? name : name + " part " + std::to_string(g + 1) + " of " + std::to_string(count);
    }
  });
  return result;
}

}  // namespace outline_normalize
