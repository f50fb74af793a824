#include "outline_input/stroke.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace outline_input {
namespace {

namespace cl = ClipperLib;

constexpr int kMaxArcSteps = 1024;  // chords of a full circle, at most

Point Sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point Add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point Scale(Point a, double k) { return {a.x * k, a.y * k}; }
double Dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double Cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
Point Unit(Point a) {
  const double length = std::hypot(a.x, a.y);
  return {a.x / length, a.y / length};
}
// The normal to the left of a direction in a y-up frame.
Point Left(Point u) { return {-u.y, u.x}; }

// A polyline to stroke: a subpath or one dash of it. `direction` is the
// path's direction where a piece shrinks to one point.
struct Piece {
  std::vector<Point> points;
  bool closed = false;
  Point direction{1, 0};
};

// Drops repeated neighbours (and a closed line's repeated start), keeping
// the direction of the first segment that has a length.
Piece Clean(const std::vector<Point>& points, bool closed, Point direction = {1, 0}) {
  Piece piece;
  piece.closed = closed;
  piece.direction = direction;
  piece.points = WithoutRepeatedPoints(points, closed);
  if (piece.points.size() > 1) piece.direction = Unit(Sub(piece.points[1], piece.points[0]));
  return piece;
}

// Where the pattern stands at the start of a line: the dash or gap it is
// in and the length left of it. A dash of length 0 right at the start
// counts, so that "0 4" puts a dot there.
struct PatternPosition {
  std::size_t index = 0;
  double remaining = 0.0;
};
PatternPosition PatternStart(const StrokeStyle& style) {
  double period = 0.0;
  for (double d : style.dashes) period += d;
  double offset = std::fmod(style.dashOffset, period);
  if (offset < 0) offset += period;
  // Rounding may leave a little past the last dash: then the pattern starts
  // anew.
  for (std::size_t index = 0; index < style.dashes.size(); ++index) {
    if (offset <= style.dashes[index]) return {index, style.dashes[index] - offset};
    offset -= style.dashes[index];
  }
  return {0, style.dashes[0]};
}

// Cuts one cleaned line into its dashes.
void Dash(const Piece& line, const StrokeStyle& style, const StrokeLimits& limits, std::size_t& dashCount,
          std::vector<Piece>& out) {
  PatternPosition at = PatternStart(style);
  if (line.points.size() < 2) {
    // A lone point is drawn when the pattern is on at its start.
    if (at.index % 2 == 0) out.push_back(line);
    return;
  }
  std::vector<Point> path = line.points;
  if (line.closed) path.push_back(path.front());
  std::size_t index = at.index;
  double remaining = at.remaining;
  const std::size_t firstOut = out.size();
  const bool onAtStart = index % 2 == 0;
  bool switched = false;
  Piece current;
  if (onAtStart) current.points.push_back(path.front());
  Point u = line.direction;
  for (std::size_t s = 0; s + 1 < path.size(); ++s) {
    const Point a = path[s], b = path[s + 1];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    u = Unit(Sub(b, a));
    double along = 0.0;
    // A boundary within rounding of the segment's end is taken at the next
    // segment's start, so that sums of dash lengths that should meet the
    // end exactly leave no sliver of a dash behind.
    const double slack = 1e-12 * length;
    while (length - along > remaining + slack) {
      along += remaining;
      const Point q = Add(a, Scale(u, along));
      if (index % 2 == 0) {
        current.points.push_back(q);
        Piece dash = Clean(current.points, false, u);
        out.push_back(std::move(dash));
        current.points.clear();
        if (++dashCount > limits.maxDashes)
          throw StrokeError("the dash pattern cuts more than " + std::to_string(limits.maxDashes) + " dashes");
      } else {
        current.points.assign(1, q);
      }
      index = (index + 1) % style.dashes.size();
      remaining = style.dashes[index];
      switched = true;
    }
    remaining = std::max(0.0, remaining - (length - along));
    if (index % 2 == 0) current.points.push_back(b);
  }
  if (index % 2 != 0) return;
  if (!switched) {
    out.push_back(line);  // on all the way round: the line as it was
    return;
  }
  Piece last = Clean(current.points, false, u);
  if (line.closed && onAtStart && out.size() > firstOut) {
    // The dash over the start point is one dash, joined there.
    Piece& first = out[firstOut];
    last.points.insert(last.points.end(), first.points.begin() + 1, first.points.end());
    first = Clean(last.points, false, last.direction);
  } else {
    out.push_back(std::move(last));
  }
}

// Maps points to the clipper's integers around a centre; the scale puts the
// farthest point of the stroke at about 2^40, far within the clipper's range
// and fine enough for any width that is not lost in double rounding.
struct IntFrame {
  Point centre;
  double scale = 1.0;
  cl::IntPoint To(Point p) const {
    return {static_cast<cl::cInt>(std::llround((p.x - centre.x) * scale)),
            static_cast<cl::cInt>(std::llround((p.y - centre.y) * scale))};
  }
  Point From(const cl::IntPoint& p) const {
    return {static_cast<double>(p.X) / scale + centre.x, static_cast<double>(p.Y) / scale + centre.y};
  }
};

// Chords of a full circle of radius r: as the clipper counts them for its
// round joins, so that caps and joins look alike.
double ArcTolerance(double r, double tolerance) {
  return std::clamp(tolerance, r * (1.0 - std::cos(std::numbers::pi / kMaxArcSteps)), r * 0.25);
}
int ArcSteps(double r, double tolerance) {
  const double y = ArcTolerance(r, tolerance);
  const double steps = std::numbers::pi / std::acos(1.0 - y / r);
  return std::clamp(static_cast<int>(std::ceil(steps)), 4, kMaxArcSteps);
}

class Stroker {
 public:
  Stroker(const StrokeStyle& style, double tolerance) : style_(style), tolerance_(tolerance), d_(style.width / 2) {}

