# The kernel library: a freestanding shared object with no imports, no
# start-up code and no mutable data besides the host function table.

include(${CMAKE_CURRENT_LIST_DIR}/sanitizers.cmake)

file(GLOB_RECURSE OUTLINEMESH_LIBRARY_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/frame/*.cpp
  ${PROJECT_SOURCE_DIR}/kernels/*.cpp
  ${PROJECT_SOURCE_DIR}/triangulation/*.cpp)
# The byte helpers that the compiler may call implicitly live in their own
# file so that the unit-test archive (linked into ordinary programs) can leave
# them out and use the C library's.
set(OUTLINEMESH_MEMORY_BUILTINS ${PROJECT_SOURCE_DIR}/frame/memory_builtins.cpp)
set(OUTLINEMESH_UNIT_SOURCES ${OUTLINEMESH_LIBRARY_SOURCES})
list(REMOVE_ITEM OUTLINEMESH_UNIT_SOURCES ${OUTLINEMESH_MEMORY_BUILTINS})

set(OUTLINEMESH_LIBRARY_FLAGS
  -O2 -ffreestanding -fno-exceptions -fno-rtti
  -funwind-tables -fasynchronous-unwind-tables
  -ffp-contract=off -fno-fast-math -fno-math-errno -fno-stack-protector -fno-stack-check
  -fno-threadsafe-statics
  -Wall -Wextra -Wno-unused-parameter)
if(WIN32)
  # 64-bit Windows: a DLL exports only what its module-definition file lists, so the
  # ELF visibility attributes in the sources mean nothing there.
  list(APPEND OUTLINEMESH_LIBRARY_FLAGS -Wno-attributes -fno-ident)
else()
  list(APPEND OUTLINEMESH_LIBRARY_FLAGS -fPIC -fvisibility=hidden -fvisibility-inlines-hidden
    -fno-plt -fno-semantic-interposition)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Keeps GCC from turning the byte helpers' own loops into calls to themselves.
  list(APPEND OUTLINEMESH_LIBRARY_FLAGS -fno-tree-loop-distribute-patterns)
endif()

if(WIN32)
  # The DLL's exports: the module-definition file written from the kernel
  # table at build time, shared by every variant of the library.
  set(OUTLINEMESH_EXPORTS_DEF ${PROJECT_BINARY_DIR}/outlinemesh.def)
  add_custom_command(OUTPUT ${OUTLINEMESH_EXPORTS_DEF}
    COMMAND ${CMAKE_COMMAND} -DTABLE=${PROJECT_SOURCE_DIR}/frame/kernel_table.h
      -DOUTPUT=${OUTLINEMESH_EXPORTS_DEF} -P ${PROJECT_SOURCE_DIR}/cmake/write_exports_def.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/frame/kernel_table.h ${PROJECT_SOURCE_DIR}/cmake/write_exports_def.cmake
    COMMENT "Writing outlinemesh.def from the kernel table"
    VERBATIM)
  add_custom_target(outlinemesh_exports_def DEPENDS ${OUTLINEMESH_EXPORTS_DEF})
endif()

# outlinemesh_library(<target> [DEFINITIONS ...] [SANITIZE] [CLEAN])
# Builds one variant of the shared library. The production variant is
# liboutlinemesh.so; the others exist for differential tests. In an
# instrumented build (cmake/sanitizers.cmake) every variant carries the same
# runtime checks as the programs that load it, except a CLEAN one, which is
# always the freestanding build.
function(outlinemesh_library target)
  cmake_parse_arguments(ARG "SANITIZE;CLEAN" "" "DEFINITIONS" ${ARGN})
  add_library(${target} SHARED ${OUTLINEMESH_LIBRARY_SOURCES})
  if(ARG_CLEAN)
    # Drops the directory-wide instrumentation flags.
    set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
  endif()
  set(instrumented FALSE)
  if(NOT ARG_CLEAN AND (ARG_SANITIZE OR OUTLINEMESH_INSTRUMENTED))
    set(instrumented TRUE)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${OUTLINEMESH_LIBRARY_FLAGS})
  target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
  if(WIN32)
    # outlinemesh.dll: no entry point (-e 0), nothing linked but the library's
    # own objects (it carries its byte helpers and stack probe), exports from
    # the module-definition file (an input file of the link, like an object),
    # sections from cmake/windows_library.ld.
    add_dependencies(${target} outlinemesh_exports_def)
    target_link_options(${target} PRIVATE -nostdlib -nostartfiles -Wl,-e,0 -Wl,--no-undefined
      -Wl,--no-insert-timestamp -Wl,-T,${PROJECT_SOURCE_DIR}/cmake/windows_library.ld ${OUTLINEMESH_EXPORTS_DEF})
    set_target_properties(${target} PROPERTIES PREFIX ""
      LINK_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/windows_library.ld;${OUTLINEMESH_EXPORTS_DEF}")
  elseif(instrumented)
    # A sanitizer build imports the sanitizer runtime: for tests only.
    if(NOT OUTLINEMESH_INSTRUMENTED)
      target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all)
      target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
    target_link_options(${target} PRIVATE -nostartfiles)
  else()
    target_link_options(${target} PRIVATE -nostdlib -nostartfiles -Wl,--no-undefined
      -Wl,-z,now -Wl,-z,relro -Wl,--eh-frame-hdr -Wl,--build-id=none)
  endif()
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX)
endfunction()

outlinemesh_library(outlinemesh)
# The library the hygiene test inspects: the production build itself, or in
# an instrumented build (whose liboutlinemesh.so is the instrumented variant
# the tests load) a clean twin built from the same sources.
if(OUTLINEMESH_INSTRUMENTED)
  outlinemesh_library(outlinemesh_clean CLEAN)
  set(OUTLINEMESH_CLEAN_LIBRARY outlinemesh_clean)
else()
  set(OUTLINEMESH_CLEAN_LIBRARY outlinemesh)
endif()

# Every library source compiled as an ordinary static archive, so that tests
# can drive single stages and operations directly.
add_library(outlinemesh_units STATIC ${OUTLINEMESH_UNIT_SOURCES})
target_include_directories(outlinemesh_units PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(outlinemesh_units PRIVATE -ffp-contract=off -fno-fast-math -fno-exceptions -fno-rtti
  -funwind-tables -fasynchronous-unwind-tables -fvisibility=hidden)
target_compile_definitions(outlinemesh_units PUBLIC OUTLINEMESH_UNIT_ARCHIVE=1)
