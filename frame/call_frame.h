// The per-call frame record that every kernel entry keeps on the calling
// thread's frame chain, and the wrapper through which every report leaves.
#pragma once

#include "frame/host_functions.h"
#include "frame/vector_state.h"

namespace outlinemesh {

struct alignas(16) FrameRecord {
  FrameRecord* previous;
  VectorWord savedVectorState[kSavedVectorWords];
};

static_assert(offsetof(FrameRecord, previous) == 0);
static_assert(offsetof(FrameRecord, savedVectorState) == 16);
static_assert(sizeof(FrameRecord) == 176 && alignof(FrameRecord) == 16);

// Links a record that lives in the entry's own stack frame on top of the
// calling thread's chain.
inline void PushFrameRecord(FrameRecord* record) {
  FrameRecord** head = hostFunctions.accessor();
  record->previous = *head;
  *head = record;
}

// Unlinks the top record after the body has returned.
inline void PopFrameRecord() {
  FrameRecord** head = hostFunctions.accessor();
  *head = (*head)->previous;
}

// Installed in the abort entry by burst.setup_extra.
extern "C" void AbortWrapper(const char* typeName, const char* message);

}  // namespace outlinemesh
