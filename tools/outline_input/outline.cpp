/*
 * Helpers for contours: element lookup with a fallback, signed area and removal of repeated
 * points.
 */
#include "outline_input/outline.h"

namespace outline_input {

const Element& ElementOf(const Outline& outline, const Contour& contour) {
  static const Element kDefault{};
  // The sign test comes first, since a negative index would cast to a huge one.
  if (contour.element < 0 || static_cast<std::size_t>(contour.element) >= outline.elements.size()) return kDefault;
  return outline.elements[static_cast<std::size_t>(contour.element)];
}

double SignedDoubleArea(const Contour& contour) {
  const std::vector<Point>& p = contour.points;
  double sum = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const Point a = p[i];
    // The modulo supplies the implied closing edge; a counter-clockwise unit square sums to 2.
    const Point b = p[(i + 1) % p.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum;
}

std::vector<Point> WithoutRepeatedPoints(const std::vector<Point>& points, bool closed) {
  std::vector<Point> kept;
  for (Point p : points)
    if (kept.empty() || !(kept.back() == p)) kept.push_back(p);
  // A, B, A becomes A, B; coinciding points still leave one.
  if (closed)
    while (kept.size() > 1 && kept.back() == kept.front()) kept.pop_back();
  return kept;
}

}  // namespace outline_input
