// Each kernel's run and entry, made from its body's signature in the kernel
// table. frame/exports.cpp exports them (or, on 64-bit Windows, calls the runs
// from its entry thunks); tests of the unit archive call the entries
// directly.
#pragma once

#include "frame/call_frame.h"
#include "frame/kernel_table.h"

namespace outlinemesh {

// A kernel's run and entry, made from its body's signature. The run links
// the record, runs the body and unlinks the record; a report leaves through
// AbortWrapper, which unlinks the record itself. The record lives in the
// entry's stack frame; on targets with non-volatile vector registers the
// entry has already saved them into it (the thunks of frame/exports.cpp).
template <auto body>
struct KernelFrame;

template <typename... Arguments, void (*body)(Arguments...)>
struct KernelFrame<body> {
  static void Run(FrameRecord* record, Arguments... arguments) {
    PushFrameRecord(record);
    body(arguments...);
    PopFrameRecord();
  }
  // The entry of targets without non-volatile vector registers, which keeps
  // the record in its own frame (on 64-bit Windows the thunks are the
  // entries).
  static void Entry(Arguments... arguments) {
    FrameRecord record;
    Run(&record, arguments...);
  }
  // The entry's arguments after the fourth, which a 64-bit Windows thunk
  // moves from its caller's stack into the run's.
  static constexpr int kStackArguments = sizeof...(Arguments) > 4 ? int{sizeof...(Arguments)} - 4 : 0;
};

// A kernel's entry by number: kKernelEntry<Kernel::kFlipShapeWinding>(starts, edges).
template <Kernel kernel>
inline constexpr auto* kKernelEntry = &KernelFrame<KernelBody<kernel>::body>::Entry;

}  // namespace outlinemesh
