// MeasureLocalBounds: the axis-aligned box around the x and y of a position
// array, as centre and half size. No checks, no host calls.
#include "frame/kernel_table.h"

namespace outlinemesh {

namespace {

// The comparison form fixes NaN handling: a comparison with NaN is false, so
// a NaN coordinate replaces the running value and the next coordinate
// replaces a NaN running value.
inline float RunningMin(float running, float value) { return running < value ? running : value; }
inline float RunningMax(float running, float value) { return running > value ? running : value; }

}  // namespace

void MeasureLocalBounds(NativeArray* positions, LocalBounds* result) {
  const int32_t count = positions->length;
  if (count <= 0) {
    *result = LocalBounds{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    return;
  }
  const Vec3* points = ElementsOf<Vec3>(*positions);
  float minX = __builtin_inff(), minY = __builtin_inff();
  float maxX = -__builtin_inff(), maxY = -__builtin_inff();
  for (int32_t i = 0; i < count; ++i) {
    minX = RunningMin(minX, points[i].x);
    minY = RunningMin(minY, points[i].y);
    maxX = RunningMax(maxX, points[i].x);
    maxY = RunningMax(maxY, points[i].y);
  }
  const float extentX = (maxX - minX) * 0.5f;
  const float extentY = (maxY - minY) * 0.5f;
  *result = LocalBounds{{minX + extentX, minY + extentY, 0.0f}, {extentX, extentY, 0.0f}};
}

}  // namespace outlinemesh
