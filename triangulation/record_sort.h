// Sorting of plain records on raw memory for the fill's internal steps.
//
// Both sorts are stable: an entry moves in front of an earlier one only when
// `less(later, earlier)` holds. Where `less` is a strict weak order, and
// entries it does not tell apart are equal byte for byte or never occur, the
// merge sort gives exactly the straight insertion sort's result.
#pragma once

#include "frame/array_operations.h"

namespace outlinemesh {

// Straight insertion of records[first ... last - 1]: each entry is lifted out
// and every earlier entry that it is less than moves one place right.
template <typename T, typename Less>
void InsertionSortRecords(T* records, int32_t first, int32_t last, Less less) {
  for (int32_t i = first + 1; i < last; ++i) {
    const T lifted = records[i];
    int32_t j = i - 1;
    while (j >= first && less(lifted, records[j])) {
      records[j + 1] = records[j];
      --j;
    }
    records[j + 1] = lifted;
  }
}

// Bottom-up merge sort of records[0 ... count - 1]: insertion-sorted runs of
// 16, then merges of neighbouring runs, the left run copied to `buffer`
// (room for count records). Runs already in order are left as they are, so
// input that is nearly sorted costs little more than one pass.
template <typename T, typename Less>
void MergeSortRecords(T* records, int32_t count, T* buffer, Less less) {
  constexpr int32_t kRun = 16;
  for (int32_t first = 0; first < count; first += kRun) {
    InsertionSortRecords(records, first, count - first > kRun ? first + kRun : count, less);
  }
  for (int64_t width = kRun; width < count; width *= 2) {
    for (int64_t start = 0; start + width < count; start += 2 * width) {
      const int32_t first = static_cast<int32_t>(start);
      const int32_t middle = static_cast<int32_t>(start + width);
      const int32_t last = static_cast<int32_t>(start + 2 * width < count ? start + 2 * width : count);
      if (!less(records[middle], records[middle - 1])) continue;
      const int32_t leftCount = middle - first;
      CopyBytes(buffer, records + first, static_cast<uint64_t>(leftCount) * sizeof(T));
      int32_t left = 0;
      int32_t right = middle;
      int32_t out = first;
      while (left < leftCount && right < last) {
        if (less(records[right], buffer[left])) {
          records[out++] = records[right++];
        } else {
          records[out++] = buffer[left++];
        }
      }
      while (left < leftCount) records[out++] = buffer[left++];
    }
  }
}

}  // namespace outlinemesh
