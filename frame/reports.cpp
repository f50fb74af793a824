/*
 * Turns each failed precondition into a formatted message in a fixed stack buffer and passes it to
 * the abort entry with an exception type name. The index and slice functions format their numbers
 * and end in Report, which alone calls that entry. None of them returns.
 */
#include "frame/reports.h"

#include "frame/host_functions.h"

namespace outlinemesh {

namespace {

constexpr const char* kRestrictedRangeExplanation =
    "ReadWriteBuffers are restricted to only read & write the element at the job index. You can use "
    "double buffering strategies to avoid race conditions due to reading & writing in parallel to the "
    "same elements from a job.";

constexpr int TextLength(const char* text) {
  int length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

static_assert(TextLength(kRestrictedRangeExplanation) == 217);

}  // namespace

void Report(const char* typeName, const char* message) {
  AbortEntry()(typeName, message);
  // The abort entry must not return: reaching this point would be undefined behaviour.
  __builtin_unreachable();
}

void ReportIndexOutOfRange(int32_t length, int32_t firstIndex, int32_t lastIndex, int32_t index) {
  // The restricted wording needs an index below the length and a record that covers only part of
  // it. With length 10 and range 2 to 5, index 7 gets this wording and index 10 the plain one.
  if (index < length && (firstIndex != 0 || lastIndex != length - 1)) {
    // The first line's longest form has 109 characters; the explanation follows directly.
    MessageBuffer<110 + 217> message;
    message.Append("Index ");
    message.AppendDecimal(index);
    message.Append(" is out of restricted IJobParallelFor range [");
    message.AppendDecimal(firstIndex);
    message.Append("...");
    message.AppendDecimal(lastIndex);
    message.Append("] in ReadWriteBuffer.\n");
    message.Append(kRestrictedRangeExplanation);
    Report(exception_type::kIndexOutOfRange, message.text);
  }
  MessageBuffer<59> message;
  message.Append("Index ");
  message.AppendDecimal(index);
  message.Append(" is out of range of '");
  message.AppendDecimal(length);
  message.Append("' Length.");
  Report(exception_type::kIndexOutOfRange, message.text);
}

void ReportNegativeSliceStart(int32_t start) {
  // "start" joined to the built part (at most 28 characters).
  MessageBuffer<5 + 29> message;
  message.Append("startSlice start ");
  message.AppendDecimal(start);
  message.Append(" < 0.");
  Report(exception_type::kArgumentOutOfRange, message.text);
}

void ReportNegativeSliceLength(int32_t length) {
  // "length" joined to the built part (at most 29 characters).
  MessageBuffer<6 + 30> message;
  message.Append("lengthSlice length ");
  message.AppendDecimal(length);
  message.Append(" < 0.");
  Report(exception_type::kArgumentOutOfRange, message.text);
}

void ReportSlicePastEnd(int64_t end, int32_t arrayLength) {
  // The 64-bit end lets 2147483647 + 1 print as 2147483648. The fixed text takes 56 characters,
  // which leaves room for two numbers of 11 characters each.
  MessageBuffer<79> message;
  message.Append("Slice start + length (");
  message.AppendDecimal(end);
  message.Append(") range must be <= array.Length (");
  message.AppendDecimal(arrayLength);
  message.Append(")");
  Report(exception_type::kArgument, message.text);
}

}  // namespace outlinemesh
