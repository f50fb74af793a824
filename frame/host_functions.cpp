/*
 * Defines the one host function table and the names it is resolved from. A HostName number indexes
 * both arrays, so the resolver's answer for name n lands in entries[n].
 */
#include "frame/host_functions.h"

namespace outlinemesh {

// Zero-initialized as a namespace-scope object, so an entry is null until an answer is stored in
// it.
HostFunctionTable hostFunctions;

namespace {

// The order must match HostName: kMallocTracked is 2, so its string comes third, after the null
// that fills the unused number 0.
constexpr const char* kHostFunctionNames[kHostNameCount + 1] = {
    nullptr,
    "burst_abort",
    "Unity.Collections.LowLevel.Unsafe.UnsafeUtility::MallocTracked",
    "Unity.Jobs.LowLevel.Unsafe.JobsUtility::get_AreHandlesPatched",
    "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckWriteAndThrowNoEarlyOut_Injected",
    "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::Create_Injected",
    "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::GetTempMemoryHandle_Injected",
    "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::SetNestedContainer_Injected",
    "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::IsDefaultValue",
    "Unity.Collections.LowLevel.Unsafe.UnsafeUtility::FreeTracked",
    "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckDeallocateAndThrow_Injected",
    "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::IsTempMemoryHandle_Injected",
    "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::Release_Injected",
    "UnityEngine.U2D.Clipper2D::Internal_Execute_Cleanup",
    "UnityEngine.U2D.ClipperOffset2D::Internal_Execute",
    "UnityEngine.U2D.ClipperOffset2D::Internal_Execute_Cleanup",
    "UnityEngine.U2D.Clipper2D::Internal_Execute_Injected",
    "Unity.Collections.LowLevel.Unsafe.AtomicSafetyHandle::CheckReadAndThrowNoEarlyOut_Injected",
};

}  // namespace

// The number is not range-checked; it must lie in 0 ... kHostNameCount.
const char* HostFunctionName(int32_t number) { return kHostFunctionNames[number]; }

}  // namespace outlinemesh
