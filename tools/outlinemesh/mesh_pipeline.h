// The meshing pipeline: a reader's outline -> normalization (unions by fill
// rule, fill groups on float32-exact local grids) -> optional merge and
// offset -> edge mesh -> interior fill, group by group and, for groups too
// large for one fill call, piece by piece, all through the kernel library.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/types.h"
#include "host/clipping_kernels.h"
#include "host/library.h"
#include "outline_input/outline.h"
#include "tools/outlinemesh/kernel_steps.h"
#include "tools/outlinemesh/outline_groups.h"
#include "tools/outlinemesh/work_pool.h"

namespace outlinemesh::cli {

struct MeshOptions {
  bool clip = false;            // merge and offset first
  float offsetDistance = 0.0f;  // with clip; 0 only merges
  bool edges = true;
  bool fill = true;
  FillLimits limits;
  int threads = 1;              // the unions, edge mesh parts and fill groups run on this many threads
  MemoryGate* gate = nullptr;   // shared by every fill call of the process
};

// A fault in the outlines or a kernel report; the text names the group or the
// kernel but not the file, which the caller adds.
struct MeshError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The vertices [first, first + count) of a mesh were made by the kernels
// around an origin kept in double (a fill group's own origin, so that float
// holds its points exactly): the point a vertex stands for is origin + its
// local position.
struct VertexBlock {
  uint32_t first = 0;
  uint32_t count = 0;
  double originX = 0.0;
  double originY = 0.0;
};

struct MeshResult {
  // What was meshed: the normalized outlines (after the offset), with closed
  // flags.
  host::Outlines outlines;
  // Positions and other ends in the input's frame, each moved back from its
  // block's origin in double and rounded to float once.
  // The large arrays are made at their full length first and then written
  // part by part on several threads, so they grow unwritten.
  UnfilledVector<EdgeMeshVertex> vertices;
  UnfilledVector<uint32_t> edgeIndices;  // edge mesh triangles, into `vertices`
  UnfilledVector<uint32_t> fillIndices;  // interior fill triangles, into `vertices`
  UnfilledVector<uint32_t> quadCorners;  // vertex of corner 0 of each edge's quad
  std::vector<VertexBlock> blocks;       // cover `vertices` in order
  UnfilledVector<Vec2> localPositions;   // per vertex, as the kernels made it, relative to its block's origin
  size_t shapeCount = 0;
  size_t closedShapeCount = 0;
  size_t groupCount = 0;
  std::vector<std::string> warnings;
  // Groups that could not be filled, each named with the reason; the rest of
  // the mesh is still there.
  std::vector<std::string> failedGroups;
  StepTimes steps;  // wall time of normalize, edge mesh, fill, place
};

// The whole pipeline from an outline as a reader gives it: what every front
// end (the tool, the Python package) calls. `source` names the input in
// messages.
MeshResult MeshOutline(const host::Library& library, const outline_input::Outline& outline,
                       const std::string& source, const MeshOptions& options, KernelTimes& times);

// Every vertex's position in the input's frame, in double: its block's
// origin plus its local position (more precise than `vertices` far from 0).
struct WorldPoint {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};
std::vector<WorldPoint> WorldPositions(const MeshResult& mesh);

// Edge index ranges of each shape by the kernels' shape rule.
struct ShapeRange {
  int32_t first = 0;
  int32_t end = 0;
};
std::vector<ShapeRange> ShapeRanges(const std::vector<int32_t>& shapeStarts, size_t edgeCount);

}  // namespace outlinemesh::cli
