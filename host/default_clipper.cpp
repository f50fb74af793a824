// The host's own clipper and offsetter (host/engine_clipper.h) as the
// default behind the runtime's clipper entries. A host built without the
// clipper library gets its default from host/no_clipper.cpp instead.
#if !defined(OUTLINEMESH_HOST_WITHOUT_CLIPPER)

#include <type_traits>

#include "host/engine_clipper.h"
#include "host/host_runtime.h"

namespace outlinemesh::host {

namespace {

// The runtime's entries carry the record arguments as untyped addresses; the
// engine clipper takes them typed. The signatures are pinned here so that
// every scalar argument passes through unconverted: a changed width or type
// on either side stops the build instead of being converted silently.
static_assert(std::is_same_v<decltype(&ClipperExecute),
                             void (*)(void**, int32_t*, void**, int32_t*, const Vec2f*, int32_t, const int32_t*,
                                      const ClipperPathParams*, int32_t, const ClipperSettings*, float, bool,
                                      void*)>);
static_assert(std::is_same_v<decltype(&ClipperOffsetExecute),
                             void (*)(void**, int32_t*, void**, int32_t*, const Vec2f*, int32_t, const int32_t*,
                                      const ClipperPathParams*, int32_t, double, double, double, double, double,
                                      bool)>);
static_assert(std::is_same_v<decltype(&ClipperCleanup), ClipperCleanupFunction>);
static_assert(std::is_same_v<decltype(&ClipperOffsetCleanup), ClipperCleanupFunction>);

void Execute(void** outPoints, int32_t* outPointCount, void** outPathSizes, int32_t* outPathCount,
             const void* pathPoints, int32_t pointCount, const int32_t* pathSizes, const void* pathParams,
             int32_t pathCount, const void* settings, float scale, bool flag, void* record16) {
  ClipperExecute(outPoints, outPointCount, outPathSizes, outPathCount, static_cast<const Vec2f*>(pathPoints),
                 pointCount, pathSizes, static_cast<const ClipperPathParams*>(pathParams), pathCount,
                 static_cast<const ClipperSettings*>(settings), scale, flag, record16);
}

void OffsetExecute(void** outPoints, int32_t* outPointCount, void** outPathSizes, int32_t* outPathCount,
                   const void* pathPoints, int32_t pointCount, const int32_t* pathSizes, const void* pathParams,
                   int32_t pathCount, double distance, double miterLimit, double arcTolerance, double fourth,
                   double scale, bool flag) {
  ClipperOffsetExecute(outPoints, outPointCount, outPathSizes, outPathCount, static_cast<const Vec2f*>(pathPoints),
                       pointCount, pathSizes, static_cast<const ClipperPathParams*>(pathParams), pathCount, distance,
                       miterLimit, arcTolerance, fourth, scale, flag);
}

static_assert(std::is_same_v<decltype(&Execute), ClipperExecuteFunction>);
static_assert(std::is_same_v<decltype(&OffsetExecute), ClipperOffsetExecuteFunction>);

}  // namespace

ClipperFunctions DefaultClipperFunctions() {
  return ClipperFunctions{&Execute, &ClipperCleanup, &OffsetExecute, &ClipperOffsetCleanup};
}

}  // namespace outlinemesh::host

#endif
