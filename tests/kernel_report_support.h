// Shared by the kernel tests that drive the library through its exports.
#pragma once

#include <gtest/gtest.h>

#include "host/host_runtime.h"

namespace outlinemesh::host {

// Runs `call` and answers the report it ended with; fails the test if the
// call returned normally.
template <typename Call>
KernelReport ExpectReport(Call call) {
  try {
    call();
  } catch (const KernelReport& report) {
    return report;
  }
  ADD_FAILURE() << "the call returned normally";
  return KernelReport("", "", nullptr, false);
}

}  // namespace outlinemesh::host
