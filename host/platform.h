// The few operating system calls the substitute host makes, behind small
// functions so that the rest of the host is the same on Linux and Windows:
// loading the kernel library, page mappings for large blocks, aligned heap
// blocks, and the paths of the running program and of the host's own code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace outlinemesh::host::platform {

// The kernel library's file name on this platform.
const char* LibraryFileName();

// Loads a shared library by path; null on failure, with the reason in `error`.
void* LoadSharedLibrary(const std::string& path, std::string& error);
// The address of an export by its exact name, or null.
void* FindExport(void* library, const std::string& name);
void UnloadSharedLibrary(void* library);

// Reserves `bytes` of zeroed read-write pages that are backed only when
// touched; null on failure.
void* MapPages(size_t bytes);
void UnmapPages(void* pages, size_t bytes);
// Tells the system that the contents of mapped pages are no longer needed
// while the mapping stays usable: it may take the pages back when memory is
// short (they then read as zeros) and a later write keeps or backs them again.
void ReleasePageContents(void* pages, size_t bytes);
// The page faults the whole process has taken so far, or -1 where that cannot
// be told. Anonymous pages become resident only through faults, so the
// faults taken while a mapping was in use bound how much of it is resident.
int64_t ProcessPageFaults();
// The page faults the calling thread has taken so far, or -1 where that
// cannot be told. Cheaper than the process's count and not inflated by other
// threads' work.
int64_t ThreadPageFaults();
// The most bytes one page fault can make resident in a mapping from MapPages
// (more than a page when transparent huge pages are always on).
int64_t BytesPerPageFault();

// A heap block of `bytes` (at least 1) aligned to `alignment` (a power of
// two, at least 16); null on failure. Freed with FreeAligned.
void* AllocateAligned(size_t alignment, size_t bytes);
void FreeAligned(void* block);

// The full path of the running program, or empty if it cannot be told.
std::string RunningProgramPath();
// The full path of the file that holds the host's own code: the program or
// the shared library (the installed host, an extension module) it is linked
// into; empty if it cannot be told.
std::string HostModulePath();

}  // namespace outlinemesh::host::platform
