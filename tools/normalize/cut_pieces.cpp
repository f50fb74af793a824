#include "normalize/cut_pieces.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <polyclipping/clipper.hpp>

namespace outline_normalize {
namespace {

namespace cl = ClipperLib;

// How many grid lines beside the median a cut looks at for one free of points.
constexpr int32_t kLineSearch = 64;

// Grid lines along which pieces were cut: x = const (vertical) and y = const.
struct CutLines {
  std::map<int32_t, std::vector<int32_t>> vertical;    // x -> the y of every piece point on it
  std::map<int32_t, std::vector<int32_t>> horizontal;  // y -> the x of every piece point on it
};

size_t PointCount(const Piece& piece) {
  size_t count = 0;
  for (const GridRing& ring : piece) count += ring.size();
  return count;
}

// The part of `piece` inside the box [x0, x1] x [y0, y1].
Piece ClipToBox(const Piece& piece, cl::cInt x0, cl::cInt y0, cl::cInt x1, cl::cInt y1) {
  cl::Paths subject;
  for (const GridRing& ring : piece) {
    cl::Path path;
    path.reserve(ring.size());
    for (GridPoint p : ring) path.emplace_back(p.x, p.y);
    subject.push_back(std::move(path));
  }
  const cl::Path box{cl::IntPoint(x0, y0), cl::IntPoint(x1, y0), cl::IntPoint(x1, y1), cl::IntPoint(x0, y1)};
  cl::Clipper clipper;
  clipper.AddPaths(subject, cl::ptSubject, true);
  clipper.AddPath(box, cl::ptClip, true);
  cl::Paths result;
  clipper.Execute(cl::ctIntersection, result, cl::pftEvenOdd, cl::pftNonZero);
  Piece out;
  for (const cl::Path& path : result) {
    GridRing ring;
    ring.reserve(path.size());
    for (const cl::IntPoint& p : path) ring.push_back(GridPoint{static_cast<int32_t>(p.X), static_cast<int32_t>(p.Y)});
    out.push_back(std::move(ring));
  }
  ResolveTouchingVertices(out);
  // The pieces share the group's grid, so what the corner cuts leave is
  // resolved on it, by chords of any size.
  ChordTouchingPoints(out, INFINITY);
  return out;
}

void Halve(const Piece& piece, const std::function<bool(const Piece&)>& fits, std::vector<Piece>& pieces,
           CutLines& cuts) {
  if (piece.empty()) return;
  if (fits(piece)) {
    pieces.push_back(piece);
    return;
  }
  int32_t minX = piece[0][0].x, maxX = minX, minY = piece[0][0].y, maxY = minY;
  std::vector<int32_t> along;
  const bool vertical = [&] {
    for (const GridRing& ring : piece) {
      for (GridPoint p : ring) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
      }
    }
    return int64_t{maxX} - minX >= int64_t{maxY} - minY;
  }();
  const int32_t low = vertical ? minX : minY, high = vertical ? maxX : maxY;
  if (int64_t{high} - low < 2) {
    pieces.push_back(piece);
    return;
  }
  along.reserve(PointCount(piece));
  for (const GridRing& ring : piece) {
    for (GridPoint p : ring) along.push_back(vertical ? p.x : p.y);
  }
  // At the median, or the nearest grid line beside it that no point lies
  // on: then the cut only crosses edges, and no piece touches itself where a
  // ring's vertex met the cut line.
  std::sort(along.begin(), along.end());
  const int32_t median = std::clamp(along[along.size() / 2], low + 1, high - 1);
  auto taken = [&](int32_t line) { return std::binary_search(along.begin(), along.end(), line); };
  int32_t at = median;
  for (int32_t away = 1; taken(at) && away < kLineSearch; ++away) {
    if (median + away < high && !taken(median + away)) {
      at = median + away;
    } else if (median - away > low && !taken(median - away)) {
      at = median - away;
    }
  }
  (vertical ? cuts.vertical : cuts.horizontal)[at];

  const cl::cInt x0 = cl::cInt{minX} - 1, y0 = cl::cInt{minY} - 1, x1 = cl::cInt{maxX} + 1, y1 = cl::cInt{maxY} + 1;
  const Piece first = vertical ? ClipToBox(piece, x0, y0, at, y1) : ClipToBox(piece, x0, y0, x1, at);
  const Piece second = vertical ? ClipToBox(piece, at, y0, x1, y1) : ClipToBox(piece, x0, at, x1, y1);
  const size_t count = PointCount(piece);
  for (const Piece* half : {&first, &second}) {
    if (PointCount(*half) >= count) {
      pieces.push_back(*half);
    } else {
      Halve(*half, fits, pieces, cuts);
    }
  }
}

// Inserts into every edge that runs along a cut line the points of any
// piece that lie on that line strictly between the edge's ends, in the
// edge's direction.
void InsertCutPoints(std::vector<Piece>& pieces, CutLines& cuts) {
  for (const Piece& piece : pieces) {
    for (const GridRing& ring : piece) {
      for (GridPoint p : ring) {
        if (auto it = cuts.vertical.find(p.x); it != cuts.vertical.end()) it->second.push_back(p.y);
        if (auto it = cuts.horizontal.find(p.y); it != cuts.horizontal.end()) it->second.push_back(p.x);
      }
    }
  }
  for (auto* lines : {&cuts.vertical, &cuts.horizontal}) {
    for (auto& [at, points] : *lines) {
      std::sort(points.begin(), points.end());
      points.erase(std::unique(points.begin(), points.end()), points.end());
    }
  }
  // The points of `line` strictly between a and b, appended from a towards b.
  auto between = [](const std::vector<int32_t>& line, int32_t a, int32_t b, auto emit) {
    if (a < b) {
      for (auto it = std::upper_bound(line.begin(), line.end(), a); it != line.end() && *it < b; ++it) emit(*it);
    } else {
      auto it = std::lower_bound(line.begin(), line.end(), a);
      while (it != line.begin() && *(it - 1) > b) emit(*--it);
    }
  };
  for (Piece& piece : pieces) {
    for (GridRing& ring : piece) {
      GridRing out;
      out.reserve(ring.size());
      for (size_t i = 0; i < ring.size(); ++i) {
        const GridPoint a = ring[i], b = ring[(i + 1) % ring.size()];
        out.push_back(a);
        if (a.x == b.x) {
          if (auto it = cuts.vertical.find(a.x); it != cuts.vertical.end()) {
            between(it->second, a.y, b.y, [&](int32_t y) { out.push_back(GridPoint{a.x, y}); });
          }
        } else if (a.y == b.y) {
          if (auto it = cuts.horizontal.find(a.y); it != cuts.horizontal.end()) {
            between(it->second, a.x, b.x, [&](int32_t x) { out.push_back(GridPoint{x, a.y}); });
          }
        }
      }
      ring = std::move(out);
    }
  }
}

}  // namespace

std::vector<Piece> CutIntoPieces(const std::vector<GridRing>& rings, const std::function<bool(const Piece&)>& fits) {
  std::vector<Piece> pieces;
  if (fits(rings)) {
    pieces.push_back(rings);
    return pieces;
  }
  CutLines cuts;
  Halve(rings, fits, pieces, cuts);
  InsertCutPoints(pieces, cuts);
  return pieces;
}

}  // namespace outline_normalize
