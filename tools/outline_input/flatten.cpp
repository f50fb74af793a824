#include "outline_input/flatten.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace outline_input {
namespace {

double Length(double x, double y) { return std::hypot(x, y); }

// Smallest n >= 1 with n*n >= ratio, capped at the limit.
int StepsForRatio(double ratio) {
  if (!(ratio > 1.0)) return 1;
  const double steps = std::ceil(std::sqrt(ratio));
  return steps >= kMaxSegmentsPerCurve ? kMaxSegmentsPerCurve : static_cast<int>(steps);
}

// Largest singular value of the 2x2 matrix [[p, q], [r, t]].
double LargestSingularValue(double p, double q, double r, double t) {
  const double sum = p * p + q * q + r * r + t * t;
  const double det = p * t - q * r;
  const double disc = std::max(0.0, sum * sum - 4.0 * det * det);
  return std::sqrt((sum + std::sqrt(disc)) / 2.0);
}

}  // namespace

void CheckFlattening(const CurveFlattening& flattening) {
  if (flattening.segmentsPerCurve > 0) return;
  if (flattening.segmentsPerCurve < 0)
    throw std::invalid_argument("segments per curve must not be negative");
  if (!(flattening.tolerance > 0.0) || !std::isfinite(flattening.tolerance))
    throw std::invalid_argument("flattening tolerance must be positive and finite");
}

int QuadraticSegments(Point p0, Point p1, Point p2, double tolerance) {
  // B'' = 2 (p0 - 2 p1 + p2), so a step h deviates at most h*h/4 * |p0 - 2 p1 + p2|.
  const double second = Length(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y);
  return StepsForRatio(second / (4.0 * tolerance));
}

int CubicSegments(Point p0, Point p1, Point p2, Point p3, double tolerance) {
  // |B''| <= 6 max(|p0 - 2 p1 + p2|, |p1 - 2 p2 + p3|), so a step h deviates
  // at most h*h * 3/4 of that maximum.
  const double second = std::max(Length(p0.x - 2 * p1.x + p2.x, p0.y - 2 * p1.y + p2.y),
                                 Length(p1.x - 2 * p2.x + p3.x, p1.y - 2 * p2.y + p3.y));
  return StepsForRatio(3.0 * second / (4.0 * tolerance));
}

void AppendQuadratic(std::vector<Point>& out, Point p0, Point p1, Point p2,
                     const CurveFlattening& flattening) {
  const int n = flattening.segmentsPerCurve > 0 ? flattening.segmentsPerCurve
                                                : QuadraticSegments(p0, p1, p2, flattening.tolerance);
  for (int i = 1; i < n; ++i) {
    const double t = static_cast<double>(i) / n;
    const double u = 1.0 - t;
    out.push_back({u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x,
                   u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
  }
  out.push_back(p2);
}

void AppendCubic(std::vector<Point>& out, Point p0, Point p1, Point p2, Point p3,
                 const CurveFlattening& flattening) {
  const int n = flattening.segmentsPerCurve > 0 ? flattening.segmentsPerCurve
                                                : CubicSegments(p0, p1, p2, p3, flattening.tolerance);
  for (int i = 1; i < n; ++i) {
    const double t = static_cast<double>(i) / n;
    const double u = 1.0 - t;
    const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
    out.push_back({w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x,
                   w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y});
  }
  out.push_back(p3);
}

Point EllipsePoint(const EllipseArc& arc, double theta) {
  const double cr = std::cos(arc.rotation), sr = std::sin(arc.rotation);
  const double ex = arc.rx * std::cos(theta), ey = arc.ry * std::sin(theta);
  return {arc.centre.x + cr * ex - sr * ey, arc.centre.y + sr * ex + cr * ey};
}

void AppendArc(std::vector<Point>& out, const EllipseArc& arc, const Affine& transform,
               const CurveFlattening& flattening, int minSegments, const Point* exactEnd) {
  int n = flattening.segmentsPerCurve;
  if (n <= 0) {
    // In output space the arc is c + A (cos theta, sin theta) with
    // A = transform * rotation * diag(rx, ry); its second derivative in theta
    // has length at most the largest singular value of A.
    const double cr = std::cos(arc.rotation), sr = std::sin(arc.rotation);
    const double m00 = cr * arc.rx, m01 = -sr * arc.ry, m10 = sr * arc.rx, m11 = cr * arc.ry;
    const double a00 = transform.a * m00 + transform.c * m10;
    const double a01 = transform.a * m01 + transform.c * m11;
    const double a10 = transform.b * m00 + transform.d * m10;
    const double a11 = transform.b * m01 + transform.d * m11;
    const double bend = LargestSingularValue(a00, a01, a10, a11);
    const double steps = std::fabs(arc.sweep) * std::sqrt(bend / (8.0 * flattening.tolerance));
    n = steps >= kMaxSegmentsPerCurve ? kMaxSegmentsPerCurve
                                      : std::max(1, static_cast<int>(std::ceil(steps)));
  }
  n = std::max(n, minSegments);
  for (int i = 1; i < n; ++i) {
    const double theta = arc.startAngle + arc.sweep * (static_cast<double>(i) / n);
    out.push_back(Apply(transform, EllipsePoint(arc, theta)));
  }
  out.push_back(exactEnd ? *exactEnd
                         : Apply(transform, EllipsePoint(arc, arc.startAngle + arc.sweep)));
}

}  // namespace outline_input
