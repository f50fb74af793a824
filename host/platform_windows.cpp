#include "host/platform.h"

#if defined(_WIN32)

#include <malloc.h>
#include <windows.h>

#include <vector>

namespace outlinemesh::host::platform {

const char* LibraryFileName() { return "outlinemesh.dll"; }

void* LoadSharedLibrary(const std::string& path, std::string& error) {
  HMODULE library = LoadLibraryA(path.c_str());
  if (library == nullptr) error = "LoadLibrary failed with error " + std::to_string(GetLastError());
  return reinterpret_cast<void*>(library);
}

void* FindExport(void* library, const std::string& name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name.c_str()));
}

void UnloadSharedLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

// Reserved and committed at once: Windows backs committed pages only when
// they are first touched, as MAP_NORESERVE does.
void* MapPages(size_t bytes) { return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE); }

void UnmapPages(void* pages, size_t) { VirtualFree(pages, 0, MEM_RELEASE); }

// The pages stay committed; their contents may be dropped instead of being
// written to the paging file.
void ReleasePageContents(void* pages, size_t bytes) { VirtualAlloc(pages, bytes, MEM_RESET, PAGE_READWRITE); }

// Not told here: callers count a whole mapping as resident.
int64_t ProcessPageFaults() { return -1; }
int64_t ThreadPageFaults() { return -1; }

int64_t BytesPerPageFault() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

void* AllocateAligned(size_t alignment, size_t bytes) { return _aligned_malloc(bytes, alignment); }

void FreeAligned(void* block) { _aligned_free(block); }

namespace {

std::string ModuleFileName(HMODULE module) {
  std::vector<char> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return std::string(path.data(), length);
    path.resize(path.size() * 2);
  }
}

}  // namespace

std::string RunningProgramPath() { return ModuleFileName(nullptr); }

std::string HostModulePath() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&HostModulePath), &module)) {
    return {};
  }
  return ModuleFileName(module);
}

}  // namespace outlinemesh::host::platform

#endif
