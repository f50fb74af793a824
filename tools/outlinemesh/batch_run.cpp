/*
 * Turns command-line inputs into mesh files on disk, from expanding folders and patterns to
 * naming, checking, meshing and writing. A batch goes through ExpandInputs, then BatchStems for
 * distinct output names, then CheckOutputsAreSafe, then RunBatch, which hands each input to RunOne
 * on a pool of threads. RunOne loads, meshes, serializes and stages the outputs, and commits them
 * only when all of them are staged. PlannedOutputs is the one place that decides the output paths,
 * so the safety check and the writing agree on them. A failing input becomes a message in its own
 * RunOutcome and does not stop the others.
 */
#include "tools/outlinemesh/batch_run.h"

#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>

#include "tools/outlinemesh/atomic_file.h"
#include "tools/outlinemesh/edge_width.h"
#include "tools/outlinemesh/mesh_files.h"
#include "tools/outlinemesh/picture.h"
#include "tools/outlinemesh/work_pool.h"

namespace outlinemesh::cli {
namespace {

// Lower case with the dot, to match what path::extension gives. Applied only to files found by
// walking a folder; a file named outright or matched by a pattern is taken whatever its extension.
const std::set<std::string> kInputExtensions = {".svg", ".json", ".geojson", ".txt", ".outline"};

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char of a UTF-8 name can have.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Lower case and without the dot, so "out/A.GLB" gives "glb"; a name without an extension gives
// "", which substr(1) could not take.
std::string Extension(const std::filesystem::path& path) {
  std::string extension = Lower(path.extension().string());
  return extension.empty() ? extension : extension.substr(1);
}

// Works on its own copy: "out/a.gltf" gives "out/a.bin" and the caller's path stays as it was.
std::filesystem::path BufferPath(std::filesystem::path gltf) { return gltf.replace_extension(".bin"); }

// The bytes of one planned output; a .bin is the buffer of the .gltf beside it.
std::string OutputBytes(const std::filesystem::path& path, const MeshResult& mesh, const std::string& name,
                        const OutputOptions& outputs) {
  const std::string format = Extension(path);
  if (format == "bin") return GltfBufferBytes(mesh);
  if (format == "gltf") {
    // The JSON gets only the buffer's file name, not its path, as the two files lie in the same
    // folder.
    return GltfJson(mesh, outputs.separateBuffer ? BufferPath(path).filename().string() : "", outputs.threads);
  }
  if (format == "glb") return GlbBytes(mesh);
  if (format == "obj") return ObjText(mesh, name);
  if (format == "svg") return SvgPicture(MakePicture(mesh, outputs.imageSize));
  if (format == "png") return PngPicture(MakePicture(mesh, outputs.imageSize));
  throw std::runtime_error(path.string() + ": unknown output format \"" + format + "\"");
}

// Stages one planned output under `lock`. A GLB and a .bin are written in
// pieces straight from the mesh's arrays; the others are made whole first.
void StageOutput(StagedFiles& staged, std::mutex& lock, const std::filesystem::path& path, const MeshResult& mesh,
                 const std::string& name, const OutputOptions& outputs) {
  const std::string format = Extension(path);
  if (format == "glb") {
    // Kept as a named local because the pieces are views that own no bytes: whatever they point
    // into has to live until Stage has written them.
    const GlbFile glb(mesh, outputs.threads);
    const std::vector<std::string_view> pieces = glb.Pieces();
    // Taken only once the bytes are ready, so threads serialize side by side and wait for each
    // other only while writing. StagedFiles has no lock of its own.
    std::lock_guard hold(lock);
    staged.Stage(path, pieces);
    return;
  }
  if (format == "bin") {
    const std::vector<std::string_view> pieces = GltfBufferPieces(mesh);
    std::lock_guard hold(lock);
    staged.Stage(path, pieces);
    return;
  }
  const std::string bytes = OutputBytes(path, mesh, name, outputs);
  std::lock_guard hold(lock);
  staged.Stage(path, bytes);
}

// Both name one existing file (through links too).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  // A path that does not exist makes equivalent report an error, which counts as "not the same":
  // an output still to be created never matches.
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

// A bare "mesh.glb" has an empty parent path, which file system calls would not take for the
// current folder, hence ".".
std::filesystem::path Folder(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

}  // namespace

// Stages one named file, plus its .bin when it is a .gltf with a separate buffer, and leaves the
// Commit to the caller. Setting `files` to this path makes PlannedOutputs ignore the formats and
// folder. The local mutex only satisfies StageOutput: it does not protect `staged` from other
// threads calling this at the same time.
void StageMeshFile(StagedFiles& staged, const std::filesystem::path& path, const MeshResult& mesh,
                   const std::string& name, const OutputOptions& outputs, std::vector<std::filesystem::path>& written) {
  OutputOptions one = outputs;
  one.files = {path};
  std::mutex lock;
  for (const auto& file : PlannedOutputs(name, one)) {
    StageOutput(staged, lock, file, mesh, name, outputs);
    written.push_back(file);
  }
}

bool IsOutputFormat(const std::string& extension) {
  return std::find(kOutputFormats.begin(), kOutputFormats.end(), Lower(extension)) != kOutputFormats.end();
}

// Explicit files win; the folder, stem and formats count only when there are none. With folder
// "out", stem "a", formats gltf and png and a separate buffer, the result is out/a.bin,
// out/a.gltf, out/a.png. The extension is appended as text, so a stem such as "v1.2" keeps its
// ".2".
std::vector<std::filesystem::path> PlannedOutputs(const std::string& stem, const OutputOptions& outputs) {
  std::vector<std::filesystem::path> files = outputs.files;
  if (files.empty()) {
    for (const std::string& format : outputs.formats) files.push_back(outputs.folder / (stem + "." + format));
  }
  std::vector<std::filesystem::path> planned;
  for (const auto& file : files) {
    if (outputs.separateBuffer && Extension(file) == "gltf") planned.push_back(BufferPath(file));
    planned.push_back(file);
  }
  return planned;
}

// Any std::exception on the way ends up in outcome.error with `ok` not set, so callers must look
// at `ok`. When `leftovers` is given, a successful run moves the input and mesh into it, and the
// caller then decides when they are freed.
RunOutcome RunOne(const std::string& source, const std::function<LoadedInput()>& load, const MeshOptions& options,
                  const OutputOptions& outputs, KernelTimes& times, RunLeftovers* leftovers) {
  const auto start = std::chrono::steady_clock::now();
  RunOutcome outcome;
  outcome.source = source;
  auto lap = start;
  try {
    LoadedInput input = load();
    lap = outcome.steps.Lap("read", lap);
    // A reader's warning names the file itself where it can give a line too.
    for (const std::string& warning : input.warnings) {
      // rfind with position 0 is a starts-with test. For source "a.svg", the warning "a.svg:12:
      // bad path" stays as it is, while "no font" becomes "a.svg: no font".
      const bool named = warning.rfind(input.source + ":", 0) == 0;
      outcome.warnings.push_back(named ? warning : input.source + ": " + warning);
    }
    MeshResult mesh;
    try {
      mesh = MeshOutline(host::SharedLibrary(), input.outline, input.source, options, times);
    } catch (const std::exception& error) {
      throw std::runtime_error(input.source + ": " + error.what());
    }
    outcome.steps.seconds.insert(outcome.steps.seconds.end(), mesh.steps.seconds.begin(), mesh.steps.seconds.end());
    // The meshing steps were appended with their own times, so the clock restarts here; otherwise
    // "write" would count the meshing again.
    lap = std::chrono::steady_clock::now();
    // Meshed: only the outline's names are needed now. A process that ends
    // after this run leaves the contours to the system instead (freeing the
    // contours of a large map piece by piece takes a while).
    if (!leftovers) FreeInParallel(input.outline.contours, options.threads);
    for (const std::string& warning : mesh.warnings) outcome.warnings.push_back(input.source + ": " + warning);
    for (const std::string& group : mesh.failedGroups) outcome.failedGroups.push_back(input.source + ": " + group);
    // Either kind of triangle is enough; only a mesh with neither edges nor fill is an error.
    if (mesh.edgeIndices.empty() && mesh.fillIndices.empty()) {
      throw std::runtime_error(input.source + ": the mesh has no triangles");
    }
    // Done before any serialization starts, because the threads below all read this one mesh.
    if (outputs.edgeWidth > 0) WidenEdgeQuads(mesh, outputs.edgeWidth);
    const std::vector<std::filesystem::path> files = PlannedOutputs(input.stem, outputs);
    for (const auto& path : files) {
      // The batch checks every input before it starts; this also covers a
      // font, whose output name is known only once it is read.
      if (SameFile(path, source)) throw std::runtime_error(path.string() + " is the input: not written over");
    }
    // Only the output folder is created here, and it must exist before Stage opens its temporary
    // files in it. Folders of explicitly named files are left alone.
    if (outputs.files.empty()) {
      std::error_code error;
      std::filesystem::create_directories(outputs.folder, error);
      if (error) throw std::runtime_error("cannot create the folder " + outputs.folder.string() + ": " + error.message());
    }
    // The outputs are independent serializations of one mesh, made side by
    // side; each is staged as soon as it is made, so that only the ones
    // being made are held in memory.
    StagedFiles staged;
    // Guards `staged` only. `failures` needs no lock, as each task writes just its own slot.
    std::mutex stagedMutex;
    std::vector<std::string> failures(files.size());
    ParallelFor(files.size(), outputs.threads, [&](size_t i) {
      try {
        StageOutput(staged, stagedMutex, files[i], mesh, input.stem, outputs);
      } catch (const std::exception& error) {
        failures[i] = error.what();
      }
    });
    // Reports the first failure in file order, not in time, so the message does not depend on
    // thread timing. Throwing here destroys `staged`, which removes the temporary files before any
    // was renamed.
    for (const std::string& failure : failures) {
      if (!failure.empty()) throw std::runtime_error(failure);
    }
    staged.Commit();
    outcome.steps.Lap("write", lap);
    outcome.written = files;
    outcome.vertices = mesh.vertices.size();
    // Three indices make a triangle: 12 indices count as 4.
    outcome.edgeTriangles = mesh.edgeIndices.size() / 3;
    outcome.fillTriangles = mesh.fillIndices.size() / 3;
    outcome.shapes = mesh.shapeCount;
    outcome.closedShapes = mesh.closedShapeCount;
    outcome.groups = mesh.groupCount;
    outcome.ok = true;
    // Has to come after the counts above, since the move takes the mesh's arrays away.
    if (leftovers) *leftovers = RunLeftovers{std::move(input), std::move(mesh)};
  } catch (const std::exception& error) {
    outcome.error = error.what();
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return outcome;
}

// Files keep the order of the arguments, and one named twice is listed twice. `batch` is set by
// more than one argument, a folder or a pattern, even if that yields a single file.
ExpandedInputs ExpandInputs(const std::vector<std::string>& arguments,
                            const std::optional<std::filesystem::path>& outputFolder) {
  ExpandedInputs expanded;
  std::vector<std::string>& inputs = expanded.files;
  expanded.batch = arguments.size() > 1;
  for (const std::string& argument : arguments) {
    std::error_code error;
    if (std::filesystem::is_directory(argument, error)) {
      expanded.batch = true;
      std::vector<std::string> found;
      for (auto entry = std::filesystem::recursive_directory_iterator(argument, error);
           entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        // The tool's own outputs from an earlier run are not inputs.
        if (outputFolder && entry->is_directory() && SameFile(entry->path(), *outputFolder)) {
          expanded.skippedFolders.push_back(entry->path().string());
          // Stops the walk from descending into this folder; the increment after `continue` then
          // goes on to its next sibling.
          entry.disable_recursion_pending();
          continue;
        }
        if (entry->is_regular_file() && kInputExtensions.count(Lower(entry->path().extension().string()))) {
          found.push_back(entry->path().string());
        }
      }
      if (found.empty()) throw std::runtime_error(argument + ": no outline files in this folder");
      // Directory order is unspecified. Sorting makes it repeatable, and with it the numbered
      // names BatchStems gives to clashing files.
      std::sort(found.begin(), found.end());
      inputs.insert(inputs.end(), found.begin(), found.end());
    } else if (argument.find_first_of("*?[") != std::string::npos && !std::filesystem::exists(argument, error)) {
      // Reached only when no file has the argument as its literal name, so an existing "a[1].svg"
      // is read as that file and not as a pattern.
      expanded.batch = true;
      glob_t matches{};
      const int status = glob(argument.c_str(), 0, nullptr, &matches);
      if (status != 0) {
        globfree(&matches);
        throw std::runtime_error(argument + ": no files match this pattern");
      }
      for (size_t i = 0; i < matches.gl_pathc; ++i) inputs.push_back(matches.gl_pathv[i]);
      globfree(&matches);
    } else {
      // Passed on without a look at the disk, so a missing file goes unnoticed here.
      inputs.push_back(argument);
    }
  }
  return expanded;
}

std::vector<std::string> ExpandInputs(const std::vector<std::string>& arguments, bool& isBatch) {
  ExpandedInputs expanded = ExpandInputs(arguments, std::nullopt);
  isBatch = expanded.batch;
  // The move is needed: returning a member of a local would otherwise copy the vector.
  return std::move(expanded.files);
}

std::vector<std::string> OutputStems(const std::vector<std::string>& inputs) {
  std::vector<std::string> stems;
  for (BatchStem& stem : BatchStems(inputs)) stems.push_back(std::move(stem.stem));
  return stems;
}

// Gives each input a distinct stem, so that concurrent runs do not write to the same files. For
// x/a.svg, y/a.svg and z/a-2.svg the stems are "a", "a-2" and "a-2-2". The first input with a name
// keeps it, so the result depends on input order.
std::vector<BatchStem> BatchStems(const std::vector<std::string>& inputs) {
  std::map<std::string, std::string> takenBy;  // stem -> the input that has it
  std::vector<BatchStem> stems;
  for (const std::string& path : inputs) {
    const std::string plain = std::filesystem::path(path).stem().string();
    BatchStem stem{plain, std::nullopt};
    for (int n = 2; takenBy.count(stem.stem) != 0; ++n) stem.stem = plain + "-" + std::to_string(n);
    // A changed stem means `plain` was already in the map, so this lookup finds an entry and adds
    // none. It records which input holds the wanted name: x/a.svg for the second file above.
    if (stem.stem != plain) stem.takenBy = takenBy[plain];
    takenBy[stem.stem] = path;
    stems.push_back(std::move(stem));
  }
  return stems;
}

// Throws UnsafeOutput at the first problem and writes nothing, so it belongs before the first run.
// `stems` must be the ones the runs will use, or other paths are checked than are written.
void CheckOutputsAreSafe(const std::vector<std::string>& inputs, const std::vector<std::string>& stems,
                         const OutputOptions& outputs) {
  // Outputs go where they are asked to, never into folders made up on the
  // way: a mistyped -o folder is an error, not a new tree.
  for (const auto& file : outputs.files) {
    std::error_code error;
    if (!std::filesystem::is_directory(Folder(file), error)) {
      const bool exists = std::filesystem::exists(Folder(file), error);
      throw UnsafeOutput("-o " + file.string() + ": " + Folder(file).string() +
                         (exists ? " is not a folder" : ": no such folder (-o creates none)"));
    }
    if (std::filesystem::is_directory(file, error)) throw UnsafeOutput("-o " + file.string() + " is a folder");
  }
  // Files are told apart by device and inode, so that another spelling of a
  // path or a link to it is the same file.
  auto identity = [](const std::filesystem::path& path) -> std::optional<std::pair<dev_t, ino_t>> {
    struct stat status{};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return std::pair{status.st_dev, status.st_ino};
  };
  std::map<std::pair<dev_t, ino_t>, std::string> inputFiles;
  for (const std::string& input : inputs) {
    // Inputs that cannot be statted are left out. emplace keeps the first of several spellings of
    // one file, and the message below names that one.
    if (auto id = identity(input)) inputFiles.emplace(*id, input);
  }
  for (const std::string& stem : stems) {
    for (const auto& path : PlannedOutputs(stem, outputs)) {
      // An output that does not exist yet has no identity and cannot clash.
      const auto id = identity(path);
      const auto found = id ? inputFiles.find(*id) : inputFiles.end();
      if (found != inputFiles.end()) {
        throw UnsafeOutput("the output " + path.string() + " would overwrite the input " + found->second +
                           (outputs.files.empty() ? "; choose another --out-dir" : "; choose another -o"));
      }
    }
  }
}

std::vector<RunOutcome> RunBatch(const std::vector<std::string>& inputs, const std::vector<BatchStem>& stems,
                                 const InputOptions& input, const MeshOptions& mesh, const OutputOptions& outputs,
                                 int jobs, KernelTimes& times, bool showProgress) {
  // Sized up front so that each job fills its own slot without a lock and results come back in
  // input order, whichever job ends first. `stems` is indexed alongside and needs at least as many
  // entries.
  std::vector<RunOutcome> outcomes(inputs.size());
  std::mutex progressMutex;
  size_t done = 0, failed = 0;
  auto drawProgress = [&] {
    constexpr int kBarWidth = 30;
    // Rounds down, so the bar is full only when all files are done: 7 of 20 gives 30 * 7 / 20 = 10
    // marks. No inputs draw a full bar instead of dividing by zero.
    const int filled = inputs.empty() ? kBarWidth : static_cast<int>(kBarWidth * done / inputs.size());
    // The carriage return redraws over the previous line, which is why a newline is printed only
    // after the last job.
    std::fprintf(stderr, "\r[%s%s] %zu/%zu files, %zu failed", std::string(filled, '#').c_str(),
                 std::string(kBarWidth - filled, '.').c_str(), done, inputs.size(), failed);
    std::fflush(stderr);
  };
  if (showProgress) drawProgress();
  ParallelFor(inputs.size(), jobs, [&](size_t i) {
    const std::string& path = inputs[i];
    const std::string stem = stems[i].stem;
    outcomes[i] = RunOne(
        path,
        [&] {
          LoadedInput loaded = LoadOutlineFile(path, input);
          // Replaces the loader's stem with the batch's distinct one, from which RunOne plans its
          // output paths.
          loaded.stem = stem;
          return loaded;
        },
        mesh, outputs, times);
    // Covers both the counters and the drawing, so that bars from different threads do not mix and
    // the counts do not go backwards.
    std::lock_guard lock(progressMutex);
    ++done;
    failed += outcomes[i].ok ? 0 : 1;
    if (showProgress) drawProgress();
  });
  if (showProgress) std::fprintf(stderr, "\n");
  return outcomes;
}

}  // namespace outlinemesh::cli
