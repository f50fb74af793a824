// The kernel calls the pipeline makes, each timed. A report from the library
// comes out as StepFailure naming the kernel, so the tool can print one line.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "frame/types.h"
#include "host/clipping_kernels.h"
#include "host/interior_mesh_kernel.h"
#include "host/library.h"

namespace outlinemesh::cli {

// A kernel ended with a report.
struct StepFailure : std::runtime_error {
  StepFailure(const std::string& kernel, const std::string& typeName, const std::string& message);
  std::string kernel;
};

// Time spent per kernel, summed over calls; safe to add to from several threads.
class KernelTimes {
 public:
  struct Entry {
    int64_t calls = 0;
    double seconds = 0.0;
  };
  void Add(const std::string& kernel, double seconds);
  void Merge(const KernelTimes& other);
  std::map<std::string, Entry> Snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

// Wall time of the tool's steps (read, the pipeline's normalize, plan, edge
// mesh and fill, merge and place, then write) in the order they ran, for
// --stats.
struct StepTimes {
  std::vector<std::pair<std::string, double>> seconds;
  // Adds the time since `since` to `step` and answers now.
  std::chrono::steady_clock::time_point Lap(const std::string& step, std::chrono::steady_clock::time_point since);
};

// The edge mesh of one set of outlines with fewer than 65536 mesh vertices
// (the triangle kernel writes 16-bit index values). Its other ends and
// triangles are made first; its vertices, the largest output, are written
// later by WriteEdgeMeshVertices straight to where they go, from the inputs
// kept here.
struct EdgeMeshPart {
  std::vector<Vec3> positions;  // N outline vertices
  std::vector<OutlineEdge> edges;
  std::vector<Vec2> otherEnds;   // N outline vertices, then 4 corners per edge
  std::vector<int32_t> indices;  // 9 per edge
  size_t VertexCount() const { return otherEnds.size(); }
};

// The other end and triangle kernels in order. `outlineOtherEnds` (one per
// outline vertex, or empty) replaces the other end of the outline vertices
// that have a value there, for vertices the kernel cannot know about (see
// EmitPart).
EdgeMeshPart EmitEdgeMesh(const host::Library& library, std::vector<Vec3> positions, std::vector<OutlineEdge> edges,
                          const std::vector<int32_t>& shapeStarts,
                          const std::vector<std::optional<Vec2>>& outlineOtherEnds, KernelTimes& times);

// The part's N + 4E vertices written to `vertices` by the vertex kernel,
// which writes every one of them (the memory need not be initialised).
void WriteEdgeMeshVertices(const host::Library& library, const EdgeMeshPart& part, EdgeMeshVertex* vertices,
                           KernelTimes& times);

host::Outlines ClipAndOffset(const host::Library& library, const host::Outlines& outlines, float distance,
                             KernelTimes& times);

host::InteriorMesh FillInterior(const host::Library& library, const std::vector<EdgeMeshVertex>& vertices,
                                const std::vector<OutlineEdge>& edges, KernelTimes& times);

}  // namespace outlinemesh::cli
