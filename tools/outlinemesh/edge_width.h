// Visible edge quads for viewers that draw the edge mesh as it is.
//
// The edge mesh's quads have zero area: all four corners of an edge's quad
// sit on the edge's ends, and a shader widens them on the screen from each
// corner's role and other end. For a viewer without such a shader the tool
// can widen them itself.
#pragma once

#include "tools/outlinemesh/mesh_pipeline.h"

namespace outlinemesh::cli {

// Moves the corners of every edge quad W/2 to either side of its edge,
// along the edge's unit normal worked out from each corner's position and
// its other end: corners 0 and 1 (at the edge's start and end) to the left
// of the edge's direction, corners 2 and 3 to the right, corner 3 moved to
// the edge's end, so that the four make a rectangle of width `width` centred
// on the edge. The edge mesh's triangles become the rectangle's two
// triangles per edge. Roles, other ends, the outline vertices and the fill
// stay as they are; an edge of zero length keeps its quad as it was.
void WidenEdgeQuads(MeshResult& mesh, double width);

}  // namespace outlinemesh::cli
