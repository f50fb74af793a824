#include "kernels/clipping/engine_clipper.h"

namespace outlinemesh {

namespace {

// The answer as the host hands it over, in the four out cells.
struct HostAnswer {
  void* points = nullptr;
  int32_t pointCount = 0;
  void* pathSizes = nullptr;
  int32_t pathCount = 0;
};

// Copies `byteCount` bytes out of host memory. The host's arrays are plain
// memory, not array records, so only the null address is tested.
void CopyFromHost(const NativeArray& destination, const void* source, int64_t byteCount) {
  if (byteCount > 0) {
    if (source == nullptr) Report(exception_type::kArgumentNull, "source");
    CopyBytes(destination.data, source, static_cast<uint64_t>(byteCount));
  }
}

// Sizes first, then points, each zero-filled; a negative count ends the call
// with the allocation's own report. Then the points are copied, then the sizes.
void CopyOutAnswer(ClipperResult* result, const HostAnswer& answer, int32_t allocator) {
  AllocateNativeArrayInto(&result->pathSizes, answer.pathCount, allocator, sizeof(int32_t), alignof(int32_t),
                          Fill::kZero);
  AllocateNativeArrayInto(&result->pathPoints, answer.pointCount, allocator, sizeof(Vec2), alignof(Vec2),
                          Fill::kZero);
  CopyFromHost(result->pathPoints, answer.points, static_cast<int64_t>(answer.pointCount) * sizeof(Vec2));
  CopyFromHost(result->pathSizes, answer.pathSizes, static_cast<int64_t>(answer.pathCount) * sizeof(int32_t));
}

}  // namespace

void ExecuteClipper(ClipperResult* result, const NativeArray& pathPoints, const NativeArray& pathSizes,
                    const NativeArray& pathParams, const ClipperSettings& settings, int32_t allocator,
                    float scale, bool flag) {
  AllocateNativeArrayInto(&result->extra, 1, allocator, sizeof(ClipperExtra), alignof(ClipperExtra),
                          Fill::kZero);

  HostAnswer answer;
  ClipperSettings settingsCopy = settings;
  ClipperExtra extra = {};
  HostFunction<ClipperExecuteFunction>(kClipperExecute)(
      &answer.points, &answer.pointCount, &answer.pathSizes, &answer.pathCount, pathPoints.data,
      pathPoints.length, pathSizes.data, pathParams.data, pathSizes.length, &settingsCopy, scale, flag, &extra);

  WriteElement(result->extra, 0, extra);

  if (answer.pointCount > 0) {
    CopyOutAnswer(result, answer, allocator);
    HostFunction<ClipperCleanupFunction>(kClipperCleanup)(answer.points, answer.pathSizes);
  } else {
    // An empty answer leaves nothing to release, so the cleanup is not
    // called; both arrays still exist, empty, for the caller's checks.
    AllocateNativeArrayInto(&result->pathSizes, 0, allocator, sizeof(int32_t), alignof(int32_t), Fill::kZero);
    AllocateNativeArrayInto(&result->pathPoints, 0, allocator, sizeof(Vec2), alignof(Vec2), Fill::kZero);
  }
}

void ExecuteClipperOffset(ClipperResult* result, const NativeArray& pathPoints, const NativeArray& pathSizes,
                          const NativeArray& pathParams, int32_t allocator, double distance, double miterLimit,
                          double arcTolerance, double fourth, double scale, bool flag) {
  HostAnswer answer;
  HostFunction<ClipperOffsetExecuteFunction>(kClipperOffsetExecute)(
      &answer.points, &answer.pointCount, &answer.pathSizes, &answer.pathCount, pathPoints.data,
      pathPoints.length, pathSizes.data, pathParams.data, pathSizes.length, distance, miterLimit, arcTolerance,
      fourth, scale, flag);

  // Unlike the clipper's, the offsetter's answer is taken as it is, even
  // when empty, and its cleanup is always called.
  CopyOutAnswer(result, answer, allocator);
  HostFunction<ClipperCleanupFunction>(kClipperOffsetCleanup)(answer.points, answer.pathSizes);
}

}  // namespace outlinemesh
