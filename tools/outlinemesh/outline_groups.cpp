#include "tools/outlinemesh/outline_groups.h"

#include <algorithm>
#include <numeric>

namespace outlinemesh::cli {
namespace {

struct Box {
  double minX, minY, maxX, maxY;
};

Box RingBox(const Ring& ring) {
  Box box{ring[0].x, ring[0].y, ring[0].x, ring[0].y};
  for (Vec2 p : ring) {
    box.minX = std::min<double>(box.minX, p.x);
    box.minY = std::min<double>(box.minY, p.y);
    box.maxX = std::max<double>(box.maxX, p.x);
    box.maxY = std::max<double>(box.maxY, p.y);
  }
  return box;
}

bool Inside(const Box& inner, const Box& outer) {
  return inner.minX >= outer.minX && inner.maxX <= outer.maxX && inner.minY >= outer.minY &&
         inner.maxY <= outer.maxY;
}

// In double, which holds the products of float differences far more finely
// than the float inputs, so the signs are right for all but near-ties.
double Cross(Vec2 a, Vec2 b, Vec2 c) {
  return (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
}

int Sign(double value) { return (value > 0) - (value < 0); }

bool ProperlyCross(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
  const int s1 = Sign(Cross(a, b, c)), s2 = Sign(Cross(a, b, d));
  const int s3 = Sign(Cross(c, d, a)), s4 = Sign(Cross(c, d, b));
  return s1 * s2 < 0 && s3 * s4 < 0;
}

// Whether some edge of `a` properly crosses some edge of `b`; only edges
// reaching into the overlap of the two boxes are compared.
bool RingsCross(const Ring& a, const Ring& b, const Box& overlap) {
  auto near = [&](Vec2 p, Vec2 q) {
    return std::max<double>(p.x, q.x) >= overlap.minX && std::min<double>(p.x, q.x) <= overlap.maxX &&
           std::max<double>(p.y, q.y) >= overlap.minY && std::min<double>(p.y, q.y) <= overlap.maxY;
  };
  std::vector<std::pair<Vec2, Vec2>> edgesOfB;
  for (size_t j = 0; j < b.size(); ++j) {
    Vec2 p = b[j], q = b[(j + 1) % b.size()];
    if (near(p, q)) edgesOfB.push_back({p, q});
  }
  for (size_t i = 0; i < a.size(); ++i) {
    Vec2 p = a[i], q = a[(i + 1) % a.size()];
    if (!near(p, q)) continue;
    for (const auto& [c, d] : edgesOfB) {
      if (ProperlyCross(p, q, c, d)) return true;
    }
  }
  return false;
}

// 1 when `inner` lies inside `outer`, 0 outside, -1 when every vertex of
// `inner` is on the boundary of `outer` and nothing decides.
int RingInside(const Ring& inner, const Ring& outer) {
  for (Vec2 p : inner) {
    const int side = PointInRing(p, outer);
    if (side >= 0) return side;
  }
  return -1;
}

struct UnionFind {
  std::vector<int32_t> parent;
  explicit UnionFind(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  int32_t Find(int32_t x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  }
  void Join(int32_t a, int32_t b) {
    a = Find(a), b = Find(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
};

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

int PointInRing(Vec2 point, const Ring& ring) {
  bool inside = false;
  const double px = point.x, py = point.y;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const Vec2 a = ring[j], b = ring[i];
    if (Cross(a, b, point) == 0 && px >= std::min(a.x, b.x) && px <= std::max(a.x, b.x) &&
        py >= std::min(a.y, b.y) && py <= std::max(a.y, b.y)) {
      return -1;
    }
    if ((a.y > py) != (b.y > py)) {
      // The crossing's x compared with px, decided by the exact sign of a cross product.
      const double side = Cross(a, b, point) * (b.y > a.y ? 1 : -1);
      if (side > 0) inside = !inside;
    }
  }
  return inside ? 1 : 0;
}

std::vector<FillGroup> SplitIntoFillGroups(const std::vector<Ring>& rings) {
  const size_t count = rings.size();
  std::vector<Box> boxes(count);
  for (size_t i = 0; i < count; ++i) boxes[i] = RingBox(rings[i]);

  // Pairs whose boxes overlap, found by a sweep over the boxes sorted by minX.
  std::vector<int32_t> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return boxes[a].minX < boxes[b].minX; });
  std::vector<std::pair<int32_t, int32_t>> overlapping;
  for (size_t i = 0; i < count; ++i) {
    const Box& a = boxes[order[i]];
    for (size_t j = i + 1; j < count && boxes[order[j]].minX <= a.maxX; ++j) {
      const Box& b = boxes[order[j]];
      if (b.minY <= a.maxY && b.maxY >= a.minY) overlapping.push_back({order[i], order[j]});
    }
  }

  UnionFind together(count);
  std::vector<std::vector<int32_t>> containers(count);
  for (auto [a, b] : overlapping) {
    for (int pass = 0; pass < 2; ++pass, std::swap(a, b)) {
      if (!Inside(boxes[b], boxes[a])) continue;
      const int side = RingInside(rings[b], rings[a]);
      if (side == 1) containers[b].push_back(a);
      if (side == -1) together.Join(a, b);
    }
  }

  // Each even-depth ring leads a group; an odd-depth ring joins its
  // innermost container, which is one level up.
  std::vector<int32_t> leader(count);
  for (size_t c = 0; c < count; ++c) {
    leader[c] = static_cast<int32_t>(c);
    if (containers[c].size() % 2 == 0) continue;
    int32_t parent = containers[c][0];
    for (int32_t candidate : containers[c]) {
      if (containers[candidate].size() > containers[parent].size()) parent = candidate;
    }
    leader[c] = parent;
  }
  for (size_t c = 0; c < count; ++c) together.Join(static_cast<int32_t>(c), leader[c]);

  for (auto [a, b] : overlapping) {
    if (together.Find(a) == together.Find(b)) continue;
    const Box overlap{std::max(boxes[a].minX, boxes[b].minX), std::max(boxes[a].minY, boxes[b].minY),
                      std::min(boxes[a].maxX, boxes[b].maxX), std::min(boxes[a].maxY, boxes[b].maxY)};
    if (RingsCross(rings[a], rings[b], overlap)) together.Join(a, b);
  }

  // Groups in the order of their first ring; the outermost (least deep) ring first.
  std::vector<FillGroup> groups;
  std::vector<int32_t> groupOf(count, -1);
  for (size_t c = 0; c < count; ++c) {
    const int32_t root = together.Find(static_cast<int32_t>(c));
    if (groupOf[root] < 0) {
      groupOf[root] = static_cast<int32_t>(groups.size());
      groups.emplace_back();
    }
    FillGroup& group = groups[groupOf[root]];
    group.rings.push_back(static_cast<int32_t>(c));
    group.pointCount += static_cast<int64_t>(rings[c].size());
  }
  for (FillGroup& group : groups) {
    std::stable_sort(group.rings.begin(), group.rings.end(),
                     [&](int32_t a, int32_t b) { return containers[a].size() < containers[b].size(); });
  }
  return groups;
}

FillEstimate EstimateFill(const std::vector<Ring>& rings, const FillGroup& group) {
  std::vector<Vec2> points;
  points.reserve(static_cast<size_t>(group.pointCount));
  for (int32_t ring : group.rings) points.insert(points.end(), rings[ring].begin(), rings[ring].end());
  FillEstimate estimate;
  const int64_t n = static_cast<int64_t>(points.size());
  estimate.points = n;
  estimate.triangles = n < 3 ? 0 : std::max<int64_t>(0, 2 * n - 2 - HullPointCount(points));
  // The fan matrix (3T)^2, the two chain pools 2 * 2E(2E+1) and the
  // extraction's triangle list n(n+1) of three int32 each, E = n here.
  const int64_t t = estimate.triangles;
  estimate.bytes = 4 * (9 * t * t + 2 * (2 * n) * (2 * n + 1) + 3 * n * (n + 1));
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