  // Collects the runs for the clipper's offset and the extra polygons of
  // one piece, in double coordinates.
  void AddPiece(const Piece& piece) {
    const std::vector<Point>& p = piece.points;
    if (p.size() == 1) {
      ZeroLength(p[0], piece.direction);
      return;
    }
    const std::size_t n = p.size();
    // Joints: every inner point, and every point of a closed line.
    std::vector<bool> breaks(n, false);
    bool anyBreak = false;
    for (std::size_t i = piece.closed ? 0 : 1; i < (piece.closed ? n : n - 1); ++i) {
      const Point in = Unit(Sub(p[i], p[(i + n - 1) % n]));
      const Point out = Unit(Sub(p[(i + 1) % n], p[i]));
      breaks[i] = Breaks(in, out);
      anyBreak = anyBreak || breaks[i];
      if (breaks[i]) Bevel(p[i], in, out);
    }
    if (piece.closed && !anyBreak) {
      runs_.push_back({p, true});
      return;
    }
    // Open runs between the bevelled joints; a closed line starts and ends
    // at its first bevelled joint.
    std::vector<Point> path;
    std::size_t start = 0;
    if (piece.closed) {
      start = static_cast<std::size_t>(std::find(breaks.begin(), breaks.end(), true) - breaks.begin());
      for (std::size_t k = 0; k <= n; ++k) path.push_back(p[(start + k) % n]);
    } else {
      path = p;
    }
    const std::size_t m = path.size();
    if (!piece.closed) Caps(path);
    std::vector<Point> run{path[0]};
    for (std::size_t k = 1; k < m; ++k) {
      run.push_back(path[k]);
      const bool joint = k + 1 < m && breaks[(start + k) % n];
      if (joint || k + 1 == m) {
        runs_.push_back({run, false});
        run.assign(1, path[k]);
      }
    }
  }

  // A bound on the points of the offset and the extra polygons.
  std::size_t PointBound() const {
    const std::size_t perJoint = style_.join == LineJoin::Round ? ArcSteps(d_, tolerance_) / 2 + 2 : 3;
    std::size_t bound = 0;
    for (const Run& r : runs_) bound += 2 * r.points.size() * perJoint + 8;
    for (const std::vector<Point>& e : extras_) bound += e.size();
    return bound;
  }

