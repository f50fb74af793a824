/*
 * Loads the kernel library, looks up the entry points it needs while constructing, and picks the
 * path to load when the caller names none. SharedLibrary ties these together: it takes the default
 * path, constructs one Library from it and loads that for the whole process.
 */
#include "host/library.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "host/platform.h"

namespace outlinemesh::host {

Library::Library(const std::string& path) : path_(path) {
  std::string error;
  handle_ = platform::LoadSharedLibrary(path, error);
  if (handle_ == nullptr) throw std::runtime_error("cannot load " + path + ": " + error);
  // Turns a missing export into an exception naming it, so a constructed Library has an address
  // for every entry looked up below.
  auto require = [&](const std::string& name) {
    void* symbol = platform::FindExport(handle_, name);
    if (symbol == nullptr) throw std::runtime_error(path + " has no export " + name);
    return symbol;
  };
  initialize_ = require("burst.initialize");
  setupExtra_ = require("burst.setup_extra");
  // Each kernel has three exports built from its id: the entry itself, and one initializer each
  // for its externals and statics. The same index k links them to kKernels.
  for (int k = 0; k < kKernelCount; ++k) {
    const std::string id = kKernels[k].id;
    entries_[k] = require(id);
    externals_[k] = require("burst.initialize.externals." + id);
    statics_[k] = require("burst.initialize.statics." + id);
  }
}

Library::~Library() {
  if (handle_ != nullptr) platform::UnloadSharedLibrary(handle_);
}

void Library::Initialize(ResolverFunction resolver) {
  reinterpret_cast<void (*)(ResolverFunction)>(initialize_)(resolver);
}

void Library::SetupExtra(AccessorFunction accessor) {
  reinterpret_cast<void (*)(AccessorFunction)>(setupExtra_)(accessor);
}

void* Library::Export(const std::string& name) const { return platform::FindExport(handle_, name); }

namespace {

// The kernel library beside the file that holds the host's code: in its
// folder, one folder above it (build/tools/outlinemesh and
// build/liboutlinemesh.so), or in the installed library folder next to it
// (PREFIX/bin/outlinemesh or PREFIX/lib/liboutlinemesh_host.so, and
// PREFIX/lib/liboutlinemesh.so). Empty if none of these exists.
std::string LibraryBeside(const std::string& filePath) {
  if (filePath.empty()) return {};
  const std::filesystem::path folder = std::filesystem::path(filePath).parent_path();
  const char* fileName = platform::LibraryFileName();
  std::vector<std::filesystem::path> candidates = {folder / fileName, folder.parent_path() / fileName};
#ifdef OUTLINEMESH_INSTALL_LIBDIR
  candidates.push_back(folder.parent_path() / OUTLINEMESH_INSTALL_LIBDIR / fileName);
#endif
  // With an error code the check reports failure instead of throwing, so an unreadable candidate
  // is passed over.
  std::error_code error;
  for (const auto& candidate : candidates) {
    if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
  }
  return {};
}

}  // namespace

std::string DefaultLibraryPath() {
  // A variable that is set but empty counts as unset. Any other value wins over the search and is
  // returned without checking that the file exists.
  if (const char* fromEnvironment = std::getenv("OUTLINEMESH_LIBRARY"); fromEnvironment && *fromEnvironment) {
    return fromEnvironment;
  }
  std::string located = platform::HostModulePath();
  if (located.empty()) located = platform::RunningProgramPath();
  if (std::string found = LibraryBeside(located); !found.empty()) return found;
#ifdef OUTLINEMESH_BUILT_LIBRARY
  return OUTLINEMESH_BUILT_LIBRARY;
#else
  return platform::LibraryFileName();
#endif
}

Library& SharedLibrary() {
  // Initialized once, even when threads race here. If loading throws, the next call tries again.
  // The object is never deleted, so its destructor does not unload the library at exit.
  static Library* library = [] {
    auto* loaded = new Library(DefaultLibraryPath());
    loaded->Load();
    return loaded;
  }();
  return *library;
}

}  // namespace outlinemesh::host
