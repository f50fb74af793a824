#include "tools/outlinemesh/mesh_pipeline.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <climits>
#include <cmath>
#include <exception>
#include <optional>
#include <unordered_map>

#include "normalize/cut_pieces.h"
#include "normalize/normalize.h"

namespace outlinemesh::cli {
namespace {

// The triangle kernel writes 16-bit index values, so the edge mesh is made in
// parts of at most 65536 vertices, each part's indices shifted by its place.
constexpr int64_t kMaxPartVertices = 65536;
// A shape longer than this is cut into pieces; 5 vertices per edge plus one
// stays within a part.
constexpr int32_t kMaxPieceEdges = 13000;
// A group whose fill covers an area that differs from its outline's by more
// than this fraction is named in a warning.
constexpr double kAreaTolerance = 1e-6;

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

struct PartMesh {
  EdgeMeshPart mesh;  // the part's outline vertices, then 4 corners per edge
  size_t outlineVertices = 0;
};

// The edge mesh of the pieces of one part: one call of the kernels on the
// vertices the pieces use, numbered in the order the pieces reach them.
PartMesh EmitPart(const host::Library& library, const host::Outlines& outlines, const std::vector<Piece>& pieces,
                      const std::vector<int32_t>& lastEdgeFrom, KernelTimes& times) {
  // A part's edges name a range of the outline's vertices (a shape's
  // vertices lie together); the local numbers are kept for that range.
  int32_t low = INT32_MAX, high = -1;
  for (const Piece& piece : pieces) {
    for (int32_t k = piece.first; k < piece.end; ++k) {
      low = std::min({low, outlines.edges[k].from, outlines.edges[k].to});
      high = std::max({high, outlines.edges[k].from, outlines.edges[k].to});
    }
  }
  std::vector<int32_t> localOf(high >= low ? size_t(high - low) + 1 : 0, -1);
  std::vector<Vec3> positions;
  std::vector<OutlineEdge> edges;
  std::vector<int32_t> starts;
  std::vector<int32_t> globalOf;
  auto local = [&](int32_t v) {
    int32_t& slot = localOf[v - low];
    if (slot < 0) {
      slot = static_cast<int32_t>(positions.size());
      positions.push_back(outlines.positions[v]);
      globalOf.push_back(v);
    }
    return slot;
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
  const size_t outlineVertices = positions.size();
  return PartMesh{EmitEdgeMesh(library, std::move(positions), std::move(edges), starts, otherEnds, times),
                  outlineVertices};
}

// The edge mesh in parts of at most kMaxPartVertices vertices, each part an
// independent kernel call: planned first, then each part made by RunPart on
// any thread, then the first failure, if any, thrown by Finish.
struct EdgeMeshParts {
  std::vector<std::vector<Piece>> pieces;  // per part
  std::vector<PartMesh> meshes;
  std::vector<int32_t> lastEdgeFrom;  // per outline vertex, the last edge that starts there
  std::vector<std::exception_ptr> errors;

  // False when the part failed.
  bool RunPart(const host::Library& library, const host::Outlines& outlines, size_t p, KernelTimes& times) {
    try {
      meshes[p] = EmitPart(library, outlines, pieces[p], lastEdgeFrom, times);
      return true;
    } catch (...) {
      errors[p] = std::current_exception();
      return false;
    }
  }
  void Finish() const {
    for (const std::exception_ptr& error : errors) {
      if (error) std::rethrow_exception(error);
    }
  }
};

EdgeMeshParts PlanEdgeMeshParts(const host::Outlines& outlines) {
  EdgeMeshParts parts;
  parts.lastEdgeFrom.assign(outlines.positions.size(), -1);
  for (size_t k = 0; k < outlines.edges.size(); ++k)
    parts.lastEdgeFrom[outlines.edges[k].from] = static_cast<int32_t>(k);

  std::vector<std::vector<Piece>>& pieces = parts.pieces;
  pieces.emplace_back();
  int64_t partVertices = 0;
  for (const ShapeRange& shape : ShapeRanges(outlines.shapeStarts, outlines.edges.size())) {
    for (int32_t first = shape.first; first < shape.end; first += kMaxPieceEdges) {
      const Piece piece{first, std::min(shape.end, first + kMaxPieceEdges)};
      const int64_t cost = 5 * int64_t{piece.end - piece.first} + 1;
      if (partVertices + cost > kMaxPartVertices && !pieces.back().empty()) {
        pieces.emplace_back();
        partVertices = 0;
      }
      pieces.back().push_back(piece);
      partVertices += cost;
    }
  }
  if (pieces.back().empty()) pieces.pop_back();
  parts.meshes.resize(pieces.size());
  parts.errors.resize(pieces.size());
  return parts;
}

size_t VertexCount(const EdgeMeshParts& parts) {
  size_t count = 0;
  for (const PartMesh& part : parts.meshes) count += part.mesh.VertexCount();
  return count;
}

// Where each edge mesh part goes in the result: its first vertex, index and
// quad corner.
struct EdgePartPlace {
  size_t vertex, index, corner;
};

// Each part's place in the result, after what it holds, and room reserved
// for their indices and quad corners; once GrowResult has made the arrays
// that long, PlaceEdgePart writes a part to its place.
std::vector<EdgePartPlace> SizeEdgeMesh(const EdgeMeshParts& edgeParts, int threads, MeshResult& result) {
  const auto& parts = edgeParts.pieces;
  std::vector<EdgePartPlace> places(parts.size() + 1);
  places[0] = EdgePartPlace{result.vertices.size(), result.edgeIndices.size(), result.quadCorners.size()};
  for (size_t p = 0; p < parts.size(); ++p) {
    size_t edgeCount = 0;
    for (const Piece& piece : parts[p]) edgeCount += static_cast<size_t>(piece.end - piece.first);
    const EdgeMeshPart& mesh = edgeParts.meshes[p].mesh;
    places[p + 1] = EdgePartPlace{places[p].vertex + mesh.VertexCount(), places[p].index + mesh.indices.size(),
                                  places[p].corner + edgeCount};
  }
  ReserveBacked(result.edgeIndices, places.back().index, threads);
  ReserveBacked(result.quadCorners, places.back().corner, threads);
  return places;
}

// Part p written to its place: its vertices by the vertex kernel, each
// index shifted by its first vertex; the part is freed then, beside the
// others. A failure of the kernel is thrown through the place step's
// ParallelFor, which gives the lowest failing part's.
void PlaceEdgePart(const host::Library& library, EdgeMeshParts& edgeParts, const std::vector<EdgePartPlace>& places,
                   size_t p, MeshResult& result, KernelTimes& times) {
  EdgeMeshPart& mesh = edgeParts.meshes[p].mesh;
  const auto base = static_cast<uint32_t>(places[p].vertex);
  EdgeMeshVertex* vertices = result.vertices.data() + places[p].vertex;
  WriteEdgeMeshVertices(library, mesh, vertices, times);
  // The edge mesh is made in the input's frame: local is where it is.
  for (size_t v = 0; v < mesh.VertexCount(); ++v) {
    result.localPositions[places[p].vertex + v] = Vec2{vertices[v].position.x, vertices[v].position.y};
  }
  uint32_t* indices = result.edgeIndices.data() + places[p].index;
  for (size_t i = 0; i < mesh.indices.size(); ++i) indices[i] = base + static_cast<uint32_t>(mesh.indices[i]);
  // Corner 0 of edge k's quad: the 4 corners per edge follow the part's
  // outline vertices.
  uint32_t* corners = result.quadCorners.data() + places[p].corner;
  for (size_t k = 0; k < places[p + 1].corner - places[p].corner; ++k) {
    corners[k] = base + static_cast<uint32_t>(edgeParts.meshes[p].outlineVertices + 4 * k);
  }
  mesh = EdgeMeshPart{};
}

struct PieceFill {
  std::vector<EdgeMeshVertex> vertices;
  std::vector<int32_t> indices;  // into `vertices`
  std::optional<std::string> error;
};

std::vector<Vec2> PiecePoints(const outline_normalize::CleanGroup& group, const outline_normalize::Piece& piece,
                              std::vector<int32_t>* sizes) {
  std::vector<Vec2> points;
  for (const outline_normalize::GridRing& ring : piece) {
    const std::vector<Vec2> local = outline_normalize::LocalRing(group, ring);
    points.insert(points.end(), local.begin(), local.end());
    if (sizes) sizes->push_back(static_cast<int32_t>(ring.size()));
  }
  return points;
}

PieceFill FillPiece(const host::Library& library, const outline_normalize::CleanGroup& group,
                    const outline_normalize::Piece& piece, int64_t bytes, MemoryGate* gate, KernelTimes& times) {
  // The fill reads one point per edge start and takes edge i to start at
  // point i: the piece's rings are laid out one after another that way.
  std::vector<int32_t> sizes;
  const std::vector<EdgeMeshVertex> vertices = host::OutlineVertices(PiecePoints(group, piece, &sizes));
  const std::vector<OutlineEdge> edges = host::LoopEdges(sizes);
  GateHold hold(gate, bytes);
  host::InteriorMesh mesh = FillInterior(library, vertices, edges, times);
  // The kernel hands back the input vertices followed by its own, and its
  // indices shifted past the input vertices: keep only the fill's part.
  PieceFill fill;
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

// The cut's own points (where rings cross a cut line, and the points put
// into cut edges afterwards) add to a piece: pieces are cut to fit limits
// with this much room.
FillLimits WithRoomForCuts(FillLimits limits) {
  limits.maxPoints = limits.maxPoints * 4 / 5;
  limits.maxEdges = limits.maxEdges * 4 / 5;
  limits.maxSweepTriangles = limits.maxSweepTriangles * 4 / 5;
  limits.maxFanTriangles = limits.maxFanTriangles * 4 / 5;
  limits.maxBytes = limits.maxBytes * 3 / 5;
  return limits;
}

// How a group is filled: whole in one call, or in the pieces it is cut
// into; what each call needs; or why it cannot be filled.
struct GroupPlan {
  std::vector<outline_normalize::Piece> cuts;  // empty when the group is filled whole
  std::vector<int64_t> bytes;                  // per call
  std::string problem;

  size_t PieceCount() const { return std::max<size_t>(cuts.size(), 1); }
  const outline_normalize::Piece& PieceRings(const outline_normalize::CleanGroup& group, size_t p) const {
    return cuts.empty() ? group.rings : cuts[p];
  }
};

GroupPlan PlanGroup(const outline_normalize::CleanGroup& group, const FillLimits& limits) {
  auto estimate = [&](const outline_normalize::Piece& piece) {
    return EstimateFill(PiecePoints(group, piece, nullptr));
  };
  const FillLimits roomy = WithRoomForCuts(limits);
  GroupPlan plan;
  // A group within the limits is filled whole, with the estimate just made.
  const FillEstimate whole = estimate(group.rings);
  if (CheckFillLimits(whole, limits).empty()) {
    plan.bytes.push_back(whole.bytes);
    return plan;
  }
  plan.cuts = outline_normalize::CutIntoPieces(group.rings, [&](const outline_normalize::Piece& piece) {
    return CheckFillLimits(estimate(piece), roomy).empty();
  });
  for (const outline_normalize::Piece& piece : plan.cuts) {
    const FillEstimate needs = estimate(piece);
    if (std::string problem = CheckFillLimits(needs, limits); !problem.empty()) {
      plan.problem = (plan.cuts.size() > 1 ? "a piece of it " : "") + problem;
      break;
    }
    plan.bytes.push_back(needs.bytes);
  }
  return plan;
}

std::string Decimal(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// Twice the area the triangles cover, in double.
double TrianglesDoubleArea(const std::vector<Vec2>& points, const uint32_t* indices, size_t count) {
  double sum = 0.0;
  for (size_t i = 0; i + 2 < count; i += 3) {
    const Vec2 a = points[indices[i]], b = points[indices[i + 1]], c = points[indices[i + 2]];
    sum += std::abs((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x));
  }
  return sum;
}

// A group's piece meshes as one vertex block. The pieces meet along their
// cuts vertex to vertex, at the very same float positions (grid points), so
// each position becomes one vertex of the block. The vertices are moved
// back from the group's origin in double.
struct GroupMesh {
  std::vector<EdgeMeshVertex> vertices;
  std::vector<Vec2> localPositions;
  std::vector<uint32_t> indices;  // into `vertices`
  std::optional<std::string> warning;
};

GroupMesh MergeGroupMesh(const outline_normalize::CleanGroup& group, const std::vector<PieceFill>& fills) {
  GroupMesh mesh;
  std::unordered_map<uint64_t, uint32_t> vertexAt;
  for (const PieceFill& fill : fills) {
    std::vector<uint32_t> merged(fill.vertices.size());
    for (size_t v = 0; v < fill.vertices.size(); ++v) {
      const Vec3 p = fill.vertices[v].position;
      const uint64_t key = (uint64_t{std::bit_cast<uint32_t>(p.x)} << 32) | std::bit_cast<uint32_t>(p.y);
      const auto [it, added] = vertexAt.try_emplace(key, static_cast<uint32_t>(mesh.vertices.size()));
      if (added) {
        EdgeMeshVertex vertex = fill.vertices[v];
        vertex.position.x = static_cast<float>(group.originX + p.x);
        vertex.position.y = static_cast<float>(group.originY + p.y);
        mesh.vertices.push_back(vertex);
        mesh.localPositions.push_back(Vec2{p.x, p.y});
      }
      merged[v] = it->second;
    }
    for (int32_t index : fill.indices) mesh.indices.push_back(merged[index]);
  }
  const double filled = TrianglesDoubleArea(mesh.localPositions, mesh.indices.data(), mesh.indices.size()) / 2;
  if (std::abs(filled - group.area) > kAreaTolerance * std::abs(group.area)) {
    mesh.warning = group.name + ": the fill covers an area of " + Decimal(filled) + ", its outline " + Decimal(group.area);
  }
  return mesh;
}

// Each group's fill as one vertex block, or why it could not be filled.
struct GroupFills {
  std::vector<std::string> problems;  // per group; empty when it filled
  std::vector<GroupMesh> meshes;
};

size_t VertexCount(const GroupFills& fills) {
  size_t count = 0;
  for (const GroupMesh& mesh : fills.meshes) count += mesh.vertices.size();
  return count;
}

// The fill's kernel calls, one per piece of every group that can be filled:
// planned first, then each run by RunTask on any thread, then merged into
// one block per group by MergeFills.
struct FillTasks {
  struct Task {
    size_t group, piece;
  };
  std::vector<GroupPlan> plans;  // per group
  std::vector<Task> tasks;
  std::vector<size_t> firstTask;  // per group
  std::vector<PieceFill> fills;   // per task
  // The tasks from the largest call down, as they are best handed out: a
  // large call begun last would end the pool alone.
  std::vector<size_t> order;

  void RunTask(const host::Library& library, const outline_normalize::NormalizedOutline& clean, size_t t,
               MemoryGate* gate, KernelTimes& times) {
    const auto [g, p] = tasks[t];
    try {
      fills[t] = FillPiece(library, clean.groups[g], plans[g].PieceRings(clean.groups[g], p), plans[g].bytes[p], gate,
                           times);
    } catch (const std::exception& error) {
      fills[t].error = error.what();
    }
  }
};

FillTasks PlanFills(const outline_normalize::NormalizedOutline& clean, const MeshOptions& options) {
  const auto& groups = clean.groups;
  FillTasks work;
  work.plans.resize(groups.size());
  ParallelFor(groups.size(), options.threads,
              [&](size_t g) { work.plans[g] = PlanGroup(groups[g], options.limits); });
  work.firstTask.resize(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) {
    work.firstTask[g] = work.tasks.size();
    if (!work.plans[g].problem.empty()) continue;
    for (size_t p = 0; p < work.plans[g].PieceCount(); ++p) work.tasks.push_back(FillTasks::Task{g, p});
  }
  work.fills.resize(work.tasks.size());
  // By the bit length of each task's estimate, the longest first, and in
  // task order within one length: within a factor of two of largest first,
  // in two passes instead of a sort (which takes a millisecond on a map).
  constexpr int kLengths = 65;
  std::vector<int> slot(work.tasks.size());
  std::array<size_t, kLengths + 1> first{};
  for (size_t t = 0; t < slot.size(); ++t) {
    const int64_t bytes = work.plans[work.tasks[t].group].bytes[work.tasks[t].piece];
    slot[t] = kLengths - 1 - std::bit_width(static_cast<uint64_t>(std::max<int64_t>(bytes, 0)));
    ++first[slot[t] + 1];
  }
  for (int s = 0; s < kLengths; ++s) first[s + 1] += first[s];
  work.order.resize(slot.size());
  for (size_t t = 0; t < slot.size(); ++t) work.order[first[slot[t]]++] = t;
  return work;
}

// A group fills when all its pieces do; its pieces are merged into one
// block.
GroupFills MergeFills(const outline_normalize::NormalizedOutline& clean, FillTasks& work, int threads) {
  const auto& groups = clean.groups;
  std::vector<std::string> problems(groups.size());
  std::vector<GroupMesh> meshes(groups.size());
  std::vector<std::exception_ptr> errors(groups.size());
  ParallelFor(groups.size(), threads, [&](size_t g) {
    const GroupPlan& plan = work.plans[g];
    std::string& problem = problems[g];
    problem = plan.problem;
    const size_t first = work.firstTask[g];
    const size_t pieces = problem.empty() ? plan.PieceCount() : 0;
    for (size_t p = 0; p < pieces && problem.empty(); ++p) {
      if (work.fills[first + p].error) problem = *work.fills[first + p].error;
    }
    if (!problem.empty()) return;
    const std::vector<PieceFill> groupFills(std::make_move_iterator(work.fills.begin() + first),
                                            std::make_move_iterator(work.fills.begin() + first + pieces));
    try {
      meshes[g] = MergeGroupMesh(groups[g], groupFills);
    } catch (...) {
      errors[g] = std::current_exception();
    }
  });
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
  return GroupFills{std::move(problems), std::move(meshes)};
}

// Where each group's fill goes in the result: its first vertex and index.
struct GroupPlace {
  size_t vertex, index;
};

// The groups' blocks side by side from vertex `firstVertex`, in group
// order, a group that could not be filled named instead; and room reserved
// for their indices. Once GrowResult has made the arrays that long,
// CopyGroupFill copies a group to its place.
std::vector<GroupPlace> SizeFill(const outline_normalize::NormalizedOutline& clean, const GroupFills& fills,
                                 size_t firstVertex, int threads, MeshResult& result) {
  const auto& groups = clean.groups;
  result.groupCount = groups.size();
  std::vector<GroupPlace> places(groups.size() + 1);
  places[0] = GroupPlace{firstVertex, result.fillIndices.size()};
  for (size_t g = 0; g < groups.size(); ++g) {
    const GroupMesh& mesh = fills.meshes[g];
    places[g + 1] = GroupPlace{places[g].vertex + mesh.vertices.size(), places[g].index + mesh.indices.size()};
    if (!fills.problems[g].empty()) {
      result.failedGroups.push_back(groups[g].name + ": " + fills.problems[g]);
      continue;
    }
    result.blocks.push_back(VertexBlock{static_cast<uint32_t>(places[g].vertex),
                                        static_cast<uint32_t>(mesh.vertices.size()), groups[g].originX,
                                        groups[g].originY});
    if (mesh.warning) result.warnings.push_back(*mesh.warning);
  }
  ReserveBacked(result.fillIndices, places.back().index, threads);
  return places;
}

// The result's arrays made as long as the places need. Their new values
// are left unwritten (they grow without filling), for the copies to write
// each once.
struct ResultSizes {
  size_t vertices, edgeIndices, quadCorners, fillIndices;
};
void GrowResult(const ResultSizes& sizes, MeshResult& result) {
  result.vertices.resize(sizes.vertices);
  result.localPositions.resize(sizes.vertices);
  result.edgeIndices.resize(sizes.edgeIndices);
  result.quadCorners.resize(sizes.quadCorners);
  result.fillIndices.resize(sizes.fillIndices);
}

// Group g's fill copied to its place, each index shifted by its first
// vertex; the group's mesh is freed then, beside the others.
void CopyGroupFill(GroupFills& fills, const std::vector<GroupPlace>& places, size_t g, MeshResult& result) {
  GroupMesh& mesh = fills.meshes[g];
  std::copy(mesh.vertices.begin(), mesh.vertices.end(), result.vertices.begin() + places[g].vertex);
  std::copy(mesh.localPositions.begin(), mesh.localPositions.end(), result.localPositions.begin() + places[g].vertex);
  const auto first = static_cast<uint32_t>(places[g].vertex);
  uint32_t* indices = result.fillIndices.data() + places[g].index;
  for (size_t i = 0; i < mesh.indices.size(); ++i) indices[i] = first + mesh.indices[i];
  mesh = GroupMesh{};
}

// The normalized outlines in the frame of (originX, originY): every group's
// rings as closed shapes, then the lines as open ones. A ring has as many
// edges as points, so each group's first shape, vertex and edge are known
// before any is written, and the groups are written side by side.
host::Outlines OutlinesInFrame(const outline_normalize::NormalizedOutline& clean, double originX, double originY,
                               int threads) {
  const auto& groups = clean.groups;
  struct Place {
    size_t shape, vertex;
  };
  std::vector<Place> places(groups.size() + 1);
  for (size_t g = 0; g < groups.size(); ++g) {
    size_t points = 0;
    for (const outline_normalize::GridRing& ring : groups[g].rings) points += ring.size();
    places[g + 1] = Place{places[g].shape + groups[g].rings.size(), places[g].vertex + points};
  }
  // Room for the open lines too, which are appended after the rings.
  size_t linePoints = 0;
  for (const outline_normalize::CleanLine& line : clean.lines) linePoints += line.points.size();
  host::Outlines outlines;
  ReserveBacked(outlines.positions, places.back().vertex + linePoints, threads);
  ReserveBacked(outlines.edges, places.back().vertex + linePoints, threads);
  outlines.positions.resize(places.back().vertex);
  outlines.edges.resize(places.back().vertex);
  outlines.shapeStarts.resize(places.back().shape);
  outlines.shapeClosed.assign(places.back().shape, 1);
  auto at = [&](double x, double y) {
    return Vec3{static_cast<float>(x - originX), static_cast<float>(y - originY), 0.0f};
  };
  ParallelFor(groups.size(), threads, [&](size_t g) {
    const outline_normalize::CleanGroup& group = groups[g];
    size_t shape = places[g].shape;
    auto first = static_cast<int32_t>(places[g].vertex);
    for (const outline_normalize::GridRing& ring : group.rings) {
      outlines.shapeStarts[shape++] = first;
      const auto n = static_cast<int32_t>(ring.size());
      for (int32_t i = 0; i < n; ++i) {
        outlines.positions[first + i] = at(group.originX + ring[i].x * group.step, group.originY + ring[i].y * group.step);
        outlines.edges[first + i] = OutlineEdge{first + i, first + (i + 1) % n};
      }
      first += n;
    }
  });
  for (const outline_normalize::CleanLine& line : clean.lines) {
    const auto first = static_cast<int32_t>(outlines.positions.size());
    outlines.shapeStarts.push_back(static_cast<int32_t>(outlines.edges.size()));
    outlines.shapeClosed.push_back(0);
    for (outline_input::Point p : line.points) outlines.positions.push_back(at(p.x, p.y));
    for (int32_t i = 0; i + 1 < static_cast<int32_t>(line.points.size()); ++i) {
      outlines.edges.push_back(OutlineEdge{first + i, first + i + 1});
    }
  }
  return outlines;
}

// The middle of the box around every point of the normalized outlines.
std::pair<double, double> MiddleOf(const outline_normalize::NormalizedOutline& clean) {
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  auto extend = [&](double x, double y) {
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  };
  for (const outline_normalize::CleanGroup& group : clean.groups) {
    for (outline_normalize::GridPoint p : group.rings[0]) {
      extend(group.originX + p.x * group.step, group.originY + p.y * group.step);
    }
  }
  for (const outline_normalize::CleanLine& line : clean.lines) {
    for (outline_input::Point p : line.points) extend(p.x, p.y);
  }
  if (!(minX <= maxX)) return {0.0, 0.0};
  return {(minX + maxX) / 2, (minY + maxY) / 2};
}

// The merge and offset kernel's result as an outline again, for a second
// normalization: it is a union already, so even-odd reads it as meant.
outline_input::Outline FromClipped(const host::Outlines& clipped, double originX, double originY) {
  outline_input::Outline outline;
  outline.elements.push_back(outline_input::Element{"merged outlines", outline_input::FillRule::EvenOdd});
  const auto ranges = ShapeRanges(clipped.shapeStarts, clipped.edges.size());
  for (size_t s = 0; s < ranges.size(); ++s) {
    if (ranges[s].end <= ranges[s].first) continue;
    outline_input::Contour contour;
    contour.closed = clipped.shapeClosed[s] != 0;
    auto add = [&](int32_t v) {
      const Vec3 p = clipped.positions[v];
      contour.points.push_back(outline_input::Point{originX + p.x, originY + p.y});
    };
    for (int32_t k = ranges[s].first; k < ranges[s].end; ++k) add(clipped.edges[k].from);
    if (!contour.closed) add(clipped.edges[ranges[s].end - 1].to);
    outline.contours.push_back(std::move(contour));
  }
  return outline;
}

std::string ElementName(const outline_input::Outline& outline, int32_t element) {
  const bool named = element >= 0 && static_cast<size_t>(element) < outline.elements.size() &&
                     !outline.elements[element].name.empty();
  return named ? outline.elements[element].name : "outline";
}

outline_normalize::NormalizedOutline NormalizeOrFail(const outline_input::Outline& outline, int threads) {
  try {
    return outline_normalize::Normalize(
        outline, [threads](size_t count, const std::function<void(size_t)>& work) { ParallelFor(count, threads, work); });
  } catch (const std::invalid_argument& error) {
    throw MeshError(error.what());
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

std::vector<WorldPoint> WorldPositions(const MeshResult& mesh) {
  std::vector<WorldPoint> points(mesh.vertices.size());
  for (size_t v = 0; v < points.size(); ++v) {
    const Vec3 p = mesh.vertices[v].position;
    points[v] = WorldPoint{p.x, p.y, p.z};
  }
  for (const VertexBlock& block : mesh.blocks) {
    for (uint32_t v = block.first; v < block.first + block.count && v < points.size(); ++v) {
      points[v].x = block.originX + mesh.localPositions[v].x;
      points[v].y = block.originY + mesh.localPositions[v].y;
    }
  }
  return points;
}

MeshResult MeshOutline(const host::Library& library, const outline_input::Outline& outline,
                       const std::string& source, const MeshOptions& options, KernelTimes& times) {
  (void)source;  // messages name groups; the caller adds the file
  auto lap = std::chrono::steady_clock::now();
  outline_normalize::NormalizedOutline clean = NormalizeOrFail(outline, options.threads);
  MeshResult result;
  for (int32_t element : clean.emptyElements) {
    result.warnings.push_back(ElementName(outline, element) + ": covers no area by its fill rule");
  }
  if (options.clip) {
    const auto [originX, originY] = MiddleOf(clean);
    // The kernel merges in one float frame; its result is normalized again.
    host::Outlines flat = OutlinesInFrame(clean, originX, originY, options.threads);
    const size_t openShapes = clean.lines.size();
    host::Outlines clipped = AfterClipping(ClipAndOffset(library, flat, options.offsetDistance, times), openShapes);
    CheckEdgeIndices(clipped);
    clean = NormalizeOrFail(FromClipped(clipped, originX, originY), options.threads);
  }
  lap = result.steps.Lap("normalize", lap);
  // The edge mesh is made where the outlines are, as the writers give it:
  // its kernels decide nothing from coordinates, and an edge's missing other
  // end stays (0, 0).
  result.outlines = OutlinesInFrame(clean, 0.0, 0.0, options.threads);
  const host::Outlines& outlines = result.outlines;
  result.shapeCount = ShapeRanges(outlines.shapeStarts, outlines.edges.size()).size();
  for (size_t s = 0; s < result.shapeCount; ++s) result.closedShapeCount += outlines.shapeClosed[s] ? 1 : 0;
  if (result.shapeCount == 0) throw MeshError("no outlines to mesh");

  EdgeMeshParts edgeParts;
  FillTasks fillTasks;
  // The edge mesh plan, one pass over the edges, is made beside the fill
  // plan, which runs on the other threads.
  ParallelFor(2, options.threads, [&](size_t plan) {
    if (plan == 0 && options.edges) edgeParts = PlanEdgeMeshParts(outlines);
    if (plan == 1 && options.fill) fillTasks = PlanFills(clean, options);
  });
  lap = result.steps.Lap("plan", lap);
  // The edge mesh parts and the fill pieces are independent kernel calls,
  // run by one pool: the few large edge mesh parts first, then the fills
  // from the largest down, so that the many small ones even out the end. Once an edge mesh part has failed, the
  // whole mesh fails with it and the fills are not made.
  const size_t partCount = edgeParts.pieces.size();
  std::atomic<bool> edgeMeshFailed{false};
  ParallelFor(partCount + fillTasks.tasks.size(), options.threads, [&](size_t i) {
    if (i < partCount) {
      if (!edgeParts.RunPart(library, outlines, i, times)) edgeMeshFailed = true;
    } else if (!edgeMeshFailed) {
      fillTasks.RunTask(library, clean, fillTasks.order[i - partCount], options.gate, times);
    }
  });
  edgeParts.Finish();
  lap = result.steps.Lap("edge mesh and fill", lap);
  GroupFills fills;
  if (options.fill) fills = MergeFills(clean, fillTasks, options.threads);
  lap = result.steps.Lap("merge", lap);
  // Both are made before either is placed, so that the vertex arrays are
  // allocated once, at their full size.
  ReserveBacked(result.vertices, VertexCount(edgeParts) + VertexCount(fills), options.threads);
  ReserveBacked(result.localPositions, result.vertices.capacity(), options.threads);
  // Every part's and group's place is known before any is written: the edge
  // mesh parts' vertices are written there by their kernel, the groups'
  // fills copied, side by side, the large edge mesh parts first.
  std::vector<EdgePartPlace> edgePlaces;
  std::vector<GroupPlace> groupPlaces;
  ResultSizes sizes{result.vertices.size(), result.edgeIndices.size(), result.quadCorners.size(),
                    result.fillIndices.size()};
  if (options.edges) {
    edgePlaces = SizeEdgeMesh(edgeParts, options.threads, result);
    sizes.vertices = edgePlaces.back().vertex;
    sizes.edgeIndices = edgePlaces.back().index;
    sizes.quadCorners = edgePlaces.back().corner;
    result.blocks.push_back(VertexBlock{0, static_cast<uint32_t>(sizes.vertices), 0.0, 0.0});
  }
  if (options.fill) {
    groupPlaces = SizeFill(clean, fills, sizes.vertices, options.threads, result);
    sizes.vertices = groupPlaces.back().vertex;
    sizes.fillIndices = groupPlaces.back().index;
  }
  GrowResult(sizes, result);
  const size_t groupCount = options.fill ? clean.groups.size() : 0;
  ParallelFor(partCount + groupCount, options.threads, [&](size_t i) {
    if (i < partCount) {
      PlaceEdgePart(library, edgeParts, edgePlaces, i, result, times);
    } else {
      CopyGroupFill(fills, groupPlaces, i - partCount, result);
    }
  });
  FreeInParallel(fillTasks.plans, options.threads);
  FreeInParallel(clean.groups, options.threads);
  result.steps.Lap("place", lap);
  return result;
}

}  // namespace outlinemesh::cli
