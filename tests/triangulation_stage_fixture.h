// A TriangulationState made by hand, as the sweep leaves it, for stage-level
// tests of the fans, the flips and the extraction; and readers that look at
// the state's arrays directly, without going through the stage code.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "frame/array_operations.h"
#include "host/host_arrays.h"
#include "host/test_controls.h"
#include "tests/unit_frame.h"
#include "triangulation/triangulation_state.h"

namespace outlinemesh::unit {

using Tri = std::array<int32_t, 3>;
using Pair = std::pair<int32_t, int32_t>;

inline Tri RotatedToSmallest(Tri t) {
  std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
  return t;
}

// The allocations an outcome made, as (bytes, alignment), in order.
inline std::vector<std::pair<int64_t, int64_t>> AllocationsOf(const Outcome& outcome) {
  std::vector<std::pair<int64_t, int64_t>> sizes;
  for (const host::test_controls::HostCall& call : outcome.calls) {
    if (call.name == "UnsafeUtility::MallocTracked") sizes.emplace_back(call.ints[0], call.ints[1]);
  }
  return sizes;
}

inline int CountCalls(const Outcome& outcome, const std::string& name) {
  return static_cast<int>(std::count_if(outcome.calls.begin(), outcome.calls.end(),
                                        [&](const host::test_controls::HostCall& call) { return call.name == name; }));
}

class TriangulationStageTest : public UnitFrameTest {
 protected:
  void TearDown() override {
    const Outcome release = RunInFrame([&] { ReleaseTriangulationState(&state_); });
    EXPECT_FALSE(release.report.has_value());
  }

  // The state as the sweep would leave it: points, edges and the triangle
  // store (kTriangleCapacity records, cleared) holding `triangles`.
  void MakeState(std::vector<Vec2> points, const std::vector<Tri>& triangles, std::vector<OutlineEdge> edges) {
    points_ = std::make_unique<host::HostArray<Vec2>>(std::move(points));
    edges_ = std::make_unique<host::HostArray<OutlineEdge>>(std::move(edges));
    state_ = ClearedTriangulationState(kAllocatorPersistent);
    state_.pointCount = static_cast<int32_t>(points_->values().size());
    state_.edgeCount = static_cast<int32_t>(edges_->values().size());
    state_.chainCapacity = 2 * state_.edgeCount;
    const Outcome made = RunInFrame([&] {
      state_.triangles = AllocateNativeArray(kTriangleCapacity, kAllocatorPersistent, sizeof(Triangle), 4, Fill::kZero);
    });
    ASSERT_FALSE(made.report.has_value());
    for (const Tri& t : triangles) {
      ElementsOf<Triangle>(state_.triangles)[state_.triangleCount++] = Triangle{t[0], t[1], t[2]};
    }
  }

  NativeArray Points() { return *points_->record(); }
  NativeArray Edges() { return *edges_->record(); }
  std::vector<OutlineEdge>& EdgeValues() { return edges_->values(); }

  // The pairs of the fan of v, read from the record and the matrix directly.
  std::vector<Pair> FanPairs(int32_t v) const {
    const VertexFan fan = ElementsOf<VertexFan>(state_.vertexFans)[v];
    const int32_t* slots = static_cast<const int32_t*>(fan.row.data);
    std::vector<Pair> pairs;
    for (int32_t j = 0; j + 1 < fan.used; j += 2) pairs.emplace_back(slots[j], slots[j + 1]);
    return pairs;
  }

  // The triangles the fans hold, each starting at its smallest vertex, sorted.
  // Every triangle must be recorded in the fans of all three of its vertices.
  std::vector<Tri> FanTriangles() const {
    std::map<Tri, int> copies;
    for (int32_t v = 0; v < state_.vertexFans.length; ++v) {
      for (const Pair& p : FanPairs(v)) copies[RotatedToSmallest({v, p.first, p.second})] += 1;
    }
    std::vector<Tri> triangles;
    for (const auto& [t, count] : copies) {
      EXPECT_EQ(count, 3) << "triangle " << t[0] << "," << t[1] << "," << t[2] << " is not in all three fans";
      triangles.push_back(t);
    }
    return triangles;
  }

  std::vector<Pair> ConstraintEdges() const {
    std::vector<Pair> edges;
    const int32_t* values = static_cast<const int32_t*>(state_.constraintEdges.data);
    for (int32_t i = 0; i < state_.constraintEdges.length; ++i) edges.emplace_back(values[2 * i], values[2 * i + 1]);
    return edges;
  }

  static std::vector<int32_t> Int32s(const NativeArray& array) {
    const int32_t* values = static_cast<const int32_t*>(array.data);
    return std::vector<int32_t>(values, values + array.length);
  }

  TriangulationState state_ = {};
  std::unique_ptr<host::HostArray<Vec2>> points_;
  std::unique_ptr<host::HostArray<OutlineEdge>> edges_;
};

}  // namespace outlinemesh::unit
