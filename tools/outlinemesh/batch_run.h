// One input through the whole tool (read, mesh, write), and many inputs at
// once on a pool of threads with a progress bar and a summary; and the
// checks, made before any work, that keep outputs off the inputs.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/outlinemesh/atomic_file.h"
#include "tools/outlinemesh/input_loading.h"
#include "tools/outlinemesh/kernel_steps.h"
#include "tools/outlinemesh/mesh_pipeline.h"

namespace outlinemesh::cli {

// The formats the tool writes, by their file extensions.
inline const std::vector<std::string> kOutputFormats = {"gltf", "glb", "obj", "svg", "png"};

struct OutputOptions {
  std::vector<std::filesystem::path> files;      // explicit outputs; format by extension
  std::filesystem::path folder = "out";          // else <folder>/<stem>.<format>, created if missing
  std::vector<std::string> formats = kOutputFormats;
  bool separateBuffer = false;                   // .gltf with a .bin beside it
  int imageSize = 1024;
  double edgeWidth = 0.0;                        // > 0: edge quads widened to this width
  int threads = 1;                               // outputs of one input serialized at once
};

// What one input came to.
struct RunOutcome {
  std::string source;
  bool ok = false;
  std::string error;                  // one line, naming the file
  std::vector<std::string> warnings;  // one line each, naming the file
  // Groups that could not be filled, one line each naming the file; the
  // rest of the mesh was written.
  std::vector<std::string> failedGroups;
  std::vector<std::filesystem::path> written;
  size_t vertices = 0, edgeTriangles = 0, fillTriangles = 0, shapes = 0, closedShapes = 0, groups = 0;
  double seconds = 0.0;
  StepTimes steps;  // read, the mesh pipeline's steps, write
};

// A command line that would overwrite an input or write into a missing
// folder; found before any input is read.
struct UnsafeOutput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Stages the mesh as one file in the format of its extension (a separate
// glTF buffer as a second file), through the tool's writers; `name` is the
// object name in OBJ. Appends what it staged to `written`.
void StageMeshFile(StagedFiles& staged, const std::filesystem::path& path, const MeshResult& mesh,
                   const std::string& name, const OutputOptions& outputs,
                   std::vector<std::filesystem::path>& written);

// Formats the tool writes, by file extension without the dot.
bool IsOutputFormat(const std::string& extension);

// The files one input with this output stem is written to: the -o files, or
// one per format in the output folder; a .gltf with a separate buffer brings
// its .bin.
std::vector<std::filesystem::path> PlannedOutputs(const std::string& stem, const OutputOptions& outputs);

// Reads with `load`, meshes and writes every output, or writes nothing.
// Refuses to write over `source`.
RunOutcome RunOne(const std::string& source, const std::function<LoadedInput()>& load, const MeshOptions& mesh,
                  const OutputOptions& outputs, KernelTimes& times);

struct ExpandedInputs {
  std::vector<std::string> files;
  bool batch = false;
  std::vector<std::string> skippedFolders;  // output folders met while scanning
};

// Expands the input arguments: a folder gives the outline files in it
// (recursively, sorted) except those inside `outputFolder`, a pattern with
// * ? or [ its matches, anything else itself. Throws std::runtime_error for
// a pattern or folder without files.
ExpandedInputs ExpandInputs(const std::vector<std::string>& arguments,
                            const std::optional<std::filesystem::path>& outputFolder);
// The same with no output folder to skip: the files alone.
std::vector<std::string> ExpandInputs(const std::vector<std::string>& arguments, bool& isBatch);

// The output stems of a batch: each input's file stem, made unique by a
// numbered suffix where an earlier input has it already.
struct BatchStem {
  std::string stem;
  std::optional<std::string> takenBy;  // when renamed: the input that has the plain stem
};
std::vector<BatchStem> BatchStems(const std::vector<std::string>& inputs);
// The stems alone.
std::vector<std::string> OutputStems(const std::vector<std::string>& inputs);

// Throws UnsafeOutput when an -o names a file in a missing folder, or when
// an output (of any input, with its stem) is an input file.
void CheckOutputsAreSafe(const std::vector<std::string>& inputs, const std::vector<std::string>& stems,
                         const OutputOptions& outputs);

// Meshes every input on `jobs` threads; a failure stops only its own input.
std::vector<RunOutcome> RunBatch(const std::vector<std::string>& inputs, const std::vector<BatchStem>& stems,
                                 const InputOptions& input, const MeshOptions& mesh, const OutputOptions& outputs,
                                 int jobs, KernelTimes& times, bool showProgress);

}  // namespace outlinemesh::cli
