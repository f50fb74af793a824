// The substitute host's polygon clipper and offsetter on Clipper 6.4.2. The
// parameter tables and the call contract are in engine_clipper.h.
#include "host/engine_clipper.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace outlinemesh::host {
namespace {

namespace cl = ClipperLib;

// Result arrays handed out and not yet released (two per non-empty answer).
std::atomic<int64_t> liveResultArrays{0};

// Grid coordinates and offset displacements each stay within a quarter of
// Clipper's exact range, so that a coordinate plus any displacement the
// offsetter makes still converts to int64 without overflow.
constexpr double kGridLimit = static_cast<double>(cl::hiRange) / 4.0;

struct InputPath {
  cl::Path points;
  ClipperPathParams params;
};

using ClosedTest = bool (*)(ClipperPathParams params);

bool ToGrid(float value, double scale, cl::cInt& out) {
  const double scaled = static_cast<double>(value) * scale;
  if (!std::isfinite(scaled) || std::fabs(scaled) > kGridLimit) return false;
  out = static_cast<cl::cInt>(std::llround(scaled));
  return true;
}

bool ValidScale(double scale) { return std::isfinite(scale) && scale > 0.0; }

// Reads the input path set onto the grid. Points past the sum of the sizes
// are not read; a closed path loses the copies of its first point at its end.
// Answers nothing when the set cannot be read safely.
std::optional<std::vector<InputPath>> ReadPathSet(const Vec2f* points, int32_t pointCount, const int32_t* sizes,
                                                  const ClipperPathParams* params, int32_t pathCount,
                                                  double scale, ClosedTest isClosed) {
  if (pointCount < 0 || pathCount < 0) return std::nullopt;
  if (pathCount > 0 && (sizes == nullptr || params == nullptr)) return std::nullopt;
  int64_t used = 0;
  for (int32_t k = 0; k < pathCount; ++k) {
    if (sizes[k] < 0) return std::nullopt;
    used += sizes[k];
  }
  if (used > pointCount || (used > 0 && points == nullptr)) return std::nullopt;

  std::vector<InputPath> paths;
  paths.reserve(static_cast<size_t>(pathCount));
  const Vec2f* next = points;
  for (int32_t k = 0; k < pathCount; ++k) {
    InputPath path{{}, params[k]};
    path.points.resize(static_cast<size_t>(sizes[k]));
    for (int32_t i = 0; i < sizes[k]; ++i) {
      if (!ToGrid(next[i].x, scale, path.points[i].X) || !ToGrid(next[i].y, scale, path.points[i].Y)) {
        return std::nullopt;
      }
    }
    next += sizes[k];
    if (isClosed(path.params)) {
      while (path.points.size() > 1 && path.points.back() == path.points.front()) path.points.pop_back();
    }
    paths.push_back(std::move(path));
  }
  return paths;
}

// The answer in the form the caller receives it: float points, path sizes
// and the bounds of the points.
struct Answer {
  std::vector<Vec2f> points;
  std::vector<int32_t> sizes;
};

bool SamePoint(Vec2f a, Vec2f b) { return a.x == b.x && a.y == b.y; }

// Appends one result path back in input units. Distinct grid points can meet
// again in float32, so repeats are removed after the conversion; a path too
// short to be a polygon (or a polyline) is left out.
void AppendPath(Answer& answer, const cl::Path& path, double scale, bool closed) {
  const size_t start = answer.points.size();
  for (const cl::IntPoint& p : path) {
    const Vec2f point{static_cast<float>(static_cast<double>(p.X) / scale),
                      static_cast<float>(static_cast<double>(p.Y) / scale)};
    if (answer.points.size() > start && SamePoint(answer.points.back(), point)) continue;
    answer.points.push_back(point);
  }
  if (closed) {
    while (answer.points.size() > start + 1 && SamePoint(answer.points.back(), answer.points[start])) {
      answer.points.pop_back();
    }
  }
  const size_t count = answer.points.size() - start;
  if (count < (closed ? 3u : 2u)) {
    answer.points.resize(start);
    return;
  }
  answer.sizes.push_back(static_cast<int32_t>(count));
}

void ClearOutCells(void** outPoints, int32_t* outPointCount, void** outPathSizes, int32_t* outPathCount) {
  *outPoints = nullptr;
  *outPointCount = 0;
  *outPathSizes = nullptr;
  *outPathCount = 0;
}

// Copies the answer into arrays for the caller; an empty answer hands out
// nothing. Only the final hand-over touches the out cells, so an allocation
// failure leaves the empty answer in place.
void HandOver(const Answer& answer, void** outPoints, int32_t* outPointCount, void** outPathSizes,
              int32_t* outPathCount) {
  constexpr size_t kMaxCount = static_cast<size_t>(std::numeric_limits<int32_t>::max());
  if (answer.points.empty() || answer.points.size() > kMaxCount) return;
  auto points = std::make_unique<Vec2f[]>(answer.points.size());
  auto sizes = std::make_unique<int32_t[]>(answer.sizes.size());
  std::copy(answer.points.begin(), answer.points.end(), points.get());
  std::copy(answer.sizes.begin(), answer.sizes.end(), sizes.get());
  *outPointCount = static_cast<int32_t>(answer.points.size());
  *outPathCount = static_cast<int32_t>(answer.sizes.size());
  *outPoints = points.release();
  *outPathSizes = sizes.release();
  liveResultArrays.fetch_add(2, std::memory_order_relaxed);
}

void WriteBounds(const Answer& answer, void* record16) {
  if (record16 == nullptr) return;
  float bounds[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (!answer.points.empty()) {
    bounds[0] = bounds[2] = answer.points[0].x;
    bounds[1] = bounds[3] = answer.points[0].y;
    for (const Vec2f& p : answer.points) {
      bounds[0] = std::min(bounds[0], p.x);
      bounds[1] = std::min(bounds[1], p.y);
      bounds[2] = std::max(bounds[2], p.x);
      bounds[3] = std::max(bounds[3], p.y);
    }
  }
  static_assert(sizeof(bounds) == 16);
  std::memcpy(record16, bounds, sizeof(bounds));
}

void Release(void* points, void* pathSizes) {
  if (points != nullptr) {
    delete[] static_cast<Vec2f*>(points);
    liveResultArrays.fetch_sub(1, std::memory_order_relaxed);
  }
  if (pathSizes != nullptr) {
    delete[] static_cast<int32_t*>(pathSizes);
    liveResultArrays.fetch_sub(1, std::memory_order_relaxed);
  }
}

std::optional<cl::ClipType> ClipOperation(int32_t value) {
  switch (value) {
    case 0: return cl::ctUnion;
    case 1: return cl::ctIntersection;
    case 2: return cl::ctDifference;
    case 3: return cl::ctXor;
    default: return std::nullopt;
  }
}

std::optional<cl::PolyFillType> FillRule(int32_t value) {
  switch (value) {
    case 0: return cl::pftEvenOdd;
    case 1: return cl::pftNonZero;
    case 2: return cl::pftPositive;
    case 3: return cl::pftNegative;
    default: return std::nullopt;
  }
}

std::optional<cl::JoinType> OffsetJoin(int32_t value) {
  switch (value) {
    case 0: return cl::jtMiter;
    case 1: return cl::jtRound;
    case 2: return cl::jtSquare;
    default: return std::nullopt;
  }
}

std::optional<cl::EndType> OffsetEnd(int32_t value) {
  switch (value) {
    case 0: return cl::etClosedPolygon;
    case 1: return cl::etClosedLine;
    case 2: return cl::etOpenButt;
    case 3: return cl::etOpenSquare;
    case 4: return cl::etOpenRound;
    default: return std::nullopt;
  }
}

bool ClipperPathClosed(ClipperPathParams params) { return params.b == 1; }
bool OffsetPathClosed(ClipperPathParams params) { return params.b == 0 || params.b == 1; }

// The clipper proper; answers nothing for input outside the tables.
std::optional<Answer> Clip(const Vec2f* pathPoints, int32_t pointCount, const int32_t* pathSizes,
                           const ClipperPathParams* pathParams, int32_t pathCount,
                           const ClipperSettings* settings, double scale, bool strictlySimple) {
  if (settings == nullptr || !ValidScale(scale)) return std::nullopt;
  const auto operation = ClipOperation(settings->v[0]);
  const auto subjectFill = FillRule(settings->v[1]);
  const auto clipFill = FillRule(settings->v[2]);
  if (!operation || !subjectFill || !clipFill || (settings->v[3] != 0 && settings->v[3] != 1)) {
    return std::nullopt;
  }
  const auto paths =
      ReadPathSet(pathPoints, pointCount, pathSizes, pathParams, pathCount, scale, ClipperPathClosed);
  if (!paths) return std::nullopt;

  int options = 0;
  if (strictlySimple) options |= cl::ioStrictlySimple;
  if (settings->v[3] == 1) options |= cl::ioPreserveCollinear;
  cl::Clipper clipper(options);
  bool anyOpen = false;
  for (const InputPath& path : *paths) {
    if ((path.params.a != 0 && path.params.a != 1) || (path.params.b != 0 && path.params.b != 1)) {
      return std::nullopt;
    }
    const bool role = path.params.a == 1;
    const bool closed = path.params.b == 1;
    if (!closed && role) return std::nullopt;  // Clipper clips open subjects only
    anyOpen = anyOpen || !closed;
    // Paths with too few distinct points are refused by Clipper and take no part.
    clipper.AddPath(path.points, role ? cl::ptClip : cl::ptSubject, closed);
  }

  cl::Paths closedResult;
  cl::Paths openResult;
  if (anyOpen) {
    cl::PolyTree tree;
    clipper.Execute(*operation, tree, *subjectFill, *clipFill);
    cl::ClosedPathsFromPolyTree(tree, closedResult);
    cl::OpenPathsFromPolyTree(tree, openResult);
  } else {
    clipper.Execute(*operation, closedResult, *subjectFill, *clipFill);
  }
  Answer answer;
  for (const cl::Path& path : closedResult) AppendPath(answer, path, scale, true);
  for (const cl::Path& path : openResult) AppendPath(answer, path, scale, false);
  return answer;
}

std::optional<Answer> Offset(const Vec2f* pathPoints, int32_t pointCount, const int32_t* pathSizes,
                             const ClipperPathParams* pathParams, int32_t pathCount, double distance,
                             double miterLimit, double arcTolerance, double scale, bool strictlySimple) {
  if (!ValidScale(scale) || !std::isfinite(distance) || !std::isfinite(miterLimit) ||
      !std::isfinite(arcTolerance)) {
    return std::nullopt;
  }
  // No corner moves further than max(miter limit, 2) times the distance.
  const double delta = distance * scale;
  if (!(std::fabs(delta) * std::max(miterLimit, 2.0) <= kGridLimit)) return std::nullopt;
  const auto paths =
      ReadPathSet(pathPoints, pointCount, pathSizes, pathParams, pathCount, scale, OffsetPathClosed);
  if (!paths) return std::nullopt;

  cl::ClipperOffset offsetter(miterLimit, arcTolerance);
  for (const InputPath& path : *paths) {
    const auto join = OffsetJoin(path.params.a);
    const auto end = OffsetEnd(path.params.b);
    if (!join || !end) return std::nullopt;
    offsetter.AddPath(path.points, *join, *end);
  }
  cl::Paths result;
  offsetter.Execute(result, delta);
  if (strictlySimple && !result.empty()) {
    cl::Clipper clipper(cl::ioStrictlySimple);
    clipper.AddPaths(result, cl::ptSubject, true);
    clipper.Execute(cl::ctUnion, result, cl::pftNonZero, cl::pftNonZero);
  }
  Answer answer;
  for (const cl::Path& path : result) AppendPath(answer, path, scale, true);
  return answer;
}

}  // namespace

void ClipperExecute(void** outPoints, int32_t* outPointCount, void** outPathSizes, int32_t* outPathCount,
                    const Vec2f* pathPoints, int32_t pointCount, const int32_t* pathSizes,
                    const ClipperPathParams* pathParams, int32_t pathCount, const ClipperSettings* settings,
                    float scale, bool flag, void* record16) {
  ClearOutCells(outPoints, outPointCount, outPathSizes, outPathCount);
  Answer answer;
  // Nothing may leave a host function into the library's frames: any failure
  // (unusable input, a Clipper range error, memory) is an empty answer.
  try {
    if (auto clipped = Clip(pathPoints, pointCount, pathSizes, pathParams, pathCount, settings,
                            static_cast<double>(scale), flag)) {
      answer = std::move(*clipped);
      HandOver(answer, outPoints, outPointCount, outPathSizes, outPathCount);
    }
  } catch (...) {
    answer = Answer{};
  }
  if (*outPoints == nullptr) answer = Answer{};
  WriteBounds(answer, record16);
}

void ClipperCleanup(void* points, void* pathSizes) { Release(points, pathSizes); }

void ClipperOffsetExecute(void** outPoints, int32_t* outPointCount, void** outPathSizes, int32_t* outPathCount,
                          const Vec2f* pathPoints, int32_t pointCount, const int32_t* pathSizes,
                          const ClipperPathParams* pathParams, int32_t pathCount, double distance,
                          double miterLimit, double arcTolerance, double fourth, double scale, bool flag) {
  (void)fourth;  // reserved
  ClearOutCells(outPoints, outPointCount, outPathSizes, outPathCount);
  try {
    if (auto offset = Offset(pathPoints, pointCount, pathSizes, pathParams, pathCount, distance, miterLimit,
                             arcTolerance, scale, flag)) {
      HandOver(*offset, outPoints, outPointCount, outPathSizes, outPathCount);
    }
  } catch (...) {
    // Same as for the clipper: the empty answer stands.
  }
}

void ClipperOffsetCleanup(void* points, void* pathSizes) { Release(points, pathSizes); }

int64_t LiveClipperResults() { return liveResultArrays.load(std::memory_order_relaxed); }

}  // namespace outlinemesh::host
