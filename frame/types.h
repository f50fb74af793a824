// Plain value types shared by every kernel. The library is freestanding, so
// only the compiler's own headers are used.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace outlinemesh {

struct Vec2 {
  float x;
  float y;
};

struct Vec3 {
  float x;
  float y;
  float z;
};

// An outline edge: two vertex indices, `from` then `to`.
struct OutlineEdge {
  int32_t from;
  int32_t to;
};

// The box that MeasureLocalBounds answers: centre and half size.
struct LocalBounds {
  Vec3 center;
  Vec3 extents;
};

// The vertex of the edge mesh and of the interior fill.
struct EdgeMeshVertex {
  Vec3 position;
  float role;
  float reserved;
  Vec2 otherEnd;
};

static_assert(sizeof(Vec2) == 8 && alignof(Vec2) == 4);
static_assert(sizeof(Vec3) == 12 && alignof(Vec3) == 4);
static_assert(sizeof(OutlineEdge) == 8 && offsetof(OutlineEdge, to) == 4);
static_assert(sizeof(LocalBounds) == 24 && offsetof(LocalBounds, extents) == 12);
static_assert(sizeof(EdgeMeshVertex) == 28);
static_assert(offsetof(EdgeMeshVertex, role) == 12 && offsetof(EdgeMeshVertex, reserved) == 16 &&
              offsetof(EdgeMeshVertex, otherEnd) == 20);

// Allocator labels of the host.
constexpr int32_t kAllocatorInvalid = 0;
constexpr int32_t kAllocatorNone = 1;
constexpr int32_t kAllocatorTemp = 2;
constexpr int32_t kAllocatorTempJob = 3;
constexpr int32_t kAllocatorPersistent = 4;
constexpr int32_t kAllocatorFirstCustom = 64;

}  // namespace outlinemesh
