/*
 * Narrows each contour to float, cleans it there and appends what is left to shared arrays, which
 * the two helpers repack as records. Contours go in one after another, so the array sizes before
 * an append give the new shape's first vertex and first edge.
 */
#include "outline_input/flat_outline.h"

#include <limits>
#include <stdexcept>

namespace outline_input {
namespace {

struct FloatPoint {
  float x, y;
  bool operator==(const FloatPoint&) const = default;
};

}  // namespace

FlatOutline ToFlatOutline(const Outline& outline) {
  FlatOutline flat;
  std::vector<FloatPoint> points;
  for (std::size_t k = 0; k < outline.contours.size(); ++k) {
    const Contour& contour = outline.contours[k];
    points.clear();
    for (Point p : contour.points) {
      const FloatPoint q{static_cast<float>(p.x), static_cast<float>(p.y)};
      // Compared after narrowing, since doubles that differ can share a float: 1.0 and 1.00000001
      // both become 1.0f.
      if (points.empty() || !(points.back() == q)) points.push_back(q);
    }
    if (contour.closed)
      while (points.size() > 1 && points.back() == points.front()) points.pop_back();
    // Decided before anything is appended, so a dropped contour leaves no trace except a gap in
    // sourceContour.
    if (points.size() < (contour.closed ? 3u : 2u)) continue;

    const std::size_t first = flat.VertexCount();
    const std::size_t edgeCount = contour.closed ? points.size() : points.size() - 1;
    // Summed as size_t before the pushes, so no int32_t cast below can overflow.
    if (first + points.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()) ||
        flat.EdgeCount() + edgeCount > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
      throw std::length_error("outline has too many points for 32-bit indices");
    flat.shapeStarts.push_back(static_cast<int32_t>(flat.EdgeCount()));
    flat.shapeClosed.push_back(contour.closed ? 1 : 0);
    flat.sourceContour.push_back(static_cast<int32_t>(k));
    for (const FloatPoint& q : points) {
      flat.positions.push_back(q.x);
      flat.positions.push_back(q.y);
      flat.positions.push_back(0.0f);
    }
    const auto v0 = static_cast<int32_t>(first);
    const auto n = static_cast<int32_t>(points.size());
    for (int32_t i = 0; i < static_cast<int32_t>(edgeCount); ++i) {
      flat.edges.push_back(v0 + i);
      // The modulo only matters for the closing edge: n = 3 at v0 = 5 gives (5,6), (6,7), (7,5).
      flat.edges.push_back(v0 + (i + 1) % n);
    }
  }
  return flat;
}

std::vector<outlinemesh::Vec2> FlatPoints(const FlatOutline& flat) {
  std::vector<outlinemesh::Vec2> points(flat.VertexCount());
  for (std::size_t v = 0; v < points.size(); ++v) points[v] = {flat.positions[3 * v], flat.positions[3 * v + 1]};
  return points;
}

std::vector<outlinemesh::OutlineEdge> FlatEdges(const FlatOutline& flat) {
  std::vector<outlinemesh::OutlineEdge> edges(flat.EdgeCount());
  for (std::size_t k = 0; k < edges.size(); ++k) edges[k] = {flat.edges[2 * k], flat.edges[2 * k + 1]};
  return edges;
}

}  // namespace outline_input
