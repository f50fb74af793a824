// Converts an Outline to the flat arrays the kernels take: float positions
// (x, y, z with z = 0), edges as (from, to) vertex pairs, the first edge of
// each shape and whether each shape is closed.
//
// Numbering: contours are laid out one after another. A closed contour with
// n points starting at vertex v0 gets vertices v0 .. v0+n-1 and the n edges
// (v0+i, v0+(i+1)%n), so while every contour is closed, edge i starts at
// vertex i across the whole outline, which the interior fill relies on. An
// open contour with n points gets only n-1 edges; after the first open
// contour edge and vertex numbers no longer line up.
//
// Cleaning, done on the float values the kernels will see: consecutive
// duplicate points are dropped (for a closed contour the last point equal to
// the first too), then a closed contour with fewer than 3 points left, or an
// open one with fewer than 2, is dropped. `sourceContour` tells which
// contour of the Outline each remaining shape came from.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/types.h"
#include "outline_input/outline.h"

namespace outline_input {

struct FlatOutline {
  std::vector<float> positions;       // x, y, z per vertex
  std::vector<int32_t> edges;         // from, to per edge
  std::vector<int32_t> shapeStarts;   // index of each shape's first edge
  std::vector<uint8_t> shapeClosed;   // 1 when the shape is a closed loop
  std::vector<int32_t> sourceContour; // contour index in the Outline per shape

  std::size_t VertexCount() const { return positions.size() / 3; }
  std::size_t EdgeCount() const { return edges.size() / 2; }
};

FlatOutline ToFlatOutline(const Outline& outline);

// The flat arrays as the kernels' records: each vertex's x and y (its z is
// always 0), and each edge's (from, to) in order.
std::vector<outlinemesh::Vec2> FlatPoints(const FlatOutline& flat);
std::vector<outlinemesh::OutlineEdge> FlatEdges(const FlatOutline& flat);

}  // namespace outline_input
