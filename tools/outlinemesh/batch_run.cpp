#include "tools/outlinemesh/batch_run.h"

#include <glob.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "tools/outlinemesh/atomic_file.h"
#include "tools/outlinemesh/mesh_files.h"
#include "tools/outlinemesh/picture.h"

namespace outlinemesh::cli {
namespace {

const std::set<std::string> kOutputFormats = {"gltf", "glb", "obj", "svg", "png"};
const std::set<std::string> kInputExtensions = {".svg", ".json", ".geojson", ".txt", ".outline"};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string Extension(const std::filesystem::path& path) {
  std::string extension = Lower(path.extension().string());
  return extension.empty() ? extension : extension.substr(1);
}

// A name for an output stem that no earlier input of the batch has taken.
std::string UniqueStem(const std::string& stem, std::map<std::string, int>& taken) {
  const int seen = taken[stem]++;
  return seen == 0 ? stem : stem + "-" + std::to_string(seen + 1);
}

}  // namespace

void StageMeshFile(StagedFiles& staged, const std::filesystem::path& path, const MeshResult& mesh,
                   const std::string& name, const OutputOptions& outputs, std::vector<std::filesystem::path>& written) {
  const std::string format = Extension(path);
  if (format == "gltf") {
    if (outputs.separateBuffer) {
      std::filesystem::path bin = path;
      bin.replace_extension(".bin");
      staged.Stage(bin, GltfBufferBytes(mesh));
      written.push_back(bin);
      staged.Stage(path, GltfJson(mesh, bin.filename().string()));
    } else {
      staged.Stage(path, GltfJson(mesh, ""));
    }
  } else if (format == "glb") {
    staged.Stage(path, GlbBytes(mesh));
  } else if (format == "obj") {
    staged.Stage(path, ObjText(mesh, name));
  } else if (format == "svg") {
    staged.Stage(path, SvgPicture(MakePicture(mesh, outputs.imageSize)));
  } else if (format == "png") {
    staged.Stage(path, PngPicture(MakePicture(mesh, outputs.imageSize)));
  } else {
    throw std::runtime_error(path.string() + ": unknown output format \"" + format + "\"");
  }
  written.push_back(path);
}

bool IsOutputFormat(const std::string& extension) { return kOutputFormats.count(Lower(extension)) > 0; }

RunOutcome RunOne(const std::string& source, const std::function<LoadedInput()>& load, const MeshOptions& options,
                  const OutputOptions& outputs, KernelTimes& times) {
  const auto start = std::chrono::steady_clock::now();
  RunOutcome outcome;
  outcome.source = source;
  try {
    LoadedInput input = load();
    MeshResult mesh;
    try {
      mesh = MeshOutline(host::SharedLibrary(), input.outline, input.source, options, times);
    } catch (const std::exception& error) {
      throw std::runtime_error(input.source + ": " + error.what());
    }
    for (const std::string& warning : mesh.warnings) outcome.warnings.push_back(input.source + ": " + warning);
    for (const std::string& failed : mesh.failedGroups) {
      outcome.warnings.push_back(input.source + ": not filled: " + failed);
    }
    if (mesh.edgeIndices.empty() && mesh.fillIndices.empty()) {
      throw std::runtime_error(input.source + ": the mesh has no triangles");
    }
    std::vector<std::filesystem::path> files = outputs.files;
    if (files.empty()) {
      for (const std::string& format : outputs.formats) files.push_back(outputs.folder / (input.stem + "." + format));
    }
    StagedFiles staged;
    std::vector<std::filesystem::path> written;
    for (const auto& path : files) StageMeshFile(staged, path, mesh, input.stem, outputs, written);
    staged.Commit();
    outcome.written = std::move(written);
    outcome.vertices = mesh.vertices.size();
    outcome.edgeTriangles = mesh.edgeIndices.size() / 3;
    outcome.fillTriangles = mesh.fillIndices.size() / 3;
    outcome.shapes = mesh.shapeCount;
    outcome.closedShapes = mesh.closedShapeCount;
    outcome.groups = mesh.groupCount;
    outcome.ok = true;
  } catch (const std::exception& error) {
    outcome.error = error.what();
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return outcome;
}

std::vector<std::string> OutputStems(const std::vector<std::string>& inputs) {
  std::map<std::string, int> taken;
  std::vector<std::string> stems;
  for (const std::string& path : inputs) {
    stems.push_back(UniqueStem(std::filesystem::path(path).stem().string(), taken));
  }
  return stems;
}

std::vector<std::string> ExpandInputs(const std::vector<std::string>& arguments, bool& isBatch) {
  std::vector<std::string> inputs;
  isBatch = arguments.size() > 1;
  for (const std::string& argument : arguments) {
    std::error_code error;
    if (std::filesystem::is_directory(argument, error)) {
      isBatch = true;
      std::vector<std::string> found;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(argument, error)) {
        if (entry.is_regular_file() && kInputExtensions.count(Lower(entry.path().extension().string()))) {
          found.push_back(entry.path().string());
        }
      }
      if (found.empty()) throw std::runtime_error(argument + ": no outline files in this folder");
      std::sort(found.begin(), found.end());
      inputs.insert(inputs.end(), found.begin(), found.end());
    } else if (argument.find_first_of("*?[") != std::string::npos && !std::filesystem::exists(argument, error)) {
      isBatch = true;
      glob_t matches{};
      const int status = glob(argument.c_str(), 0, nullptr, &matches);
      if (status != 0) {
        globfree(&matches);
        throw std::runtime_error(argument + ": no files match this pattern");
      }
      for (size_t i = 0; i < matches.gl_pathc; ++i) inputs.push_back(matches.gl_pathv[i]);
      globfree(&matches);
    } else {
      inputs.push_back(argument);
    }
  }
  return inputs;
}

std::vector<RunOutcome> RunBatch(const std::vector<std::string>& inputs, const InputOptions& input,
                                 const MeshOptions& mesh, const OutputOptions& outputs, int jobs,
                                 KernelTimes& times, bool showProgress) {
  const std::vector<std::string> stems = OutputStems(inputs);
  std::vector<RunOutcome> outcomes(inputs.size());
  std::mutex progressMutex;
  size_t done = 0, failed = 0;
  auto drawProgress = [&] {
    constexpr int kBarWidth = 30;
    const int filled = inputs.empty() ? kBarWidth : static_cast<int>(kBarWidth * done / inputs.size());
    std::fprintf(stderr, "\r[%s%s] %zu/%zu files, %zu failed", std::string(filled, '#').c_str(),
                 std::string(kBarWidth - filled, '.').c_str(), done, inputs.size(), failed);
    std::fflush(stderr);
  };
  if (showProgress) drawProgress();
  ParallelFor(inputs.size(), jobs, [&](size_t i) {
    const std::string& path = inputs[i];
    const std::string stem = stems[i];
    outcomes[i] = RunOne(
        path,
        [&] {
          LoadedInput loaded = LoadOutlineFile(path, input);
          loaded.stem = stem;
          return loaded;
        },
        mesh, outputs, times);
    std::lock_guard lock(progressMutex);
    ++done;
    failed += outcomes[i].ok ? 0 : 1;
    if (showProgress) drawProgress();
  });
  if (showProgress) std::fprintf(stderr, "\n");
  return outcomes;
}

}  // namespace outlinemesh::cli
