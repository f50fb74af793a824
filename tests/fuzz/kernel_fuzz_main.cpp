// The libFuzzer entry points of every kernel fuzz target: the unit archive
// made ready once, then per input a reader over the bytes, whose first byte
// is the target's mode bits, handed to the target's FuzzKernel.
#include "tests/fuzz/kernel_fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  outlinemesh::fuzz::MakeArchiveReady();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  outlinemesh::fuzz::Reader in{data, size};
  const uint8_t mode = in.Byte();
  outlinemesh::fuzz::FuzzKernel(in, mode);
  return 0;
}
