#include "tools/outlinemesh/mesh_pipeline.h"

#include <exception>
#include <optional>

#include "tools/outlinemesh/input_loading.h"

namespace outlinemesh::cli {
namespace {

// The triangle kernel writes 16-bit index values, so the edge mesh is made in
// parts of at most 65536 vertices, each part's indices shifted by its place.
constexpr int64_t kMaxPartVertices = 65536;
// A shape longer than this is cut into pieces; 5 vertices per edge plus one
// stays within a part.
constexpr int32_t kMaxPieceEdges = 13000;

// The clipper's result has no closed flags: the closed loops come first, the
// open chains after them, each chain with a trailing (0, 0) edge entry.
host::Outlines AfterClipping(host::Outlines clipped, size_t openShapes) {
  const auto ranges = ShapeRanges(clipped.shapeStarts, clipped.edges.size());
  const size_t closedShapes = ranges.size() - std::min(ranges.size(), openShapes);
  host::Outlines result;
  result.positions = std::move(clipped.positions);
  for (size_t s = 0; s < ranges.size(); ++s) {
    const bool closed = s < closedShapes;
    const int32_t end = closed ? ranges[s].end : ranges[s].end - 1;
    if (end <= ranges[s].first) continue;
    result.shapeStarts.push_back(static_cast<int32_t>(result.edges.size()));
    result.shapeClosed.push_back(closed ? 1 : 0);
    result.edges.insert(result.edges.end(), clipped.edges.begin() + ranges[s].first, clipped.edges.begin() + end);
  }
  return result;
}

void CheckEdgeIndices(const host::Outlines& outlines) {
  const auto n = static_cast<int32_t>(outlines.positions.size());
  for (size_t k = 0; k < outlines.edges.size(); ++k) {
    const OutlineEdge edge = outlines.edges[k];
    if (edge.from < 0 || edge.from >= n || edge.to < 0 || edge.to >= n) {
      throw MeshError("edge " + std::to_string(k) + " names a vertex outside 0.." + std::to_string(n - 1));
    }
  }
}

struct Piece {
  int32_t first, end;  // edge range within one shape
};

// The edge mesh of the pieces of one part, appended to the result.
void EmitPart(const host::Library& library, const host::Outlines& outlines, const std::vector<Piece>& pieces,
              const std::vector<int32_t>& lastEdgeFrom, std::vector<int32_t>& localOf, MeshResult& result,
              KernelTimes& times) {
  std::vector<Vec3> positions;
  std::vector<OutlineEdge> edges;
  std::vector<int32_t> starts;
  std::vector<int32_t> globalOf;
  auto local = [&](int32_t v) {
    if (localOf[v] < 0) {
      localOf[v] = static_cast<int32_t>(positions.size());
      positions.push_back(outlines.positions[v]);
      globalOf.push_back(v);
    }
    return localOf[v];
  };
  for (const Piece& piece : pieces) {
    starts.push_back(static_cast<int32_t>(edges.size()));
    for (int32_t k = piece.first; k < piece.end; ++k) {
      const int32_t from = local(outlines.edges[k].from);
      edges.push_back(OutlineEdge{from, local(outlines.edges[k].to)});
    }
  }
  // A long shape is cut into pieces, and the vertex at a cut ends the piece
  // before it without starting an edge there: it gets the other end that
  // the whole outline gives it (the end of the last edge it starts).
  std::vector<bool> startsEdge(positions.size(), false);
  for (const OutlineEdge& edge : edges) startsEdge[edge.from] = true;
  std::vector<std::optional<Vec2>> otherEnds(positions.size());
  for (size_t v = 0; v < positions.size(); ++v) {
    const int32_t k = lastEdgeFrom[globalOf[v]];
    if (!startsEdge[v] && k >= 0) {
      const Vec3 end = outlines.positions[outlines.edges[k].to];
      otherEnds[v] = Vec2{end.x, end.y};
    }
  }
  for (int32_t v : globalOf) localOf[v] = -1;

  EdgeMeshPart part = EmitEdgeMesh(library, positions, edges, starts, otherEnds, times);
  const auto base = static_cast<uint32_t>(result.vertices.size());
  result.vertices.insert(result.vertices.end(), part.vertices.begin(), part.vertices.end());
  for (int32_t index : part.indices) result.edgeIndices.push_back(base + static_cast<uint32_t>(index));
  for (size_t k = 0; k < edges.size(); ++k) {
    result.quadCorners.push_back(base + static_cast<uint32_t>(positions.size() + 4 * k));
  }
}

void EmitEdgeMeshInParts(const host::Library& library, const host::Outlines& outlines, MeshResult& result,
                         KernelTimes& times) {
  std::vector<int32_t> lastEdgeFrom(outlines.positions.size(), -1);
  for (size_t k = 0; k < outlines.edges.size(); ++k) lastEdgeFrom[outlines.edges[k].from] = static_cast<int32_t>(k);
  std::vector<int32_t> localOf(outlines.positions.size(), -1);

  std::vector<Piece> pieces;
  int64_t partVertices = 0;
  for (const ShapeRange& shape : ShapeRanges(outlines.shapeStarts, outlines.edges.size())) {
    for (int32_t first = shape.first; first < shape.end; first += kMaxPieceEdges) {
      const Piece piece{first, std::min(shape.end, first + kMaxPieceEdges)};
      const int64_t cost = 5 * int64_t{piece.end - piece.first} + 1;
      if (partVertices + cost > kMaxPartVertices && !pieces.empty()) {
        EmitPart(library, outlines, pieces, lastEdgeFrom, localOf, result, times);
        pieces.clear();
        partVertices = 0;
      }
      pieces.push_back(piece);
      partVertices += cost;
    }
  }
  if (!pieces.empty()) EmitPart(library, outlines, pieces, lastEdgeFrom, localOf, result, times);
}

std::string DescribeGroup(size_t g, size_t groupCount, const FillGroup& group, const std::vector<int32_t>& shapeOf) {
  std::string text = "group " + std::to_string(g + 1) + " of " + std::to_string(groupCount) + " (shape " +
                     std::to_string(shapeOf[group.rings[0]]);
  if (group.rings.size() == 2) text += " with 1 shape inside";
  if (group.rings.size() > 2) text += " with " + std::to_string(group.rings.size() - 1) + " shapes inside";
  return text + ")";
}

struct GroupFill {
  std::vector<EdgeMeshVertex> vertices;
  std::vector<int32_t> indices;  // into `vertices`
  std::optional<std::string> error;
};

GroupFill FillGroupInterior(const host::Library& library, const std::vector<Ring>& rings, const FillGroup& group,
                            int64_t bytes, MemoryGate* gate, KernelTimes& times) {
  // The fill reads one point per edge start and takes edge i to start at
  // point i: the group's rings are laid out one after another that way.
  std::vector<Vec2> points;
  std::vector<int32_t> sizes;
  for (int32_t ring : group.rings) {
    points.insert(points.end(), rings[ring].begin(), rings[ring].end());
    sizes.push_back(static_cast<int32_t>(rings[ring].size()));
  }
  const std::vector<EdgeMeshVertex> vertices = host::OutlineVertices(points);
  const std::vector<OutlineEdge> edges = host::LoopEdges(sizes);
  GateHold hold(gate, bytes);
  host::InteriorMesh mesh = FillInterior(library, vertices, edges, times);
  // The kernel hands back the input vertices followed by its own, and its
  // indices shifted past the input vertices: keep only the fill's part.
  GroupFill fill;
  const auto inputCount = static_cast<int32_t>(vertices.size());
  fill.vertices.assign(mesh.vertices.begin() + inputCount, mesh.vertices.end());
  const auto first = mesh.indices.begin() + mesh.interiorIndexStart;
  for (auto it = first; it != first + mesh.interiorIndexCount; ++it) {
    const int32_t index = *it - inputCount;
    if (index < 0 || index >= static_cast<int32_t>(fill.vertices.size())) {
      throw MeshError("BuildInteriorMesh returned index " + std::to_string(*it) + " outside its vertices");
    }
    fill.indices.push_back(index);
  }
  return fill;
}

void FillInGroups(const host::Library& library, const host::Outlines& outlines, const MeshOptions& options,
                  MeshResult& result, KernelTimes& times) {
  std::vector<Ring> rings;
  std::vector<int32_t> shapeOf;
  const auto ranges = ShapeRanges(outlines.shapeStarts, outlines.edges.size());
  for (size_t s = 0; s < ranges.size(); ++s) {
    if (!outlines.shapeClosed[s]) continue;
    Ring ring;
    for (int32_t k = ranges[s].first; k < ranges[s].end; ++k) {
      const Vec3 p = outlines.positions[outlines.edges[k].from];
      ring.push_back(Vec2{p.x, p.y});
    }
    if (ring.size() < 3) continue;
    rings.push_back(std::move(ring));
    shapeOf.push_back(static_cast<int32_t>(s));
  }
  const std::vector<FillGroup> groups = SplitIntoFillGroups(rings);
  result.groupCount = groups.size();

  // Every group is checked before any is filled, so that an input beyond the
  // limits fails at once and names its first offending group.
  std::vector<int64_t> bytes(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    const FillEstimate estimate = EstimateFill(rings, groups[g]);
    if (std::string problem = CheckFillLimits(estimate, options.limits); !problem.empty()) {
      throw MeshError(DescribeGroup(g, groups.size(), groups[g], shapeOf) + " " + problem);
    }
    bytes[g] = estimate.bytes;
  }

  std::vector<GroupFill> fills(groups.size());
  ParallelFor(groups.size(), options.threads, [&](size_t g) {
    try {
      fills[g] = FillGroupInterior(library, rings, groups[g], bytes[g], options.gate, times);
    } catch (const std::exception& error) {
      fills[g].error = error.what();
    }
  });
  for (size_t g = 0; g < groups.size(); ++g) {
    if (fills[g].error) throw MeshError(DescribeGroup(g, groups.size(), groups[g], shapeOf) + ": " + *fills[g].error);
    if (fills[g].indices.empty()) {
      result.warnings.push_back(DescribeGroup(g, groups.size(), groups[g], shapeOf) + ": the fill made no triangles");
    }
    const auto base = static_cast<uint32_t>(result.vertices.size());
    result.vertices.insert(result.vertices.end(), fills[g].vertices.begin(), fills[g].vertices.end());
    for (int32_t index : fills[g].indices) result.fillIndices.push_back(base + static_cast<uint32_t>(index));
  }
}

}  // namespace

std::vector<ShapeRange> ShapeRanges(const std::vector<int32_t>& shapeStarts, size_t edgeCount) {
  std::vector<ShapeRange> ranges;
  for (size_t s = 0; s < shapeStarts.size() && shapeStarts[s] >= 0; ++s) {
    const bool hasNext = s + 1 < shapeStarts.size() && shapeStarts[s + 1] >= 0;
    const int32_t end = hasNext ? shapeStarts[s + 1] : static_cast<int32_t>(edgeCount);
    ranges.push_back(ShapeRange{shapeStarts[s], std::max(shapeStarts[s], end)});
  }
  return ranges;
}

MeshResult MeshOutlines(const host::Library& library, host::Outlines input, const MeshOptions& options,
                        KernelTimes& times) {
  CheckEdgeIndices(input);
  MeshResult result;
  if (options.clip) {
    const size_t shapes = ShapeRanges(input.shapeStarts, input.edges.size()).size();
    size_t openShapes = 0;
    for (size_t s = 0; s < shapes; ++s) openShapes += input.shapeClosed[s] ? 0 : 1;
    result.outlines = AfterClipping(ClipAndOffset(library, input, options.offsetDistance, times), openShapes);
    CheckEdgeIndices(result.outlines);
  } else {
    result.outlines = std::move(input);
  }
  const host::Outlines& outlines = result.outlines;
  result.shapeCount = ShapeRanges(outlines.shapeStarts, outlines.edges.size()).size();
  for (size_t s = 0; s < result.shapeCount; ++s) result.closedShapeCount += outlines.shapeClosed[s] ? 1 : 0;
  if (result.shapeCount == 0) throw MeshError("no outlines to mesh");

  if (options.edges) EmitEdgeMeshInParts(library, outlines, result, times);
  if (options.fill) FillInGroups(library, outlines, options, result, times);
  return result;
}

MeshResult MeshOutline(const host::Library& library, const outline_input::Outline& outline,
                       const std::string& source, const MeshOptions& options, KernelTimes& times) {
  return MeshOutlines(library, ToKernelOutlines(outline, source), options, times);
}

}  // namespace outlinemesh::cli
