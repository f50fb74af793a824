#include "host/library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace outlinemesh::host {

Library::Library(const std::string& path) : path_(path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* error = dlerror();
    throw std::runtime_error("cannot load " + path + ": " + (error ? error : "unknown error"));
  }
  auto require = [&](const std::string& name) {
    void* symbol = dlsym(handle_, name.c_str());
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
  if (handle_ != nullptr) dlclose(handle_);
}

void Library::Initialize(ResolverFunction resolver) {
  reinterpret_cast<void (*)(ResolverFunction)>(initialize_)(resolver);
}

void Library::SetupExtra(AccessorFunction accessor) {
  reinterpret_cast<void (*)(AccessorFunction)>(setupExtra_)(accessor);
}

void* Library::Export(const std::string& name) const { return dlsym(handle_, name.c_str()); }

std::string DefaultLibraryPath() {
  if (const char* fromEnvironment = std::getenv("OUTLINEMESH_LIBRARY"); fromEnvironment && *fromEnvironment) {
    return fromEnvironment;
  }
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    for (const auto& candidate : {program.parent_path() / "liboutlinemesh.so",
                                  program.parent_path().parent_path() / "liboutlinemesh.so"}) {
      if (std::filesystem::exists(candidate, error)) return candidate.string();
    }
  }
#ifdef OUTLINEMESH_BUILT_LIBRARY
  return OUTLINEMESH_BUILT_LIBRARY;
#else
  return "liboutlinemesh.so";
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
