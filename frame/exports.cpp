// The exported interface: burst.initialize, burst.setup_extra, and per kernel
// its externals, statics and entry. The export names contain dots or begin
// with a digit, which C++ cannot spell, so each export is an alias of a
// normally named hidden function.
#include "frame/call_frame.h"
#include "frame/initialization.h"
#include "frame/kernel_bodies.h"

namespace outlinemesh {

extern "C" {

#if defined(_WIN32)
// A DLL exports only what its module-definition file lists. The runs are
// called by name from the entry thunks below.
#define OUTLINEMESH_HIDDEN
#define OUTLINEMESH_RUN
#else
#define OUTLINEMESH_HIDDEN __attribute__((visibility("hidden")))
#define OUTLINEMESH_RUN static inline
#endif

OUTLINEMESH_HIDDEN void BurstInitialize(Resolver resolver) { InitializeLibrary(resolver); }
OUTLINEMESH_HIDDEN void BurstSetupExtra(FrameChainAccessor accessor) { SetupExtra(accessor); }
OUTLINEMESH_HIDDEN void InitializeStatics() { InitializeKernelStatics(); }

OUTLINEMESH_HIDDEN void ExternalsCountVertexReferences(Resolver r) { ResolveKernelHostFunctions(0, r); }
OUTLINEMESH_HIDDEN void ExternalsBuildEdgesFromLineIndices(Resolver r) { ResolveKernelHostFunctions(1, r); }
OUTLINEMESH_HIDDEN void ExternalsClipAndOffsetOutlines(Resolver r) { ResolveKernelHostFunctions(2, r); }
OUTLINEMESH_HIDDEN void ExternalsFlipShapeWinding(Resolver r) { ResolveKernelHostFunctions(3, r); }
OUTLINEMESH_HIDDEN void ExternalsEmitEdgeMeshVertices(Resolver r) { ResolveKernelHostFunctions(4, r); }
OUTLINEMESH_HIDDEN void ExternalsBuildOutlinesFromTriangles(Resolver r) { ResolveKernelHostFunctions(5, r); }
OUTLINEMESH_HIDDEN void ExternalsMeasureLocalBounds(Resolver r) { ResolveKernelHostFunctions(6, r); }
OUTLINEMESH_HIDDEN void ExternalsEmitEdgeMeshTriangles(Resolver r) { ResolveKernelHostFunctions(7, r); }
OUTLINEMESH_HIDDEN void ExternalsBuildInteriorMesh(Resolver r) { ResolveKernelHostFunctions(8, r); }
OUTLINEMESH_HIDDEN void ExternalsEmitEdgeMeshOtherEnds(Resolver r) { ResolveKernelHostFunctions(9, r); }

// The kernel runs: link the record, run the body, unlink the record. A report
// leaves through AbortWrapper, which unlinks the record itself. The record
// lives in the entry's stack frame; on targets with non-volatile vector
// registers the entry has already saved them into it (the thunks below).

OUTLINEMESH_RUN void RunCountVertexReferences(FrameRecord* record, void* unused, NativeArray* edges,
                                              int32_t vertexCount, uint8_t* hasBranches, int32_t* totalSlots,
                                              NativeArray* remap) {
  PushFrameRecord(record);
  CountVertexReferences(unused, edges, vertexCount, hasBranches, totalSlots, remap);
  PopFrameRecord();
}

OUTLINEMESH_RUN void RunBuildEdgesFromLineIndices(FrameRecord* record, NativeArray* lineIndices,
                                                  NativeArray* edges, NativeArray* shapeStarts,
                                                  NativeArray* shapeClosed) {
  PushFrameRecord(record);
  BuildEdgesFromLineIndices(lineIndices, edges, shapeStarts, shapeClosed);
  PopFrameRecord();
}

OUTLINEMESH_RUN void RunClipAndOffsetOutlines(FrameRecord* record, NativeArray* positions, NativeArray* edges,
                                              NativeArray* shapeStarts, NativeArray* shapeClosed,
                                              float distance, NativeArray* outPositions,
                                              NativeArray* outEdges, NativeArray* outShapeStarts) {
  PushFrameRecord(record);
  ClipAndOffsetOutlines(positions, edges, shapeStarts, shapeClosed, distance, outPositions, outEdges,
                        outShapeStarts);
  PopFrameRecord();
}

OUTLINEMESH_RUN void RunFlipShapeWinding(FrameRecord* record, NativeArray* shapeStarts, NativeArray* edges) {
  PushFrameRecord(record);
  FlipShapeWinding(shapeStarts, edges);
  PopFrameRecord();
}

OUTLINEMESH_RUN void RunEmitEdgeMeshVertices(FrameRecord* record, NativeArray* positions, NativeArray* edges,
                                             NativeArray* otherEnds, NativeArray* vertices) {
  PushFrameRecord(record);
  EmitEdgeMeshVertices(positions, edges, otherEnds, vertices);
  PopFrameRecord();
}

// The bool arrives in a 32-bit slot; only its lowest bit counts.
OUTLINEMESH_RUN void RunBuildOutlinesFromTriangles(FrameRecord* record, NativeArray* positions,
                                                   NativeArray* triangleIndices, uint32_t flag,
                                                   NativeArray* outPositions, NativeArray* outEdges,
                                                   NativeArray* outShapeStarts, NativeArray* outShapeClosed) {
  PushFrameRecord(record);
  BuildOutlinesFromTriangles(positions, triangleIndices, (flag & 1) != 0, outPositions, outEdges,
                             outShapeStarts, outShapeClosed);
  PopFrameRecord();
}

OUTLINEMESH_RUN void RunMeasureLocalBounds(FrameRecord* record, NativeArray* positions, LocalBounds* result) {
  PushFrameRecord(record);
  MeasureLocalBounds(positions, result);
  PopFrameRecord();
}

OUTLINEMESH_RUN void RunEmitEdgeMeshTriangles(FrameRecord* record, NativeArray* positions, NativeArray* edges,
                                              NativeArray* shapeStarts, NativeArray* unused,
                                              NativeArray* indices) {
  PushFrameRecord(record);
  EmitEdgeMeshTriangles(positions, edges, shapeStarts, unused, indices);
  PopFrameRecord();
}

OUTLINEMESH_RUN void RunBuildInteriorMesh(FrameRecord* record, NativeArray* vertices, NativeArray* indices,
                                          NativeArray* edges, NativeArray* meshVertices,
                                          NativeArray* meshIndices, int32_t* interiorIndexStart,
                                          int32_t* interiorIndexCount) {
  PushFrameRecord(record);
  BuildInteriorMesh(vertices, indices, edges, meshVertices, meshIndices, interiorIndexStart,
                    interiorIndexCount);
  PopFrameRecord();
}

OUTLINEMESH_RUN void RunEmitEdgeMeshOtherEnds(FrameRecord* record, NativeArray* positions, NativeArray* edges,
                                              NativeArray* unusedThird, NativeArray* unusedFourth,
                                              NativeArray* otherEnds) {
  PushFrameRecord(record);
  EmitEdgeMeshOtherEnds(positions, edges, unusedThird, unusedFourth, otherEnds);
  PopFrameRecord();
}

#if !defined(_WIN64)
// The entries keep the record in their own frame; these targets have no
// non-volatile vector registers to save.

OUTLINEMESH_HIDDEN void EntryCountVertexReferences(void* unused, NativeArray* edges, int32_t vertexCount,
                                                   uint8_t* hasBranches, int32_t* totalSlots,
                                                   NativeArray* remap) {
  FrameRecord record;
  RunCountVertexReferences(&record, unused, edges, vertexCount, hasBranches, totalSlots, remap);
}

OUTLINEMESH_HIDDEN void EntryBuildEdgesFromLineIndices(NativeArray* lineIndices, NativeArray* edges,
                                                       NativeArray* shapeStarts, NativeArray* shapeClosed) {
  FrameRecord record;
  RunBuildEdgesFromLineIndices(&record, lineIndices, edges, shapeStarts, shapeClosed);
}

OUTLINEMESH_HIDDEN void EntryClipAndOffsetOutlines(NativeArray* positions, NativeArray* edges,
                                                   NativeArray* shapeStarts, NativeArray* shapeClosed,
                                                   float distance, NativeArray* outPositions,
                                                   NativeArray* outEdges, NativeArray* outShapeStarts) {
  FrameRecord record;
  RunClipAndOffsetOutlines(&record, positions, edges, shapeStarts, shapeClosed, distance, outPositions,
                           outEdges, outShapeStarts);
}

OUTLINEMESH_HIDDEN void EntryFlipShapeWinding(NativeArray* shapeStarts, NativeArray* edges) {
  FrameRecord record;
  RunFlipShapeWinding(&record, shapeStarts, edges);
}

OUTLINEMESH_HIDDEN void EntryEmitEdgeMeshVertices(NativeArray* positions, NativeArray* edges,
                                                  NativeArray* otherEnds, NativeArray* vertices) {
  FrameRecord record;
  RunEmitEdgeMeshVertices(&record, positions, edges, otherEnds, vertices);
}

OUTLINEMESH_HIDDEN void EntryBuildOutlinesFromTriangles(NativeArray* positions, NativeArray* triangleIndices,
                                                        uint32_t flag, NativeArray* outPositions,
                                                        NativeArray* outEdges, NativeArray* outShapeStarts,
                                                        NativeArray* outShapeClosed) {
  FrameRecord record;
  RunBuildOutlinesFromTriangles(&record, positions, triangleIndices, flag, outPositions, outEdges,
                                outShapeStarts, outShapeClosed);
}

OUTLINEMESH_HIDDEN void EntryMeasureLocalBounds(NativeArray* positions, LocalBounds* result) {
  FrameRecord record;
  RunMeasureLocalBounds(&record, positions, result);
}

OUTLINEMESH_HIDDEN void EntryEmitEdgeMeshTriangles(NativeArray* positions, NativeArray* edges,
                                                   NativeArray* shapeStarts, NativeArray* unused,
                                                   NativeArray* indices) {
  FrameRecord record;
  RunEmitEdgeMeshTriangles(&record, positions, edges, shapeStarts, unused, indices);
}

OUTLINEMESH_HIDDEN void EntryBuildInteriorMesh(NativeArray* vertices, NativeArray* indices,
                                               NativeArray* edges, NativeArray* meshVertices,
                                               NativeArray* meshIndices, int32_t* interiorIndexStart,
                                               int32_t* interiorIndexCount) {
  FrameRecord record;
  RunBuildInteriorMesh(&record, vertices, indices, edges, meshVertices, meshIndices, interiorIndexStart,
                       interiorIndexCount);
}

OUTLINEMESH_HIDDEN void EntryEmitEdgeMeshOtherEnds(NativeArray* positions, NativeArray* edges,
                                                   NativeArray* unusedThird, NativeArray* unusedFourth,
                                                   NativeArray* otherEnds) {
  FrameRecord record;
  RunEmitEdgeMeshOtherEnds(&record, positions, edges, unusedThird, unusedFourth, otherEnds);
}
#else
// 64-bit Windows: each entry is an assembly thunk, so that XMM6-XMM15 are
// stored into the record before any compiler-generated code runs (a C++
// prologue may use them as scratch after saving them where we cannot find
// them). The thunk reserves the record in its own frame, saves the ten
// registers into savedVectorState, and calls the kernel's run with the
// record's address followed by the entry's own arguments, each moved one
// slot on. The first four entry arguments are integers or pointers in
// RCX, RDX, R8, R9 (the float of ClipAndOffsetOutlines is the fifth and
// arrives on the stack), so shifting needs no vector register.
//
// Thunk frame, from RSP after the prologue (16-byte aligned, since RSP is
// 8 below a multiple of 16 at the entry):
//   [0, 32)     home space of the call to the run
//   [32, 72)    the run's stack arguments 5 to 9
//   [80, 256)   the FrameRecord (savedVectorState at 96)
//   [264]       the return address; entry argument k >= 5 at 264 + 8k
// The XMM stores are described to the unwinder (.seh_savexmm), so that a
// host exception that passes through the entry restores them from the
// record as well.
static_assert(sizeof(FrameRecord) == 176 && offsetof(FrameRecord, savedVectorState) == 16);
static_assert(kSavedVectorWords == 10);

__asm__(R"(
  .macro OUTLINEMESH_ENTRY_THUNK entry, run, stackArguments
  .text
  .p2align 4
  .globl \entry
  .def \entry; .scl 2; .type 32; .endef
  .seh_proc \entry
\entry:
  subq $264, %rsp
  .seh_stackalloc 264
  movaps %xmm6, 96(%rsp)
  .seh_savexmm %xmm6, 96
  movaps %xmm7, 112(%rsp)
  .seh_savexmm %xmm7, 112
  movaps %xmm8, 128(%rsp)
  .seh_savexmm %xmm8, 128
  movaps %xmm9, 144(%rsp)
  .seh_savexmm %xmm9, 144
  movaps %xmm10, 160(%rsp)
  .seh_savexmm %xmm10, 160
  movaps %xmm11, 176(%rsp)
  .seh_savexmm %xmm11, 176
  movaps %xmm12, 192(%rsp)
  .seh_savexmm %xmm12, 192
  movaps %xmm13, 208(%rsp)
  .seh_savexmm %xmm13, 208
  movaps %xmm14, 224(%rsp)
  .seh_savexmm %xmm14, 224
  movaps %xmm15, 240(%rsp)
  .seh_savexmm %xmm15, 240
  .seh_endprologue
  .set outlinemesh_argument, 5
  .rept \stackArguments
  movq 264 + 8 * outlinemesh_argument(%rsp), %rax
  movq %rax, 8 * outlinemesh_argument(%rsp)
  .set outlinemesh_argument, outlinemesh_argument + 1
  .endr
  movq %r9, 32(%rsp)
  movq %r8, %r9
  movq %rdx, %r8
  movq %rcx, %rdx
  leaq 80(%rsp), %rcx
  call \run
  addq $264, %rsp
  ret
  .seh_endproc
  .endm

  OUTLINEMESH_ENTRY_THUNK EntryCountVertexReferences, RunCountVertexReferences, 2
  OUTLINEMESH_ENTRY_THUNK EntryBuildEdgesFromLineIndices, RunBuildEdgesFromLineIndices, 0
  OUTLINEMESH_ENTRY_THUNK EntryClipAndOffsetOutlines, RunClipAndOffsetOutlines, 4
  OUTLINEMESH_ENTRY_THUNK EntryFlipShapeWinding, RunFlipShapeWinding, 0
  OUTLINEMESH_ENTRY_THUNK EntryEmitEdgeMeshVertices, RunEmitEdgeMeshVertices, 0
  OUTLINEMESH_ENTRY_THUNK EntryBuildOutlinesFromTriangles, RunBuildOutlinesFromTriangles, 3
  OUTLINEMESH_ENTRY_THUNK EntryMeasureLocalBounds, RunMeasureLocalBounds, 0
  OUTLINEMESH_ENTRY_THUNK EntryEmitEdgeMeshTriangles, RunEmitEdgeMeshTriangles, 1
  OUTLINEMESH_ENTRY_THUNK EntryBuildInteriorMesh, RunBuildInteriorMesh, 3
  OUTLINEMESH_ENTRY_THUNK EntryEmitEdgeMeshOtherEnds, RunEmitEdgeMeshOtherEnds, 1
)");
#endif

#undef OUTLINEMESH_HIDDEN
#undef OUTLINEMESH_RUN

}  // extern "C"

}  // namespace outlinemesh

