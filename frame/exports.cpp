// The exported interface: burst.initialize, burst.setup_extra, and per kernel
// its externals, statics and entry. The export names contain dots or begin
// with a digit, which C++ cannot spell, so each export is an alias of a
// normally named hidden function.
#include "frame/call_frame.h"
#include "frame/initialization.h"
#include "frame/kernel_bodies.h"

namespace outlinemesh {

extern "C" {

#define OUTLINEMESH_HIDDEN __attribute__((visibility("hidden")))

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

// Kernel entries: push the frame record, run the body, pop the record. A
// report leaves through AbortWrapper, which unlinks the record itself.

OUTLINEMESH_HIDDEN void EntryCountVertexReferences(void* unused, NativeArray* edges, int32_t vertexCount,
                                                   uint8_t* hasBranches, int32_t* totalSlots,
                                                   NativeArray* remap) {
  FrameRecord record;
  PushFrameRecord(&record);
  CountVertexReferences(unused, edges, vertexCount, hasBranches, totalSlots, remap);
  PopFrameRecord();
}

OUTLINEMESH_HIDDEN void EntryBuildEdgesFromLineIndices(NativeArray* lineIndices, NativeArray* edges,
                                                       NativeArray* shapeStarts, NativeArray* shapeClosed) {
  FrameRecord record;
  PushFrameRecord(&record);
  BuildEdgesFromLineIndices(lineIndices, edges, shapeStarts, shapeClosed);
  PopFrameRecord();
}

OUTLINEMESH_HIDDEN void EntryClipAndOffsetOutlines(NativeArray* positions, NativeArray* edges,
                                                   NativeArray* shapeStarts, NativeArray* shapeClosed,
                                                   float distance, NativeArray* outPositions,
                                                   NativeArray* outEdges, NativeArray* outShapeStarts) {
  FrameRecord record;
  PushFrameRecord(&record);
  ClipAndOffsetOutlines(positions, edges, shapeStarts, shapeClosed, distance, outPositions, outEdges,
                        outShapeStarts);
  PopFrameRecord();
}

OUTLINEMESH_HIDDEN void EntryFlipShapeWinding(NativeArray* shapeStarts, NativeArray* edges) {
  FrameRecord record;
  PushFrameRecord(&record);
  FlipShapeWinding(shapeStarts, edges);
  PopFrameRecord();
}

OUTLINEMESH_HIDDEN void EntryEmitEdgeMeshVertices(NativeArray* positions, NativeArray* edges,
                                                  NativeArray* otherEnds, NativeArray* vertices) {
  FrameRecord record;
  PushFrameRecord(&record);
  EmitEdgeMeshVertices(positions, edges, otherEnds, vertices);
  PopFrameRecord();
}

// The bool arrives in a 32-bit slot; only its lowest bit counts.
OUTLINEMESH_HIDDEN void EntryBuildOutlinesFromTriangles(NativeArray* positions, NativeArray* triangleIndices,
                                                        uint32_t flag, NativeArray* outPositions,
                                                        NativeArray* outEdges, NativeArray* outShapeStarts,
                                                        NativeArray* outShapeClosed) {
  FrameRecord record;
  PushFrameRecord(&record);
  BuildOutlinesFromTriangles(positions, triangleIndices, (flag & 1) != 0, outPositions, outEdges,
                             outShapeStarts, outShapeClosed);
  PopFrameRecord();
}

OUTLINEMESH_HIDDEN void EntryMeasureLocalBounds(NativeArray* positions, LocalBounds* result) {
  FrameRecord record;
  PushFrameRecord(&record);
  MeasureLocalBounds(positions, result);
  PopFrameRecord();
}

OUTLINEMESH_HIDDEN void EntryEmitEdgeMeshTriangles(NativeArray* positions, NativeArray* edges,
                                                   NativeArray* shapeStarts, NativeArray* unused,
                                                   NativeArray* indices) {
  FrameRecord record;
  PushFrameRecord(&record);
  EmitEdgeMeshTriangles(positions, edges, shapeStarts, unused, indices);
  PopFrameRecord();
}

OUTLINEMESH_HIDDEN void EntryBuildInteriorMesh(NativeArray* vertices, NativeArray* indices, NativeArray* edges,
                                               NativeArray* meshVertices, NativeArray* meshIndices,
                                               int32_t* interiorIndexStart, int32_t* interiorIndexCount) {
  FrameRecord record;
  PushFrameRecord(&record);
  BuildInteriorMesh(vertices, indices, edges, meshVertices, meshIndices, interiorIndexStart,
                    interiorIndexCount);
  PopFrameRecord();
}

OUTLINEMESH_HIDDEN void EntryEmitEdgeMeshOtherEnds(NativeArray* positions, NativeArray* edges,
                                                   NativeArray* unusedThird, NativeArray* unusedFourth,
                                                   NativeArray* otherEnds) {
  FrameRecord record;
  PushFrameRecord(&record);
  EmitEdgeMeshOtherEnds(positions, edges, unusedThird, unusedFourth, otherEnds);
  PopFrameRecord();
}

#undef OUTLINEMESH_HIDDEN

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
