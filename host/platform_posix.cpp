#include "host/platform.h"

#if !defined(_WIN32)

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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

void ReleasePageContents(void* pages, size_t bytes) {
#if defined(MADV_FREE)
  // Pages stay mapped and keep their contents until the kernel needs the
  // memory; a write before that takes no fault.
  madvise(pages, bytes, MADV_FREE);
#else
  (void)pages;
  (void)bytes;
#endif
}

namespace {

// Minor and major faults of RUSAGE_SELF or RUSAGE_THREAD, or -1.
int64_t PageFaultsOf(int who) {
  rusage usage{};
  if (getrusage(who, &usage) != 0) return -1;
  return static_cast<int64_t>(usage.ru_minflt) + static_cast<int64_t>(usage.ru_majflt);
}

}  // namespace

int64_t ProcessPageFaults() { return PageFaultsOf(RUSAGE_SELF); }

int64_t ThreadPageFaults() {
#if defined(RUSAGE_THREAD)
  return PageFaultsOf(RUSAGE_THREAD);
#else
  return -1;
#endif
}

namespace {

// The selected word of a transparent huge page setting ("always [madvise]
// never" gives "madvise"), or empty if the file is missing.
std::string SelectedMode(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  const size_t open = text.find('[');
  const size_t close = text.find(']', open);
  return open == std::string::npos || close == std::string::npos ? std::string()
                                                                  : text.substr(open + 1, close - open - 1);
}

int64_t LargestFaultBytes() {
  namespace fs = std::filesystem;
  int64_t largest = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
  const fs::path settings = "/sys/kernel/mm/transparent_hugepage";
  // "madvise" needs an advice the host never gives; only "always" (and the
  // sizes that inherit it) lets one fault bring in a huge page.
  const bool always = SelectedMode(settings / "enabled") == "always";
  if (always) {
    std::ifstream in(settings / "hpage_pmd_size");
    int64_t bytes = 0;
    if (in >> bytes) largest = std::max(largest, bytes);
  }
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(settings, error)) {
    const std::string name = entry.path().filename().string();
    // hugepages-<n>kB: one size of multi-size huge pages.
    if (name.rfind("hugepages-", 0) != 0) continue;
    const std::string mode = SelectedMode(entry.path() / "enabled");
    if (mode == "always" || (mode == "inherit" && always)) {
      largest = std::max(largest, int64_t{std::atoll(name.c_str() + 10)} * 1024);
    }
  }
  return largest;
}

}  // namespace

int64_t BytesPerPageFault() {
  static const int64_t bytes = LargestFaultBytes();
  return bytes;
}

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

std::string HostModulePath() {
  Dl_info info{};
  link_map* module = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&HostModulePath), &info, reinterpret_cast<void**>(&module),
              RTLD_DL_LINKMAP) == 0 ||
      module == nullptr) {
    return {};
  }
  // The program itself is the loader's entry without a name.
  if (module->l_name == nullptr || module->l_name[0] == '\0') return RunningProgramPath();
  std::error_code error;
  const std::filesystem::path path = std::filesystem::canonical(module->l_name, error);
  return error ? std::string() : path.string();
}

}  // namespace outlinemesh::host::platform

#endif
