// The exported interface: burst.initialize, burst.setup_extra, and per kernel
// its externals, statics and entry, all made from the kernel table
// (frame/kernel_table.h). The export names contain dots or begin with a
// digit, which C++ cannot spell, so each export is an assembler alias of a
// hidden function.
#include "frame/call_frame.h"
#include "frame/initialization.h"
#include "frame/kernel_frame.h"
#include "frame/kernel_table.h"

namespace outlinemesh {

#define OUTLINEMESH_CHECK_STACK_ARGUMENTS(body, id, stackArguments, ...) \
  static_assert(KernelFrame<&body>::kStackArguments == stackArguments,    \
                #body ": the table's stack arguments differ from its signature");
OUTLINEMESH_KERNEL_TABLE(OUTLINEMESH_CHECK_STACK_ARGUMENTS)
#undef OUTLINEMESH_CHECK_STACK_ARGUMENTS

extern "C" {

#if defined(_WIN32)
// A DLL exports only what its module-definition file lists.
#define OUTLINEMESH_HIDDEN
#else
#define OUTLINEMESH_HIDDEN __attribute__((visibility("hidden")))
#endif

OUTLINEMESH_HIDDEN void BurstInitialize(Resolver resolver) { InitializeLibrary(resolver); }
OUTLINEMESH_HIDDEN void BurstSetupExtra(FrameChainAccessor accessor) { SetupExtra(accessor); }
OUTLINEMESH_HIDDEN void InitializeStatics() { InitializeKernelStatics(); }

#define OUTLINEMESH_EXTERNALS(body, id, stackArguments, ...) \
  OUTLINEMESH_HIDDEN void Externals##body(Resolver r) { ResolveKernelHostFunctions(Kernel::k##body, r); }
OUTLINEMESH_KERNEL_TABLE(OUTLINEMESH_EXTERNALS)
#undef OUTLINEMESH_EXTERNALS

#undef OUTLINEMESH_HIDDEN

}  // extern "C"

#if defined(_WIN64) || !defined(OUTLINEMESH_UNIT_ARCHIVE)
// Names for the template-made functions, given from inside a function
// because only there an asm statement takes operands. An operand that is a
// function's address prints as its assembler name: an immediate ("i", with
// %c for no '$') where the function is hidden in position-independent ELF
// code, which both GCC and clang accept; "X" with %p for the Windows
// compiler, which takes no address as an immediate. The names are only
// assembler aliases (.set copies the type and size); the function itself
// emits nothing but its return.
[[gnu::used]] static void NameKernelFunctions() {
#if defined(_WIN64)
  // Run<body name> (RunMeasureLocalBounds ...), called by its entry's thunk.
#define OUTLINEMESH_NAME_RUN(body, id, stackArguments, ...) \
  __asm__(".globl Run" #body "\n\t.set Run" #body ", %p0" : : "X"(&KernelFrame<&body>::Run));
  OUTLINEMESH_KERNEL_TABLE(OUTLINEMESH_NAME_RUN)
#undef OUTLINEMESH_NAME_RUN
#else
  // The exported entry itself, with default visibility.
#define OUTLINEMESH_EXPORT_ENTRY(body, id, stackArguments, ...) \
  __asm__(".globl \"" id "\"\n\t.set \"" id "\", %c0" : : "i"(&KernelFrame<&body>::Entry));
  OUTLINEMESH_KERNEL_TABLE(OUTLINEMESH_EXPORT_ENTRY)
#undef OUTLINEMESH_EXPORT_ENTRY
#endif
}
#endif

#if defined(_WIN64)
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
)"
#define OUTLINEMESH_ENTRY_THUNK(body, id, stackArguments, ...) \
  "  OUTLINEMESH_ENTRY_THUNK Entry" #body ", Run" #body ", " #stackArguments "\n"
    OUTLINEMESH_KERNEL_TABLE(OUTLINEMESH_ENTRY_THUNK)
#undef OUTLINEMESH_ENTRY_THUNK
);
#endif

}  // namespace outlinemesh

#if !defined(OUTLINEMESH_UNIT_ARCHIVE) && !defined(_WIN32)
// Built without exceptions, the targets are implicitly nothrow; the aliases
// only rename them.
#pragma GCC diagnostic ignored "-Wmissing-attributes"
// The other exported names; quoting lets the assembler take names that
// begin with a digit.
#define OUTLINEMESH_EXPORT(exportName, target) \
  extern "C" decltype(outlinemesh::target) target##Export __asm__("\"" exportName "\"") \
      __attribute__((alias(#target), visibility("default")));

OUTLINEMESH_EXPORT("burst.initialize", BurstInitialize)
OUTLINEMESH_EXPORT("burst.setup_extra", BurstSetupExtra)

#define OUTLINEMESH_EXPORT_KERNEL(body, id, stackArguments, ...)                                        \
  OUTLINEMESH_EXPORT("burst.initialize.externals." id, Externals##body)                                 \
  extern "C" decltype(outlinemesh::InitializeStatics) InitializeStatics##body                           \
      __asm__("\"burst.initialize.statics." id "\"") __attribute__((alias("InitializeStatics"), visibility("default")));
OUTLINEMESH_KERNEL_TABLE(OUTLINEMESH_EXPORT_KERNEL)
#undef OUTLINEMESH_EXPORT_KERNEL
#endif
