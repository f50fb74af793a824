// Sizes and sums "computed in int32": two's-complement wrapping, as the host's
// int arithmetic does. A wrapped, negative result is then refused by the
// check that follows it (an allocation's length check, a copy's overflow test).
#pragma once

#include "frame/types.h"

namespace outlinemesh {

inline int32_t WrappingProduct(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

inline int32_t WrappingSum(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t WrappingDifference(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace outlinemesh
