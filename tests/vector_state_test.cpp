// On 64-bit Windows XMM6-XMM15 are non-volatile. A kernel entry saves the
// caller's values into its frame record and AbortWrapper loads them back
// before it calls the host's abort, so a host whose abort path leaves the
// call restoring only the general registers still finds them as it left
// them. These tests call kernels with known values in the ten registers,
// let a host function clobber them before the kernel reports, leave through
// an abort that restores only general registers, and read the ten registers
// afterwards.
//
// Everything that touches the registers is written in assembly below: the
// caller (CallWithVectorState), the clobbering job query, the abort and the
// jump back. mingw's own longjmp restores XMM6-XMM15 itself and would hide a
// missing restore, so the jump is this file's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "frame/vector_state.h"
#include "host/host_arrays.h"
#include "host/library.h"
#include "host/platform.h"

namespace outlinemesh::host {
namespace {

// The general registers a Windows x64 callee must keep, the stack pointer
// after the capture returns, and the address it returns to.
struct GeneralRegisters {
  uint64_t rbx, rbp, rdi, rsi, r12, r13, r14, r15, rsp, resumeAddress;
};

// An entry and its eight argument slots (fewer are used by most kernels);
// a float argument is its bit pattern in the low half of its slot.
struct EntryCall {
  void* entry;
  uint64_t arguments[8];
};

static_assert(sizeof(GeneralRegisters) == 80 && offsetof(GeneralRegisters, resumeAddress) == 72);
static_assert(offsetof(EntryCall, arguments) == 8 && sizeof(EntryCall) == 72);
static_assert(sizeof(VectorWord) * kSavedVectorWords == 160);

}  // namespace
}  // namespace outlinemesh::host

#if defined(_WIN64)

// Shared with the assembly below, hence C names.
extern "C" {
outlinemesh::host::GeneralRegisters vectorStateAbortJump;
const char* vectorStateAbortTypeName;
const char* vectorStateAbortMessage;
int32_t vectorStateClobbers;

// Returns 0 after saving the general registers; returns 1 when
// ResumeGeneralRegisters jumps back.
int CaptureGeneralRegisters(outlinemesh::host::GeneralRegisters* registers);
[[noreturn]] void ResumeGeneralRegisters(const outlinemesh::host::GeneralRegisters* registers);
// Loads XMM6-XMM15 from `loaded`, calls `call`, and stores XMM6-XMM15 into
// `observed` when the call returns or when an abort jumps back through
// `jump`. Answers 0 for a return, 1 for a jump back. Keeps its own caller's
// XMM6-XMM15 as the convention requires.
int CallWithVectorState(const outlinemesh::VectorWord* loaded, outlinemesh::VectorWord* observed,
                        const outlinemesh::host::EntryCall* call, outlinemesh::host::GeneralRegisters* jump);
// The job query handed to the library: sets every bit of XMM6-XMM15 without
// saving them, counts the call, and answers "inside a job", so that the
// kernel's next Persistent allocation reports.
uint8_t ClobberVectorStateAndAnswerInsideJob();
// The abort handed to the library: keeps the two texts and jumps back
// through vectorStateAbortJump, restoring general registers only.
void AbortRestoringGeneralRegistersOnly(const char* typeName, const char* message);
}

