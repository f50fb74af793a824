// The kernel table: every fact about each of the ten kernels, written once.
// The library's exports and their resolution lists, the Windows
// module-definition file (cmake/write_exports_def.cmake reads the rows) and
// the host's kernel numbers and typed calls are all derived from it. Adding
// a kernel means declaring its body here and adding its row.
#pragma once

#include "frame/host_functions.h"
#include "frame/native_array.h"

namespace outlinemesh {

// ---- The bodies ----
// Each is also its kernel's entry signature: the entry calls the body with
// its own arguments, unchanged and in the same order.

void CountVertexReferences(void* unused, NativeArray* edges, int32_t vertexCount, uint8_t* hasBranches,
                           int32_t* totalSlots, NativeArray* remap);
void BuildEdgesFromLineIndices(NativeArray* lineIndices, NativeArray* edges, NativeArray* shapeStarts,
                               NativeArray* shapeClosed);
void ClipAndOffsetOutlines(NativeArray* positions, NativeArray* edges, NativeArray* shapeStarts,
                           NativeArray* shapeClosed, float distance, NativeArray* outPositions,
                           NativeArray* outEdges, NativeArray* outShapeStarts);
void FlipShapeWinding(NativeArray* shapeStarts, NativeArray* edges);
void EmitEdgeMeshVertices(NativeArray* positions, NativeArray* edges, NativeArray* otherEnds,
                          NativeArray* vertices);
// The flag is a bool in a 32-bit slot, of which only the lowest bit would
// count; the kernel does not use it.
void BuildOutlinesFromTriangles(NativeArray* positions, NativeArray* triangleIndices, uint32_t flag,
                                NativeArray* outPositions, NativeArray* outEdges, NativeArray* outShapeStarts,
                                NativeArray* outShapeClosed);
void MeasureLocalBounds(NativeArray* positions, LocalBounds* result);
void EmitEdgeMeshTriangles(NativeArray* positions, NativeArray* edges, NativeArray* shapeStarts,
                           NativeArray* unused, NativeArray* indices);
void BuildInteriorMesh(NativeArray* vertices, NativeArray* indices, NativeArray* edges,
                       NativeArray* meshVertices, NativeArray* meshIndices, int32_t* interiorIndexStart,
                       int32_t* interiorIndexCount);
void EmitEdgeMeshOtherEnds(NativeArray* positions, NativeArray* edges, NativeArray* unusedThird,
                           NativeArray* unusedFourth, NativeArray* otherEnds);

// ---- The rows ----
// One row per kernel, in the library's fixed kernel order (K1 ... K10):
//   KERNEL(body, id, stack arguments, host names...)
// - body: the kernel's body above, also the host's Kernel::k<body>;
// - id: the kernel's entry is exported as <id>, its resolution as
//   burst.initialize.externals.<id> and its statics as
//   burst.initialize.statics.<id>;
// - stack arguments: the entry's arguments after the fourth, which a 64-bit
//   Windows entry thunk moves (an assembler count, so a literal too; checked
//   against the body's signature in frame/exports.cpp);
// - host names: what its resolution asks the host for, in order. Every list
//   starts with burst_abort, so every kernel's resolution rewrites the abort
//   entry.
//
// Why a macro list: the export names contain dots or begin with a digit, so
// they can only be given to the assembler as quoted strings, in an asm label
// or alias attribute, and both take string literals only; no constexpr value
// can become one. So the rows are a macro list, expanded where a literal is
// needed (frame/exports.cpp), and everything else reads the constexpr data
// made from it below.
#define OUTLINEMESH_KERNEL_TABLE(KERNEL)                                                                            \
  KERNEL(CountVertexReferences, "988a40d3aa93620eb189303886118f02", 2, kBurstAbort, kMallocTracked,                 \
         kAreHandlesPatched, kCheckWrite, kCreateHandle, kGetTempMemoryHandle, kSetNestedContainer)                 \
  KERNEL(BuildEdgesFromLineIndices, "a6d65874e98f4719cd829230df3e2d32", 0, kBurstAbort, kMallocTracked,             \
         kAreHandlesPatched, kCreateHandle, kGetTempMemoryHandle, kSetNestedContainer, kIsDefaultValue,             \
         kFreeTracked, kCheckDeallocate, kIsTempMemoryHandle, kReleaseHandle)                                       \
  KERNEL(ClipAndOffsetOutlines, "c08293264b30953ea71a17b5583decd0", 4, kBurstAbort, kMallocTracked,                 \
         kAreHandlesPatched, kCheckWrite, kCreateHandle, kGetTempMemoryHandle, kSetNestedContainer,                 \
         kIsDefaultValue, kFreeTracked, kCheckDeallocate, kIsTempMemoryHandle, kReleaseHandle,                      \
         kClipperCleanup, kClipperOffsetExecute, kClipperOffsetCleanup, kClipperExecute, kCheckRead)                \
  KERNEL(FlipShapeWinding, "579647f853f6ee5654b7a57f6a2705bb", 0, kBurstAbort, kCheckWrite, kCheckRead)             \
  KERNEL(EmitEdgeMeshVertices, "c0f203d8da3a5c5a2ea74f891c3f77ec", 0, kBurstAbort)                                  \
  KERNEL(BuildOutlinesFromTriangles, "3bfa5fda442fd5668eedd331d03bfb27", 3, kBurstAbort, kMallocTracked,            \
         kAreHandlesPatched, kCheckWrite, kCreateHandle, kGetTempMemoryHandle, kSetNestedContainer,                 \
         kIsDefaultValue, kFreeTracked, kCheckDeallocate, kIsTempMemoryHandle, kReleaseHandle,                      \
         kClipperCleanup, kClipperExecute, kCheckRead)                                                              \
  KERNEL(MeasureLocalBounds, "42aff6ac0d65367b7d84a9458dd461a7", 0, kBurstAbort)                                    \
  KERNEL(EmitEdgeMeshTriangles, "2c35c78b2a3680810635a43f22779691", 1, kBurstAbort)                                 \
  KERNEL(BuildInteriorMesh, "7f134032f58654d1a1e32b15afeb1ca9", 3, kBurstAbort, kMallocTracked,                     \
         kAreHandlesPatched, kCheckWrite, kCreateHandle, kGetTempMemoryHandle, kSetNestedContainer,                 \
         kIsDefaultValue, kFreeTracked, kCheckDeallocate, kIsTempMemoryHandle, kReleaseHandle, kCheckRead)          \
  KERNEL(EmitEdgeMeshOtherEnds, "843202c908bab7e5d293b945a4d70509", 1, kBurstAbort)

// ---- Derived data ----

// The kernel numbers, in table order.
enum class Kernel : int {
#define OUTLINEMESH_KERNEL_NUMBER(body, id, stackArguments, ...) k##body,
  OUTLINEMESH_KERNEL_TABLE(OUTLINEMESH_KERNEL_NUMBER)
#undef OUTLINEMESH_KERNEL_NUMBER
};

inline constexpr int kKernelCount = 0
#define OUTLINEMESH_KERNEL_ONE(body, id, stackArguments, ...) +1
    OUTLINEMESH_KERNEL_TABLE(OUTLINEMESH_KERNEL_ONE)
#undef OUTLINEMESH_KERNEL_ONE
    ;

// A kernel's signature and body, by number: KernelBody<Kernel::kMeasureLocalBounds>::Signature
// is void(NativeArray*, LocalBounds*).
template <Kernel kernel>
struct KernelBody;
#define OUTLINEMESH_KERNEL_BODY(name, id, stackArguments, ...)     \
  template <>                                      \
  struct KernelBody<Kernel::k##name> {             \
    using Signature = decltype(name);              \
    static constexpr Signature* body = &name;      \
  };
