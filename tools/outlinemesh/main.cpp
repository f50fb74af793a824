// outlinemesh: turns outlines (SVG, GeoJSON, the text format, font glyphs)
// into edge meshes and interior fills through the kernel library, and writes
// them as glTF, OBJ and pictures. See `outlinemesh --help`.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <CLI/CLI.hpp>

#include "host/host_runtime.h"
#include "host/library.h"
#include "host/platform.h"
#include "tools/outlinemesh/batch_run.h"
#include "tools/outlinemesh/run_report.h"

namespace outlinemesh::cli {
namespace {

// The example meshed when no input is given: beside an installed tool in
// share/outlinemesh/examples, else in the source tree it was built from.
std::string BundledExample() {
  const std::string program = host::platform::RunningProgramPath();
  if (!program.empty()) {
    const std::filesystem::path installed =
        std::filesystem::path(program).parent_path().parent_path() / "share/outlinemesh/examples/letters.svg";
    std::error_code error;
    if (std::filesystem::is_regular_file(installed, error)) return installed.string();
  }
  return OUTLINEMESH_EXAMPLES_DIR "/letters.svg";
}

// Each fill call maps a few large scratch blocks; the host keeps freed ones
// for reuse. With many threads filling at once, room for several blocks per
// thread keeps them from pushing one another out (and unmapping, which stops
// every thread of the process for a moment). Their contents are not released
// as they are kept: that also interrupts every running thread, and the kept
// pages stay within the host's bound of resident bytes anyway.
void KeepBlocksForThreads(int threads) {
  host::BlockCacheSettings cache = host::GetBlockCacheSettings();
  cache.maxEntries = std::max(cache.maxEntries, 16 * threads);
  cache.releasePageContents = false;
  host::SetBlockCacheSettings(cache);
}

void PrintKernelTimes(const KernelTimes& times) {
  for (const auto& [kernel, entry] : times.Snapshot()) {
    std::printf("    %-22s %6lld calls %10.3f ms\n", kernel.c_str(), static_cast<long long>(entry.calls),
                entry.seconds * 1e3);
  }
}

void PrintStats(const RunOutcome& outcome, const KernelTimes& times) {
  std::printf("%s: %zu shapes (%zu closed) in %zu fill groups\n", outcome.source.c_str(), outcome.shapes,
              outcome.closedShapes, outcome.groups);
  std::printf("  vertices  %zu\n", outcome.vertices);
  std::printf("  triangles %zu (edge mesh %zu, fill %zu)\n", outcome.edgeTriangles + outcome.fillTriangles,
              outcome.edgeTriangles, outcome.fillTriangles);
  std::printf("  kernel time, summed over calls (fill groups run in parallel):\n");
  PrintKernelTimes(times);
  std::printf("  steps:");
  const char* separator = " ";
  for (const auto& [step, seconds] : outcome.steps.seconds) {
    std::printf("%s%s %.1f ms", separator, step.c_str(), seconds * 1e3);
    separator = ", ";
  }
  std::printf("\n  total %.3f ms\n", outcome.seconds * 1e3);
}

// Everything the command line says, as read and checked.
struct CommandLine {
  std::vector<std::string> inputArguments;
  InputOptions input;
  MeshOptions mesh;
  OutputOptions outputs;
  ReportOptions report;
  int jobs = DefaultThreadCount();
};

// Reads and checks the command line into `line`; answers the exit status
// when the tool is to stop here (--help, --version, a usage error).
std::optional<int> ParseCommandLine(int argc, char** argv, CommandLine& line) {
  CLI::App app{"Turns 2D outlines (SVG drawings, GeoJSON maps, text in a font, or the plain text format) into\n"
               "meshes: a filled interior for every closed shape and a strip along every outline, written\n"
               "as glTF, OBJ and pictures. With no input it meshes the bundled example into out/."};
  app.set_version_flag("--version", std::string("outlinemesh ") + OUTLINEMESH_VERSION, "print the version and exit");
  // Usage errors in one line, like every other error of the tool.
  app.failure_message([](const CLI::App*, const CLI::Error& error) {
    return std::string("outlinemesh: error: ") + error.what() + " (see --help)\n";
  });
  app.footer(
      "Outputs never overwrite an input, and appear whole or not at all. -o writes into a folder that must\n"
      "exist; --out-dir is created when missing, and a folder scan skips it. A shape that cannot be filled\n"
      "is reported by name and the rest is still written.\n"
      "Exit status: 0 when everything was meshed and written, 1 when an input failed (with --strict also\n"
      "when a shape could not be filled or a warning was given), 2 when the command line is wrong or\n"
      "would overwrite an input.");
  std::vector<std::string>& inputArguments = line.inputArguments;
  InputOptions& input = line.input;
  MeshOptions& mesh = line.mesh;
  OutputOptions& outputs = line.outputs;
  ReportOptions& report = line.report;
  int& jobs = line.jobs;
  std::vector<std::string> outputFiles;
  std::string units = "em";
  std::optional<float> offset;
  bool merge = false, noEdges = false, noFill = false;
  int64_t maxFillMiB = mesh.limits.maxBytes >> 20;
  std::string formats = "gltf,glb,obj,svg,png";

  app.add_option("inputs", inputArguments,
                 "drawings and maps to mesh (.svg .json .geojson .txt .outline), folders of them or patterns");
  app.add_option("-o,--output", outputFiles,
                 "output file, format by extension: .gltf .glb .obj .svg .png (repeatable); its folder must exist");
  app.add_option("--out-dir", outputs.folder,
                 "folder for <name>.<format> outputs when no -o is given; created when missing")
      ->capture_default_str();
  app.add_option("--formats", formats, "formats written into --out-dir")->capture_default_str();
  app.add_flag("--separate-bin", outputs.separateBuffer, "write a .gltf's binary data as a .bin file beside it");
  app.add_option("--image-size", outputs.imageSize, "largest side of the pictures in pixels")
      ->check(CLI::Range(16, 16384))->capture_default_str();
  app.add_option("--edge-width", outputs.edgeWidth,
                 "give the outline strips this width in drawing units, for viewers that show them as they are "
                 "(they are zero-width lines meant to be widened on screen)")
      ->check(CLI::PositiveNumber);
  auto* font = app.add_option("--font", input.font, "TrueType/OpenType font to take letters from");
  auto* text = app.add_option("--text", input.text, "text to mesh in the --font (UTF-8)")->needs(font);
  auto* glyph = app.add_option("--glyph", input.glyph, "one character to mesh, or U+XXXX")->needs(font);
  text->excludes(glyph);
  app.add_option("--units", units, "letter size: em (1 = the font size) or font (the font's own units)")
      ->check(CLI::IsMember({"em", "font"}))->capture_default_str();
  app.add_option("--tolerance", input.tolerance, "how far a curve may stray from its straight pieces")
      ->check(CLI::PositiveNumber);
  app.add_option("--segments", input.segments, "cut every curve into exactly N straight pieces instead")
      ->check(CLI::Range(1, 65536));
  app.add_option("--offset", offset, "merge the closed shapes and grow them by D (negative shrinks)");
  app.add_flag("--merge", merge, "merge overlapping closed shapes into one before meshing");
  app.add_flag("--no-edges", noEdges, "leave out the outline strips");
  app.add_flag("--no-fill", noFill, "leave out the filled interiors");
  auto* statsFlag = app.add_flag("--stats", report.stats, "print counts and the time each step took");
  app.add_flag("-q,--quiet", report.quiet, "print errors only")->excludes(statsFlag);
  app.add_flag("--strict", report.strict,
               "fail (exit 1) when a shape could not be filled or a warning was given, even though the rest "
               "was written");
  app.add_option("-j,--jobs", jobs, "files or shapes meshed at once")->check(CLI::Range(1, 1024))
      ->capture_default_str();
  app.add_option("--max-fill-memory", maxFillMiB, "MiB that the shapes being filled at once may use together")
      ->check(CLI::Range(int64_t{1}, int64_t{1} << 30))->capture_default_str();

  try {
    app.parse(argc, argv);
    if (!input.font.empty() && !input.text && !input.glyph) throw CLI::ValidationError("--font needs --text or --glyph");
    if (!input.font.empty() && !inputArguments.empty()) throw CLI::ValidationError("--font takes no input files");
    if (noEdges && noFill) throw CLI::ValidationError("--no-edges and --no-fill leave nothing to mesh");
    if (noEdges && outputs.edgeWidth > 0) throw CLI::ValidationError("--edge-width needs the edges (--no-edges)");
    if (input.glyph) ParseGlyphArgument(*input.glyph);
    for (const std::string& file : outputFiles) {
      const std::string extension = std::filesystem::path(file).extension().string();
      if (extension.empty() || !IsOutputFormat(extension.substr(1))) {
        throw CLI::ValidationError("-o " + file + ": the extension must be .gltf, .glb, .obj, .svg or .png");
      }
    }
    outputs.formats.clear();
    for (const std::string& format : CLI::detail::split(formats, ',')) {
      if (!IsOutputFormat(format)) throw CLI::ValidationError("--formats: unknown format \"" + format + "\"");
      outputs.formats.push_back(format);
    }
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return error.get_exit_code() == 0 ? code : kExitUsage;
  } catch (const std::invalid_argument& error) {
    std::fprintf(stderr, "outlinemesh: error: %s\n", error.what());
    return kExitUsage;
  }

  input.units = units == "font" ? outline_input::GlyphUnits::FontUnits : outline_input::GlyphUnits::Em;
  outputs.files.assign(outputFiles.begin(), outputFiles.end());
  mesh.clip = offset.has_value() || merge;
  // ClipAndOffsetOutlines insets by a positive distance (it hands the
  // offsetter the negated value); the tool's --offset grows by a positive one.
  mesh.offsetDistance = -offset.value_or(0.0f);
  mesh.edges = !noEdges;
  mesh.fill = !noFill;
  mesh.limits.maxBytes = maxFillMiB << 20;
  return std::nullopt;
}

// What a run reads and writes, settled before anything is read: the input
// files, and the stem of each one's outputs.
struct RunPlan {
  ExpandedInputs expanded;
  std::string single;  // the one input when not a batch
  std::vector<BatchStem> stems;
};

// Finds the inputs and checks every output against every input; answers the
// exit status when the tool is to stop here.
std::optional<int> PlanRun(const CommandLine& line, RunPlan& plan) {
  const InputOptions& input = line.input;
  const OutputOptions& outputs = line.outputs;
  try {
    std::optional<std::filesystem::path> ownFolder;
    if (outputs.files.empty()) ownFolder = outputs.folder;
    plan.expanded = ExpandInputs(line.inputArguments, ownFolder);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "outlinemesh: error: %s\n", error.what());
    return kExitFailed;
  }
  const bool batch = plan.expanded.batch;
  const std::vector<std::string>& inputs = plan.expanded.files;
  if (batch && !outputs.files.empty()) {
    std::fprintf(stderr, "outlinemesh: error: -o names one output; with several inputs use --out-dir\n");
    return kExitUsage;
  }
  if (!line.report.quiet) {
    for (const std::string& folder : plan.expanded.skippedFolders) {
      std::fprintf(stderr, "outlinemesh: skipping %s: it is the output folder\n", folder.c_str());
    }
  }

