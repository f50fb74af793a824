// A picture of a mesh for a person to check at a glance: the fill triangles,
// the edge quads and the outlines in distinct colours, drawn as SVG or PNG.
//
// Everything is mapped to pixel coordinates (y down) first, and every mark
// is a triangle: a fill triangle as it is, an edge quad widened across its
// edge (the quad's corners sit on the edge's ends; a renderer widens it with
// the role and other end), an outline segment as a thin quad.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/outlinemesh/mesh_pipeline.h"

namespace outlinemesh::cli {

struct Rgba {
  uint8_t r, g, b, a;
};

struct PictureTriangle {
  std::array<Vec2, 3> corners;  // pixels
};

struct PictureLayer {
  std::string name;
  Rgba fill;
  Rgba stroke;          // triangle borders, alpha 0 for none
  double strokeWidth;   // pixels
  std::vector<PictureTriangle> triangles;
};

struct Picture {
  int width = 0;
  int height = 0;
  Rgba background{255, 255, 255, 255};
  std::vector<PictureLayer> layers;  // drawn in order
};

// The largest side is `size` pixels.
Picture MakePicture(const MeshResult& mesh, int size);

std::string SvgPicture(const Picture& picture);
// Throws std::runtime_error when libpng fails.
std::string PngPicture(const Picture& picture);

}  // namespace outlinemesh::cli
