#include "tools/outlinemesh/edge_width.h"

#include <cmath>

namespace outlinemesh::cli {

void WidenEdgeQuads(MeshResult& mesh, double width) {
  UnfilledVector<uint32_t> indices;
  indices.reserve(6 * mesh.quadCorners.size());
  for (const uint32_t first : mesh.quadCorners) {
    EdgeMeshVertex* corner = &mesh.vertices[first];
    // Corner 0 sits at the edge's start with the end as its other end; the
    // edge's direction is from the one to the other, in double.
    const double ax = corner[0].position.x, ay = corner[0].position.y;
    const double dx = double{corner[0].otherEnd.x} - ax, dy = double{corner[0].otherEnd.y} - ay;
    const double length = std::hypot(dx, dy);
    if (!(length > 0) || !std::isfinite(length)) continue;
    const double bx = corner[1].position.x, by = corner[1].position.y;  // corner 1 sits at the end
    const double nx = -dy / length * width / 2, ny = dx / length * width / 2;  // left of the direction
    auto place = [](EdgeMeshVertex& v, double x, double y) {
      v.position.x = static_cast<float>(x);
      v.position.y = static_cast<float>(y);
    };
    place(corner[0], ax + nx, ay + ny);
    place(corner[1], bx + nx, by + ny);
    place(corner[2], ax - nx, ay - ny);
    place(corner[3], bx - nx, by - ny);
    // Counter-clockwise for a direction along +x: 0 (start, left), 2 (start,
    // right), 3 (end, right), 1 (end, left).
    for (uint32_t c : {0u, 2u, 3u, 0u, 3u, 1u}) indices.push_back(first + c);
  }
  mesh.edgeIndices = std::move(indices);
}

}  // namespace outlinemesh::cli
