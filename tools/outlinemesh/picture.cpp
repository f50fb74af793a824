/*
 * Turns a mesh into layers of pixel-space triangles. One bounding box over the outlines and the
 * mesh vertices fixes a single scale for both axes, and each point goes through the same mapping
 * before it is drawn. Fill triangles are taken as they are; edges and outline segments become thin
 * bands.
 */
#include "tools/outlinemesh/picture.h"

#include <algorithm>
#include <cmath>

namespace outlinemesh::cli {
namespace {

constexpr double kMargin = 16.0;         // pixels around the drawing
constexpr double kEdgeQuadWidth = 3.5;   // pixels across an edge quad
constexpr double kOutlineWidth = 1.0;    // pixels across an outline stroke

// Two triangles covering the segment p-q widened to `width`.
void AddBand(std::vector<PictureTriangle>& out, Vec2 p, Vec2 q, double width) {
  const double dx = q.x - p.x, dy = q.y - p.y;
  const double length = std::hypot(dx, dy);
  // Without a length there is no direction to widen across, and the division below would give NaN.
  if (length == 0) return;
  // Half the width along the segment's normal: p (0, 0), q (10, 0) and width 2 give (0, 1), so the
  // band spans y from -1 to 1.
  const float nx = static_cast<float>(-dy / length * width / 2), ny = static_cast<float>(dx / length * width / 2);
  const Vec2 a{p.x + nx, p.y + ny}, b{q.x + nx, q.y + ny}, c{q.x - nx, q.y - ny}, d{p.x - nx, p.y - ny};
  out.push_back({{a, b, c}});
  out.push_back({{a, c, d}});
}

}  // namespace

Picture MakePicture(const MeshResult& mesh, int size) {
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (const Vec3& p : mesh.outlines.positions) {
    minX = std::min<double>(minX, p.x), maxX = std::max<double>(maxX, p.x);
    minY = std::min<double>(minY, p.y), maxY = std::max<double>(maxY, p.y);
  }
  for (const EdgeMeshVertex& v : mesh.vertices) {
    minX = std::min<double>(minX, v.position.x), maxX = std::max<double>(maxX, v.position.x);
    minY = std::min<double>(minY, v.position.y), maxY = std::max<double>(maxY, v.position.y);
  }
  // With no points the box is still inverted, infinity to -infinity; collapsing it to the origin
  // keeps the spans finite.
  if (!(minX <= maxX)) minX = maxX = minY = maxY = 0;
  const double spanX = std::max(maxX - minX, 1e-9), spanY = std::max(maxY - minY, 1e-9);
  // The longer side fills `size` less both margins: spans 2 and 1 with size 1024 give scale 496
  // and a picture of 1024 by 528.
  const double scale = (size - 2 * kMargin) / std::max(spanX, spanY);
  Picture picture;
  picture.width = std::max(1, static_cast<int>(std::ceil(spanX * scale + 2 * kMargin)));
  picture.height = std::max(1, static_cast<int>(std::ceil(spanY * scale + 2 * kMargin)));
  // Measuring down from maxY flips the y axis, so the highest point lands on the top margin.
  auto pixel = [&](float x, float y) {
    return Vec2{static_cast<float>(kMargin + (x - minX) * scale), static_cast<float>(kMargin + (maxY - y) * scale)};
  };

  PictureLayer fill{"interior fill", {120, 175, 240, 255}, {40, 90, 170, 255}, 0.6, {}};
  for (size_t i = 0; i + 2 < mesh.fillIndices.size(); i += 3) {
    PictureTriangle triangle;
    for (int c = 0; c < 3; ++c) {
      const Vec3 p = mesh.vertices[mesh.fillIndices[i + c]].position;
      triangle.corners[c] = pixel(p.x, p.y);
    }
    fill.triangles.push_back(triangle);
  }
  // Corner 0 of a quad sits at the edge's start, corner 1 at its end.
  PictureLayer quads{"edge quads", {255, 140, 25, 200}, {0, 0, 0, 0}, 0.0, {}};
  for (uint32_t corner : mesh.quadCorners) {
    const Vec3 from = mesh.vertices[corner].position, to = mesh.vertices[corner + 1].position;
    AddBand(quads.triangles, pixel(from.x, from.y), pixel(to.x, to.y), kEdgeQuadWidth);
  }
  PictureLayer outlines{"outlines", {25, 25, 35, 255}, {0, 0, 0, 0}, 0.0, {}};
  for (const OutlineEdge& edge : mesh.outlines.edges) {
    const Vec3 from = mesh.outlines.positions[edge.from], to = mesh.outlines.positions[edge.to];
    AddBand(outlines.triangles, pixel(from.x, from.y), pixel(to.x, to.y), kOutlineWidth);
  }
  // Later layers cover earlier ones, so the outlines end up on top.
  picture.layers = {std::move(fill), std::move(quads), std::move(outlines)};
  return picture;
}

}  // namespace outlinemesh::cli
