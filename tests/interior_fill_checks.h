// What every interior fill must satisfy, whatever the outline: checked on the
// output of one BuildInteriorMesh call through the export.
//
// - the call returns without a report and leaves nothing allocated but its
//   two outputs (which the wrapper takes and disposes);
// - the summed triangle area equals the outline's even-odd area (relative
//   1e-4, with a small absolute floor for outlines of no area);
// - every triangle lies inside: its centroid is inside by the even-odd rule;
// - every written triangle is strictly clockwise, by the exact sign (the
//   stages' counter-clockwise triangles are written reversed);
// - every outline point is a corner of some triangle (no cracks);
// - no edge shared by two written triangles that is not an outline edge is
//   illegal by the fill's own rule: the float32 test with its 1e-5 margin
//   and the exact in-circle predicate do not both find the far vertex inside.
//   Edges that the exact predicate alone finds illegal (inside the margin)
//   are counted in `withinMargin`.
//
// The even-odd area and the point-in-outline test are computed here in
// double (exactly with GMP for slivers), independently of the library; the
// exact orientation and in-circle signs come from the unit archive's
// predicates, which their own tests check against GMP.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gmpxx.h>

#include "frame/types.h"
#include "host/interior_mesh_kernel.h"
#include "host/library.h"
#include "triangulation/delaunay_edge_flipping.h"
#include "triangulation/robust_predicates.h"

namespace outlinemesh::fill_checks {

// Points and edges as the kernel takes them: edge i starts at point i.
struct FillInput {
  std::vector<Vec2> points;
  std::vector<OutlineEdge> edges;
};

// Closed loops of `loopSizes` points each, numbered one after the other.
inline FillInput FromLoops(std::vector<Vec2> points, const std::vector<int32_t>& loopSizes) {
  return FillInput{std::move(points), host::LoopEdges(loopSizes)};
}

// The outline's even-odd area, by horizontal slabs between consecutive
// vertex heights: inside a slab no two edges cross (for outlines whose edges
// meet only at their ends), so the even-odd width is linear in y and its
// value at the slab's middle times the slab's height is exact up to
// rounding.
inline double EvenOddArea(const FillInput& input) {
  struct Segment {
    double x0, y0, x1, y1;  // y0 < y1
  };
  std::vector<Segment> segments;
  std::vector<double> heights;
  for (const OutlineEdge& edge : input.edges) {
    const Vec2 a = input.points[edge.from];
    const Vec2 b = input.points[edge.to];
    heights.push_back(a.y);
    if (a.y == b.y) continue;
    if (a.y < b.y) {
      segments.push_back({a.x, a.y, b.x, b.y});
    } else {
      segments.push_back({b.x, b.y, a.x, a.y});
    }
  }
  std::sort(heights.begin(), heights.end());
  heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
  std::sort(segments.begin(), segments.end(), [](const Segment& p, const Segment& q) { return p.y0 < q.y0; });
  std::vector<Segment> active;
  std::vector<double> crossings;
  size_t next = 0;
  double area = 0;
  for (size_t s = 0; s + 1 < heights.size(); ++s) {
    const double low = heights[s];
    const double high = heights[s + 1];
    while (next < segments.size() && segments[next].y0 <= low) active.push_back(segments[next++]);
    active.erase(std::remove_if(active.begin(), active.end(), [&](const Segment& g) { return g.y1 <= low; }),
                 active.end());
    const double middle = 0.5 * (low + high);
    crossings.clear();
    for (const Segment& g : active) {
      crossings.push_back(g.x0 + (g.x1 - g.x0) * (middle - g.y0) / (g.y1 - g.y0));
    }
    std::sort(crossings.begin(), crossings.end());
    double width = 0;
    for (size_t k = 0; k + 1 < crossings.size(); k += 2) width += crossings[k + 1] - crossings[k];
    area += width * (high - low);
  }
  return area;
}

// Even-odd point-in-outline test with the edges bucketed by height.
class EvenOddInside {
 public:
  explicit EvenOddInside(const FillInput& input) : input_(input) {
    if (input.edges.empty()) return;
    low_ = high_ = input.points[input.edges[0].from].y;
    for (const OutlineEdge& edge : input.edges) {
      low_ = std::min({low_, double(input.points[edge.from].y), double(input.points[edge.to].y)});
      high_ = std::max({high_, double(input.points[edge.from].y), double(input.points[edge.to].y)});
    }
    buckets_.resize(kBuckets);
    for (size_t e = 0; e < input.edges.size(); ++e) {
      const double y0 = input.points[input.edges[e].from].y;
      const double y1 = input.points[input.edges[e].to].y;
      const int first = Bucket(std::min(y0, y1));
      const int last = Bucket(std::max(y0, y1));
      for (int b = first; b <= last; ++b) buckets_[b].push_back(e);
    }
  }

