#include "host/library.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "host/platform.h"

namespace outlinemesh::host {

Library::Library(const std::string& path) : path_(path) {
  std::string error;
  handle_ = platform::LoadSharedLibrary(path, error);
  if (handle_ == nullptr) throw std::runtime_error("cannot load " + path + ": " + error);
  auto require = [&](const std::string& name) {
    void* symbol = platform::FindExport(handle_, name);
    if (symbol == nullptr) throw std::runtime_error(path + " has no export " + name);
    return symbol;
  };
  initialize_ = require("burst.initialize");
  setupExtra_ = require("burst.setup_extra");
  for (int k = 0; k < kKernelCount; ++k) {
    const std::string id = kKernelIds[k];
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

std::string DefaultLibraryPath() {
  if (const char* fromEnvironment = std::getenv("OUTLINEMESH_LIBRARY"); fromEnvironment && *fromEnvironment) {
    return fromEnvironment;
  }
  const std::string programPath = platform::RunningProgramPath();
  if (!programPath.empty()) {
    const std::filesystem::path program(programPath);
    const char* fileName = platform::LibraryFileName();
    std::error_code error;
    for (const auto& candidate : {program.parent_path() / fileName, program.parent_path().parent_path() / fileName}) {
      if (std::filesystem::exists(candidate, error)) return candidate.string();
    }
  }
#ifdef OUTLINEMESH_BUILT_LIBRARY
  return OUTLINEMESH_BUILT_LIBRARY;
#else
  return platform::LibraryFileName();
#endif
}

Library& SharedLibrary() {
  static Library* library = [] {
    auto* loaded = new Library(DefaultLibraryPath());
    loaded->Load();
    return loaded;
  }();
  return *library;
}

}  // namespace outlinemesh::host
