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

// Fills a record's savedVectorState with the current values of the
// non-volatile vector registers. The kernel entries do not need it (their
// thunks save the caller's values before any compiled code runs); it is for
// records that compiled code places itself, such as the unit archive's test
// frames, so that AbortWrapper loads the values the code around the record
// holds rather than whatever the stack held. Nothing to do on targets
// without such registers.
inline void CaptureVectorState(FrameRecord* record) {
#if defined(_WIN64)
  __asm__ volatile(
      "movaps %%xmm6, 0(%0)\n\t"
      "movaps %%xmm7, 16(%0)\n\t"
      "movaps %%xmm8, 32(%0)\n\t"
      "movaps %%xmm9, 48(%0)\n\t"
      "movaps %%xmm10, 64(%0)\n\t"
      "movaps %%xmm11, 80(%0)\n\t"
      "movaps %%xmm12, 96(%0)\n\t"
      "movaps %%xmm13, 112(%0)\n\t"
      "movaps %%xmm14, 128(%0)\n\t"
      "movaps %%xmm15, 144(%0)"
      :
      : "r"(record->savedVectorState)
      : "memory");
#else
  (void)record;
#endif
}

// Unlinks the top record after the body has returned.
inline void PopFrameRecord() {
  FrameRecord** head = hostFunctions.accessor();
  *head = (*head)->previous;
}

// Installed in the abort entry by burst.setup_extra.
extern "C" void AbortWrapper(const char* typeName, const char* message);

}  // namespace outlinemesh
