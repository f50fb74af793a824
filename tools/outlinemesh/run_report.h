// What the tool prints once its inputs are done, and the exit status that
// follows: the files written for each input, the warnings, the failed
// inputs and the groups that could not be filled.
#pragma once

#include <cstdio>
#include <vector>

#include "tools/outlinemesh/batch_run.h"

namespace outlinemesh::cli {

inline constexpr int kExitFailed = 1;  // an input (or with strict a group) failed
inline constexpr int kExitUsage = 2;   // the command line is wrong or unsafe

struct ReportOptions {
  bool quiet = false;   // errors only
  bool strict = false;  // a failed group or a warning fails the run too
  bool stats = false;   // per-file counts in a batch
};

// Prints, for every input in order, its warnings and failed groups, where
// its outputs went (naming the input that has the plain name when they were
// renamed) and with stats its counts, on `out` and `err`; then the summary.
// Answers 0 or kExitFailed.
int ReportBatch(const std::vector<RunOutcome>& outcomes, const std::vector<BatchStem>& stems,
                const ReportOptions& options, std::FILE* out, std::FILE* err);

// The same for a single input: its problems, then its error or the files
// written.
int ReportOne(const RunOutcome& outcome, const ReportOptions& options, std::FILE* out, std::FILE* err);

}  // namespace outlinemesh::cli
