// The compiler may emit calls to these for struct copies and clears even in
// freestanding code, and the checked copies and clears of large arrays go
// through them. The library imports nothing, so it carries its own, hidden so
// that the host's are never interposed. They move 16 bytes at a time with
// unaligned SSE2 loads and stores (header-only builtins, no import) and
// finish with single bytes.
#include <emmintrin.h>
#include <stddef.h>
#include <stdint.h>

namespace {

inline __m128i Load16(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
inline void Store16(unsigned char* at, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value); }

// Front to back. Safe for overlapping ranges when the destination lies below
// the source: each block is loaded completely before it is stored, and a
// store never reaches source bytes that are still to be loaded.
inline void CopyForward(unsigned char* to, const unsigned char* from, size_t count) {
  size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    const __m128i a = Load16(from + i), b = Load16(from + i + 16);
    const __m128i c = Load16(from + i + 32), d = Load16(from + i + 48);
    Store16(to + i, a);
    Store16(to + i + 16, b);
    Store16(to + i + 32, c);
    Store16(to + i + 48, d);
  }
  for (; i + 16 <= count; i += 16) Store16(to + i, Load16(from + i));
  for (; i < count; ++i) to[i] = from[i];
}

// Back to front, for a destination above an overlapping source.
inline void CopyBackward(unsigned char* to, const unsigned char* from, size_t count) {
  size_t i = count;
  for (; i >= 64; i -= 64) {
    const __m128i a = Load16(from + i - 16), b = Load16(from + i - 32);
    const __m128i c = Load16(from + i - 48), d = Load16(from + i - 64);
    Store16(to + i - 16, a);
    Store16(to + i - 32, b);
    Store16(to + i - 48, c);
    Store16(to + i - 64, d);
  }
  for (; i >= 16; i -= 16) Store16(to + i - 16, Load16(from + i - 16));
  for (; i > 0; --i) to[i - 1] = from[i - 1];
}

}  // namespace

extern "C" {

__attribute__((visibility("hidden"))) void* memcpy(void* destination, const void* source, size_t count) {
  CopyForward(static_cast<unsigned char*>(destination), static_cast<const unsigned char*>(source), count);
  return destination;
}

__attribute__((visibility("hidden"))) void* memmove(void* destination, const void* source, size_t count) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  // Addresses compared as integers: the two ranges may belong to different
  // objects.
  if (reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from) >= count) {
    CopyForward(to, from, count);  // below the source, or no overlap at all
  } else {
    CopyBackward(to, from, count);
  }
  return destination;
}

__attribute__((visibility("hidden"))) void* memset(void* destination, int value, size_t count) {
  auto* to = static_cast<unsigned char*>(destination);
  const __m128i fill = _mm_set1_epi8(static_cast<char>(value));
  size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    Store16(to + i, fill);
    Store16(to + i + 16, fill);
    Store16(to + i + 32, fill);
    Store16(to + i + 48, fill);
  }
  for (; i + 16 <= count; i += 16) Store16(to + i, fill);
  for (; i < count; ++i) to[i] = static_cast<unsigned char>(value);
  return destination;
}

__attribute__((visibility("hidden"))) int memcmp(const void* left, const void* right, size_t count) {
  const auto* a = static_cast<const unsigned char*>(left);
  const auto* b = static_cast<const unsigned char*>(right);
  for (size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

}
