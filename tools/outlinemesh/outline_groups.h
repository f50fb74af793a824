// Splits closed outlines into groups that the interior fill can take one at
// a time with the same result as one call over everything.
//
// The fill selects its inside triangles by the even-odd rule, so a region is
// decided only by the contours around it. Nesting depth is found with
// point-in-polygon tests; each contour at an even depth (an outer boundary or
// an island inside a hole) forms a group with the contours directly inside
// it (its holes). Islands inside holes therefore get groups of their own,
// which keeps every group as small as the even-odd rule allows. Contours
// whose edges properly cross, or that lie on each other so that no vertex
// decides, go into one group, since only the fill can sort them out.
// Contours that merely touch (shared borders of map polygons) stay apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/types.h"

namespace outlinemesh::cli {

// One closed contour: its points in order, the closing edge implied.
using Ring = std::vector<Vec2>;

struct FillGroup {
  std::vector<int32_t> rings;  // indices into the rings given, outer ring first
  int64_t pointCount = 0;
};

std::vector<FillGroup> SplitIntoFillGroups(const std::vector<Ring>& rings);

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
  int64_t bytes = 0;      // the quadratic working arrays of the fill
};

FillEstimate EstimateFill(const std::vector<Ring>& rings, const FillGroup& group);

// Empty when the group fits, else which limit it passes, e.g.
// "needs about 30000 triangles, the sweep's triangle store holds 21845".
std::string CheckFillLimits(const FillEstimate& estimate, const FillLimits& limits);

// Even-odd point-in-polygon test: 1 inside, 0 outside, -1 on the boundary.
int PointInRing(Vec2 point, const Ring& ring);

}  // namespace outlinemesh::cli
