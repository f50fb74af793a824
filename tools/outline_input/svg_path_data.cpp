// The SVG attribute micro-syntaxes: path data, transform lists and point
// lists, all built on the same number scanner.
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "outline_input/svg_reader.h"

namespace outline_input {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A cursor over attribute text with the SVG number grammar:
//   sign? (digits ('.' digits?)? | '.' digits) (('e'|'E') sign? digits)?
// so that "-.5.5" reads as -0.5 then 0.5 and "1e-3" as 0.001.
class Scanner {
 public:
  // Only a view is kept, so the text passed in must outlive the scanner.
  explicit Scanner(std::string_view text) : text_(text) {}

  std::size_t pos() const { return pos_; }
  bool AtEnd() const { return pos_ >= text_.size(); }
  // At the end this gives '\0', which matches none of the characters compared against, so callers
  // can test a character without checking for the end first.
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  void Advance() { ++pos_; }

  void SkipSpaces() {
    while (!AtEnd() && IsSvgSpace(text_[pos_])) ++pos_;
  }
  // Whitespace with at most one comma in it.
  void SkipCommaSpaces() {
    SkipSpaces();
    // Only one comma is taken. In "1,,2" the second stays in place and the next Number call fails
    // on it.
    if (Peek() == ',') {
      ++pos_;
      SkipSpaces();
    }
  }

  // Looks at one character only, so a lone '-' or '.' passes here and is then refused by Number.
  bool AtNumberStart() const {
    const char c = Peek();
    return IsDigit(c) || c == '-' || c == '+' || c == '.';
  }

  // Finds the extent of the number by hand, then lets from_chars convert exactly that range. The
  // cursor moves only on success, and leading whitespace is not skipped, so callers do that first.
  double Number(const char* what) {
    const std::size_t start = pos_;
    std::size_t i = pos_;
    if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
    const std::size_t mantissa = i;
    while (i < text_.size() && IsDigit(text_[i])) ++i;
    // Digits on either side of the point are enough: "5." and ".5" pass, while "." and "-" are
    // errors.
    bool digits = i > mantissa;
    if (i < text_.size() && text_[i] == '.') {
      const std::size_t fraction = ++i;
      while (i < text_.size() && IsDigit(text_[i])) ++i;
      digits = digits || i > fraction;
    }
    if (!digits) throw SvgDataError(start, std::string("expected a number for ") + what);
    if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
      std::size_t j = i + 1;
      if (j < text_.size() && (text_[j] == '+' || text_[j] == '-')) ++j;
      const std::size_t exponent = j;
      while (j < text_.size() && IsDigit(text_[j])) ++j;
      // An 'e' without exponent digits is not part of the number (it may
      // start a unit such as "em"), so the number ends before it.
      if (j > exponent) i = j;
    }
    // from_chars takes no leading '+'.
    const std::size_t first = text_[start] == '+' ? start + 1 : start;
    double value = 0.0;
    const auto result = std::from_chars(text_.data() + first, text_.data() + i, value);
    // A well-formed number can still be too large for a double, such as 1e999; it is reported
    // instead of reaching the geometry as infinity.
    if (result.ec != std::errc() || !std::isfinite(value))
      throw SvgDataError(start, std::string("number out of range for ") + what);
    pos_ = i;
    return value;
  }

