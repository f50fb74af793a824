// The host function names by number (1 ... 17), written out as the host
// knows them, independently of the library's own list. Entry 0 is unused.
#pragma once

#include <span>

namespace outlinemesh::testing_support {

// Lets tests look up a host function's full name by its number, or walk over the names alone. The
// array has 18 slots so that the number is the index; slot 0 holds nullptr, and the view starts
// one element in with length 17, so a loop over it meets no null. Position is the number, so
// inserting or reordering an entry renumbers what follows. A new name needs both the 18 and the
// view's 17 raised together.
inline constexpr const char* kHostFunctionNames[18] = {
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

// Names 1 ... 17.
inline constexpr std::span<const char* const> kEveryHostFunctionName{kHostFunctionNames + 1, 17};

}  // namespace outlinemesh::testing_support
