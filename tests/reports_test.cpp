// Every report the frame can make, with its exact type name and message, and
// the decimal rendering of the numbers in them.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "frame/array_operations.h"
#include "frame/reports.h"
#include "host/host_arrays.h"
#include "host/test_controls.h"
#include "tests/unit_frame.h"

namespace outlinemesh {
namespace {

using unit::Outcome;
using unit::ReportTexts;
using unit::RunInFrame;

constexpr const char* kIndexType = "System.IndexOutOfRangeException";

// Second line of the reports for a narrowed range. The literals are joined by the compiler with
// nothing between them, so the trailing space inside each piece is part of the expected text.
constexpr char kExplanation[] =
    "ReadWriteBuffers are restricted to only read & write the element at the job index. You can use double "
    "buffering strategies to avoid race conditions due to reading & writing in parallel to the same elements "
    "from a job.";
// 217 characters plus the terminating zero. An accidental edit that changes the length of the text
// stops the build here, before it shows up as a long string mismatch in several cases.
static_assert(sizeof(kExplanation) == 217 + 1);

// Adds nothing to its base; it gives the TEST_F cases below a suite name of their own.
class ReportsTest : public unit::UnitFrameTest {};

// The rows below fill these fields by position, so reordering two of the integers would still
// compile and silently change the cases.
struct IndexCase {
  // lastIndex is inclusive: a whole array of length 5 has the range 0 to 4, and an empty one has 0
  // to -1.
  int32_t length, firstIndex, lastIndex, index;
  std::string message;
};

// Joins the two lines with a bare newline and adds none at the end, since the messages are
// compared as whole strings.
std::string Restricted(const std::string& firstLine) { return firstLine + "\n" + kExplanation; }

// The rows follow one rule: the restricted text is expected only if the index is below the length
// and the range is narrower than 0 to length - 1. With length 10 and range 2 to 3, index 7 is
// below 10, so it gets the restricted text, while index 10 gets the plain one. A negative index on
// a full range also gets the plain text, as in length 5, index -1.
const IndexCase kIndexCases[] = {
    {5, 0, 4, 5, "Index 5 is out of range of '5' Length."},
    {5, 0, 4, -1, "Index -1 is out of range of '5' Length."},
    {5, 0, 4, INT_MIN, "Index -2147483648 is out of range of '5' Length."},
    {5, 0, 4, INT_MAX, "Index 2147483647 is out of range of '5' Length."},
    {0, 0, -1, 0, "Index 0 is out of range of '0' Length."},
    {0, 0, -1, -1, "Index -1 is out of range of '0' Length."},
    {10, 2, 3, 7, Restricted("Index 7 is out of restricted IJobParallelFor range [2...3] in ReadWriteBuffer.")},
    {10, 2, 3, 1, Restricted("Index 1 is out of restricted IJobParallelFor range [2...3] in ReadWriteBuffer.")},
    {10, 2, 3, 0, Restricted("Index 0 is out of restricted IJobParallelFor range [2...3] in ReadWriteBuffer.")},
    {10, 2, 3, -4, Restricted("Index -4 is out of restricted IJobParallelFor range [2...3] in ReadWriteBuffer.")},
    // At or past the length the plain text wins even on a narrowed record.
    {10, 2, 3, 10, "Index 10 is out of range of '10' Length."},
    {10, 2, 3, 12, "Index 12 is out of range of '10' Length."},
    // Narrowed at one end only.
    {10, 0, 3, 4, Restricted("Index 4 is out of restricted IJobParallelFor range [0...3] in ReadWriteBuffer.")},
    {10, 1, 9, 0, Restricted("Index 0 is out of restricted IJobParallelFor range [1...9] in ReadWriteBuffer.")},
    // The longest first line (109 characters) is not cut.
    {5, INT_MIN, INT_MIN, INT_MIN + 1,
     Restricted("Index -2147483647 is out of restricted IJobParallelFor range [-2147483648...-2147483648] in "
                "ReadWriteBuffer.")},
    {INT_MAX, 0, INT_MAX - 2, INT_MIN,
     Restricted("Index -2147483648 is out of restricted IJobParallelFor range [0...2147483645] in ReadWriteBuffer.")},
    {INT_MAX, 0, INT_MAX - 1, INT_MIN, "Index -2147483648 is out of range of '2147483647' Length."},
};

TEST_F(ReportsTest, IndexReportsOfNativeArrays) {
  for (const IndexCase& c : kIndexCases) {
    // The record is zeroed and its data pointer stays null, so the check has to reach its report
    // from the length and the range alone, without touching an element.
    NativeArray record = {};
    record.length = c.length;
    record.firstIndex = c.firstIndex;
    record.lastIndex = c.lastIndex;
    const Outcome outcome = RunInFrame([&] { CheckBounds(record, c.index); });
    // Type name and message are compared as one pair, so a right message under a wrong type fails
    // too.
    EXPECT_EQ(ReportTexts(outcome), std::make_pair(std::string(kIndexType), c.message))
        << "length " << c.length << " range " << c.firstIndex << ".." << c.lastIndex << " index " << c.index;
    // Comparing the whole list means that the abort must happen exactly once and that no other
    // recorded host call may come before or after it.
    EXPECT_EQ(outcome.CallNames(), std::vector<std::string>{"burst_abort"});
  }
}

// Runs the same table through the CheckBounds overload for slices. The expected messages are
// shared, so a change of wording for only one of the two record kinds fails one of these tests.
TEST_F(ReportsTest, IndexReportsOfSlicesUseTheSliceFields) {
  for (const IndexCase& c : kIndexCases) {
    ArraySlice slice = {};
    slice.stride = 4;
    slice.length = c.length;
    slice.firstIndex = c.firstIndex;
    slice.lastIndex = c.lastIndex;
    const Outcome outcome = RunInFrame([&] { CheckBounds(slice, c.index); });
    EXPECT_EQ(ReportTexts(outcome), std::make_pair(std::string(kIndexType), c.message))
        << "length " << c.length << " range " << c.firstIndex << ".." << c.lastIndex << " index " << c.index;
  }
}

// The range is narrowed to 2 to 3 and both ends are tried, which pins down that both bounds are
// inclusive. A passing check must also leave no recorded host call.
TEST_F(ReportsTest, IndicesInsideTheRangePass) {
  NativeArray record = {};
  record.length = 10;
  record.firstIndex = 2;
  record.lastIndex = 3;
  for (int32_t index : {2, 3}) {
    const Outcome outcome = RunInFrame([&] { CheckBounds(record, index); });
    EXPECT_FALSE(outcome.report) << index;
    EXPECT_TRUE(outcome.calls.empty());
  }
}

// For the out-of-range type, the message starts with a word such as "start" or "length" joined
// directly to the sentence. The missing space is part of the exact text.
struct SliceCase {
  int32_t arrayLength, start, length;
  const char* type;
  std::string message;
};

// The rows fix the order of the tests: sign of the start, sign of the length, then the sum against
// the array length. Start 7 with length INT_MIN on 6 elements therefore reports the length, not
// the range. Start 7 with length 0 still fails, because 7 + 0 is more than 6. INT_MAX + INT_MAX
// must give 4294967294; in 32 bits it would wrap to -2 and seem to fit.
const SliceCase kSliceCases[] = {
    {6, -1, 2, "System.ArgumentOutOfRangeException", "startSlice start -1 < 0."},
    {6, INT_MIN, 2, "System.ArgumentOutOfRangeException", "startSlice start -2147483648 < 0."},
    // The start is tested before the length.
    {6, -3, -3, "System.ArgumentOutOfRangeException", "startSlice start -3 < 0."},
    {6, 0, -1, "System.ArgumentOutOfRangeException", "lengthSlice length -1 < 0."},
    {6, 7, INT_MIN, "System.ArgumentOutOfRangeException", "lengthSlice length -2147483648 < 0."},
    {6, 3, 4, "System.ArgumentException", "Slice start + length (7) range must be <= array.Length (6)"},
    {6, 7, 0, "System.ArgumentException", "Slice start + length (7) range must be <= array.Length (6)"},
    {0, 0, 1, "System.ArgumentException", "Slice start + length (1) range must be <= array.Length (0)"},
    // The sum is the true sum, rendered in full.
    {10, INT_MAX, INT_MAX, "System.ArgumentException",
     "Slice start + length (4294967294) range must be <= array.Length (10)"},
    {10, INT_MAX, 1, "System.ArgumentException",
     "Slice start + length (2147483648) range must be <= array.Length (10)"},
    {INT_MAX, INT_MAX, 1, "System.ArgumentException",
     "Slice start + length (2147483648) range must be <= array.Length (2147483647)"},
};

TEST_F(ReportsTest, SliceReports) {
  for (const SliceCase& c : kSliceCases) {
    NativeArray record = {};
    record.length = c.arrayLength;
    // Makes the record a whole, unnarrowed array; for length 0 this gives -1, the empty range.
    record.lastIndex = c.arrayLength - 1;
    record.safety = host::CreateHandle();
    const Outcome outcome = RunInFrame([&] { SliceNativeArray(record, c.start, c.length, 4); });
    EXPECT_EQ(ReportTexts(outcome), std::make_pair(std::string(c.type), c.message))
        << "array " << c.arrayLength << " start " << c.start << " length " << c.length;
    // Nothing but the abort: the write check comes after the range tests.
    EXPECT_EQ(outcome.CallNames(), std::vector<std::string>{"burst_abort"});
    // The handle belongs to this loop. The checks above are EXPECT rather than ASSERT, so a failed
    // case still gets here and releases it.
    host::ReleaseHandle(record.safety);
  }
}

// Each constant text, raised by the simplest operation that makes it.
struct ConstantCase {
  const char* what;
  // A std::function lets lambdas with and without captures share one table. Those with captures
  // refer to the locals of the test, so the table must not outlive them.
  std::function<void()> operation;
  const char* type;
  const char* message;
};

TEST_F(ReportsTest, ConstantTexts) {
  host::HostArray<int32_t> four(std::vector<int32_t>{1, 2, 3, 4});
  host::HostArray<int32_t> other(std::vector<int32_t>{5, 6, 7, 8});
  const NativeArray& a = *four.record();
  const NativeArray& b = *other.record();
  // The variants are copies of the record with one field changed. This one gets a handle of its
  // own that is released at once, which leaves the handle in the record of four usable for the
  // other cases.
  NativeArray released = a;
  released.safety = host::CreateHandle();
  host::ReleaseHandle(released.safety);
  NativeArray invalidLabel = a;
  invalidLabel.allocator = 0;
  NativeArray customLabel = a;
  customLabel.allocator = 64;
  // The length stays 4, so the one-element copies pass the range tests and get as far as the null
  // address.
  NativeArray nullData = a;
  nullData.data = nullptr;
  NativeArray huge = a;
  // With this length, source index 0 plus INT_MAX is in range, while destination index 1 plus
  // INT_MAX exceeds the 32-bit maximum.
  huge.length = INT_MAX;

  // Each operation must pass the tests that come before the one it aims at. Source index 4 of 4
  // elements is refused even for a copy of length 0, whereas index 1 with length 4 has a valid
  // index and fails on its end, 5.
  const ConstantCase cases[] = {
      {"allocate label 1", [] { AllocateNativeArray(1, 1, 4, 4, Fill::kNone); }, "System.ArgumentException",
       "Allocator must be Temp, TempJob or Persistentallocator"},
      {"allocate label 64", [] { AllocateNativeArray(1, 64, 4, 4, Fill::kNone); }, "System.ArgumentException",
       "Use CollectionHelper.CreateNativeArray in com.unity.collections package for custom allocatorallocator"},
      {"allocate length -1", [] { AllocateNativeArray(-1, 4, 4, 4, Fill::kNone); },
       "System.ArgumentOutOfRangeException", "lengthLength must be >= 0"},
      {"allocate inside a job",
       [] {
         host::test_controls::SetInsideJob(true);
         AllocateNativeArray(0, 3, 4, 4, Fill::kNone);
       },
       "System.InvalidOperationException", "Jobs can only create Temp memory"},
      {"clear a null block",
       [] {
         // The allocation is made to fail so that the zero fill is handed a null block; the report
         // then comes from the clearing step and names its destination.
         host::test_controls::FailAllocationAfter(1);
         AllocateNativeArray(2, 2, 4, 4, Fill::kZero);
       },
       "System.ArgumentNullException", "destination"},
      {"copy to a null address", [&] { CopyNativeArray(a, 0, nullData, 0, 1, 4); }, "System.ArgumentNullException",
       "destination"},
      {"copy from a null address", [&] { CopyNativeArray(nullData, 0, b, 0, 1, 4); }, "System.ArgumentNullException",
       "source"},
      {"dispose a released array", [&] { DisposeNativeArray(&released); }, "System.ObjectDisposedException",
       "The NativeArray has been disposed, it is not allowed to access it"},
      {"dispose label 0", [&] { DisposeNativeArray(&invalidLabel); }, "System.InvalidOperationException",
       "The NativeArray can not be Disposed because it was not allocated with a valid allocator."},
      {"dispose label 64", [&] { DisposeNativeArray(&customLabel); }, "System.InvalidOperationException",
       "The NativeArray can not be Disposed because it was allocated with a custom allocator, use "
       "CollectionHelper.Dispose in com.unity.collections package."},
      {"copy length -1", [&] { CopyNativeArray(a, 0, b, 0, -1, 4); }, "System.ArgumentOutOfRangeException",
       "lengthlength must be equal or greater than zero."},
      {"copy srcIndex 4", [&] { CopyNativeArray(a, 4, b, 0, 0, 4); }, "System.ArgumentOutOfRangeException",
       "srcIndexsrcIndex is outside the range of valid indexes for the source NativeArray."},
      {"copy dstIndex -1", [&] { CopyNativeArray(a, 0, b, -1, 0, 4); }, "System.ArgumentOutOfRangeException",
       "dstIndexdstIndex is outside the range of valid indexes for the destination NativeArray."},
      {"copy past the source", [&] { CopyNativeArray(a, 1, b, 0, 4, 4); }, "System.ArgumentException",
       "length is greater than the number of elements from srcIndex to the end of the source NativeArray.length"},
      {"copy wrapping the source sum", [&] { CopyNativeArray(a, 3, b, 0, INT_MAX, 4); }, "System.ArgumentException",
       "srcIndex + length causes an integer overflow"},
      {"copy past the destination", [&] { CopyNativeArray(a, 0, b, 1, 4, 4); }, "System.ArgumentException",
       "length is greater than the number of elements from dstIndex to the end of the destination "
       "NativeArray.length"},
      // The source range must pass for the destination sum to be tested, so
      // the source claims the largest length (no element is touched).
      {"copy wrapping the destination sum", [&] { CopyNativeArray(huge, 0, b, 1, INT_MAX, 4); },
       "System.ArgumentException", "dstIndex + length causes an integer overflow"},
  };
  for (const ConstantCase& c : cases) {
    const Outcome outcome = RunInFrame(c.operation);
    // Both controls are global to the host and are set from inside some operations. They are reset
    // after each case and ahead of the ASSERT below, which returns from the test on failure and
    // would otherwise leave them set for later tests.
    host::test_controls::SetInsideJob(false);
    host::test_controls::FailAllocationAfter(0);
    EXPECT_EQ(ReportTexts(outcome), std::make_pair(std::string(c.type), std::string(c.message))) << c.what;
    // Must be an ASSERT, because back() on an empty vector is undefined.
    ASSERT_FALSE(outcome.calls.empty()) << c.what;
    // Only the last call is checked, so an operation may make other host calls before it aborts.
    EXPECT_EQ(outcome.calls.back().name, "burst_abort") << c.what;
  }
}

struct DecimalCase {
  // 64 bits wide, since 4294967294, a possible slice sum, does not fit an int32_t.
  int64_t value;
  const char* text;
};

TEST(DecimalRendering, SignAndDigitsWithoutPadding) {
  const DecimalCase cases[] = {
      {0, "0"},
      {7, "7"},
      {-7, "-7"},
      {10, "10"},
      {-10, "-10"},
      {100, "100"},
      {1000000, "1000000"},
      {INT_MAX, "2147483647"},
      {INT_MIN, "-2147483648"},
      {-2147483647, "-2147483647"},
      {4294967294LL, "4294967294"},
  };
  for (const DecimalCase& c : cases) {
    // The longest texts, such as "-2147483648", have 11 characters and fill the buffer exactly, so
    // the capacity does not count the terminating zero. A new buffer is needed per case because
    // appending continues at position.
    MessageBuffer<11> buffer;
    buffer.AppendDecimal(c.value);
    EXPECT_STREQ(buffer.text, c.text) << c.value;
    EXPECT_EQ(buffer.position, static_cast<int>(std::string(c.text).size()));
  }
}

// "Index " takes 6 of the 8 characters, so -25 is cut to "-2". A cut number still reads as a valid
// but different one, hence a buffer for a report must be sized for its longest text.
TEST(MessageBuffers, AppendsWhatFitsAndTerminates) {
  MessageBuffer<8> buffer;
  buffer.Append("");
  EXPECT_STREQ(buffer.text, "");
  buffer.Append("Index ");
  buffer.AppendDecimal(-25);
  EXPECT_STREQ(buffer.text, "Index -2");
  // Appending to a full buffer must change neither the text nor position, which stays at the
  // capacity.
  buffer.Append("more");
  EXPECT_STREQ(buffer.text, "Index -2");
  EXPECT_EQ(buffer.position, 8);
}

}  // namespace
}  // namespace outlinemesh
