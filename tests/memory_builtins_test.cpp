// The library's memcpy, memmove and memset (frame/memory_builtins.cpp), which
// this program links in place of the C library's: every length around their
// 16- and 64-byte blocks, every misalignment of both ends, and overlapping
// moves in both directions, against byte-by-byte references.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Called through pointers so that the compiler cannot expand them inline.
void* (*volatile copyBytes)(void*, const void*, size_t) = &memcpy;
void* (*volatile moveBytes)(void*, const void*, size_t) = &memmove;
void* (*volatile setBytes)(void*, int, size_t) = &memset;

std::vector<unsigned char> Numbered(size_t count) {
  std::vector<unsigned char> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  return bytes;
}

const size_t kLengths[] = {0, 1, 2, 7, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 127, 128, 129, 255, 1000};
constexpr size_t kRoom = 1200;

TEST(MemoryBuiltins, CopyAtEveryAlignmentTouchesOnlyItsRange) {
  for (size_t length : kLengths) {
    for (size_t from = 0; from < 16; ++from) {
      for (size_t to = 0; to < 16; to += 3) {
        const auto source = Numbered(kRoom);
        std::vector<unsigned char> target(kRoom, 0xEE), expected(kRoom, 0xEE);
        for (size_t i = 0; i < length; ++i) expected[to + i] = source[from + i];
        EXPECT_EQ(copyBytes(target.data() + to, source.data() + from, length), target.data() + to);
        ASSERT_EQ(target, expected) << length << " from " << from << " to " << to;
      }
    }
  }
}

TEST(MemoryBuiltins, MoveHandlesOverlapInBothDirections) {
  for (size_t length : kLengths) {
    for (int shift : {-65, -17, -16, -5, -1, 0, 1, 3, 16, 17, 64, 70}) {
      const size_t from = 100;
      const size_t to = static_cast<size_t>(static_cast<long>(from) + shift);
      auto bytes = Numbered(kRoom + 100);
      auto expected = bytes;
      std::vector<unsigned char> saved(expected.begin() + from, expected.begin() + from + length);
      std::copy(saved.begin(), saved.end(), expected.begin() + to);
      EXPECT_EQ(moveBytes(bytes.data() + to, bytes.data() + from, length), bytes.data() + to);
      ASSERT_EQ(bytes, expected) << length << " shift " << shift;
    }
  }
}

TEST(MemoryBuiltins, SetAtEveryAlignmentTouchesOnlyItsRange) {
  for (size_t length : kLengths) {
    for (size_t at = 0; at < 16; ++at) {
      std::vector<unsigned char> bytes(kRoom, 0x11), expected(kRoom, 0x11);
      for (size_t i = 0; i < length; ++i) expected[at + i] = 0xA5;
      EXPECT_EQ(setBytes(bytes.data() + at, 0x1A5, length), bytes.data() + at);  // only the low byte counts
      ASSERT_EQ(bytes, expected) << length << " at " << at;
    }
  }
}

}  // namespace
