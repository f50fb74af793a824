/*
 * Prints what became of the inputs and derives the exit status from the same outcomes. File lists
 * and counts go to `out`; warnings, errors and summaries go to `err`. Both reports print an
 * outcome's problems through PrintProblems and judge it by the rule in Passes, so quiet changes
 * only what is printed and strict only the status.
 */
#include "tools/outlinemesh/run_report.h"

namespace outlinemesh::cli {
namespace {

// Failed groups are errors, printed even when quiet; the rest of that input
// was written.
void PrintProblems(const RunOutcome& outcome, const ReportOptions& options, std::FILE* err) {
  if (!options.quiet) {
    for (const std::string& warning : outcome.warnings) std::fprintf(err, "outlinemesh: warning: %s\n", warning.c_str());
  }
  for (const std::string& group : outcome.failedGroups) std::fprintf(err, "outlinemesh: error: %s\n", group.c_str());
}

// An outcome that is not ok fails in both modes. An ok one passes despite failed groups or
// warnings, unless strict is set, when either fails it.
bool Passes(const RunOutcome& outcome, const ReportOptions& options) {
  if (!outcome.ok) return false;
  return !options.strict || (outcome.failedGroups.empty() && outcome.warnings.empty());
}

}  // namespace

// `stems` runs parallel to `outcomes` by index; an outcome beyond its end counts as not renamed.
// Renames are counted for ok inputs only.
int ReportBatch(const std::vector<RunOutcome>& outcomes, const std::vector<BatchStem>& stems,
                const ReportOptions& options, std::FILE* out, std::FILE* err) {
  size_t succeeded = 0, failedGroups = 0, inputsWithFailedGroups = 0, renamed = 0;
  bool passed = true;
  for (size_t i = 0; i < outcomes.size(); ++i) {
    const RunOutcome& outcome = outcomes[i];
    succeeded += outcome.ok ? 1 : 0;
    // Accumulated rather than returned at once, so one failure does not cut off the reports of
    // later inputs.
    passed &= Passes(outcome, options);
    failedGroups += outcome.failedGroups.size();
    inputsWithFailedGroups += outcome.failedGroups.empty() ? 0 : 1;
    PrintProblems(outcome, options, err);
    if (!outcome.ok) continue;
    const bool isRenamed = i < stems.size() && stems[i].takenBy.has_value();
    renamed += isRenamed ? 1 : 0;
    if (!options.quiet) {
      // "a/x.svg -> out/x.gltf out/x.glb"
      std::string line = outcome.source + " ->";
      for (const auto& path : outcome.written) line += " " + path.string();
      if (isRenamed) line += " (renamed: " + *stems[i].takenBy + " has the name)";
      std::fprintf(out, "%s\n", line.c_str());
    }
    if (options.stats && !options.quiet) {
      std::fprintf(out, "%s: %zu vertices, %zu triangles (edge mesh %zu, fill %zu), %zu shapes, %zu groups, %.3f ms\n",
                   outcome.source.c_str(), outcome.vertices, outcome.edgeTriangles + outcome.fillTriangles,
                   outcome.edgeTriangles, outcome.fillTriangles, outcome.shapes, outcome.groups,
                   outcome.seconds * 1e3);
    }
  }
  const size_t failed = outcomes.size() - succeeded;
  // Quiet drops this line only when nothing failed: one failure among three inputs still prints "2
  // of 3 inputs meshed, 1 failed".
  if (!options.quiet || failed > 0 || failedGroups > 0) {
    std::fprintf(err, "outlinemesh: %zu of %zu inputs meshed, %zu failed\n", succeeded, outcomes.size(), failed);
  }
  if (failedGroups > 0) {
    std::fprintf(err, "outlinemesh: %zu groups could not be filled in %zu inputs; the rest of them was written\n",
                 failedGroups, inputsWithFailedGroups);
  }
  if (renamed > 0 && !options.quiet) {
    std::fprintf(err, "outlinemesh: %zu outputs renamed: inputs in different folders share their name\n", renamed);
  }
  // Failed groups appear a second time here, gathered below the summary; the errors of failed
  // inputs are printed only here.
  for (const RunOutcome& outcome : outcomes) {
    if (!outcome.ok) std::fprintf(err, "  failed: %s\n", outcome.error.c_str());
    for (const std::string& group : outcome.failedGroups) std::fprintf(err, "  failed group: %s\n", group.c_str());
  }
  return passed ? 0 : kExitFailed;
}

// A failed input ends at its error, with no files listed. Failed groups alone leave the status at
// 0 unless strict is set.
int ReportOne(const RunOutcome& outcome, const ReportOptions& options, std::FILE* out, std::FILE* err) {
  PrintProblems(outcome, options, err);
  if (!outcome.ok) {
    std::fprintf(err, "outlinemesh: error: %s\n", outcome.error.c_str());
    return kExitFailed;
  }
  if (!options.quiet) {
    for (const auto& path : outcome.written) std::fprintf(out, "wrote %s\n", path.string().c_str());
  }
  if (!outcome.failedGroups.empty()) {
    std::fprintf(err, "outlinemesh: %s: %zu groups could not be filled; the rest was written\n",
                 outcome.source.c_str(), outcome.failedGroups.size());
  }
  return Passes(outcome, options) ? 0 : kExitFailed;
}

}  // namespace outlinemesh::cli
