// Helpers for tests of the loading protocol and the call frame:
// - a private instance of the library in the Loaded state (a copy of the
//   file under another name, so that the loader maps it afresh with its own
//   host function table), and
// - a view of an instance's host function table, found through the symbol
//   table of the file, so that tests can see what each loading call stored.
#pragma once

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame/host_functions.h"
#include "host/library.h"

namespace outlinemesh::testing_support {

// Loads a copy of the library file: a new instance in the Loaded state. The
// copy is removed as soon as it is mapped.
inline std::unique_ptr<host::Library> LoadFreshInstance() {
  static int serial = 0;
  const std::filesystem::path copy = std::filesystem::temp_directory_path() /
                                     ("outlinemesh_instance_" + std::to_string(getpid()) + "_" +
                                      std::to_string(++serial) + ".so");
  std::filesystem::copy_file(host::DefaultLibraryPath(), copy, std::filesystem::copy_options::overwrite_existing);
  auto library = std::make_unique<host::Library>(copy.string());
  std::filesystem::remove(copy);
  return library;
}

// The address of a symbol of the file (exported or not) in the instance that
// `library` has loaded.
inline void* LocalSymbol(const host::Library& library, const char* name) {
  Dl_info info;
  link_map* map = nullptr;
  if (dladdr1(library.Export("burst.initialize"), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      map == nullptr) {
    throw std::runtime_error("cannot find the load address of " + library.path());
  }
  // The file itself may be gone (a fresh instance's copy), so read it through
  // the original path.
  std::ifstream file(host::DefaultLibraryPath(), std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.size() < sizeof(Elf64_Ehdr)) throw std::runtime_error("cannot read the library file");
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  for (int s = 0; s < header.e_shnum; ++s) {
    Elf64_Shdr section;
    std::memcpy(&section, bytes.data() + header.e_shoff + s * sizeof(Elf64_Shdr), sizeof section);
    if (section.sh_type != SHT_SYMTAB) continue;
    Elf64_Shdr strings;
    std::memcpy(&strings, bytes.data() + header.e_shoff + section.sh_link * sizeof(Elf64_Shdr), sizeof strings);
    for (size_t offset = 0; offset + sizeof(Elf64_Sym) <= section.sh_size; offset += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, bytes.data() + section.sh_offset + offset, sizeof symbol);
      if (std::strcmp(bytes.data() + strings.sh_offset + symbol.st_name, name) == 0) {
        return reinterpret_cast<void*>(map->l_addr + symbol.st_value);
      }
    }
  }
  throw std::runtime_error(std::string("no symbol ") + name + " in the library file");
}

inline HostFunctionTable* TableOf(const host::Library& library) {
  return static_cast<HostFunctionTable*>(LocalSymbol(library, "_ZN11outlinemesh13hostFunctionsE"));
}

inline void* AbortWrapperOf(const host::Library& library) { return LocalSymbol(library, "AbortWrapper"); }

// A kernel call that must end in a report of the library: FlipShapeWinding
// with a shape that reaches past the end of its one edge (until that kernel
// is built, its placeholder reports instead). Returns the report.
inline host::KernelReport ReportingCall(const host::Library& library) {
  int32_t starts[] = {0, 2};
  int32_t edges[] = {0, 1};
  NativeArray shapeStarts = {};
  shapeStarts.data = starts;
  shapeStarts.length = 2;
  shapeStarts.lastIndex = 1;
  shapeStarts.safety = host::CreateHandle();
  shapeStarts.allocator = 1;
  NativeArray edgeArray = shapeStarts;
  edgeArray.data = edges;
  edgeArray.length = 1;
  edgeArray.lastIndex = 0;
  edgeArray.safety = host::CreateHandle();
  try {
    library.Call<host::Kernel::kFlipShapeWinding>(&shapeStarts, &edgeArray);
  } catch (const host::KernelReport& report) {
    host::ReleaseHandle(shapeStarts.safety);
    host::ReleaseHandle(edgeArray.safety);
    if (report.fromHostCheck) throw std::runtime_error("a host check refused instead of a library report");
    return report;
  }
  throw std::runtime_error("the call returned without a report");
}

}  // namespace outlinemesh::testing_support
