// outlinemesh: turns outlines (SVG, GeoJSON, the text format, font glyphs)
// into edge meshes and interior fills through the kernel library, and writes
// them as glTF, OBJ and pictures. See `outlinemesh --help`.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include <CLI/CLI.hpp>

#include "host/host_runtime.h"
#include "host/library.h"
#include "tools/outlinemesh/batch_run.h"

namespace outlinemesh::cli {
namespace {

constexpr int kExitFailed = 1;  // an input could not be meshed or written
constexpr int kExitUsage = 2;   // the command line itself is wrong

constexpr const char* kBundledExample = OUTLINEMESH_EXAMPLES_DIR "/letters.svg";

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
  std::printf("  total %.3f ms\n", outcome.seconds * 1e3);
}

int Run(int argc, char** argv) {
  CLI::App app{"Meshes 2D outlines: an edge mesh of every outline edge and an interior fill of closed outlines.\n"
               "With no input it meshes the bundled example into out/."};
  // Usage errors in one line, like every other error of the tool.
  app.failure_message([](const CLI::App*, const CLI::Error& error) {
    return std::string("outlinemesh: error: ") + error.what() + " (see --help)\n";
  });
  std::vector<std::string> inputArguments;
  InputOptions input;
  MeshOptions mesh;
  OutputOptions outputs;
  std::vector<std::string> outputFiles;
  std::string units = "em";
  std::optional<float> offset;
  bool merge = false, noEdges = false, noFill = false, stats = false;
  int jobs = DefaultThreadCount();
  int64_t maxFillMiB = mesh.limits.maxBytes >> 20;
  std::string formats = "gltf,glb,obj,svg,png";

  app.add_option("inputs", inputArguments, "outline files (.svg .json .geojson .txt .outline), folders or patterns");
  app.add_option("-o,--output", outputFiles, "output file, format by extension: .gltf .glb .obj .svg .png (repeatable)");
  app.add_option("--out-dir", outputs.folder, "folder for <name>.<format> outputs when no -o is given")
      ->capture_default_str();
  app.add_option("--formats", formats, "formats written into --out-dir")->capture_default_str();
  app.add_flag("--separate-bin", outputs.separateBuffer, "write a .gltf's buffer as a .bin file beside it");
  app.add_option("--image-size", outputs.imageSize, "largest side of the pictures in pixels")
      ->check(CLI::Range(16, 16384))->capture_default_str();
  auto* font = app.add_option("--font", input.font, "TrueType/OpenType font to take glyphs from");
  auto* text = app.add_option("--text", input.text, "a line of text to mesh (UTF-8)")->needs(font);
  auto* glyph = app.add_option("--glyph", input.glyph, "one character to mesh, or U+XXXX")->needs(font);
  text->excludes(glyph);
  app.add_option("--units", units, "glyph units: em or font")->check(CLI::IsMember({"em", "font"}))
      ->capture_default_str();
  app.add_option("--tolerance", input.tolerance, "largest distance between a curve and its chords")
      ->check(CLI::PositiveNumber);
  app.add_option("--segments", input.segments, "cut every curve into exactly N chords instead")
      ->check(CLI::Range(1, 65536));
  app.add_option("--offset", offset,
                 "merge the closed outlines and grow them by D, negative shrinks (the kernel's distance is -D)");
  app.add_flag("--merge", merge, "merge the closed outlines without offsetting them");
  app.add_flag("--no-edges", noEdges, "skip the edge mesh");
  app.add_flag("--no-fill", noFill, "skip the interior fill");
  app.add_flag("--stats", stats, "print counts and the time each kernel took");
  app.add_option("-j,--jobs", jobs, "threads for batch mode and for the fill groups")->check(CLI::Range(1, 1024))
      ->capture_default_str();
  app.add_option("--max-fill-memory", maxFillMiB, "MiB the fill calls running at once may use together")
      ->check(CLI::Range(int64_t{1}, int64_t{1} << 30))->capture_default_str();

  try {
    app.parse(argc, argv);
    if (!input.font.empty() && !input.text && !input.glyph) throw CLI::ValidationError("--font needs --text or --glyph");
    if (!input.font.empty() && !inputArguments.empty()) throw CLI::ValidationError("--font takes no input files");
    if (noEdges && noFill) throw CLI::ValidationError("--no-edges and --no-fill leave nothing to mesh");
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
  bool batch = false;
  std::vector<std::string> inputs;
  try {
    inputs = ExpandInputs(inputArguments, batch);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "outlinemesh: error: %s\n", error.what());
    return kExitFailed;
  }
  if (batch && !outputs.files.empty()) {
    std::fprintf(stderr, "outlinemesh: error: -o names one output; with several inputs use --out-dir\n");
    return kExitUsage;
  }

  KernelTimes times;
  if (batch) {
    mesh.threads = 1;  // the files themselves run in parallel
    const auto outcomes = RunBatch(inputs, input, mesh, outputs, jobs, times, isatty(STDERR_FILENO) != 0);
    size_t succeeded = 0;
    for (const RunOutcome& outcome : outcomes) {
      succeeded += outcome.ok ? 1 : 0;
      for (const std::string& warning : outcome.warnings) std::fprintf(stderr, "outlinemesh: warning: %s\n", warning.c_str());
      if (stats && outcome.ok) {
        std::printf("%s: %zu vertices, %zu triangles (edge mesh %zu, fill %zu), %zu shapes, %zu groups, %.3f ms\n",
                    outcome.source.c_str(), outcome.vertices, outcome.edgeTriangles + outcome.fillTriangles,
                    outcome.edgeTriangles, outcome.fillTriangles, outcome.shapes, outcome.groups,
                    outcome.seconds * 1e3);
      }
    }
    if (stats) {
      std::printf("kernel time, summed over calls of all files:\n");
      PrintKernelTimes(times);
    }
    std::fprintf(stderr, "outlinemesh: %zu of %zu inputs meshed, %zu failed\n", succeeded, outcomes.size(),
                 outcomes.size() - succeeded);
    for (const RunOutcome& outcome : outcomes) {
      if (!outcome.ok) std::fprintf(stderr, "  failed: %s\n", outcome.error.c_str());
    }
    return succeeded == outcomes.size() ? 0 : kExitFailed;
  }

  mesh.threads = jobs;
  RunOutcome outcome;
  if (!input.font.empty()) {
    outcome = RunOne(input.font, [&] { return LoadFontInput(input); }, mesh, outputs, times);
  } else {
    const std::string path = inputs.empty() ? kBundledExample : inputs[0];
    outcome = RunOne(path, [&] { return LoadOutlineFile(path, input); }, mesh, outputs, times);
  }
  for (const std::string& warning : outcome.warnings) std::fprintf(stderr, "outlinemesh: warning: %s\n", warning.c_str());
  if (!outcome.ok) {
    std::fprintf(stderr, "outlinemesh: error: %s\n", outcome.error.c_str());
    return kExitFailed;
  }
  if (stats) PrintStats(outcome, times);
  for (const auto& path : outcome.written) std::printf("wrote %s\n", path.string().c_str());
  return 0;
}

}  // namespace
}  // namespace outlinemesh::cli

int main(int argc, char** argv) { return outlinemesh::cli::Run(argc, argv); }
