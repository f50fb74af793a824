#include "frame/call_frame.h"

namespace outlinemesh {

#if defined(_WIN64)

// 64-bit Windows: AbortWrapper is written in assembly, because XMM6-XMM15
// must keep the values loaded from the record until the host's abort runs,
// and compiled code gives no such promise. The wrapper keeps the two texts
// in RSI and RDI across the accessor call, loads the ten registers from the
// top record's savedVectorState, unlinks the record and calls the saved
// abort with the texts unchanged. Its pushes and frame are described to the
// unwinder, so that an exception thrown by the host's abort passes through.
// The offsets used below:
static_assert(offsetof(FrameRecord, previous) == 0);
static_assert(offsetof(FrameRecord, savedVectorState) == 16 && sizeof(VectorWord) == 16);
static_assert(offsetof(HostFunctionTable, accessor) == 144);
static_assert(offsetof(HostFunctionTable, savedAbort) == 152);

// OUTLINEMESH_BROKEN_VECTOR_RESTORE builds a variant without the loads, only
// for showing that the vector state test notices their absence.
#if defined(OUTLINEMESH_BROKEN_VECTOR_RESTORE)
#define OUTLINEMESH_LOAD_VECTOR_STATE ""
#else
#define OUTLINEMESH_LOAD_VECTOR_STATE \
  "  movaps 16(%rdx), %xmm6\n"        \
  "  movaps 32(%rdx), %xmm7\n"        \
  "  movaps 48(%rdx), %xmm8\n"        \
  "  movaps 64(%rdx), %xmm9\n"        \
  "  movaps 80(%rdx), %xmm10\n"       \
  "  movaps 96(%rdx), %xmm11\n"       \
  "  movaps 112(%rdx), %xmm12\n"      \
  "  movaps 128(%rdx), %xmm13\n"      \
  "  movaps 144(%rdx), %xmm14\n"      \
  "  movaps 160(%rdx), %xmm15\n"
#endif

__asm__(R"(
  .text
  .p2align 4
  .globl AbortWrapper
  .def AbortWrapper; .scl 2; .type 32; .endef
  .seh_proc AbortWrapper
AbortWrapper:
  pushq %rsi
  .seh_pushreg %rsi
  pushq %rdi
  .seh_pushreg %rdi
  subq $40, %rsp
  .seh_stackalloc 40
  .seh_endprologue
  movq %rcx, %rsi
  movq %rdx, %rdi
  call *_ZN11outlinemesh13hostFunctionsE+144(%rip)
  movq (%rax), %rdx
)" OUTLINEMESH_LOAD_VECTOR_STATE R"(
  movq (%rdx), %rcx
  movq %rcx, (%rax)
  movq %rsi, %rcx
  movq %rdi, %rdx
  call *_ZN11outlinemesh13hostFunctionsE+152(%rip)
  ud2
  .seh_endproc
)");

#undef OUTLINEMESH_LOAD_VECTOR_STATE

#else

extern "C" __attribute__((visibility("hidden"))) void AbortWrapper(const char* typeName,
                                                                   const char* message) {
  FrameRecord** head = hostFunctions.accessor();
  FrameRecord* top = *head;
  // These targets keep no vector register across calls (frame/vector_state.h),
  // so there is nothing to load from top->savedVectorState.
  *head = top->previous;
  hostFunctions.savedAbort(typeName, message);
  // The host's abort does not return.
  __builtin_unreachable();
}

#endif

}  // namespace outlinemesh
