// Curve flattening shared by the SVG and font readers: quadratic and cubic
// Bezier segments and elliptical arcs become polylines.
//
// Two modes. By tolerance, each curve gets the fewest uniform parameter steps
// for which a bound on the distance between the curve and its chords stays
// within the tolerance (the bound uses the curve's second derivative: a chord
// over a parameter step h deviates at most h*h/8 * max|B''|). By a fixed
// count, every curve gets exactly that many steps, whatever its size.
#pragma once

#include <vector>

#include "outline_input/affine.h"
#include "outline_input/outline.h"

namespace outline_input {

struct CurveFlattening {
  // Largest allowed distance between a curve and the chords that replace it,
  // in output units (after transforms and scaling).
  double tolerance = 0.01;
  // When positive, every curve gets exactly this many chords and the
  // tolerance is not used.
  int segmentsPerCurve = 0;
};

// Upper limit on the chords of one curve in tolerance mode, so that a tiny
// tolerance cannot exhaust memory; past it the tolerance is not met.
inline constexpr int kMaxSegmentsPerCurve = 65536;

// Throws std::invalid_argument unless the tolerance is positive and finite or
// a positive segment count is given.
void CheckFlattening(const CurveFlattening& flattening);

// Chord counts the tolerance mode chooses (at least 1, at most the limit).
int QuadraticSegments(Point p0, Point p1, Point p2, double tolerance);
int CubicSegments(Point p0, Point p1, Point p2, Point p3, double tolerance);

// Append the points after p0 up to and including the end point (which is
// appended exactly as given). The control points are in output units.
void AppendQuadratic(std::vector<Point>& out, Point p0, Point p1, Point p2,
                     const CurveFlattening& flattening);
void AppendCubic(std::vector<Point>& out, Point p0, Point p1, Point p2, Point p3,
                 const CurveFlattening& flattening);

// An elliptical arc in centre form, in the coordinates before `transform`:
// point(theta) = centre + R(rotation) * (rx cos theta, ry sin theta) for theta
// from startAngle to startAngle + sweep (radians; sweep may be negative).
struct EllipseArc {
  Point centre;
  double rx = 0.0;
  double ry = 0.0;
  double rotation = 0.0;
  double startAngle = 0.0;
  double sweep = 0.0;
};

Point EllipsePoint(const EllipseArc& arc, double theta);

// Appends the transformed arc points after its start point; the last point
// is the arc's end, or `exactEnd` when given (so that an arc lands exactly on
// the end point its path named). The tolerance applies after the transform.
// `minSegments` lets a full ellipse keep at least a few chords.
void AppendArc(std::vector<Point>& out, const EllipseArc& arc, const Affine& transform,
               const CurveFlattening& flattening, int minSegments = 1,
               const Point* exactEnd = nullptr);

}  // namespace outline_input
