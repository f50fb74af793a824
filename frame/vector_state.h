// The platform layer for the vector registers that the calling convention
// makes non-volatile. A kernel entry saves them into its frame record and
// AbortWrapper loads them back before leaving through the host's abort, so the
// caller finds them as it left them even when the host's abort path restores
// only general registers.
#pragma once

#include "frame/types.h"

namespace outlinemesh {

struct alignas(16) VectorWord {
  uint64_t low;
  uint64_t high;
};

static_assert(sizeof(VectorWord) == 16 && alignof(VectorWord) == 16);

constexpr int kSavedVectorWords = 10;

#if defined(_WIN64)
// XMM6 to XMM15 are non-volatile on 64-bit Windows: savedVectorState[i]
// holds XMM(6 + i). The save is the entry thunk's (frame/exports.cpp), the
// load AbortWrapper's (frame/call_frame.cpp), both in assembly so that no
// compiled code runs between the caller and the save, or between the load
// and the host's abort.
constexpr bool kHasNonVolatileVectorRegisters = true;
#else
// x86-64 System V and the other targets built here keep no vector register
// across calls (AArch64's d8-d15 are described in docs/platforms.md), so
// there is nothing to save or load.
constexpr bool kHasNonVolatileVectorRegisters = false;
#endif

}  // namespace outlinemesh
