/*
 * Allocates, disposes of and copies native array records, doing the memory and safety-handle work
 * through functions looked up in the host's table. A record made here carries its block, its index
 * range, its safety handle and the allocator label, and disposal later reads that label and handle
 * to decide what to check, release and free. Copying trusts neither record: access rights come
 * first, then indexes, then end positions, and bytes move last. Misuse is raised through Report,
 * while the host's own check functions get a copy of the handle.
 */
#include "frame/array_operations.h"

#include "frame/int32_arithmetic.h"

namespace outlinemesh {

void CallHostReadCheck(const AtomicSafetyHandle& handle) {
  AtomicSafetyHandle copy = handle;
  HostFunction<HandleFunction>(kCheckRead)(&copy);
}

void CallHostWriteCheck(const AtomicSafetyHandle& handle) {
  AtomicSafetyHandle copy = handle;
  HostFunction<HandleFunction>(kCheckWrite)(&copy);
}

// Masks off all three low bits, so pending read or write flags do not matter. A stale version is
// reported directly, without asking a host check function first.
void CheckExists(const AtomicSafetyHandle& handle) {
  if (!ExistencePasses(handle)) {
    Report(exception_type::kObjectDisposed,
           "The NativeArray has been disposed, it is not allowed to access it");
  }
}

void AllocateNativeArrayInto(NativeArray* out, int32_t length, int32_t allocator, int32_t elementSize,
                             int32_t alignment, Fill fill) {
  if (allocator <= kAllocatorNone) {
    Report(exception_type::kArgument, "Allocator must be Temp, TempJob or Persistentallocator");
  }
  if (allocator >= kAllocatorFirstCustom) {
    Report(exception_type::kArgument,
           "Use CollectionHelper.CreateNativeArray in com.unity.collections package for custom "
           "allocatorallocator");
  }
  if (length < 0) Report(exception_type::kArgumentOutOfRange, "lengthLength must be >= 0");

  // Widened before multiplying: 268435456 elements of 16 bytes make 4294967296 bytes, which 32
  // bits cannot hold.
  const int64_t byteCount = static_cast<int64_t>(length) * elementSize;
  void* block = HostFunction<MallocTrackedFunction>(kMallocTracked)(byteCount, alignment, allocator, 0, 0);

  AtomicSafetyHandle handle = {};
  // Temp arrays take the host's temp memory handle instead of a newly created one; disposal has a
  // matching branch.
  if (allocator == kAllocatorTemp) {
    HostFunction<HandleFunction>(kGetTempMemoryHandle)(&handle);
  } else {
    HostFunction<HandleFunction>(kCreateHandle)(&handle);
  }
  if (HostFunction<HostQueryFunction>(kAreHandlesPatched)() != 0 &&
      (allocator == kAllocatorTempJob || allocator == kAllocatorPersistent)) {
    Report(exception_type::kInvalidOperation, "Jobs can only create Temp memory");
  }
  // An empty array may have a null block. With Fill::kNone even a non-empty one is not tested
  // here.
  if (fill != Fill::kNone && byteCount > 0) {
    if (block == nullptr) Report(exception_type::kArgumentNull, "destination");
    if (fill == Fill::kZero) FillBytes(block, 0, static_cast<uint64_t>(byteCount));
  }

  out->data = block;
  out->length = length;
  out->firstIndex = 0;
  // An empty array gets the range 0 to -1, so every index fails CheckBounds.
  out->lastIndex = length - 1;
  out->gap0 = 0;
  out->safety = handle;
  out->allocator = allocator;
  out->gap1 = 0;
}

NativeArray AllocateNativeArray(int32_t length, int32_t allocator, int32_t elementSize, int32_t alignment,
                                Fill fill) {
  NativeArray array;
  AllocateNativeArrayInto(&array, length, allocator, elementSize, alignment, fill);
  return array;
}

void DisposeNativeArray(NativeArray* array) {
  // Records without an allocator and records with a default handle skip the existence check, so a
  // zeroed handle's version cell is not dereferenced.
  if (array->allocator != kAllocatorNone &&
      HostFunction<HandleQueryFunction>(kIsDefaultValue)(&array->safety) == 0) {
    CheckExists(array->safety);
  }
  if (array->data == nullptr) return;
  if (array->allocator == kAllocatorInvalid) {
    Report(exception_type::kInvalidOperation,
           "The NativeArray can not be Disposed because it was not allocated with a valid allocator.");
  }
  if (array->allocator >= kAllocatorFirstCustom) {
    Report(exception_type::kInvalidOperation,
           "The NativeArray can not be Disposed because it was allocated with a custom allocator, use "
           "CollectionHelper.Dispose in com.unity.collections package.");
  }
  // Such a record does not own its block: only the pointer is dropped, with no handle released and
  // nothing freed.
  if (array->allocator == kAllocatorNone) {
    array->data = nullptr;
    return;
  }
  {
    AtomicSafetyHandle copy = array->safety;
    HostFunction<HandleFunction>(kCheckDeallocate)(&copy);
  }
  {
    AtomicSafetyHandle copy = array->safety;
    // Only the low bit of the host's answer counts. For a temp handle the cell and version are
    // refreshed before the release below, which copies the handle again and so must come after
    // this step.
    if ((HostFunction<HandleQueryFunction>(kIsTempMemoryHandle)(&copy) & 1) != 0) {
      AtomicSafetyHandle fresh = {};
      HostFunction<HandleFunction>(kGetTempMemoryHandle)(&fresh);
      array->safety.versionCell = fresh.versionCell;
      array->safety.expectedVersion = fresh.expectedVersion;
    }
  }
  {
    AtomicSafetyHandle copy = array->safety;
    HostFunction<HandleFunction>(kReleaseHandle)(&copy);
  }
  HostFunction<FreeTrackedFunction>(kFreeTracked)(array->data, array->allocator);
  // The label is overwritten only after the free call, which needs the original. Other copies of
  // this record keep their old pointer and label.
  array->allocator = kAllocatorInvalid;
  array->data = nullptr;
}

namespace {

// Index 0 is accepted for an empty array, but with 4 elements index 4 is outside, even when
// nothing is to be copied.
bool IndexOutsideArray(int32_t index, int32_t length) {
  return index < 0 || index > length || (index == length && length != 0);
}

}  // namespace

void CopyNativeArray(const NativeArray& source, int32_t srcIndex, const NativeArray& destination,
                     int32_t dstIndex, int32_t length, int32_t elementSize) {
  CheckRead(source.safety);
  CheckWrite(destination.safety);
  if (length < 0) {
    Report(exception_type::kArgumentOutOfRange, "lengthlength must be equal or greater than zero.");
  }
  if (IndexOutsideArray(srcIndex, source.length)) {
    Report(exception_type::kArgumentOutOfRange,
           "srcIndexsrcIndex is outside the range of valid indexes for the source NativeArray.");
  }
  if (IndexOutsideArray(dstIndex, destination.length)) {
    Report(exception_type::kArgumentOutOfRange,
           "dstIndexdstIndex is outside the range of valid indexes for the destination NativeArray.");
  }
  const int32_t sourceEnd = WrappingSum(srcIndex, length);
  if (sourceEnd > source.length) {
    Report(exception_type::kArgument,
           "length is greater than the number of elements from srcIndex to the end of the source "
           "NativeArray.length");
  }
  // Catches a wrapped sum that slipped under the test above: 5 + 2147483647 becomes -2147483644,
  // which is not greater than any length.
  if (sourceEnd < 0) Report(exception_type::kArgument, "srcIndex + length causes an integer overflow");
  const int32_t destinationEnd = WrappingSum(dstIndex, length);
  if (destinationEnd > destination.length) {
    Report(exception_type::kArgument,
           "length is greater than the number of elements from dstIndex to the end of the destination "
           "NativeArray.length");
  }
  if (destinationEnd < 0) Report(exception_type::kArgument, "dstIndex + length causes an integer overflow");

  // The null tests look at the element addresses, as the copy itself uses them.
  const int64_t byteCount = static_cast<int64_t>(length) * elementSize;
  const uintptr_t to = reinterpret_cast<uintptr_t>(destination.data) +
                       static_cast<uintptr_t>(static_cast<int64_t>(dstIndex) * elementSize);
  const uintptr_t from = reinterpret_cast<uintptr_t>(source.data) +
                         static_cast<uintptr_t>(static_cast<int64_t>(srcIndex) * elementSize);
  // A copy of zero elements touches no memory, so null arrays pass here.
  if (byteCount > 0) {
    if (to == 0) Report(exception_type::kArgumentNull, "destination");
    if (from == 0) Report(exception_type::kArgumentNull, "source");
    CopyBytes(reinterpret_cast<void*>(to), reinterpret_cast<const void*>(from), static_cast<uint64_t>(byteCount));
  }
}

}  // namespace outlinemesh
