/*
 * Wraps each kernel call the pipeline makes so that its duration is added to a shared KernelTimes
 * and a library report becomes a StepFailure carrying the kernel's name. The edge mesh takes two
 * stages: EmitEdgeMesh computes other ends and triangle indices and keeps the inputs in the part,
 * and WriteEdgeMeshVertices later reads that same part to fill memory the caller has sized from
 * it. Pool threads share one KernelTimes, whose mutex guards the map.
 */
#include "tools/outlinemesh/kernel_steps.h"

#include <type_traits>

#include "host/edge_mesh_kernels.h"

namespace outlinemesh::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Runs one kernel call, adds its time and turns a report into StepFailure.
template <typename Body>
auto Timed(const char* kernel, KernelTimes& times, Body body) {
  const auto start = Clock::now();
  try {
    // A void result cannot be held in a variable while the clock is read, hence the two branches.
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      times.Add(kernel, std::chrono::duration<double>(Clock::now() - start).count());
    } else {
      auto result = body();
      times.Add(kernel, std::chrono::duration<double>(Clock::now() - start).count());
      return result;
    }
  } catch (const host::KernelReport& report) {
    // A call that throws adds no time or count; exceptions other than KernelReport pass through
    // unchanged.
    throw StepFailure(kernel, report.typeName, report.message);
  }
}

}  // namespace

StepFailure::StepFailure(const std::string& kernel, const std::string& typeName, const std::string& message)
    : std::runtime_error(kernel + " reported " + typeName + ": " + message), kernel(kernel) {}

void KernelTimes::Add(const std::string& kernel, double seconds) {
  std::lock_guard lock(mutex_);
  Entry& entry = entries_[kernel];
  entry.calls += 1;
  entry.seconds += seconds;
}

void KernelTimes::Merge(const KernelTimes& other) {
  // Snapshot releases the other object's mutex before this one is locked, so the two are never
  // held together and merging an object into itself cannot deadlock.
  for (const auto& [kernel, entry] : other.Snapshot()) {
    std::lock_guard lock(mutex_);
    entries_[kernel].calls += entry.calls;
    entries_[kernel].seconds += entry.seconds;
  }
}

// Returning the time just read lets the next lap start exactly where this one ended. A repeated
// step name gets a second entry, not a sum.
Clock::time_point StepTimes::Lap(const std::string& step, Clock::time_point since) {
  const Clock::time_point now = Clock::now();
  seconds.emplace_back(step, std::chrono::duration<double>(now - since).count());
  return now;
}

std::map<std::string, KernelTimes::Entry> KernelTimes::Snapshot() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

EdgeMeshPart EmitEdgeMesh(const host::Library& library, std::vector<Vec3> positions, std::vector<OutlineEdge> edges,
                          const std::vector<int32_t>& shapeStarts,
                          const std::vector<std::optional<Vec2>>& outlineOtherEnds, KernelTimes& times) {
  EdgeMeshPart part;
  // A closed square has 4 vertices and 4 edges, giving 4 + 4 * 4 = 20 other ends and 36 indices.
  part.otherEnds = Timed("EmitEdgeMeshOtherEnds", times, [&] {
    return host::EmitEdgeMeshOtherEnds(library, positions, edges);
  });
  // The kernel writes the outline entries only of vertices that start an
  // edge; the caller may know better for the others.
  for (size_t v = 0; v < outlineOtherEnds.size(); ++v) {
    if (outlineOtherEnds[v]) part.otherEnds[v] = *outlineOtherEnds[v];
  }
  part.indices = Timed("EmitEdgeMeshTriangles", times, [&] {
    return host::EmitEdgeMeshTriangles(library, positions, edges, shapeStarts);
  });
  // Moved only now, because both kernels above read these arrays.
  part.positions = std::move(positions);
  part.edges = std::move(edges);
  return part;
}

void WriteEdgeMeshVertices(const host::Library& library, const EdgeMeshPart& part, EdgeMeshVertex* vertices,
                           KernelTimes& times) {
  Timed("EmitEdgeMeshVertices", times, [&] {
    host::EmitEdgeMeshVerticesInto(library, part.positions, part.edges, part.otherEnds, vertices);
  });
}

host::Outlines ClipAndOffset(const host::Library& library, const host::Outlines& outlines, float distance,
                             KernelTimes& times) {
  return Timed("ClipAndOffsetOutlines", times, [&] {
    return host::ClipAndOffsetOutlines(library, outlines.positions, outlines.edges, outlines.shapeStarts,
                                       outlines.shapeClosed, distance);
  });
}

host::InteriorMesh FillInterior(const host::Library& library, const std::vector<EdgeMeshVertex>& vertices,
                                const std::vector<OutlineEdge>& edges, KernelTimes& times) {
  return Timed("BuildInteriorMesh", times,
               [&] { return host::BuildInteriorMesh(library, vertices, {}, edges); });
}

}  // namespace outlinemesh::cli
