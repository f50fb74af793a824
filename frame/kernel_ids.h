// The identifiers that name each kernel's three exports, in the fixed
// kernel order used by initialization.
#pragma once

namespace outlinemesh {

constexpr int kKernelCount = 10;

constexpr const char* kKernelIds[kKernelCount] = {
    "988a40d3aa93620eb189303886118f02",  // CountVertexReferences
    "a6d65874e98f4719cd829230df3e2d32",  // BuildEdgesFromLineIndices
    "c08293264b30953ea71a17b5583decd0",  // ClipAndOffsetOutlines
    "579647f853f6ee5654b7a57f6a2705bb",  // FlipShapeWinding
    "c0f203d8da3a5c5a2ea74f891c3f77ec",  // EmitEdgeMeshVertices
    "3bfa5fda442fd5668eedd331d03bfb27",  // BuildOutlinesFromTriangles
    "42aff6ac0d65367b7d84a9458dd461a7",  // MeasureLocalBounds
    "2c35c78b2a3680810635a43f22779691",  // EmitEdgeMeshTriangles
    "7f134032f58654d1a1e32b15afeb1ca9",  // BuildInteriorMesh
    "843202c908bab7e5d293b945a4d70509",  // EmitEdgeMeshOtherEnds
};

}  // namespace outlinemesh
