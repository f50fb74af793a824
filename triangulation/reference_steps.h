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

// Why a fast step has the plain step's outputs, host calls and reports. A
// checked access is a bounds check, then a read or write check against the
// array's version word (which calls the host unless it passes), then the
// access. The version words change only while host code runs. A fast step
// tests at its start, behind a gate, that the checks of every array it
// touches pass without the host; it runs no host code itself, and keeps each
// index it uses inside the bounds (or makes the bounds check alone). Every
// checked access it stands for would then have made no host call and could
// not have failed, so the raw access, or one on memory laid out differently
// (as long as everything read back is what the plain step would read), is
// the same access. Where the gate does not hold, the plain step runs and
// makes every check in its order. Each fast file names its gates and what
// else they rely on; this argument is not repeated there.
template <typename... Arrays>
bool PassesWithoutHost(const Arrays&... arrays) {
  return (... && (ReadPasses(arrays.safety) && WritePasses(arrays.safety)));
}

// Scratch memory that is made cleared but never read before it is written:
// the fast form leaves its pages untouched.
constexpr Fill kClearedUnread = kReferenceSteps ? Fill::kZero : Fill::kZeroUnread;

}  // namespace outlinemesh
