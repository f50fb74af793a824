// The fill's internal steps come in two forms with the same outputs, host
// calls and reports: the plain ones (straight insertion sorts, one scan per
// de-duplicated edge, every scratch array zero-filled, each chain and fan in
// its fixed block of the pools and of the fan matrix) and faster ones. A build
// with OUTLINEMESH_REFERENCE_STEPS=1 keeps the plain forms, so that a
// differential test can run both builds side by side and compare them.
#pragma once

#include "frame/array_operations.h"

#ifndef OUTLINEMESH_REFERENCE_STEPS
#define OUTLINEMESH_REFERENCE_STEPS 0
#endif

namespace outlinemesh {

constexpr bool kReferenceSteps = OUTLINEMESH_REFERENCE_STEPS != 0;

// Scratch memory that is made cleared but never read before it is written:
// the fast form leaves its pages untouched.
constexpr Fill kClearedUnread = kReferenceSteps ? Fill::kZero : Fill::kZeroUnread;

}  // namespace outlinemesh
