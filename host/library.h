// Loading the kernel library by path and calling its exports.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>

#include "frame/kernel_table.h"
#include "frame/native_array.h"
#include "host/host_runtime.h"

namespace outlinemesh::host {

// Kernel numbers in the library's fixed order: Kernel::k<body> for each row
// of the kernel table.
using outlinemesh::Kernel;

using ResolverFunction = void* (*)(const char*);
using AccessorFunction = void** (*)();

class Library {
 public:
  // Loads the library and looks up every export by name; throws
  // std::runtime_error naming what is missing.
  explicit Library(const std::string& path);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  const std::string& path() const { return path_; }

  // The two loading calls, with the substitute host's resolver and accessor
  // unless others are given.
  void Initialize(ResolverFunction resolver = &ResolveHostFunction);
  void SetupExtra(AccessorFunction accessor = &FrameChainHeadCell);
  // Both, in order: the library is then ready for kernel calls.
  void Load() {
    Initialize();
    SetupExtra();
  }

  void* Export(const std::string& name) const;  // null if absent
  void* Entry(Kernel kernel) const { return entries_[static_cast<int>(kernel)]; }
  void* Externals(Kernel kernel) const { return externals_[static_cast<int>(kernel)]; }
  void* Statics(Kernel kernel) const { return statics_[static_cast<int>(kernel)]; }

  // Calls a kernel entry with the given arguments, as the kernel's signature
  // in the kernel table takes them: Call<Kernel::kMeasureLocalBounds>(positions,
  // &bounds). Arguments that do not convert to its parameters do not
  // compile. A report from the library or a refusal of a host check comes
  // out as KernelReport; the calling thread's frame chain head is put back
  // as it was before the call in either case (a real host's managed
  // exception handling does the same).
  template <Kernel kernel, typename... Args>
    requires std::invocable<KernelSignature<kernel>*, Args...>
  void Call(Args... args) const {
    auto entry = reinterpret_cast<KernelSignature<kernel>*>(Entry(kernel));
    void** head = FrameChainHeadCell();
    void* before = *head;
    try {
      entry(args...);
    } catch (...) {
      *head = before;
      throw;
    }
  }

 private:
  std::string path_;
  void* handle_ = nullptr;
  void* initialize_ = nullptr;
  void* setupExtra_ = nullptr;
  void* entries_[kKernelCount] = {};
  void* externals_[kKernelCount] = {};
  void* statics_[kKernelCount] = {};
};

// The path of the library to use: $OUTLINEMESH_LIBRARY if set, else
// liboutlinemesh.so (outlinemesh.dll on Windows) beside the file that holds
// the host's code (the program it is linked into, or the installed host's
// shared library, or an extension module): in its folder, one folder above
// it, or in the installed library folder next to it; else the build's own
// path when known; else the bare file name, for the system's library search.
std::string DefaultLibraryPath();

// A process-wide library loaded and made ready once, for tools and tests.
Library& SharedLibrary();

}  // namespace outlinemesh::host
