#include "frame/initialization.h"

#include "frame/call_frame.h"
#include "frame/kernel_ids.h"

namespace outlinemesh {

namespace {

struct NameList {
  const uint8_t* names;
  int count;
};

// The host names each kernel resolves, in its fixed order. Every list starts
// with "burst_abort", so every kernel's resolution rewrites the abort entry.
constexpr uint8_t kCountVertexReferencesNames[] = {1, 2, 3, 4, 5, 6, 7};
constexpr uint8_t kBuildEdgesFromLineIndicesNames[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12};
constexpr uint8_t kClipAndOffsetOutlinesNames[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
constexpr uint8_t kFlipShapeWindingNames[] = {1, 4, 17};
constexpr uint8_t kAbortOnlyNames[] = {1};
constexpr uint8_t kBuildOutlinesFromTrianglesNames[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16, 17};
constexpr uint8_t kBuildInteriorMeshNames[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 17};

template <size_t Count>
constexpr NameList ListOf(const uint8_t (&names)[Count]) {
  return NameList{names, static_cast<int>(Count)};
}

// Kernel order K1 ... K10.
constexpr NameList kKernelNameLists[kKernelCount] = {
    ListOf(kCountVertexReferencesNames), ListOf(kBuildEdgesFromLineIndicesNames),
    ListOf(kClipAndOffsetOutlinesNames), ListOf(kFlipShapeWindingNames),
    ListOf(kAbortOnlyNames),             ListOf(kBuildOutlinesFromTrianglesNames),
    ListOf(kAbortOnlyNames),             ListOf(kAbortOnlyNames),
    ListOf(kBuildInteriorMeshNames),     ListOf(kAbortOnlyNames),
};

}  // namespace

void ResolveKernelHostFunctions(int kernel, Resolver resolver) {
  const NameList list = kKernelNameLists[kernel];
  for (int i = 0; i < list.count; ++i) {
    const uint8_t number = list.names[i];
    hostFunctions.entries[number] = resolver(HostFunctionName(number));
  }
}

void InitializeLibrary(Resolver resolver) {
  for (int kernel = 0; kernel < kKernelCount; ++kernel) ResolveKernelHostFunctions(kernel, resolver);
  for (int kernel = 0; kernel < kKernelCount; ++kernel) InitializeKernelStatics();
}

void SetupExtra(FrameChainAccessor accessor) {
  hostFunctions.accessor = accessor;
  hostFunctions.savedAbort = reinterpret_cast<AbortFunction>(hostFunctions.entries[kBurstAbort]);
  hostFunctions.entries[kBurstAbort] = reinterpret_cast<void*>(&AbortWrapper);
}

}  // namespace outlinemesh