  std::vector<std::vector<Point>> Outline() const {
    // Bounds of everything the pen can reach.
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    auto grow = [&](const std::vector<Point>& points) {
      for (Point q : points) {
        minX = std::min(minX, q.x), maxX = std::max(maxX, q.x);
        minY = std::min(minY, q.y), maxY = std::max(maxY, q.y);
      }
    };
    for (const Run& r : runs_) grow(r.points);
    for (const std::vector<Point>& e : extras_) grow(e);
    if (minX > maxX) return {};
    const double reach = d_ * std::max(maxMiterRatio_, 1.5);
    IntFrame frame;
    frame.centre = {(minX + maxX) / 2, (minY + maxY) / 2};
    const double extent = std::max((maxX - minX) / 2, (maxY - minY) / 2) + reach;
    if (!std::isfinite(extent) || !std::isfinite(frame.centre.x) || !std::isfinite(frame.centre.y))
      throw StrokeError("the stroke reaches beyond the range of coordinates");
    frame.scale = std::ldexp(1.0, 40) / extent;

    cl::ClipperOffset offset(std::max(style_.miterLimit, 2.0) * 1.001, 0.0);
    offset.ArcTolerance = ArcTolerance(d_, tolerance_) * frame.scale;
    const cl::JoinType join = style_.join == LineJoin::Round ? cl::jtRound : cl::jtMiter;
    for (const Run& r : runs_) {
      cl::Path path;
      for (Point q : r.points) {
        const cl::IntPoint i = frame.To(q);
        if (path.empty() || !(path.back() == i)) path.push_back(i);
      }
      // A run shorter than the grid draws nothing with butt ends (the
      // clipper would draw a lone point as a square); its caps are extras.
      if (r.closed)
        while (path.size() > 1 && path.back() == path.front()) path.pop_back();
      if (path.size() < 2) continue;
      offset.AddPath(path, join, r.closed ? cl::etClosedLine : cl::etOpenButt);
    }
    cl::Paths body;
    offset.Execute(body, d_ * frame.scale);

    cl::Clipper clipper;
    clipper.StrictlySimple(true);
    clipper.AddPaths(body, cl::ptSubject, true);
    for (const std::vector<Point>& e : extras_) {
      cl::Path path;
      for (Point q : e) path.push_back(frame.To(q));
      // Every part winds the same way, so that where two overlap the
      // winding adds up instead of cancelling.
      if (!cl::Orientation(path)) cl::ReversePath(path);
      clipper.AddPath(path, cl::ptSubject, true);
    }
    cl::Paths united;
    clipper.Execute(cl::ctUnion, united, cl::pftNonZero, cl::pftNonZero);
    std::vector<std::vector<Point>> result;
    for (const cl::Path& path : united) {
      if (path.size() < 3) continue;
      std::vector<Point>& contour = result.emplace_back();
      for (const cl::IntPoint& q : path) contour.push_back(frame.From(q));
    }
    return result;
  }

 private:
  struct Run {
    std::vector<Point> points;
    bool closed = false;
  };

  // Whether a joint gets a bevel instead of the offset's own join, and the
  // largest miter kept (for the bounds).
  bool Breaks(Point in, Point out) {
    const double dot = Dot(in, out);
    if (Cross(in, out) == 0.0 && dot > 0.0) return false;  // straight on
    if (style_.join == LineJoin::Round) return false;
    if (style_.join == LineJoin::Bevel) return true;
    // The miter length over the width is 1 / sin(theta / 2) for the angle
    // theta between the segments, and sin^2(theta / 2) = (1 + in.out) / 2.
    const double half = (1.0 + dot) / 2.0;
    if (!(half > 0.0)) return true;
    const double ratio = 1.0 / std::sqrt(half);
    if (ratio > style_.miterLimit) return true;
    maxMiterRatio_ = std::max(maxMiterRatio_, ratio);
    return false;
  }

  // The triangle between the joint and the two offset corners on the outer
  // side of the turn (none for a straight reversal: its corners are
  // covered by the segments' ends).
  void Bevel(Point v, Point in, Point out) {
    const double turn = Cross(in, out);
    if (turn == 0.0) return;
    const double side = turn > 0 ? -d_ : d_;
    extras_.push_back({v, Add(v, Scale(Left(in), side)), Add(v, Scale(Left(out), side))});
  }