__asm__(R"(
  .text
  .p2align 4
  .globl CaptureGeneralRegisters
  .def CaptureGeneralRegisters; .scl 2; .type 32; .endef
CaptureGeneralRegisters:
  movq %rbx, 0(%rcx)
  movq %rbp, 8(%rcx)
  movq %rdi, 16(%rcx)
  movq %rsi, 24(%rcx)
  movq %r12, 32(%rcx)
  movq %r13, 40(%rcx)
  movq %r14, 48(%rcx)
  movq %r15, 56(%rcx)
  leaq 8(%rsp), %rdx
  movq %rdx, 64(%rcx)
  movq (%rsp), %rdx
  movq %rdx, 72(%rcx)
  xorl %eax, %eax
  ret

  .p2align 4
  .globl ResumeGeneralRegisters
  .def ResumeGeneralRegisters; .scl 2; .type 32; .endef
ResumeGeneralRegisters:
  movq 0(%rcx), %rbx
  movq 8(%rcx), %rbp
  movq 16(%rcx), %rdi
  movq 24(%rcx), %rsi
  movq 32(%rcx), %r12
  movq 40(%rcx), %r13
  movq 48(%rcx), %r14
  movq 56(%rcx), %r15
  movq 64(%rcx), %rsp
  movl $1, %eax
  jmpq *72(%rcx)

  .p2align 4
  .globl ClobberVectorStateAndAnswerInsideJob
  .def ClobberVectorStateAndAnswerInsideJob; .scl 2; .type 32; .endef
ClobberVectorStateAndAnswerInsideJob:
  pcmpeqd %xmm6, %xmm6
  pcmpeqd %xmm7, %xmm7
  pcmpeqd %xmm8, %xmm8
  pcmpeqd %xmm9, %xmm9
  pcmpeqd %xmm10, %xmm10
  pcmpeqd %xmm11, %xmm11
  pcmpeqd %xmm12, %xmm12
  pcmpeqd %xmm13, %xmm13
  pcmpeqd %xmm14, %xmm14
  pcmpeqd %xmm15, %xmm15
  lock incl vectorStateClobbers(%rip)
  movl $1, %eax
  ret

  .p2align 4
  .globl AbortRestoringGeneralRegistersOnly
  .def AbortRestoringGeneralRegistersOnly; .scl 2; .type 32; .endef
AbortRestoringGeneralRegistersOnly:
  movq %rcx, vectorStateAbortTypeName(%rip)
  movq %rdx, vectorStateAbortMessage(%rip)
  leaq vectorStateAbortJump(%rip), %rcx
  jmp ResumeGeneralRegisters

  .p2align 4
  .globl CallWithVectorState
  .def CallWithVectorState; .scl 2; .type 32; .endef
  .seh_proc CallWithVectorState
CallWithVectorState:
  pushq %rbx
  .seh_pushreg %rbx
  pushq %rbp
  .seh_pushreg %rbp
  pushq %rsi
  .seh_pushreg %rsi
  pushq %rdi
  .seh_pushreg %rdi
  pushq %r12
  .seh_pushreg %r12
  pushq %r13
  .seh_pushreg %r13
  pushq %r14
  .seh_pushreg %r14
  pushq %r15
  .seh_pushreg %r15
  subq $232, %rsp
  .seh_stackalloc 232
  movaps %xmm6, 64(%rsp)
  .seh_savexmm %xmm6, 64
  movaps %xmm7, 80(%rsp)
  .seh_savexmm %xmm7, 80
  movaps %xmm8, 96(%rsp)
  .seh_savexmm %xmm8, 96
  movaps %xmm9, 112(%rsp)
  .seh_savexmm %xmm9, 112
  movaps %xmm10, 128(%rsp)
  .seh_savexmm %xmm10, 128
  movaps %xmm11, 144(%rsp)
  .seh_savexmm %xmm11, 144
  movaps %xmm12, 160(%rsp)
  .seh_savexmm %xmm12, 160
  movaps %xmm13, 176(%rsp)
  .seh_savexmm %xmm13, 176
  movaps %xmm14, 192(%rsp)
  .seh_savexmm %xmm14, 192
  movaps %xmm15, 208(%rsp)
  .seh_savexmm %xmm15, 208
  .seh_endprologue
  movq %rcx, %r12
  movq %rdx, %r13
  movq %r8, %r14
  movq %r9, %r15
  movq %r15, %rcx
  call CaptureGeneralRegisters
  testl %eax, %eax
  jnz 1f
  movaps 0(%r12), %xmm6
  movaps 16(%r12), %xmm7
  movaps 32(%r12), %xmm8
  movaps 48(%r12), %xmm9
  movaps 64(%r12), %xmm10
  movaps 80(%r12), %xmm11
  movaps 96(%r12), %xmm12
  movaps 112(%r12), %xmm13
  movaps 128(%r12), %xmm14
  movaps 144(%r12), %xmm15
  movq 40(%r14), %rax
  movq %rax, 32(%rsp)
  movq 48(%r14), %rax
  movq %rax, 40(%rsp)
  movq 56(%r14), %rax
  movq %rax, 48(%rsp)
  movq 64(%r14), %rax
  movq %rax, 56(%rsp)
  movq 8(%r14), %rcx
  movq 16(%r14), %rdx
  movq 24(%r14), %r8
  movq 32(%r14), %r9
  call *(%r14)
  xorl %ebx, %ebx
  jmp 2f
1:
  movl $1, %ebx
2:
  movaps %xmm6, 0(%r13)
  movaps %xmm7, 16(%r13)
  movaps %xmm8, 32(%r13)
  movaps %xmm9, 48(%r13)
  movaps %xmm10, 64(%r13)
  movaps %xmm11, 80(%r13)
  movaps %xmm12, 96(%r13)
  movaps %xmm13, 112(%r13)
  movaps %xmm14, 128(%r13)
  movaps %xmm15, 144(%r13)
  movl %ebx, %eax
  movaps 64(%rsp), %xmm6
  movaps 80(%rsp), %xmm7
  movaps 96(%rsp), %xmm8
  movaps 112(%rsp), %xmm9
  movaps 128(%rsp), %xmm10
  movaps 144(%rsp), %xmm11
  movaps 160(%rsp), %xmm12
  movaps 176(%rsp), %xmm13
  movaps 192(%rsp), %xmm14
  movaps 208(%rsp), %xmm15
  addq $232, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rdi
  popq %rsi
  popq %rbp
  popq %rbx
  ret
  .seh_endproc
)");