  // Every output is checked against every input before anything is read.
  plan.single = !input.font.empty() ? input.font : inputs.empty() ? BundledExample() : inputs[0];
  std::vector<BatchStem>& stems = plan.stems;
  if (batch) {
    stems = BatchStems(inputs);
  } else {
    const bool font = input.glyph || input.text;
    std::string stem = font ? FontInputStem(input) : std::filesystem::path(plan.single).stem().string();
    stems.push_back({stem, std::nullopt});
  }
  try {
    std::vector<std::string> stemNames;
    for (const BatchStem& stem : stems) stemNames.push_back(stem.stem);
    CheckOutputsAreSafe(batch ? inputs : std::vector<std::string>{plan.single}, stemNames, outputs);
  } catch (const UnsafeOutput& error) {
    std::fprintf(stderr, "outlinemesh: error: %s\n", error.what());
    return kExitUsage;
  }
  return std::nullopt;
}

// Loads the kernel library, meshes the planned inputs and reports them.
int RunPlanned(CommandLine& line, const RunPlan& plan) {
  InputOptions& input = line.input;
  MeshOptions& mesh = line.mesh;
  OutputOptions& outputs = line.outputs;
  const ReportOptions& report = line.report;
  const int jobs = line.jobs;
  MemoryGate gate(mesh.limits.maxBytes);
  mesh.gate = &gate;

  try {
    host::SharedLibrary();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "outlinemesh: error: cannot load the kernel library %s: %s\n",
                 host::DefaultLibraryPath().c_str(), error.what());
    return kExitFailed;
  }
  KeepBlocksForThreads(jobs);

