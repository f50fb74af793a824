// Runs library operations from the unit archive the way a kernel body runs
// them: the archive's own host function table is set up with the substitute
// host, and every operation runs inside a frame record pushed on the calling
// thread's chain, so that a report leaves through AbortWrapper exactly as it
// does from a kernel entry. The host calls the operation makes are recorded.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/call_frame.h"
#include "frame/initialization.h"
#include "host/host_runtime.h"
#include "host/test_controls.h"

namespace outlinemesh::unit {

// Brings the archive's table to the Ready state with the substitute host.
// Cheap enough to repeat before every test; tests that scribble on the table
// get it back this way.
inline void MakeUnitArchiveReady() {
  InitializeLibrary(&host::ResolveHostFunction);
  SetupExtra(reinterpret_cast<FrameChainAccessor>(&host::FrameChainHeadCell));
}

// What one operation did: the host calls it made on this thread, in order,
// and the report that ended it, if any.
struct Outcome {
  std::vector<host::test_controls::HostCall> calls;
  std::optional<host::KernelReport> report;
  // The chain head before the frame record was pushed.
  const void* chainBefore = nullptr;

  std::vector<std::string> CallTexts() const {
    std::vector<std::string> texts;
    for (const host::test_controls::HostCall& call : calls) texts.push_back(call.ToString());
    return texts;
  }
  std::vector<std::string> CallNames() const {
    std::vector<std::string> names;
    for (const host::test_controls::HostCall& call : calls) names.push_back(call.name);
    return names;
  }
};

// Runs `operation` inside a pushed frame record with host call recording on.
// A library report must find the chain as it was before the push when the
// host's abort is entered (AbortWrapper unlinked the record); a host check's
// refusal leaves the record on the chain, and it is taken off here, as the
// host's own exception handling would. Either way the head is as before.
template <typename Operation>
Outcome RunInFrame(Operation&& operation) {
  Outcome outcome;
  void** head = host::FrameChainHeadCell();
  outcome.chainBefore = *head;
  host::test_controls::StartRecording();
  FrameRecord record;
  CaptureVectorState(&record);
  try {
    PushFrameRecord(&record);
    std::forward<Operation>(operation)();
    PopFrameRecord();
  } catch (const host::KernelReport& report) {
    outcome.report = report;
    if (!report.fromHostCheck) {
      EXPECT_EQ(report.chainHeadAtAbort, outcome.chainBefore) << "the report left the frame record on the chain";
    }
    *head = const_cast<void*>(outcome.chainBefore);
  }
  outcome.calls = host::test_controls::StopRecording();
  EXPECT_EQ(*head, outcome.chainBefore);
  return outcome;
}

// The type name and message of an outcome's report, or "(no report)".
inline std::pair<std::string, std::string> ReportTexts(const Outcome& outcome) {
  if (!outcome.report) return {"(no report)", ""};
  return {outcome.report->typeName, outcome.report->message};
}

// Test fixture for operations of the unit archive.
class UnitFrameTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeUnitArchiveReady(); }
};

}  // namespace outlinemesh::unit
