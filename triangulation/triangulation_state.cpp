/*
 * Hands out a zeroed state record and later disposes the arrays the stages put in it, null data
 * marking one never made, so release works after a stage fails early.
 */
#include "triangulation/triangulation_state.h"

#include "frame/array_operations.h"

namespace outlinemesh {

TriangulationState ClearedTriangulationState(int32_t allocator) {
  TriangulationState state;
  FillBytes(&state, 0, sizeof(state));
  state.allocator = allocator;
  return state;
}

namespace {

void DisposeIfMade(NativeArray* array) {
  if (array->data != nullptr) DisposeNativeArray(array);
}

}  // namespace

void ReleaseTriangulationState(TriangulationState* state) {
  DisposeIfMade(&state->constraintEdges);
  DisposeIfMade(&state->vertexFans);
  // When set, compactFans and constraintSet point into this matrix's memory, so they end here and
  // need no disposal of their own.
  DisposeIfMade(&state->fanMatrix);
  DisposeIfMade(&state->triangles);
  DisposeIfMade(&state->lowerChainPool);
  DisposeIfMade(&state->upperChainPool);
  DisposeIfMade(&state->triangleLabels);
  DisposeIfMade(&state->sideNeighbors);
  DisposeIfMade(&state->sideConstrained);
}

}  // namespace outlinemesh
