// One input through the whole tool (read, mesh, write), and many inputs at
// once on a pool of threads with a progress bar and a summary.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/outlinemesh/atomic_file.h"
#include "tools/outlinemesh/input_loading.h"
#include "tools/outlinemesh/kernel_steps.h"
#include "tools/outlinemesh/mesh_pipeline.h"

namespace outlinemesh::cli {

struct OutputOptions {
  std::vector<std::filesystem::path> files;      // explicit outputs; format by extension
  std::filesystem::path folder = "out";          // else <folder>/<stem>.<format>
  std::vector<std::string> formats = {"gltf", "glb", "obj", "svg", "png"};
  bool separateBuffer = false;                   // .gltf with a .bin beside it
  int imageSize = 1024;
};

// What one input came to.
struct RunOutcome {
  std::string source;
  bool ok = false;
  std::string error;                  // one line, naming the file
  std::vector<std::string> warnings;  // one line each, naming the file
  std::vector<std::filesystem::path> written;
  size_t vertices = 0, edgeTriangles = 0, fillTriangles = 0, shapes = 0, closedShapes = 0, groups = 0;
  double seconds = 0.0;
};

// Stages the mesh as one file in the format of its extension (a separate
// glTF buffer as a second file), through the tool's writers; `name` is the
// object name in OBJ. Appends what it staged to `written`.
void StageMeshFile(StagedFiles& staged, const std::filesystem::path& path, const MeshResult& mesh,
                   const std::string& name, const OutputOptions& outputs,
                   std::vector<std::filesystem::path>& written);

// Formats the tool writes, by file extension without the dot.
bool IsOutputFormat(const std::string& extension);

// Reads with `load`, meshes and writes every output, or writes nothing.
RunOutcome RunOne(const std::string& source, const std::function<LoadedInput()>& load, const MeshOptions& mesh,
                  const OutputOptions& outputs, KernelTimes& times);

// Expands the input arguments: a folder gives the outline files in it
// (recursively, sorted), a pattern with * ? or [ its matches, anything else
// itself. Throws std::runtime_error for a pattern or folder without files.
std::vector<std::string> ExpandInputs(const std::vector<std::string>& arguments, bool& isBatch);

// The base name of each input's output files: the file's stem, with "-2",
// "-3", ... added when an earlier input of the batch had the same stem.
std::vector<std::string> OutputStems(const std::vector<std::string>& inputs);

// Meshes every input on `jobs` threads; a failure stops only its own input.
std::vector<RunOutcome> RunBatch(const std::vector<std::string>& inputs, const InputOptions& input,
                                 const MeshOptions& mesh, const OutputOptions& outputs, int jobs,
                                 KernelTimes& times, bool showProgress);

}  // namespace outlinemesh::cli
