#include "tools/outlinemesh/outline_groups.h"

#include <algorithm>

namespace outlinemesh::cli {
namespace {

// In double, which holds the products of float differences far more finely
// than the float inputs, so the signs are right for all but near-ties.
double Cross(Vec2 a, Vec2 b, Vec2 c) {
  return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
}

// Number of points strictly on the convex hull (monotone chain).
int64_t HullPointCount(std::vector<Vec2> points) {
  std::sort(points.begin(), points.end(), [](Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  points.erase(std::unique(points.begin(), points.end(), [](Vec2 a, Vec2 b) { return a.x == b.x && a.y == b.y; }),
               points.end());
  if (points.size() < 3) return static_cast<int64_t>(points.size());
  std::vector<Vec2> hull(2 * points.size());
  size_t k = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    while (k >= 2 && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && Cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  return static_cast<int64_t>(k - 1);
}

}  // namespace

FillEstimate EstimateFill(const std::vector<Vec2>& points) {
  FillEstimate estimate;
  const int64_t n = static_cast<int64_t>(points.size());
  estimate.points = n;
  estimate.triangles = n < 3 ? 0 : std::max<int64_t>(0, 2 * n - 2 - HullPointCount(points));
  // What a fill call makes resident, not its arrays' virtual size: the
  // large scratch arrays are mapped lazily and the fill touches only part
  // of them. The bound was fitted to the peak resident growth of single
  // calls (block reuse off) on rings whose points all lie on the hull, when
  // every sweep chain had a block of its own: 250 points 1.4 MB, 1000
  // 5.9 MB, 4000 34 MB, 7000 80 MB. Chains now share their storage, and the
  // same calls touch about 1.2 kB per point (7000 points 6 to 8 MB on hull,
  // wavy and star rings; see FillEstimate in the normalization tests); the
  // bound is kept as a ceiling with room for shapes that spread their
  // chains and fans over many pages. 1 MiB + 5000 n + n^2 bytes.
  estimate.bytes = (int64_t{1} << 20) + 5000 * n + n * n;
  return estimate;
}

std::string CheckFillLimits(const FillEstimate& estimate, const FillLimits& limits) {
  const std::string points = std::to_string(estimate.points);
  const std::string triangles = std::to_string(estimate.triangles);
  if (estimate.points > limits.maxPoints) {
    return "has " + points + " points, the fill takes at most " + std::to_string(limits.maxPoints);
  }
  if (estimate.points > limits.maxEdges) {
    return "has " + points + " edges, the sweep's chain pools take at most " + std::to_string(limits.maxEdges);
  }
  if (estimate.triangles > limits.maxSweepTriangles) {
    return "needs about " + triangles + " triangles, the sweep's triangle store holds " +
           std::to_string(limits.maxSweepTriangles);
  }
  if (estimate.triangles > limits.maxFanTriangles) {
    return "needs about " + triangles + " triangles, the vertex fans take at most " +
           std::to_string(limits.maxFanTriangles);
  }
  if (estimate.bytes > limits.maxBytes) {
    const int64_t mebibytes = (estimate.bytes + (int64_t{1} << 20) - 1) >> 20;
    return "needs about " + std::to_string(mebibytes) + " MiB for " + points +
           " points, above the fill memory limit of " + std::to_string(limits.maxBytes >> 20) +
           " MiB (--max-fill-memory)";
  }
  return {};
}

}  // namespace outlinemesh::cli