  bool Contains(double px, double py) const {
    if (buckets_.empty() || !(py >= low_ && py <= high_)) return false;
    bool inside = false;
    for (size_t e : buckets_[Bucket(py)]) {
      const Vec2 a = input_.points[input_.edges[e].from];
      const Vec2 b = input_.points[input_.edges[e].to];
      if ((a.y > py) == (b.y > py)) continue;
      const double x = a.x + (double(b.x) - a.x) * (py - a.y) / (double(b.y) - a.y);
      if (px < x) inside = !inside;
    }
    return inside;
  }

 private:
  static constexpr int kBuckets = 512;
  int Bucket(double y) const {
    if (!(high_ > low_)) return 0;
    const int b = static_cast<int>((y - low_) / (high_ - low_) * kBuckets);
    return std::clamp(b, 0, kBuckets - 1);
  }
  const FillInput& input_;
  double low_ = 0, high_ = 0;
  std::vector<std::vector<size_t>> buckets_;
};

// The same even-odd test, exact over the float inputs, for the centroid of
// the triangle (p, q, r): used for slivers, whose centroid may lie closer to
// an outline edge than double rounding can tell apart.
inline bool CentroidInsideExactly(const FillInput& input, Vec2 p, Vec2 q, Vec2 r) {
  // 3 x the centroid.
  const mpq_class sx = mpq_class(p.x) + q.x + r.x;
  const mpq_class sy = mpq_class(p.y) + q.y + r.y;
  bool inside = false;
  for (const OutlineEdge& edge : input.edges) {
    const Vec2 a = input.points[edge.from];
    const Vec2 b = input.points[edge.to];
    const bool aAbove = mpq_class(a.y) * 3 > sy;
    const bool bAbove = mpq_class(b.y) * 3 > sy;
    if (aAbove == bAbove) continue;
    // The point lies left of the crossing when it lies left of the edge
    // taken upwards.
    const Vec2 low = aAbove ? b : a;
    const Vec2 high = aAbove ? a : b;
    const mpq_class turn = (mpq_class(high.x) - low.x) * (sy - mpq_class(low.y) * 3) -
                           (mpq_class(high.y) - low.y) * (sx - mpq_class(low.x) * 3);
    if (turn > 0) inside = !inside;
  }
  return inside;
}

// True when the closed outline is one the fill is made for: its points are
// distinct, no edge ends where it starts, and two edges meet only at an end
// they share, without folding back onto each other (so no point lies on
// another edge). Exact over the
// float inputs. Quadratic in the number of edges.
inline bool WellFormed(const FillInput& input) {
  const std::vector<Vec2>& p = input.points;
  auto turn = [](Vec2 a, Vec2 b, Vec2 c) { return ExactSignDifferenceOfProducts(b.x, a.x, c.y, a.y, b.y, a.y, c.x, a.x); };
  auto within = [](Vec2 a, Vec2 b, Vec2 r) {  // r in the box of a-b
    return std::min(a.x, b.x) <= r.x && r.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= r.y &&
           r.y <= std::max(a.y, b.y);
  };
  for (const Vec2& point : p) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return false;
  }
  std::vector<std::pair<float, float>> sorted;
  for (const Vec2& point : p) sorted.push_back({point.x, point.y});
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return false;
  const std::vector<OutlineEdge>& edges = input.edges;
  for (const OutlineEdge& edge : edges) {
    if (edge.from == edge.to) return false;  // a loop of one point
  }
  for (size_t e = 0; e < edges.size(); ++e) {
    for (size_t f = e + 1; f < edges.size(); ++f) {
      const int32_t a = edges[e].from, b = edges[e].to, c = edges[f].from, d = edges[f].to;
      if (a == c || a == d || b == c || b == d) {
        const int32_t common = (a == c || a == d) ? a : b;
        const int32_t mine = common == a ? b : a;
        const int32_t theirs = common == c ? d : c;
        if (mine == theirs) return false;  // the same edge twice
        if (turn(p[common], p[mine], p[theirs]) == 0 &&
            (within(p[common], p[mine], p[theirs]) || within(p[common], p[theirs], p[mine]))) {
          return false;
        }
        continue;
      }
      const int o1 = turn(p[a], p[b], p[c]), o2 = turn(p[a], p[b], p[d]);
      const int o3 = turn(p[c], p[d], p[a]), o4 = turn(p[c], p[d], p[b]);
      if (o1 * o2 < 0 && o3 * o4 < 0) return false;
      if ((o1 == 0 && within(p[a], p[b], p[c])) || (o2 == 0 && within(p[a], p[b], p[d])) ||
          (o3 == 0 && within(p[c], p[d], p[a])) || (o4 == 0 && within(p[c], p[d], p[b]))) {
        return false;
      }
    }
  }
  return true;
}