  // Arc flags are a single '0' or '1' and need no separator after them.
  bool Flag(const char* what) {
    // Reading one character rather than a number lets "01.5.5" split into the flags 0 and 1
    // followed by the coordinates .5 and .5.
    const char c = Peek();
    if (c != '0' && c != '1')
      throw SvgDataError(pos_, std::string("expected a flag 0 or 1 for ") + what);
    ++pos_;
    return c == '1';
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Builds contours from path commands. The current point is kept in the
// path's own coordinates (relative commands need it); stored points are
// already transformed.
class PathBuilder {
 public:
  // Both arguments are held by reference and must outlive the builder.
  PathBuilder(const Affine& transform, const CurveFlattening& flattening)
      : m_(transform), flattening_(flattening) {}

  Point current() const { return current_; }

  void MoveTo(Point p) {
    FinishSubpath();
    StartSubpath(p);
  }

  void LineTo(Point p) {
    EnsureSubpath();
    Points().push_back(Apply(m_, p));
    current_ = p;
  }

  void QuadTo(Point c, Point p) {
    EnsureSubpath();
    // An affine map of a Bezier curve is the curve of the mapped control points, so the points are
    // transformed first and the flattening works in the output space, where its result is stored.
    const Point from = Apply(m_, current_);
    AppendQuadratic(Points(), from, Apply(m_, c), Apply(m_, p), flattening_);
    current_ = p;
  }

  void CubicTo(Point c1, Point c2, Point p) {
    EnsureSubpath();
    const Point from = Apply(m_, current_);
    AppendCubic(Points(), from, Apply(m_, c1), Apply(m_, c2), Apply(m_, p), flattening_);
    current_ = p;
  }

  void ArcTo(double rx, double ry, double angleDegrees, bool largeArc, bool sweep, Point p) {
    // Endpoint to centre conversion with out-of-range radii scaled up, as
    // the SVG implementation notes describe.
    const Point p1 = current_;
    if (p1 == p) return;  // an arc to the current point draws nothing
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    // An ellipse with a zero radius has no arc, and the divisions by rx and ry below need both to
    // be nonzero.
    if (rx == 0.0 || ry == 0.0) {
      LineTo(p);
      return;
    }
    const double phi = angleDegrees * std::numbers::pi / 180.0;
    const double cs = std::cos(phi), sn = std::sin(phi);
    // Half the chord, turned into the ellipse's own axes. With the chord's midpoint as origin the
    // arc starts at (x1, y1) and ends at (-x1, -y1).
    const double dx = (p1.x - p.x) / 2, dy = (p1.y - p.y) / 2;
    const double x1 = cs * dx + sn * dy;
    const double y1 = -sn * dx + cs * dy;
    // Above 1 the radii are too small to span the chord. From (0,0) to (4,0) with both radii 1, x1
    // is -2 and lambda is 4, so the radii double to 2 and the centre lands on the midpoint (2,0).
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    if (lambda > 1.0) {
      rx *= std::sqrt(lambda);
      ry *= std::sqrt(lambda);
    }
    const double rx2 = rx * rx, ry2 = ry * ry;
    const double num = rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1;
    const double den = rx2 * y1 * y1 + ry2 * x1 * x1;
    // After scaling, num should be zero but rounding can leave it slightly negative, which would
    // make the square root NaN.
    double coef = den > 0.0 ? std::sqrt(std::fmax(0.0, num / den)) : 0.0;
    // Two ellipses of these radii pass through both end points, with centres on opposite sides of
    // the chord; the sign chooses the one whose arc fits both flags.
    if (largeArc == sweep) coef = -coef;
    const double cx1 = coef * (rx * y1 / ry);
    const double cy1 = coef * (-ry * x1 / rx);
    EllipseArc arc;
    arc.centre = {cs * cx1 - sn * cy1 + (p1.x + p.x) / 2, sn * cx1 + cs * cy1 + (p1.y + p.y) / 2};
    arc.rx = rx;
    arc.ry = ry;
    arc.rotation = phi;
    // Dividing by the radii maps the ellipse to the unit circle, so these are the ellipse's
    // parameter angles, not the directions seen from its centre.
    arc.startAngle = std::atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
    double delta = std::atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx) - arc.startAngle;
    // The difference of two atan2 results may run the wrong way round. From 170 to -170 degrees it
    // is -340; with sweep set, a full turn is added and the arc covers 20 degrees.
    if (sweep && delta < 0) delta += 2 * std::numbers::pi;
    if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
    arc.sweep = delta;
    // Must come before Points(), which refers to the last contour and needs one to exist.
    EnsureSubpath();
    const Point end = Apply(m_, p);
    AppendArc(Points(), arc, m_, flattening_, 1, &end);
    current_ = p;
  }

  void Close() {
    if (open_) {
      Contour& c = contours_.back();
      c.closed = true;
      // The closed flag already implies the last edge, so an explicit return to the start is
      // dropped: "M0 0 L10 0 L10 10 L0 0 Z" keeps three points. The comparison is exact.
      if (c.points.size() > 1 && c.points.back() == c.points.front()) c.points.pop_back();
      // With the subpath no longer open, FinishSubpath leaves it alone, so "M5 5 Z" survives as a
      // closed contour of one point.
      open_ = false;
    }
    // The next relative command counts from the subpath's start, not from the last point drawn.
    current_ = start_;
    // A drawing command after Z starts a new subpath at the start point.
    needsStart_ = true;
  }

  // Moves the contours out, so the builder is spent afterwards.
  std::vector<Contour> Finish() {
    FinishSubpath();
    return std::move(contours_);
  }

 private:
  std::vector<Point>& Points() { return contours_.back().points; }

  void StartSubpath(Point p) {
    contours_.push_back({{Apply(m_, p)}, false});
    open_ = true;
    needsStart_ = false;
    current_ = start_ = p;
  }

  void EnsureSubpath() {
    // In "M0 0 L5 0 Z L9 9" the line after Z opens a second contour at (0,0), where Close left the
    // current point.
    if (needsStart_ || !open_) StartSubpath(current_);
  }

  // An open subpath that is a lone moveto draws nothing.
  void FinishSubpath() {
    if (open_ && contours_.back().points.size() < 2) contours_.pop_back();
    open_ = false;
  }

  const Affine& m_;
  const CurveFlattening& flattening_;
  std::vector<Contour> contours_;
  Point current_;
  // Where the subpath began, in the path's own coordinates like current_, so that Close can return
  // to it.
  Point start_;
  bool open_ = false;       // the last contour is still being drawn
  bool needsStart_ = false; // set by Z
};

// Mirrors the control point through the joint, which continues the tangent: (1,2) about (3,3)
// gives (5,4).
Point Reflect(Point control, Point about) {
  return {2 * about.x - control.x, 2 * about.y - control.y};
}

// Feeds the commands of path data to the builder; throws SvgDataError at the
// first fault.
void ParseCommands(std::string_view data, PathBuilder& path);

}  // namespace

