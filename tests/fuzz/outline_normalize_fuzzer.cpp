// libFuzzer target of the normalization stage (tools/normalize): unions by
// fill rule, fill groups on their grids, touching vertices, cuts into pieces.
//
// Input bytes: byte 0 picks the fill rule (bit 0) and how far from the
// origin the outline lies (bits 1-3: 0, 1e3, 1e6, 1e9, ...), byte 1 the
// scale (a power of two from 2^-16 to 2^15); then pairs of little-endian
// int16 coordinates. An x of -32768 ends the contour (the y then says open
// when odd).
//
// Normalize must answer groups whose rings have at least 3 points within
// the float32-exact range, an outer ring of positive area first, and a
// covered area no larger than the input's box. Cutting a group into pieces
// of at most 16 points must keep its area (up to the rounding of the points
// where rings cross a cut). Edges may still cross: the clipper rounds the
// points where input edges cross to the grid, and on nearly collinear input
// edges that leaves crossings within a step or so, which a bounded number of
// snap roundings resolves in the cases known (the pipeline's area check
// names the groups where what is left spoils the fill).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "normalize/cut_pieces.h"
#include "normalize/normalize.h"

namespace {

using outline_normalize::GridPoint;
using outline_normalize::GridRing;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "outline_normalize_fuzzer: %s\n", what.c_str());
  std::abort();
}

void CheckRings(const std::vector<GridRing>& rings, const char* what) {
  for (const GridRing& ring : rings) {
    if (ring.size() < 3) Fail(std::string(what) + ": a ring of fewer than 3 points");
    for (GridPoint p : ring) {
      if (std::abs(p.x) >= (1 << 24) || std::abs(p.y) >= (1 << 24)) Fail(std::string(what) + ": a point beyond 2^24 steps");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 2 + 4 * 400) return 0;
  const auto rule = (data[0] & 1) ? outline_input::FillRule::NonZero : outline_input::FillRule::EvenOdd;
  const double offset = (data[0] >> 1 & 7) == 0 ? 0.0 : std::pow(10.0, 3 * ((data[0] >> 1) & 7));
  const double scale = std::ldexp(1.0, static_cast<int>(data[1] % 32) - 16);
  outline_input::Outline outline;
  outline.elements.push_back({"fuzz", rule});
  outline.contours.emplace_back();
  double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
  for (size_t at = 2; at + 4 <= size; at += 4) {
    const auto x = static_cast<int16_t>(data[at] | data[at + 1] << 8);
    const auto y = static_cast<int16_t>(data[at + 2] | data[at + 3] << 8);
    if (x == INT16_MIN) {
      outline.contours.back().closed = (y & 1) == 0;
      outline.contours.emplace_back();
      continue;
    }
    const double px = offset + x * scale, py = offset + y * scale;
    outline.contours.back().points.push_back({px, py});
    minX = std::min(minX, px), maxX = std::max(maxX, px), minY = std::min(minY, py), maxY = std::max(maxY, py);
  }

  const auto clean = outline_normalize::Normalize(outline);
  double covered = 0.0;
  for (const auto& group : clean.groups) {
    if (group.rings.empty() || outline_normalize::DoubleArea(group.rings[0]) <= 0) Fail("a group without its outer ring first");
    CheckRings(group.rings, "group");
    covered += group.area;
    double perimeterSteps = 0;
    for (const GridRing& ring : group.rings) {
      for (size_t i = 0; i < ring.size(); ++i) {
        const GridPoint a = ring[i], b = ring[(i + 1) % ring.size()];
        perimeterSteps += std::hypot(double(b.x) - a.x, double(b.y) - a.y);
      }
    }
    const auto pieces = outline_normalize::CutIntoPieces(group.rings, [](const outline_normalize::Piece& piece) {
      size_t points = 0;
      for (const GridRing& ring : piece) points += ring.size();
      return points <= 16;
    });
    double pieceArea = 0;
    for (const auto& piece : pieces) {
      CheckRings(piece, "piece");
      for (const GridRing& ring : piece) pieceArea += outline_normalize::DoubleArea(ring) / 2;
    }
    // Each crossing point moves by at most a step across its edge.
    const double groupSteps = group.area / (group.step * group.step);
    if (std::abs(pieceArea - groupSteps) > 1e-9 * groupSteps + 4 * perimeterSteps + 16) {
      Fail("the pieces cover " + std::to_string(pieceArea) + " steps, the group " + std::to_string(groupSteps));
    }
  }
  // The snap moves each point by at most half a step; the union never covers
  // more than the box around the input, grown by that.
  if (!clean.groups.empty()) {
    // The element's grid: a group whose touching points were resolved on a
    // finer grid has a smaller step.
    double step = 0;
    for (const auto& group : clean.groups) step = std::max(step, group.step);
    const double grown = (maxX - minX + 2 * step) * (maxY - minY + 2 * step);
    if (covered > grown * (1 + 1e-9)) Fail("the union covers more than the input's box");
  }
  return 0;
}