  KernelTimes times;
  if (plan.expanded.batch) {
    mesh.threads = 1;  // the files themselves run in parallel
    const bool progress = !report.quiet && isatty(STDERR_FILENO) != 0;
    const auto outcomes = RunBatch(plan.expanded.files, plan.stems, input, mesh, outputs, jobs, times, progress);
    const int status = ReportBatch(outcomes, plan.stems, report, stdout, stderr);
    if (report.stats) {
      std::printf("kernel time, summed over calls of all files:\n");
      PrintKernelTimes(times);
    }
    return status;
  }

  input.threads = jobs;
  mesh.threads = jobs;
  outputs.threads = jobs;
  // The process ends right after: what was read and meshed is left to the
  // system (a large map's mesh takes longer to free than to write).
  auto* leftovers = new RunLeftovers;
  RunOutcome outcome;
  if (!input.font.empty()) {
    outcome = RunOne(input.font, [&] { return LoadFontInput(input); }, mesh, outputs, times, leftovers);
  } else {
    outcome = RunOne(plan.single, [&] { return LoadOutlineFile(plan.single, input); }, mesh, outputs, times, leftovers);
  }
  if (report.stats && outcome.ok) PrintStats(outcome, times);
  return ReportOne(outcome, report, stdout, stderr);
}


int Run(int argc, char** argv) {
  CommandLine line;
  if (const std::optional<int> status = ParseCommandLine(argc, argv, line)) return *status;
  RunPlan plan;
  if (const std::optional<int> status = PlanRun(line, plan)) return *status;
  return RunPlanned(line, plan);
}

}  // namespace
}  // namespace outlinemesh::cli

#ifdef OUTLINEMESH_JEMALLOC
// The allocator's settings, which it reads as it starts: all of its memory in
// transparent huge pages. A large map touches a few hundred MB, which in
// 2 MiB pages takes a 512th of the page faults, and the system takes back at
// the end about five times faster than in 4 KiB pages. A small input pays
// for it in resident memory (about 40 MB where it was 11, a huge page for
// each thread's arena) and a millisecond or two of page clearing.
extern "C" {
const char* malloc_conf = "thp:always,metadata_thp:always";
}
#endif

// The process ends without running the destructors of what it still holds
// (the kernel library's kept scratch blocks, the loaded library itself):
// the system takes all of it back at once. Only the output streams are
// flushed first.
int main(int argc, char** argv) {
  const int status = outlinemesh::cli::Run(argc, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
