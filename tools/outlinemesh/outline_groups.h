// The limits of one call of the interior fill and what a call needs, so that
// a group of outlines can be checked, or cut into pieces, before it is
// filled. The groups themselves come from the normalization
// (normalize/normalize.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/types.h"

namespace outlinemesh::cli {

// The limits of one fill call, as the fill's stages size their arrays.
struct FillLimits {
  int64_t maxPoints = 65535;          // the point range the fill accepts
  int64_t maxEdges = 23170;           // 2E(2E+1) chain pool entries must fit in int32
  int64_t maxSweepTriangles = 21845;  // the sweep's fixed triangle store
  int64_t maxFanTriangles = 15446;    // (3T)^2 fan matrix entries must fit in int32
  int64_t maxBytes = int64_t{2048} << 20;
};

struct FillEstimate {
  int64_t points = 0;
  int64_t triangles = 0;  // what the sweep makes: 2n - 2 - h for n points, h on the hull
  int64_t bytes = 0;      // the memory the call makes resident (measured, see EstimateFill)
};

FillEstimate EstimateFill(const std::vector<Vec2>& points);

// Empty when the group fits, else which limit it passes, e.g.
// "needs about 30000 triangles, the sweep's triangle store holds 21845".
std::string CheckFillLimits(const FillEstimate& estimate, const FillLimits& limits);

}  // namespace outlinemesh::cli
