#include "host/platform.h"

#if !defined(_WIN32)

#include <dlfcn.h>
#include <sys/mman.h>

#include <cstdlib>
#include <filesystem>

namespace outlinemesh::host::platform {

const char* LibraryFileName() { return "liboutlinemesh.so"; }

void* LoadSharedLibrary(const std::string& path, std::string& error) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    error = reason ? reason : "unknown error";
  }
  return library;
}

void* FindExport(void* library, const std::string& name) { return dlsym(library, name.c_str()); }

void UnloadSharedLibrary(void* library) { dlclose(library); }

void* MapPages(size_t bytes) {
  void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
}

void UnmapPages(void* pages, size_t bytes) { munmap(pages, bytes); }

void* AllocateAligned(size_t alignment, size_t bytes) {
  void* block = nullptr;
  return posix_memalign(&block, alignment, bytes) == 0 ? block : nullptr;
}

void FreeAligned(void* block) { std::free(block); }

std::string RunningProgramPath() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : program.string();
}

}  // namespace outlinemesh::host::platform

#endif
