// The meshing pipeline: outlines -> optional merge and offset -> edge mesh
// -> interior fill, group by group, all through the kernel library.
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
  int threads = 1;              // fill groups run on this many threads
  MemoryGate* gate = nullptr;   // shared by every fill call of the process
};

// A fault in the outlines or a kernel report; the text names the group or the
// kernel but not the file, which the caller adds.
struct MeshError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct MeshResult {
  host::Outlines outlines;  // what was meshed: after the offset, with closed flags
  std::vector<EdgeMeshVertex> vertices;
  std::vector<uint32_t> edgeIndices;  // edge mesh triangles, into `vertices`
  std::vector<uint32_t> fillIndices;  // interior fill triangles, into `vertices`
  std::vector<uint32_t> quadCorners;  // vertex of corner 0 of each edge's quad
  size_t shapeCount = 0;
  size_t closedShapeCount = 0;
  size_t groupCount = 0;
  std::vector<std::string> warnings;
  // Groups that could not be filled, each named with the reason; the rest of
  // the mesh is still there.
  std::vector<std::string> failedGroups;
};

MeshResult MeshOutlines(const host::Library& library, host::Outlines input, const MeshOptions& options,
                        KernelTimes& times);

// The whole pipeline from an outline as a reader gives it: what every front
// end (the tool, the Python package) calls. `source` names the input in
// messages.
MeshResult MeshOutline(const host::Library& library, const outline_input::Outline& outline,
                       const std::string& source, const MeshOptions& options, KernelTimes& times);

// Edge index ranges of each shape by the kernels' shape rule.
struct ShapeRange {
  int32_t first = 0;
  int32_t end = 0;
};
std::vector<ShapeRange> ShapeRanges(const std::vector<int32_t>& shapeStarts, size_t edgeCount);

}  // namespace outlinemesh::cli
