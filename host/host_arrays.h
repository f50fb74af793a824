// Arrays the host passes to kernels, and the taking over of arrays that
// kernels hand back.
#pragma once

#include <vector>

#include "host/host_runtime.h"

namespace outlinemesh::host {

// The record of `length` elements at `data` (null when there are none),
// all of them allowed, with a fresh host handle.
inline NativeArray RecordOver(void* data, size_t length, int32_t allocator) {
  NativeArray record = {};
  record.data = length == 0 ? nullptr : data;
  record.length = static_cast<int32_t>(length);
  record.firstIndex = 0;
  record.lastIndex = record.length - 1;
  record.safety = CreateHandle();
  record.allocator = allocator;
  return record;
}

// A NativeArray owned by the host: its elements live in a vector, its handle
// is a fresh host handle. The record can be narrowed or given flags to
// exercise the library's checks.
template <typename T>
class HostArray {
 public:
  HostArray() : HostArray(std::vector<T>{}) {}
  explicit HostArray(std::vector<T> values, int32_t allocator = 4)
      : values_(std::move(values)), record_(RecordOver(values_.data(), values_.size(), allocator)) {}
  // An array of `length` elements, every byte set to `fill`.
  static HostArray Filled(int32_t length, unsigned char fill = 0) {
    std::vector<T> values(static_cast<size_t>(length));
    std::fill(reinterpret_cast<unsigned char*>(values.data()),
              reinterpret_cast<unsigned char*>(values.data() + values.size()), fill);
    return HostArray(std::move(values));
  }
  ~HostArray() {
    if (record_.safety.versionCell != nullptr) ReleaseHandle(record_.safety);
  }
  HostArray(HostArray&& other) noexcept : values_(std::move(other.values_)), record_(other.record_) {
    other.record_.safety.versionCell = nullptr;
    record_.data = values_.empty() ? nullptr : values_.data();
  }
  HostArray& operator=(HostArray&&) = delete;
  HostArray(const HostArray&) = delete;

  NativeArray* record() { return &record_; }
  const std::vector<T>& values() const { return values_; }
  std::vector<T>& values() { return values_; }
  // Allows only indices first ... last, as a parallel job's view would.
  void Narrow(int32_t first, int32_t last) {
    record_.firstIndex = first;
    record_.lastIndex = last;
  }

 private:
  std::vector<T> values_;
  NativeArray record_ = {};
};

// A NativeArray over elements the caller owns and keeps alive for the
// call, with a fresh host handle: nothing is copied, so the kernel reads the
// caller's values and writes straight into the caller's memory (which need
// not be initialised when the kernel writes every element).
template <typename T>
class BorrowedArray {
 public:
  BorrowedArray(const T* data, size_t length) : record_(RecordOver(const_cast<T*>(data), length, 4)) {}
  explicit BorrowedArray(const std::vector<T>& values) : BorrowedArray(values.data(), values.size()) {}
  ~BorrowedArray() { ReleaseHandle(record_.safety); }
  BorrowedArray(const BorrowedArray&) = delete;
  BorrowedArray& operator=(const BorrowedArray&) = delete;

  NativeArray* record() { return &record_; }

 private:
  NativeArray record_ = {};
};

// Copies the elements of an array the library made and disposes it.
template <typename T>
std::vector<T> TakeArray(NativeArray* array) {
  std::vector<T> values;
  if (array->data != nullptr && array->length > 0) {
    const T* elements = static_cast<const T*>(array->data);
    values.assign(elements, elements + array->length);
  }
  DisposeLibraryArray(array);
  return values;
}

}  // namespace outlinemesh::host