OUTLINEMESH_KERNEL_TABLE(OUTLINEMESH_KERNEL_BODY)
#undef OUTLINEMESH_KERNEL_BODY

template <Kernel kernel>
using KernelSignature = typename KernelBody<kernel>::Signature;

namespace kernel_table {
#define OUTLINEMESH_KERNEL_HOST_NAMES(body, id, stackArguments, ...) \
  inline constexpr HostName k##body##HostNames[] = {__VA_ARGS__};
OUTLINEMESH_KERNEL_TABLE(OUTLINEMESH_KERNEL_HOST_NAMES)
#undef OUTLINEMESH_KERNEL_HOST_NAMES
}  // namespace kernel_table

struct KernelDescription {
  const char* name;  // the body's name
  const char* id;
  const HostName* hostNames;
  int hostNameCount;
};

inline constexpr KernelDescription kKernels[kKernelCount] = {
#define OUTLINEMESH_KERNEL_DESCRIPTION(body, id, stackArguments, ...)                 \
  {#body, id, kernel_table::k##body##HostNames,                       \
   static_cast<int>(sizeof kernel_table::k##body##HostNames / sizeof(HostName))},
    OUTLINEMESH_KERNEL_TABLE(OUTLINEMESH_KERNEL_DESCRIPTION)
#undef OUTLINEMESH_KERNEL_DESCRIPTION
};

constexpr const KernelDescription& KernelOf(Kernel kernel) { return kKernels[static_cast<int>(kernel)]; }

}  // namespace outlinemesh