#endif  // _WIN64

namespace outlinemesh::host {
namespace {

#if defined(_WIN64)

constexpr const char* kJobQueryName = "Unity.Jobs.LowLevel.Unsafe.JobsUtility::get_AreHandlesPatched";

// The substitute host's functions, except the job query and the abort.
void* ResolveWithClobberingJobQuery(const char* name) {
  if (std::strcmp(name, kJobQueryName) == 0) return reinterpret_cast<void*>(&ClobberVectorStateAndAnswerInsideJob);
  if (std::strcmp(name, "burst_abort") == 0) return reinterpret_cast<void*>(&AbortRestoringGeneralRegistersOnly);
  return ResolveHostFunction(name);
}

// Distinct, easily told values for XMM6 ... XMM15, none all ones.
std::vector<VectorWord> KnownVectorState() {
  std::vector<VectorWord> words(kSavedVectorWords);
  for (int i = 0; i < kSavedVectorWords; ++i) {
    const uint64_t register_number = 6 + i;
    words[i] = VectorWord{0x0123456789abcdefull ^ (register_number * 0x0101010101010101ull),
                          0xfedcba9876543210ull - register_number};
  }
  return words;
}

std::vector<std::string> Describe(const VectorWord* words) {
  std::vector<std::string> texts;
  for (int i = 0; i < kSavedVectorWords; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "xmm%d = %016llx:%016llx", 6 + i, static_cast<unsigned long long>(words[i].high),
                  static_cast<unsigned long long>(words[i].low));
    texts.push_back(text);
  }
  return texts;
}

// The library under test: the normal build, or the variant built with
// OUTLINEMESH_BROKEN_VECTOR_RESTORE (by hand, to see these tests fail).
std::unique_ptr<Library> LoadLibraryUnderTest() {
#if defined(OUTLINEMESH_VECTOR_STATE_LIBRARY_NAME)
  const std::filesystem::path program(platform::RunningProgramPath());
  return std::make_unique<Library>((program.parent_path() / OUTLINEMESH_VECTOR_STATE_LIBRARY_NAME).string());
#else
  return std::make_unique<Library>(DefaultLibraryPath());
#endif
}

uint64_t Slot(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

uint64_t FloatSlot(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

class VectorStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_ = LoadLibraryUnderTest();
    library_->Initialize(&ResolveWithClobberingJobQuery);
    library_->SetupExtra();
    vectorStateClobbers = 0;
    vectorStateAbortTypeName = nullptr;
    vectorStateAbortMessage = nullptr;
  }
  // The same module serves every Library instance of the process: give it
  // the substitute host's own functions back.
  void TearDown() override { library_->Load(); }

  std::unique_ptr<Library> library_;
};

// A kernel whose first Persistent allocation asks the job query, with the
// arguments of its entry.
struct AbortingCall {
  const char* name;
  Kernel kernel;
  std::vector<uint64_t> arguments;
};

TEST_F(VectorStateTest, ClobberedRegistersAreTheCallersAgainAfterAnAbortThatRestoresOnlyGeneralRegisters) {
  // ClipAndOffsetOutlines takes eight arguments with a float in the fifth
  // (on the stack), BuildOutlinesFromTriangles seven with a 32-bit flag in
  // the third: the entry thunks move both kinds one slot on.
  HostArray<Vec3> square({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
  HostArray<OutlineEdge> edges({{0, 1}, {1, 2}, {2, 3}, {3, 0}});
  HostArray<int32_t> shapeStarts({0});
  HostArray<uint8_t> shapeClosed({1});
  HostArray<int32_t> triangle({0, 1, 2});
  NativeArray outputs[4] = {};
  const AbortingCall calls[] = {
      {"ClipAndOffsetOutlines",
       Kernel::kClipAndOffsetOutlines,
       {Slot(square.record()), Slot(edges.record()), Slot(shapeStarts.record()), Slot(shapeClosed.record()),
        FloatSlot(0.25f), Slot(&outputs[0]), Slot(&outputs[1]), Slot(&outputs[2])}},
      {"BuildOutlinesFromTriangles",
       Kernel::kBuildOutlinesFromTriangles,
       {Slot(square.record()), Slot(triangle.record()), 1, Slot(&outputs[0]), Slot(&outputs[1]), Slot(&outputs[2]),
        Slot(&outputs[3])}},
  };
  const std::vector<VectorWord> known = KnownVectorState();
  for (const AbortingCall& call : calls) {
    SCOPED_TRACE(call.name);
    EntryCall entryCall = {library_->Entry(call.kernel), {}};
    std::copy(call.arguments.begin(), call.arguments.end(), entryCall.arguments);
    vectorStateClobbers = 0;
    void* const chainBefore = *FrameChainHeadCell();

    alignas(16) VectorWord observed[kSavedVectorWords] = {};
    const int jumpedBack = CallWithVectorState(known.data(), observed, &entryCall, &vectorStateAbortJump);

    ASSERT_EQ(jumpedBack, 1) << "the kernel returned instead of reporting";
    ASSERT_NE(vectorStateAbortTypeName, nullptr);
    EXPECT_EQ(std::string(vectorStateAbortTypeName), "System.InvalidOperationException");
    EXPECT_EQ(std::string(vectorStateAbortMessage), "Jobs can only create Temp memory");
    EXPECT_GE(vectorStateClobbers, 1) << "the clobbering job query was never called";
    EXPECT_EQ(*FrameChainHeadCell(), chainBefore);
    EXPECT_EQ(Describe(observed), Describe(known.data()));
  }
}

// The check above can fail: the same harness sees the clobber when nothing
// restores the registers (the job query called directly, returning).
TEST_F(VectorStateTest, TheHarnessSeesAClobberThatNothingUndoes) {
  const std::vector<VectorWord> known = KnownVectorState();
  EntryCall entryCall = {reinterpret_cast<void*>(&ClobberVectorStateAndAnswerInsideJob), {}};
  alignas(16) VectorWord observed[kSavedVectorWords] = {};
  const int jumpedBack = CallWithVectorState(known.data(), observed, &entryCall, &vectorStateAbortJump);
  EXPECT_EQ(jumpedBack, 0);
  EXPECT_EQ(vectorStateClobbers, 1);
  std::vector<VectorWord> allOnes(kSavedVectorWords, VectorWord{~0ull, ~0ull});
  EXPECT_EQ(Describe(observed), Describe(allOnes.data()));
}

#else

TEST(VectorStateTest, OnlyWindowsKeepsVectorRegistersAcrossCalls) {
  static_assert(!kHasNonVolatileVectorRegisters);
  GTEST_SKIP() << "this target's calling convention makes no vector register non-volatile, so kernel entries save "
                  "none and AbortWrapper loads none; the check runs in the 64-bit Windows build";
}

#endif  // _WIN64

}  // namespace
}  // namespace outlinemesh::host
