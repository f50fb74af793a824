// The calls into the engine's polygon clipper and offsetter. Both belong to
// the host and are reached through the host function table; the library only
// hands over path sets and copies the answers into arrays of its own.
#pragma once

#include "frame/array_operations.h"

namespace outlinemesh {

// Per-path parameters, passed through to the host: (0, 1) for every path
// given to the clipper, (0, 0) for every path given to the offsetter.
struct ClipperPathParams {
  int32_t first;
  int32_t second;
};

// The clipper's settings, passed by address; both kernels use (0, 1, 0, 0, 0).
struct ClipperSettings {
  int32_t values[5];
};

// The record the clipper fills through its last argument. The library keeps
// it in the result but never reads it.
struct ClipperExtra {
  int32_t words[4];
};

static_assert(sizeof(ClipperPathParams) == 8 && alignof(ClipperPathParams) == 4);
static_assert(offsetof(ClipperPathParams, second) == 4);
static_assert(sizeof(ClipperSettings) == 20 && alignof(ClipperSettings) == 4);
static_assert(sizeof(ClipperExtra) == 16 && alignof(ClipperExtra) == 4);

// What one call answered, copied out of host memory. A caller starts with a
// zeroed record and disposes each array that the call created.
struct ClipperResult {
  NativeArray pathPoints;  // Vec2
  NativeArray pathSizes;   // int32
  NativeArray extra;       // one ClipperExtra; made by ExecuteClipper only
};

static_assert(offsetof(ClipperResult, pathSizes) == 48 && offsetof(ClipperResult, extra) == 96);

constexpr ClipperPathParams kClipperClosedPath = {0, 1};
constexpr ClipperPathParams kOffsetClosedPath = {0, 0};
constexpr ClipperSettings kClipperUnionSettings = {{0, 1, 0, 0, 0}};
constexpr float kClipperScale = 65536.0f;
constexpr double kOffsetMiterLimit = 2.0;
constexpr double kOffsetArcTolerance = 0.25;
constexpr double kOffsetFourth = 0.0;
constexpr double kOffsetScale = 65536.0;

// The host entries, with the argument types of the platform C ABI. The four
// out cells are zeroed by the library before each call.
using ClipperExecuteFunction = void (*)(void** outPoints, int32_t* outPointCount, void** outPathSizes,
                                        int32_t* outPathCount, const void* pathPoints, int32_t pointCount,
                                        const void* pathSizes, const void* pathParams, int32_t pathCount,
                                        const ClipperSettings* settings, float scale, bool flag,
                                        ClipperExtra* extra);
using ClipperOffsetExecuteFunction = void (*)(void** outPoints, int32_t* outPointCount, void** outPathSizes,
                                              int32_t* outPathCount, const void* pathPoints, int32_t pointCount,
                                              const void* pathSizes, const void* pathParams, int32_t pathCount,
                                              double distance, double miterLimit, double arcTolerance,
                                              double fourth, double scale, bool flag);
using ClipperCleanupFunction = void (*)(void* points, void* pathSizes);

// Runs the clipper on the path set and fills result.extra, result.pathSizes
// and result.pathPoints (all three always created, with `allocator`).
void ExecuteClipper(ClipperResult* result, const NativeArray& pathPoints, const NativeArray& pathSizes,
                    const NativeArray& pathParams, const ClipperSettings& settings, int32_t allocator,
                    float scale, bool flag);

// Runs the offsetter on the path set and fills result.pathSizes and
// result.pathPoints (both always created, with `allocator`).
void ExecuteClipperOffset(ClipperResult* result, const NativeArray& pathPoints, const NativeArray& pathSizes,
                          const NativeArray& pathParams, int32_t allocator, double distance, double miterLimit,
                          double arcTolerance, double fourth, double scale, bool flag);

}  // namespace outlinemesh