// With a null `fault` an error propagates and no contours are returned. Otherwise the error is
// stored and the contours drawn before it are returned: "M0 0 L5 5 L6" still yields the line to
// (5,5). On success `*fault` is not touched, so the caller should pass it in empty.
std::vector<Contour> ParseSvgPathData(std::string_view data, const Affine& transform,
                                      const CurveFlattening& flattening, std::optional<SvgDataError>* fault) {
  PathBuilder path(transform, flattening);
  try {
    ParseCommands(data, path);
  } catch (const SvgDataError& e) {
    if (!fault) throw;
    // Every command before the faulty one is complete in the builder.
    *fault = e;
  }
  return path.Finish();
}

namespace {

// Each pass of the loop reads one command's full set of arguments before calling the builder, so a
// fault in the arguments leaves the builder as the previous command left it.
void ParseCommands(std::string_view data, PathBuilder& path) {
  Scanner s(data);
  s.SkipSpaces();
  if (s.AtEnd()) return;
  char command = s.Peek();
  if (command != 'M' && command != 'm') throw SvgDataError(s.pos(), "path data must begin with a moveto");
  s.Advance();

  // The previous command's second control point, for S/s and T/t.
  char previous = '\0';
  Point lastCubic, lastQuad;
  // The current point changes only when the builder is called, so all the points of one relative
  // curve are offsets from where that curve starts.
  auto point = [&](bool relative, const char* what) {
    s.SkipSpaces();
    double x = s.Number(what);
    s.SkipCommaSpaces();
    double y = s.Number(what);
    s.SkipCommaSpaces();
    if (relative) {
      x += path.current().x;
      y += path.current().y;
    }
    return Point{x, y};
  };
  auto number = [&](const char* what) {
    s.SkipSpaces();
    const double v = s.Number(what);
    s.SkipCommaSpaces();
    return v;
  };

  for (;;) {
    const bool relative = command >= 'a' && command <= 'z';
    const char upper = relative ? static_cast<char>(command - 'a' + 'A') : command;
    char done = upper;  // what this step counts as for the next S/T
    switch (upper) {
      case 'M': {
        path.MoveTo(point(relative, "moveto"));
        // Further coordinate pairs after a moveto are implicit linetos.
        command = relative ? 'l' : 'L';
        break;
      }
      case 'L': path.LineTo(point(relative, "lineto")); break;
      case 'H': {
        double x = number("horizontal lineto");
        if (relative) x += path.current().x;
        path.LineTo({x, path.current().y});
        break;
      }
      case 'V': {
        double y = number("vertical lineto");
        if (relative) y += path.current().y;
        path.LineTo({path.current().x, y});
        break;
      }
      case 'C': {
        const Point c1 = point(relative, "curveto");
        const Point c2 = point(relative, "curveto");
        const Point p = point(relative, "curveto");
        path.CubicTo(c1, c2, p);
        lastCubic = c2;
        break;
      }
      case 'S': {
        // Only a preceding cubic has a control point to mirror; after anything else the curve's
        // first control point is the current point.
        const Point c1 = (previous == 'C' || previous == 'S') ? Reflect(lastCubic, path.current())
                                                              : path.current();
        const Point c2 = point(relative, "smooth curveto");
        const Point p = point(relative, "smooth curveto");
        path.CubicTo(c1, c2, p);
        lastCubic = c2;
        break;
      }
      case 'Q': {
        const Point c = point(relative, "quadratic curveto");
        const Point p = point(relative, "quadratic curveto");
        path.QuadTo(c, p);
        lastQuad = c;
        break;
      }
      case 'T': {
        const Point c = (previous == 'Q' || previous == 'T') ? Reflect(lastQuad, path.current())
                                                             : path.current();
        const Point p = point(relative, "smooth quadratic curveto");
        path.QuadTo(c, p);
        // The mirrored point is stored too, so a run of T keeps alternating. In "M0 0 Q5 5 10 0
        // T20 0 T30 0" the controls are (5,5), (15,-5) and (25,5).
        lastQuad = c;
        break;
      }
      case 'A': {
        const double rx = number("arc radius");
        const double ry = number("arc radius");
        const double angle = number("arc rotation");
        s.SkipSpaces();
        const bool large = s.Flag("large-arc-flag");
        s.SkipCommaSpaces();
        const bool sweep = s.Flag("sweep-flag");
        s.SkipCommaSpaces();
        path.ArcTo(rx, ry, angle, large, sweep, point(relative, "arc end point"));
        break;
      }
      case 'Z': {
        path.Close();
        s.SkipSpaces();
        break;
      }
      default:
        // The cursor has already passed the command letter, so the position steps back one to
        // point at it.
        throw SvgDataError(s.pos() - 1, std::string("unknown path command '") + command + "'");
    }
    previous = done;

    s.SkipSpaces();
    if (s.AtEnd()) break;
    if (s.AtNumberStart()) {
      // Repeating Z would consume nothing and loop forever on the same number.
      if (upper == 'Z') throw SvgDataError(s.pos(), "closepath takes no numbers");
      continue;  // the same command again, with new arguments
    }
    command = s.Peek();
    s.Advance();
  }
}

}  // namespace

