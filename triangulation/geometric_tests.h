// The float32 decisions of the sweep and of its event order. Each one is a
// difference of two products, (a - b) * (c - d) - (e - f) * (g - h), written
// in exactly the form the sweep specifies so that the float32 value is the one
// its written expression gives.
//
// In the normal build the value goes through DecideDifferenceOfProducts:
// where float32 rounding could have decided the sign, the exact sign over the
// float32 inputs is returned instead. A build with
// OUTLINEMESH_LITERAL_PREDICATES=1 keeps the plain float32 value; it exists so
// that differential tests can compare the two.
//
// Callers still apply the near-zero rule (|value| < 2^-53 counts as zero) to
// the returned value.
#pragma once

#include "frame/types.h"
#include "triangulation/robust_predicates.h"

#ifndef OUTLINEMESH_LITERAL_PREDICATES
#define OUTLINEMESH_LITERAL_PREDICATES 0
#endif

namespace outlinemesh {

constexpr bool kLiteralPredicates = OUTLINEMESH_LITERAL_PREDICATES != 0;

inline bool IsNearZero(float value) {
  const float magnitude = value < 0.0f ? -value : value;
  return magnitude < kNearZero;
}

// (a - b) * (c - d) - (e - f) * (g - h), literal or sign-corrected.
inline float DifferenceOfProducts(float a, float b, float c, float d, float e, float f, float g, float h) {
  if constexpr (kLiteralPredicates) {
    return (a - b) * (c - d) - (e - f) * (g - h);
  } else {
    // The clear case inline; the rest (which tests it again) out of line.
    float value;
    if (DifferenceOfProductsIsClear(a, b, c, d, e, f, g, h, &value)) return value;
    return DecideDifferenceOfProducts(a, b, c, d, e, f, g, h);
  }
}

// Side(A, B, P) = (B.y - A.y) * (P.x - B.x) - (B.x - A.x) * (P.y - B.y):
// positive when P is to the right of the line from A to B (y up), negative
// when to the left.
inline float Side(Vec2 a, Vec2 b, Vec2 p) {
  return DifferenceOfProducts(b.y, a.y, p.x, b.x, b.x, a.x, p.y, b.y);
}

// The band comparison's test of a point Q of the key edge (kLeft, kRight)
// against the band edge's end point H, used when the key edge does not start
// (or end) further right than the band edge:
// (H.x - kLeft.x) * (kLeft.y - kRight.y) - (H.y - kLeft.y) * (kLeft.x - kRight.x).
inline float KeyLineCross(Vec2 h, Vec2 kLeft, Vec2 kRight) {
  return DifferenceOfProducts(h.x, kLeft.x, kLeft.y, kRight.y, h.y, kLeft.y, kLeft.x, kRight.x);
}

// The event order's far-end test for two edge events x and y at one place:
// (x.farEnd.y - x.location.y) * (y.farEnd.x - x.farEnd.x)
//   - (x.farEnd.x - x.location.x) * (y.farEnd.y - x.farEnd.y),
// positive when y's far end lies to the right of the line from x's location
// through x's far end.
inline float FarEndSide(Vec2 xLocation, Vec2 xFarEnd, Vec2 yFarEnd) {
  return DifferenceOfProducts(xFarEnd.y, xLocation.y, yFarEnd.x, xFarEnd.x, xFarEnd.x, xLocation.x, yFarEnd.y,
                              xFarEnd.y);
}

}  // namespace outlinemesh