struct FillCheck {
  bool passed = true;
  std::string failure;  // the first property that failed
  int32_t triangles = 0;
  double area = 0;
  double expectedArea = 0;
  int32_t sharedEdges = 0;   // non-outline edges between two written triangles
  int32_t withinMargin = 0;  // of them, not Delaunay by the exact predicate alone

  void Fail(const std::string& why) {
    if (passed) failure = why;
    passed = false;
  }
};

// Sign of twice the area of (a, b, c), exact over the float inputs.
inline int Orientation(Vec2 a, Vec2 b, Vec2 c) {
  return ExactSignDifferenceOfProducts(b.x, a.x, c.y, a.y, b.y, a.y, c.x, a.x);
}

// Checks the fill's triangles (the indices after interiorIndexStart,
// addressing mesh.vertices) against the outline.
inline FillCheck CheckTriangles(const FillInput& input, const host::InteriorMesh& mesh, size_t inputVertexCount) {
  FillCheck check;
  check.expectedArea = EvenOddArea(input);
  const int32_t v = static_cast<int32_t>(inputVertexCount);
  if (mesh.interiorIndexCount % 3 != 0 ||
      mesh.indices.size() != static_cast<size_t>(mesh.interiorIndexStart + mesh.interiorIndexCount)) {
    check.Fail("index counts do not add up");
    return check;
  }
  std::set<std::pair<int32_t, int32_t>> outlineEdges;
  for (const OutlineEdge& edge : input.edges) {
    outlineEdges.insert({std::min(edge.from, edge.to), std::max(edge.from, edge.to)});
  }
  const EvenOddInside inside(input);
  // Directed edge -> the third vertex of the triangle holding it.
  std::map<std::pair<int32_t, int32_t>, int32_t> apexOf;
  std::vector<Vec2> corner(3);
  for (int32_t k = 0; k < mesh.interiorIndexCount; k += 3) {
    int32_t index[3];
    for (int j = 0; j < 3; ++j) {
      index[j] = mesh.indices[mesh.interiorIndexStart + k + j];
      if (index[j] < v || index[j] >= static_cast<int32_t>(mesh.vertices.size())) {
        check.Fail("triangle " + std::to_string(k / 3) + " addresses no fill vertex");
        return check;
      }
      corner[j] = Vec2{mesh.vertices[index[j]].position.x, mesh.vertices[index[j]].position.y};
      index[j] -= v;  // the point index
    }
    check.triangles++;
    if (Orientation(corner[0], corner[1], corner[2]) >= 0) {
      check.Fail("triangle " + std::to_string(k / 3) + " (" + std::to_string(index[0]) + ", " +
                 std::to_string(index[1]) + ", " + std::to_string(index[2]) + ") is not strictly clockwise");
    }
    const double twice = (double(corner[1].x) - corner[0].x) * (double(corner[2].y) - corner[0].y) -
                         (double(corner[1].y) - corner[0].y) * (double(corner[2].x) - corner[0].x);
    check.area += -twice / 2;
    // The centroid, decided exactly for slivers.
    const double cx = (double(corner[0].x) + corner[1].x + corner[2].x) / 3;
    const double cy = (double(corner[0].y) + corner[1].y + corner[2].y) / 3;
    double longest = 0;
    for (int j = 0; j < 3; ++j) {
      const double dx = double(corner[j].x) - corner[(j + 1) % 3].x;
      const double dy = double(corner[j].y) - corner[(j + 1) % 3].y;
      longest = std::max(longest, dx * dx + dy * dy);
    }
    const bool sliver = !(std::fabs(twice) > 1e-6 * longest);
    if (sliver ? !CentroidInsideExactly(input, corner[0], corner[1], corner[2]) : !inside.Contains(cx, cy)) {
      check.Fail("triangle " + std::to_string(k / 3) + " (" + std::to_string(index[0]) + ", " +
                 std::to_string(index[1]) + ", " + std::to_string(index[2]) + ") lies outside");
    }
    for (int j = 0; j < 3; ++j) {
      const auto directed = std::make_pair(index[j], index[(j + 1) % 3]);
      if (!apexOf.emplace(directed, index[(j + 2) % 3]).second) {
        check.Fail("directed edge " + std::to_string(directed.first) + "->" + std::to_string(directed.second) +
                   " is used twice: triangles overlap");
      }
    }
  }
  // Every outline point lies on the boundary of the filled region, so a
  // conforming fill uses each one as a corner (a point left out would sit
  // inside a triangle's side, a crack in the mesh).
  if (!apexOf.empty()) {
    std::vector<bool> used(input.points.size(), false);
    for (const auto& [directed, apex] : apexOf) used[directed.first] = true;
    for (const OutlineEdge& edge : input.edges) {
      if (!used[edge.from]) {
        check.Fail("outline point " + std::to_string(edge.from) + " is no corner of the fill");
        break;
      }
    }
  }
  // The written triangles are the stages' reversed: the stage's triangle
  // holding lo->hi (its forward triangle) is the written one holding hi->lo.
  for (const auto& [directed, apex] : apexOf) {
    const auto [lo, hi] = directed;
    if (lo > hi) continue;  // each shared edge once
    const auto reversed = apexOf.find({hi, lo});
    if (reversed == apexOf.end()) continue;
    if (outlineEdges.count({lo, hi}) != 0) continue;
    const int32_t backward = apex;
    const int32_t forward = reversed->second;
    const Vec2 a = input.points[lo], b = input.points[hi];
    const Vec2 c = input.points[backward], x = input.points[forward];
    check.sharedEdges++;
    // X inside the circle through A, B, C is the same as C inside the circle
    // through B, A, X: one exact test covers both triangles.
    if (!StrictlyInsideCircumcircle(a.x, a.y, b.x, b.y, c.x, c.y, x.x, x.y)) continue;
    // The fill's rule: illegal when the float32 test, with these roles,
    // finds X inside by more than its margin and the exact predicate
    // confirms it. Edges inside the margin stay; they are counted.
    check.withinMargin++;
    if (LiteralInCircleTest(a, b, c, x)) {
      check.Fail("edge " + std::to_string(lo) + "-" + std::to_string(hi) + " is illegal");
    }
  }
  const double tolerance = 1e-4 * std::max(check.expectedArea, 1e-30);
  if (!(std::fabs(check.area - check.expectedArea) <= tolerance)) {
    char text[160];
    std::snprintf(text, sizeof text, "fill area %.9g, even-odd area %.9g", check.area, check.expectedArea);
    check.Fail(text);
  }
  return check;
}

// One call through the export, with the leak check and every property.
inline FillCheck CheckFill(const host::Library& library, const FillInput& input) {
  const std::vector<EdgeMeshVertex> vertices = host::OutlineVertices(input.points);
  const int64_t blocksBefore = host::Allocations().liveBlocks;
  const size_t errorsBefore = host::Allocations().errors.size();
  host::InteriorMesh mesh;
  try {
    mesh = host::BuildInteriorMesh(library, vertices, {}, input.edges);
  } catch (const host::KernelReport& report) {
    FillCheck check;
    check.Fail("report " + report.typeName + ": " + report.message);
    return check;
  }
  FillCheck check = CheckTriangles(input, mesh, vertices.size());
  if (host::Allocations().liveBlocks != blocksBefore) check.Fail("host memory leaked");
  if (host::Allocations().errors.size() != errorsBefore) check.Fail("allocator errors");
  return check;
}

}  // namespace outlinemesh::fill_checks