// Applies the list left to right by composing matrices; blank text returns the default Affine.
// Names are case-sensitive, and any fault throws SvgDataError.
Affine ParseSvgTransform(std::string_view text) {
  Scanner s(text);
  Affine result;
  s.SkipSpaces();
  while (!s.AtEnd()) {
    const std::size_t nameStart = s.pos();
    std::string name;
    while (!s.AtEnd() && ((s.Peek() >= 'a' && s.Peek() <= 'z') || (s.Peek() >= 'A' && s.Peek() <= 'Z'))) {
      name += s.Peek();
      s.Advance();
    }
    if (name.empty()) throw SvgDataError(nameStart, "expected a transform name");
    s.SkipSpaces();
    if (s.Peek() != '(') throw SvgDataError(s.pos(), "expected '(' after " + name);
    s.Advance();
    s.SkipSpaces();
    double v[6];
    int count = 0;
    while (s.Peek() != ')') {
      // Peek gives '\0' at the end, which is not ')', so the loop needs this check to stop on
      // unclosed text.
      if (s.AtEnd()) throw SvgDataError(s.pos(), "missing ')' after " + name);
      if (count == 6) throw SvgDataError(s.pos(), "too many numbers in " + name);
      v[count++] = s.Number(name.c_str());
      s.SkipCommaSpaces();
    }
    s.Advance();
    // Has to run before a branch reads `v`, whose entries from `count` on are uninitialised.
    auto arity = [&](bool ok) {
      if (!ok) throw SvgDataError(nameStart, "wrong number of values in " + name + "()");
    };
    // The branches for translate, scale and skew set only the entries they change and rely on the
    // default Affine being the identity.
    Affine t;
    if (name == "matrix") {
      arity(count == 6);
      t = {v[0], v[1], v[2], v[3], v[4], v[5]};
    } else if (name == "translate") {
      arity(count == 1 || count == 2);
      t.e = v[0];
      t.f = count == 2 ? v[1] : 0.0;
    } else if (name == "scale") {
      arity(count == 1 || count == 2);
      t.a = v[0];
      t.d = count == 2 ? v[1] : v[0];
    } else if (name == "rotate") {
      arity(count == 1 || count == 3);
      const double r = v[0] * std::numbers::pi / 180.0;
      const Affine rotation{std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
      if (count == 3) {
        // rotate(a, cx, cy) = translate(cx, cy) rotate(a) translate(-cx, -cy)
        t = Compose(Affine{1, 0, 0, 1, v[1], v[2]},
                    Compose(rotation, Affine{1, 0, 0, 1, -v[1], -v[2]}));
      } else {
        t = rotation;
      }
    } else if (name == "skewX") {
      arity(count == 1);
      t.c = std::tan(v[0] * std::numbers::pi / 180.0);
    } else if (name == "skewY") {
      arity(count == 1);
      t.b = std::tan(v[0] * std::numbers::pi / 180.0);
    } else {
      throw SvgDataError(nameStart, "unknown transform '" + name + "'");
    }
    // The transform written last acts on a point first: "translate(10,0) scale(2)" takes (1,0) to
    // (2,0) and then to (12,0).
    result = Compose(result, t);
    s.SkipCommaSpaces();
  }
  return result;
}

std::vector<double> ParseSvgNumbers(std::string_view text) {
  Scanner s(text);
  std::vector<double> numbers;
  s.SkipSpaces();
  while (!s.AtEnd()) {
    numbers.push_back(s.Number("a number list"));
    s.SkipCommaSpaces();
  }
  return numbers;
}

std::vector<Point> ParseSvgPoints(std::string_view text) {
  const std::vector<double> numbers = ParseSvgNumbers(text);
  // An odd count leaves an x without its y, and the loop below would read past the end of the
  // list.
  if (numbers.size() % 2 != 0) {
    throw SvgDataError(text.size(), "odd number of coordinates in points");
  }
  std::vector<Point> points;
  for (std::size_t i = 0; i < numbers.size(); i += 2) points.push_back({numbers[i], numbers[i + 1]});
  return points;
}

// Scales to px at 96 to the inch, so 72pt gives 96. A number without a unit counts as px. The
// match is case-sensitive, and an unknown unit gives nullopt.
std::optional<double> SvgUnitScale(std::string_view unit) {
  struct UnitScale { std::string_view unit; double scale; };
  constexpr UnitScale kUnits[] = {{"", 1.0},           {"px", 1.0},          {"in", 96.0},
                                  {"cm", 96.0 / 2.54}, {"mm", 96.0 / 25.4}, {"pt", 96.0 / 72.0},
                                  {"pc", 16.0}};
  for (const UnitScale& u : kUnits)
    if (unit == u.unit) return u.scale;
  return std::nullopt;
}

// Reports bad input as nullopt instead of throwing, and one bad entry rejects the whole list. With
// a percentBase of 200, "10px 5%" gives 10 and 10.
std::optional<std::vector<double>> ParseSvgStyleLengths(std::string_view text, double percentBase, double em) {
  Scanner s(text);
  std::vector<double> lengths;
  s.SkipSpaces();
  if (s.AtEnd()) return std::nullopt;
  while (!s.AtEnd()) {
    double value = 0.0;
    try {
      value = s.Number("a length");
    } catch (const SvgDataError&) {
      return std::nullopt;
    }
    std::string unit;
    while (!s.AtEnd() && ((s.Peek() >= 'a' && s.Peek() <= 'z') || (s.Peek() >= 'A' && s.Peek() <= 'Z') || s.Peek() == '%')) {
      // Lowercased because the comparisons below and SvgUnitScale know only lowercase units, so
      // "10PX" works.
      unit += static_cast<char>(s.Peek() >= 'A' && s.Peek() <= 'Z' ? s.Peek() - 'A' + 'a' : s.Peek());
      s.Advance();
    }
    if (unit == "%") {
      // A caller with no base for percentages can pass a NaN or infinity, and every percentage,
      // even 0%, is then refused. The same holds for `em` below.
      if (!std::isfinite(percentBase)) return std::nullopt;
      value *= percentBase / 100.0;
    } else if (unit == "em" || unit == "ex") {
      if (!std::isfinite(em)) return std::nullopt;
      value *= unit == "em" ? em : em / 2;
    } else if (const std::optional<double> scale = SvgUnitScale(unit)) {
      value *= *scale;
    } else {
      return std::nullopt;
    }
    // A finite number can still overflow when scaled, as 1e308in does.
    if (!std::isfinite(value)) return std::nullopt;
    lengths.push_back(value);
    s.SkipCommaSpaces();
  }
  return lengths;
}

std::optional<double> ParseSvgStyleLength(std::string_view text, double percentBase, double em) {
  const std::optional<std::vector<double>> lengths = ParseSvgStyleLengths(text, percentBase, em);
  // A list of two or more lengths is refused rather than cut to its first.
  if (!lengths || lengths->size() != 1) return std::nullopt;
  return lengths->front();
}

}  // namespace outline_input