  // Square caps lengthen the end segments; round caps add half discs.
  void Caps(std::vector<Point>& path) {
    const Point u0 = Unit(Sub(path[1], path[0]));
    const Point u1 = Unit(Sub(path[path.size() - 1], path[path.size() - 2]));
    if (style_.cap == LineCap::Square) {
      path.front() = Sub(path.front(), Scale(u0, d_));
      path.back() = Add(path.back(), Scale(u1, d_));
    } else if (style_.cap == LineCap::Round) {
      HalfDisc(path.front(), Scale(u0, -1));
      HalfDisc(path.back(), u1);
    }
  }

  // The half disc beyond an end point, bulging towards `outward`.
  void HalfDisc(Point centre, Point outward) {
    const int half = std::max(2, (ArcSteps(d_, tolerance_) + 1) / 2);
    const Point n = Left(outward);
    std::vector<Point> polygon;
    for (int i = 0; i <= half; ++i) {
      const double a = std::numbers::pi * i / half;
      polygon.push_back(Add(centre, Add(Scale(n, d_ * std::cos(a)), Scale(outward, d_ * std::sin(a)))));
    }
    extras_.push_back(std::move(polygon));
  }

  // A zero-length line: a disc, a square turned to its direction, or
  // nothing.
  void ZeroLength(Point c, Point u) {
    if (style_.cap == LineCap::Round) {
      const int steps = ArcSteps(d_, tolerance_);
      std::vector<Point> polygon;
      for (int i = 0; i < steps; ++i) {
        const double a = 2 * std::numbers::pi * i / steps;
        polygon.push_back({c.x + d_ * std::cos(a), c.y + d_ * std::sin(a)});
      }
      extras_.push_back(std::move(polygon));
    } else if (style_.cap == LineCap::Square) {
      const Point along = Scale(u, d_), across = Scale(Left(u), d_);
      extras_.push_back({Add(c, Add(along, across)), Sub(Add(c, across), along), Sub(Sub(c, along), across),
                         Sub(Add(c, along), across)});
    }
  }

  const StrokeStyle& style_;
  double tolerance_;
  double d_;  // half the width
  double maxMiterRatio_ = 1.0;
  std::vector<Run> runs_;
  std::vector<std::vector<Point>> extras_;
};

}  // namespace

std::vector<std::vector<Point>> StrokeOutline(const std::vector<Contour>& lines, const StrokeStyle& style,
                                              double tolerance, const StrokeLimits& limits) {
  if (!(style.miterLimit >= 1.0)) throw std::invalid_argument("the miter limit must be at least 1");
  if (!(tolerance > 0.0) || !std::isfinite(tolerance)) throw std::invalid_argument("the tolerance must be positive");
  double period = 0.0;
  for (double d : style.dashes) {
    if (!(d >= 0.0) || !std::isfinite(d)) throw std::invalid_argument("dash lengths must be finite and not negative");
    period += d;
  }
  if (!style.dashes.empty() && !(period > 0.0 && std::isfinite(period)))
    throw std::invalid_argument("the dash lengths must add up to more than 0");
  if (!std::isfinite(style.dashOffset)) throw std::invalid_argument("the dash offset must be finite");
  if (!(style.width > 0.0) || !std::isfinite(style.width)) return {};

  std::vector<Piece> pieces;
  std::size_t dashCount = 0;
  for (const Contour& line : lines) {
    if (line.points.empty()) continue;
    Piece piece = Clean(line.points, line.closed);
    if (style.dashes.empty())
      pieces.push_back(std::move(piece));
    else
      Dash(piece, style, limits, dashCount, pieces);
  }
  // Each piece is united on its own: one union of many pieces in a narrow
  // band (a long dashed line) costs the clipper far more than its size, and
  // the pieces' contours cover their union by the nonzero rule anyway.
  std::vector<std::vector<Point>> outline;
  std::size_t bound = 0;
  for (const Piece& piece : pieces) {
    Stroker stroker(style, tolerance);
    stroker.AddPiece(piece);
    bound += stroker.PointBound();
    if (bound > limits.maxPoints)
      throw StrokeError("the outline would have more than " + std::to_string(limits.maxPoints) + " points");
    for (std::vector<Point>& contour : stroker.Outline()) outline.push_back(std::move(contour));
  }
  return outline;
}

}  // namespace outline_input
