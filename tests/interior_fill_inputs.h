// Seeded outline generators shared by the fill's property and differential
// tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "frame/types.h"

namespace outlinemesh::fill_inputs {

inline Vec2 At(double x, double y) { return Vec2{static_cast<float>(x), static_cast<float>(y)}; }

// A star-shaped polygon around (cx, cy): n angles in increasing order, each
// with its own radius in [rMin, rMax]. Simple by construction.
inline std::vector<Vec2> StarPolygon(std::mt19937& random, int n, double cx, double cy, double rMin, double rMax) {
  std::uniform_real_distribution<double> jitter(0.05, 0.95);
  std::uniform_real_distribution<double> radius(rMin, rMax);
  std::vector<Vec2> points;
  for (int i = 0; i < n; ++i) {
    const double angle = 2 * M_PI * (i + jitter(random)) / n;
    const double r = radius(random);
    points.push_back(At(cx + r * std::cos(angle), cy + r * std::sin(angle)));
  }
  return points;
}

// Orientation of (a, b, c) in double: exact for the coordinates made below,
// floats below 2^11 in magnitude and above 2^-24 apart, whose differences
// are exact in double and whose products need fewer than 53 bits.
inline int Turn(Vec2 a, Vec2 b, Vec2 c) {
  const double v = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x);
  return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

inline bool SegmentsCross(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
  const int d1 = Turn(a, b, c), d2 = Turn(a, b, d), d3 = Turn(c, d, a), d4 = Turn(c, d, b);
  if (d1 * d2 < 0 && d3 * d4 < 0) return true;
  // Touching or collinear overlap counts as crossing: the polygon must be
  // strictly simple.
  auto on = [](Vec2 p, Vec2 q, Vec2 r) {
    return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y &&
           r.y <= std::max(p.y, q.y);
  };
  return (d1 == 0 && on(a, b, c)) || (d2 == 0 && on(a, b, d)) || (d3 == 0 && on(c, d, a)) ||
         (d4 == 0 && on(c, d, b));
}

// Distinct random points of a grid of cells x cells, each coordinate
// times `step` plus `offset`, joined in random order and untangled by 2-opt
// moves (reverse the path between two crossing edges) until no two
// non-adjacent edges meet. Empty when the untangling does not finish.
inline std::vector<Vec2> TwoOptPolygon(std::mt19937& random, int n, int cells, double step, double offset) {
  std::set<std::pair<int, int>> used;
  std::vector<Vec2> points;
  while (static_cast<int>(points.size()) < n) {
    const int x = static_cast<int>(random() % cells);
    const int y = static_cast<int>(random() % cells);
    if (used.insert({x, y}).second) points.push_back(At(offset + x * step, offset + y * step));
  }
  for (int pass = 0; pass < 500 * n; ++pass) {
    bool changed = false;
    for (int i = 0; i < n && !changed; ++i) {
      for (int j = i + 2; j < n && !changed; ++j) {
        if (i == 0 && j == n - 1) continue;
        if (SegmentsCross(points[i], points[i + 1], points[j], points[(j + 1) % n])) {
          std::reverse(points.begin() + i + 1, points.begin() + j + 1);
          changed = true;
        }
      }
    }
    if (!changed) return points;
  }
  return {};
}


// An x-monotone rectilinear outline over `columns` unit columns, column i
// spanning bottom[i] ... top[i] (random, neighbours overlapping), its
// corners on the integer grid; every vertical side is an outline edge that
// the sweep never sees. Columns of height 3 or more may get a square hole.
// The loops go into *loops.
inline std::vector<Vec2> RectilinearOutline(std::mt19937& random, int columns, std::vector<int32_t>* loops) {
  std::vector<int> bottom(columns), top(columns);
  for (int i = 0; i < columns; ++i) {
    bottom[i] = static_cast<int>(random() % 5);
    top[i] = bottom[i] + 1 + static_cast<int>(random() % 8);
    if (i > 0) {
      bottom[i] = std::min(bottom[i], top[i - 1] - 1);
      top[i] = std::max({top[i], bottom[i - 1] + 1, bottom[i] + 1});
    }
  }
  std::vector<Vec2> corners = {At(0, bottom[0])};
  for (int i = 0; i < columns; ++i) {
    corners.push_back(At(i + 1, bottom[i]));
    if (i + 1 < columns && bottom[i + 1] != bottom[i]) corners.push_back(At(i + 1, bottom[i + 1]));
  }
  corners.push_back(At(columns, top[columns - 1]));
  for (int i = columns - 1; i >= 0; --i) {
    corners.push_back(At(i, top[i]));
    if (i > 0 && top[i - 1] != top[i]) corners.push_back(At(i, top[i - 1]));
  }
  std::vector<Vec2> points;
  for (const Vec2& v : corners) {
    if (points.empty() || points.back().x != v.x || points.back().y != v.y) points.push_back(v);
  }
  while (points.size() > 1 && points.back().x == points.front().x && points.back().y == points.front().y) {
    points.pop_back();
  }
  loops->assign(1, static_cast<int32_t>(points.size()));
  for (int i = 0; i < columns; ++i) {
    if (top[i] - bottom[i] < 3 || random() % 2 == 0) continue;
    const double x = i + 0.25, y = bottom[i] + 1;
    points.insert(points.end(), {At(x, y), At(x, y + 1), At(x + 0.5, y + 1), At(x + 0.5, y)});
    loops->push_back(4);
  }
  return points;
}

}  // namespace outlinemesh::fill_inputs
