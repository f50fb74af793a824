// Error reports: every violated precondition ends the kernel call through the
// abort entry with a managed exception type name and an ASCII message.
#pragma once

#include "frame/native_array.h"

namespace outlinemesh {

namespace exception_type {
constexpr const char* kArgument = "System.ArgumentException";
constexpr const char* kArgumentNull = "System.ArgumentNullException";
constexpr const char* kArgumentOutOfRange = "System.ArgumentOutOfRangeException";
constexpr const char* kIndexOutOfRange = "System.IndexOutOfRangeException";
constexpr const char* kInvalidOperation = "System.InvalidOperationException";
constexpr const char* kObjectDisposed = "System.ObjectDisposedException";
}  // namespace exception_type

// A message built in a fixed buffer in the reporting function's frame. Every
// buffer is sized for the longest text it can receive, so nothing is cut.
template <int Capacity>
struct MessageBuffer {
  char text[Capacity + 1];
  int position = 0;

  void Append(const char* part) {
    while (*part != '\0' && position < Capacity) text[position++] = *part++;
    text[position] = '\0';
  }

  // Decimal: a '-' for negative values, digits without leading zeros.
  void AppendDecimal(int64_t value) {
    char digits[20];
    int count = 0;
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
      digits[count++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0 && position < Capacity) text[position++] = '-';
    while (count > 0 && position < Capacity) text[position++] = digits[--count];
    text[position] = '\0';
  }
};

[[noreturn]] void Report(const char* typeName, const char* message);

// The bounds-check failure report for a record's length and index range.
[[noreturn]] void ReportIndexOutOfRange(int32_t length, int32_t firstIndex, int32_t lastIndex,
                                        int32_t index);

[[noreturn]] inline void ReportIndexOutOfRange(const NativeArray& array, int32_t index) {
  ReportIndexOutOfRange(array.length, array.firstIndex, array.lastIndex, index);
}

[[noreturn]] inline void ReportIndexOutOfRange(const ArraySlice& slice, int32_t index) {
  ReportIndexOutOfRange(slice.length, slice.firstIndex, slice.lastIndex, index);
}

// The three failures of making a slice.
[[noreturn]] void ReportNegativeSliceStart(int32_t start);
[[noreturn]] void ReportNegativeSliceLength(int32_t length);
[[noreturn]] void ReportSlicePastEnd(int64_t end, int32_t arrayLength);

}  // namespace outlinemesh