#if !defined(OUTLINEMESH_UNIT_ARCHIVE) && !defined(_WIN32)
// Built without exceptions, the targets are implicitly nothrow; the aliases
// only rename them.
#pragma GCC diagnostic ignored "-Wmissing-attributes"
// The exported names. An attribute cannot be built from a constexpr string,
// so the 32 aliases are spelled out; quoting lets the assembler take names
// that begin with a digit.
#define OUTLINEMESH_EXPORT(exportName, target) \
  extern "C" decltype(outlinemesh::target) target##Export __asm__("\"" exportName "\"") \
      __attribute__((alias(#target), visibility("default")));

OUTLINEMESH_EXPORT("burst.initialize", BurstInitialize)
OUTLINEMESH_EXPORT("burst.setup_extra", BurstSetupExtra)

OUTLINEMESH_EXPORT("burst.initialize.externals.988a40d3aa93620eb189303886118f02", ExternalsCountVertexReferences)
OUTLINEMESH_EXPORT("burst.initialize.externals.a6d65874e98f4719cd829230df3e2d32", ExternalsBuildEdgesFromLineIndices)
OUTLINEMESH_EXPORT("burst.initialize.externals.c08293264b30953ea71a17b5583decd0", ExternalsClipAndOffsetOutlines)
OUTLINEMESH_EXPORT("burst.initialize.externals.579647f853f6ee5654b7a57f6a2705bb", ExternalsFlipShapeWinding)
OUTLINEMESH_EXPORT("burst.initialize.externals.c0f203d8da3a5c5a2ea74f891c3f77ec", ExternalsEmitEdgeMeshVertices)
OUTLINEMESH_EXPORT("burst.initialize.externals.3bfa5fda442fd5668eedd331d03bfb27", ExternalsBuildOutlinesFromTriangles)
OUTLINEMESH_EXPORT("burst.initialize.externals.42aff6ac0d65367b7d84a9458dd461a7", ExternalsMeasureLocalBounds)
OUTLINEMESH_EXPORT("burst.initialize.externals.2c35c78b2a3680810635a43f22779691", ExternalsEmitEdgeMeshTriangles)
OUTLINEMESH_EXPORT("burst.initialize.externals.7f134032f58654d1a1e32b15afeb1ca9", ExternalsBuildInteriorMesh)
OUTLINEMESH_EXPORT("burst.initialize.externals.843202c908bab7e5d293b945a4d70509", ExternalsEmitEdgeMeshOtherEnds)

#define OUTLINEMESH_EXPORT_STATICS(exportName, tag) \
  extern "C" decltype(outlinemesh::InitializeStatics) InitializeStatics##tag __asm__("\"" exportName "\"") \
      __attribute__((alias("InitializeStatics"), visibility("default")));

OUTLINEMESH_EXPORT_STATICS("burst.initialize.statics.988a40d3aa93620eb189303886118f02", K1)
OUTLINEMESH_EXPORT_STATICS("burst.initialize.statics.a6d65874e98f4719cd829230df3e2d32", K2)
OUTLINEMESH_EXPORT_STATICS("burst.initialize.statics.c08293264b30953ea71a17b5583decd0", K3)
OUTLINEMESH_EXPORT_STATICS("burst.initialize.statics.579647f853f6ee5654b7a57f6a2705bb", K4)
OUTLINEMESH_EXPORT_STATICS("burst.initialize.statics.c0f203d8da3a5c5a2ea74f891c3f77ec", K5)
OUTLINEMESH_EXPORT_STATICS("burst.initialize.statics.3bfa5fda442fd5668eedd331d03bfb27", K6)
OUTLINEMESH_EXPORT_STATICS("burst.initialize.statics.42aff6ac0d65367b7d84a9458dd461a7", K7)
OUTLINEMESH_EXPORT_STATICS("burst.initialize.statics.2c35c78b2a3680810635a43f22779691", K8)
OUTLINEMESH_EXPORT_STATICS("burst.initialize.statics.7f134032f58654d1a1e32b15afeb1ca9", K9)
OUTLINEMESH_EXPORT_STATICS("burst.initialize.statics.843202c908bab7e5d293b945a4d70509", K10)

OUTLINEMESH_EXPORT("988a40d3aa93620eb189303886118f02", EntryCountVertexReferences)
OUTLINEMESH_EXPORT("a6d65874e98f4719cd829230df3e2d32", EntryBuildEdgesFromLineIndices)
OUTLINEMESH_EXPORT("c08293264b30953ea71a17b5583decd0", EntryClipAndOffsetOutlines)
OUTLINEMESH_EXPORT("579647f853f6ee5654b7a57f6a2705bb", EntryFlipShapeWinding)
OUTLINEMESH_EXPORT("c0f203d8da3a5c5a2ea74f891c3f77ec", EntryEmitEdgeMeshVertices)
OUTLINEMESH_EXPORT("3bfa5fda442fd5668eedd331d03bfb27", EntryBuildOutlinesFromTriangles)
OUTLINEMESH_EXPORT("42aff6ac0d65367b7d84a9458dd461a7", EntryMeasureLocalBounds)
OUTLINEMESH_EXPORT("2c35c78b2a3680810635a43f22779691", EntryEmitEdgeMeshTriangles)
OUTLINEMESH_EXPORT("7f134032f58654d1a1e32b15afeb1ca9", EntryBuildInteriorMesh)
OUTLINEMESH_EXPORT("843202c908bab7e5d293b945a4d70509", EntryEmitEdgeMeshOtherEnds)
#endif
